/*
 * Decides whether a text contains a highlight word, alone or with a plural s, with punctuation
 * around it allowed. Setting the content rebuilds the expressions that matchesString tries one
 * after the other. Only the content is saved; dictionaries and archives restore it through
 * setContent, so the expressions are made anew.
 */
#include "core/model/ZVHighlight.h"

#include "core/utilities/RBKeyedArchiver.h"

#include <memory>
#include <vector>

namespace {
const QString kContent = QStringLiteral("content");
} // namespace

// $ ` " ? ! . + ~ & @ # ' ; , : ( ) [ ] { } < > =
const QString ZVHighlight::PunctuationClass = QStringLiteral("[\\$\\`\"?!.\\+~&@#';,:()\\[\\]{}<>=]");

ZVHighlight::ZVHighlight(QObject *parent) : RBObservable(parent) {}

ZVHighlight::ZVHighlight(const QString &content, QObject *parent) : RBObservable(parent) { setContent(content); }

ZVHighlight::~ZVHighlight() = default;

void ZVHighlight::setContent(const QString &content)
{
    ensureKeyHooks();
    // The == of QString takes null and "" as equal, so the null test is what lets a change from
    // unset to empty through.
    if (m_content == content && m_content.isNull() == content.isNull())
        return;
    m_content = content;
    // Rebuilt before the signal, so a receiver that calls matchesString at once gets the new
    // word's answer.
    generateExpressions();
    Q_EMIT contentChanged();
}

QStringList ZVHighlight::patternsForWord(const QString &word)
{
    // Without a word the patterns would be bare punctuation runs, and a text such as "!!!" would
    // match.
    if (word.isEmpty())
        return {};
    const QString around = PunctuationClass + QLatin1Char('*');
    const QString plural = PunctuationClass + QStringLiteral("*?s");
    QStringList patterns;
    patterns.reserve(8);
    for (const QString &tail : {around, plural}) {
        // The word is bounded on each side by an end of the text or a blank, one pattern per
        // combination. For "bob", "hey (bob)!" fits the second pattern and "bobs are" the third
        // with the plural tail; "bobby" fits none.
        patterns << QLatin1Char('^') + around + word + tail + QLatin1Char('$')
                 << QLatin1Char(' ') + around + word + tail + QLatin1Char('$')
                 << QLatin1Char('^') + around + word + tail + QLatin1Char(' ')
                 << QLatin1Char(' ') + around + word + tail + QLatin1Char(' ');
    }
    return patterns;
}

void ZVHighlight::generateExpressions() { m_expressions = TQRegex::regexWithPatterns(patternsForWord(m_content)); }

bool ZVHighlight::matchesString(const QString &text) const
{
    for (const TQRegex &expression : m_expressions) {
        if (expression.findInString(text))
            return true;
    }
    return false;
}

QVariantMap ZVHighlight::dictionary() const
{
    QVariantMap d;
    if (!m_content.isNull())
        d.insert(kContent, m_content);
    return d;
}

ZVHighlight *ZVHighlight::highlightWithDictionary(const QVariantMap &dictionary, QObject *parent)
{
    auto *highlight = new ZVHighlight(parent);
    const QVariant content = dictionary.value(kContent);
    if (content.typeId() == QMetaType::QString)
        highlight->setContent(content.toString());
    return highlight;
}

void ZVHighlight::encodeWithCoder(RBCoder &coder) const
{
    coder.encodeValue(m_content.isNull() ? QVariant() : QVariant(m_content), kContent);
}

void ZVHighlight::initWithCoder(RBCoder &coder)
{
    const QVariant content = coder.decodeValue(kContent);
    if (content.typeId() == QMetaType::QString)
        setContent(content.toString());
}

RB_CODING_CLASS(ZVHighlight);

QByteArray ZVHighlight::archivedWords(const QStringList &words)
{
    // The list holds bare pointers, so the highlights must stay alive here until archivedData has
    // returned.
    std::vector<std::unique_ptr<ZVHighlight>> owned;
    QVariantList list;
    for (const QString &word : words) {
        owned.push_back(std::make_unique<ZVHighlight>(word));
        list.append(QVariant::fromValue<RBCoding *>(owned.back().get()));
    }
    return RBKeyedArchiver::archivedData(list);
}
