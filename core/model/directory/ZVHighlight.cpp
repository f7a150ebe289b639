/*
 * Turns one word into case-insensitive regular expressions and tests lines of text against them.
 * The constructor that takes a word, the dictionary reader and the archive decoder all pass
 * through setContent(), which rebuilds the expressions before it signals the change, so m_content
 * and the expressions stay in step. matchesString() then searches a single combined expression
 * when the word is plain text, or tries the separate ones in turn.
 */
#include "core/model/directory/ZVHighlight.h"

#include "core/utilities/storage/RBKeyedArchiver.h"

#include <cctype>
#include <memory>
#include <vector>

namespace {
const QString kHighlightContentKey = QStringLiteral("content");

// Whether the word's pattern text stands for literal text only: no
// character with a meaning of its own outside a bracket expression, and
// backslashes only before ASCII punctuation (as escaped nicknames have them).
bool isLiteralPattern(const QString &word)
{
    // A closing bracket or brace is absent because it is ordinary text when nothing opened it.
    static const QString special = QStringLiteral("$()*+.?[^{|");
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (c == QLatin1Char('\\')) {
            // The step moves on to the escaped character. A backslash at the very end escapes
            // nothing here and would swallow the start of whatever is appended to the word.
            if (++i == word.size())
                return false;
            const char16_t next = word.at(i).unicode();
            // For example "a\.b" stays literal, while "\d" or "\b" is a class or an assertion and
            // fails here.
            if (next >= 0x80 || !std::ispunct(int(next)))
                return false;
        } else if (special.contains(c)) {
            return false;
        }
    }
    return true;
}
} // namespace

// $ ` " ? ! . + ~ & @ # ' ; , : ( ) [ ] { } < > =
const QString ZVHighlight::PunctuationClass = QStringLiteral("[\\$\\`\"?!.\\+~&@#';,:()\\[\\]{}<>=]");

ZVHighlight::ZVHighlight(QObject *parent) : RBObservable(parent) {}

ZVHighlight::ZVHighlight(const QString &content, QObject *parent) : RBObservable(parent) { setContent(content); }

ZVHighlight::~ZVHighlight() = default;

void ZVHighlight::setContent(const QString &content)
{
    ensureKeyHooks();
    // QString treats null and empty as equal, so nullness is compared as well: going from unset to
    // "" is a change that dictionary() shows.
    if (m_content == content && m_content.isNull() == content.isNull())
        return;
    m_content = content;
    generateExpressions();
    Q_EMIT contentChanged();
}

QStringList ZVHighlight::patternsForWord(const QString &word)
{
    if (word.isEmpty())
        return {};
    const QString around = PunctuationClass + QLatin1Char('*');
    const QString plural = PunctuationClass + QStringLiteral("*?s");
    QStringList patterns;
    patterns.reserve(8);
    // The first pass gives patterns 1-4, the second 5-8; with the word "bob" the plural tail
    // accepts "bobs" and "bob's".
    for (const QString &tail : {around, plural}) {
        patterns << QLatin1Char('^') + around + word + tail + QLatin1Char('$')
                 << QLatin1Char(' ') + around + word + tail + QLatin1Char('$')
                 << QLatin1Char('^') + around + word + tail + QLatin1Char(' ')
                 << QLatin1Char(' ') + around + word + tail + QLatin1Char(' ');
    }
    return patterns;
}

void ZVHighlight::generateExpressions()
{
    m_expressions = TQRegex::regexWithPatterns(patternsForWord(m_content));
    // Dropped first, as the new word may not qualify and matchesString() would go on using the old
    // one.
    m_combined.reset();
    // A literal word in one alternation: start or blank, the word with its
    // punctuation and optional plural, end or blank. Over literal text that
    // is the union of the eight patterns.
    if (m_expressions.size() == 8 && isLiteralPattern(m_content))
        m_combined = TQRegex::regexWithPattern(QStringLiteral("(?:^| )") + PunctuationClass + QLatin1Char('*')
                                                   + m_content + PunctuationClass + QStringLiteral("*s?(?:$| )"),
                                               TQRegex::CaseInsensitive);
}

bool ZVHighlight::matchesString(const QString &text) const
{
    if (m_combined)
        return m_combined->isFoundInString(text);
    for (const TQRegex &expression : m_expressions) {
        if (expression.isFoundInString(text))
            return true;
    }
    return false;
}

QVariantMap ZVHighlight::dictionary() const
{
    QVariantMap d;
    if (!m_content.isNull())
        d.insert(kHighlightContentKey, m_content);
    return d;
}

ZVHighlight *ZVHighlight::highlightWithDictionary(const QVariantMap &dictionary, QObject *parent)
{
    auto *highlight = new ZVHighlight(parent);
    const QVariant content = dictionary.value(kHighlightContentKey);
    if (content.typeId() == QMetaType::QString)
        highlight->setContent(content.toString());
    return highlight;
}

void ZVHighlight::encodeWithCoder(RBCoder &coder) const
{
    coder.encodeValue(m_content.isNull() ? QVariant() : QVariant(m_content), kHighlightContentKey);
}

void ZVHighlight::initWithCoder(RBCoder &coder)
{
    const QVariant content = coder.decodeValue(kHighlightContentKey);
    // Any other value, such as the null written for an unset word, leaves the content as it was.
    if (content.typeId() == QMetaType::QString)
        setContent(content.toString());
}

RB_CODING_CLASS(ZVHighlight);

QByteArray ZVHighlight::archivedWords(const QStringList &words)
{
    // The list holds bare pointers, so the highlights must live until the archive has been
    // written.
    std::vector<std::unique_ptr<ZVHighlight>> owned;
    QVariantList list;
    for (const QString &word : words) {
        owned.push_back(std::make_unique<ZVHighlight>(word));
        list.append(QVariant::fromValue<RBCoding *>(owned.back().get()));
    }
    return RBKeyedArchiver::archivedData(list);
}
