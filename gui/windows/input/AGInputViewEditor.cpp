/*
 * Applies the font and text-checking settings to the input line and sees each of its key presses
 * first. The constructor loads the font and the switches; from then on the spelling switch adds or
 * removes a highlighter on the line's document, while the dash and quote switches are read at each
 * typed character. keyDown settles a running completion by working on the field's mode and
 * selection, and its result tells the field whether to drop the key. The dictionary is shared by
 * all editors that have used spell checking.
 */
#include "gui/windows/input/AGInputViewEditor.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/windows/input/AGInputView.h"
#include "gui/windows/input/TQInputController.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#ifdef ZV_HAVE_HUNSPELL
#include <hunspell/hunspell.hxx>
#endif

#include <array>

namespace {

struct SwitchInfo
{
    const char *key;
    const char *title;
};

// The rows must stay in the order of the Switch enum, which indexes them; a moved row would tie a
// switch to another one's key and title.
constexpr std::array<SwitchInfo, AGInputViewEditor::SwitchCount> Switches = {{
    {"ZVSpellCheckEnabled", "Check Spelling While Typing"},
    {"ZVDashSubstitutionEnabled", "Smart Dashes"},
    {"ZVDataDetectionEnabled", "Data Detectors"},
    {"ZVTextReplacementEnabled", "Text Replacement"},
    {"ZVSpellingCorrectionEnabled", "Correct Spelling Automatically"},
    {"ZVLinkDetectionEnabled", "Smart Links"},
    {"ZVQuoteSubstitutionEnabled", "Smart Quotes"},
}};

const QString InputFontKey = QStringLiteral("ZVInputFont");

RBUserDefaults *userDefaults()
{
    return RBUserDefaults::standardUserDefaults();
}

} // namespace

// One dictionary for the process, loaded on first use.
struct AGInputViewEditor::Speller
{
#ifdef ZV_HAVE_HUNSPELL
    std::unique_ptr<Hunspell> hunspell;
    bool utf8 = true;
#endif
    static std::shared_ptr<Speller> shared()
    {
        // A weak pointer keeps the dictionary only as long as some editor holds it; after the last
        // one lets go, the next call loads it again.
        static std::weak_ptr<Speller> cached;
        if (auto speller = cached.lock())
            return speller;
        auto speller = std::make_shared<Speller>();
#ifdef ZV_HAVE_HUNSPELL
        // The system language is tried first, then US English. With neither installed the object
        // still exists, but without a dictionary.
        QStringList names{QLocale::system().name(), QStringLiteral("en_US")};
        for (const QString &name : names) {
            const QString base = QStringLiteral("/usr/share/hunspell/") + name;
            // Hunspell needs both the rule file and the word list, so a name with only one of them
            // is passed over.
            if (QFileInfo::exists(base + QLatin1String(".aff")) && QFileInfo::exists(base + QLatin1String(".dic"))) {
                speller->hunspell = std::make_unique<Hunspell>(QFile::encodeName(base + QLatin1String(".aff")).constData(),
                                                               QFile::encodeName(base + QLatin1String(".dic")).constData());
                // The dictionary names its own encoding, and spell must hand over its words as
                // matching bytes.
                speller->utf8 = QString::fromStdString(speller->hunspell->get_dict_encoding())
                                    .compare(QLatin1String("UTF-8"), Qt::CaseInsensitive)
                                == 0;
                break;
            }
        }
#endif
        cached = speller;
        return speller;
    }

    bool available() const
    {
#ifdef ZV_HAVE_HUNSPELL
        return hunspell != nullptr;
#else
        return false;
#endif
    }

    bool spell(const QString &word) const
    {
#ifdef ZV_HAVE_HUNSPELL
        // Without a dictionary every word passes, so nothing is marked as wrong.
        if (!hunspell)
            return true;
        const std::string bytes = utf8 ? word.toStdString() : word.toLatin1().toStdString();
        return hunspell->spell(bytes);
#else
        Q_UNUSED(word);
        return true;
#endif
    }
};

namespace {

// Underlines the words the dictionary does not know.
class SpellingHighlighter : public QSyntaxHighlighter
{
public:
    SpellingHighlighter(QTextDocument *document, AGInputViewEditor *editor)
        : QSyntaxHighlighter(document), m_editor(editor)
    {
    }

protected:
    void highlightBlock(const QString &text) override
    {
        // A word starts with a letter and goes on with letters and apostrophes: "don't" is checked
        // as one word, and of "abc123" only "abc" is looked up.
        static const QRegularExpression words(QStringLiteral("[\\p{L}][\\p{L}']*"));
        QTextCharFormat wrong;
        wrong.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        wrong.setUnderlineColor(Qt::red);
        for (auto it = words.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (!m_editor->isCorrectlySpelled(match.captured()))
                setFormat(int(match.capturedStart()), int(match.capturedLength()), wrong);
        }
    }

private:
    AGInputViewEditor *m_editor;
};

} // namespace

AGInputViewEditor::AGInputViewEditor(AGInputView *field) : QObject(field), m_field(field)
{
    m_field->setFont(storedFont());
    connect(userDefaults(), &RBUserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == InputFontKey)
            m_field->setFont(storedFont());
    });
    // The switch keys are read only here, so a later change made elsewhere in the settings does
    // not reach this editor, unlike a font change.
    for (int i = 0; i < SwitchCount; ++i) {
        m_switches[i] = userDefaults()->boolValue(keyOf(Switch(i)));
        apply(Switch(i));
    }
}

AGInputViewEditor::~AGInputViewEditor() = default;

QString AGInputViewEditor::keyOf(Switch which)
{
    return QLatin1String(Switches.at(which).key);
}

QString AGInputViewEditor::titleOf(Switch which)
{
    return QLatin1String(Switches.at(which).title);
}

void AGInputViewEditor::toggle(Switch which)
{
    m_switches[which] = !m_switches[which];
    apply(which);
    userDefaults()->setValue(keyOf(which), m_switches[which]);
}

void AGInputViewEditor::apply(Switch which)
{
    // Spell checking is the only switch with an object to create or remove; the state in
    // m_switches is enough for the others.
    if (which != ContinuousSpellChecking)
        return;
    if (m_switches[which]) {
        if (!m_speller)
            m_speller = Speller::shared();
        // The test of m_spelling prevents a second highlighter on the same document. Without a
        // dictionary none is made, though the switch still counts as on.
        if (m_speller->available() && !m_spelling)
            m_spelling = new SpellingHighlighter(m_field->document(), this);
    } else if (m_spelling) {
        // Deleting the highlighter also takes its underlines off the text. The dictionary stays
        // held, so switching back on needs no new load.
        delete m_spelling;
        m_spelling = nullptr;
    }
}

bool AGInputViewEditor::hasDictionary() const
{
    // Before spell checking was first switched on here, this takes the shared dictionary only for
    // the length of the call, which can mean loading it from disk each time.
    return (m_speller ? m_speller : Speller::shared())->available();
}

bool AGInputViewEditor::isCorrectlySpelled(const QString &word) const
{
    // No dictionary is held until the spelling switch has been on once; up to then every word
    // counts as correct.
    return !m_speller || m_speller->spell(word);
}

bool AGInputViewEditor::isOffered(Switch which)
{
    return which == ContinuousSpellChecking || which == DashSubstitution || which == QuoteSubstitution;
}

void AGInputViewEditor::addSwitchesToMenu(QMenu *menu)
{
    menu->addSeparator();
    for (int i = 0; i < SwitchCount; ++i) {
        if (!isOffered(Switch(i)))
            continue;
        QAction *action = menu->addAction(titleOf(Switch(i)));
        action->setCheckable(true);
        action->setChecked(m_switches[i]);
        // The index is captured by value because the action fires after the loop has ended.
        connect(action, &QAction::triggered, this, [this, i] { toggle(Switch(i)); });
    }
}

QFont AGInputViewEditor::storedFont()
{
    QFont font;
    // A font sized in pixels reports a point size of -1, so it fails the last test and the default
    // is used.
    const QString stored = userDefaults()->stringValue(InputFontKey);
    // A stored font names at least a family and a size.
    if (stored.contains(QLatin1Char(',')) && font.fromString(stored) && font.pointSizeF() > 0)
        return font;
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(11);
    return font;
}

void AGInputViewEditor::changeFont(const QFont &font)
{
    m_field->setFont(font);
    const QString stored = font.toString();
    if (!stored.isEmpty())
        userDefaults()->setValue(InputFontKey, stored);
}

bool AGInputViewEditor::keyDown(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false; // a modifier alone is no key of its own
    default:
        break;
    }
    TQInputController *controller = m_field->delegate();
    const QString characters = event->text();
    const QChar c = characters.isEmpty() ? QChar() : characters.at(0);
    // When this is set, any key except a lone modifier ends a running completion, not just a
    // space.
    const bool any = controller && controller->anyKeyCompletion();
    const bool tab = c == QLatin1Char('\t') || event->key() == Qt::Key_Tab;
    if (tab) {
        // A Tab after the completion delay starts over from the candidate
        // shown: it counts as typed, so the Tab narrows to it (or finishes
        // it) instead of showing the next one. The key events' own time
        // stamps measure the pause the user made, whatever our load.
        if (m_field->completionMode() != 0 && controller && !controller->continuesCycling(m_lastTab, event->timestamp()))
            m_field->seekEnd();
        m_lastTab = event->timestamp();
    }
    // A Tab is let through with only the mode cleared and the selected tail kept, because complete
    // needs that tail to find the typed part.
    if (m_field->completionMode() != 0 && (c == QLatin1Char(' ') || any)) {
        if (tab) {
            m_field->setCompletionMode(0);
            return false;
        }
        m_field->endComplete();
        m_field->setCompletionMode(0);
        // A space is swallowed when the line already ends with one: if the suffix is ": ", "alice"
        // plus a space becomes "alice: " and not "alice:  ". If no suffix was added, as in the
        // middle of a sentence, the space is typed as usual.
        return !any && m_field->string().endsWith(QLatin1Char(' '));
    }
    // Punctuation that no nickname holds (":" or "," after a nick) ends a
    // nick completion keeping the completed nick: the key goes after it
    // instead of replacing its selected tail.
    if (m_field->completionMode() == TQInputController::NickCompletion && c.isPrint() && !c.isLetterOrNumber()
        && !c.isSpace() && !QStringLiteral("[]\\`_^{|}-").contains(c)) {
        m_field->seekEnd();
    }
    // For other keys the selection stays, so a letter replaces the completed tail: "al" completed
    // to "alice", then "e", gives "ale".
    m_field->setCompletionMode(0);
    return false;
}

bool AGInputViewEditor::insertSubstitution(const QString &typed)
{
    if (typed.size() != 1)
        return false;
    const QChar c = typed.at(0);
    QTextCursor cursor = m_field->textCursor();
    const QString text = m_field->toPlainText();
    // Typing replaces a selection, so the character that matters is the one before its start, not
    // the one before the caret. At the start of the text it is null.
    const qsizetype at = cursor.selectionStart();
    const QChar before = at > 0 ? text.at(at - 1) : QChar();
    // The first dash is already in the text: "wait-" plus "-" loses that dash and gains the long
    // one. The edit block makes this a single undo step. A third dash then follows a long one,
    // does not match and is typed plainly.
    if (m_switches[DashSubstitution] && c == QLatin1Char('-') && before == QLatin1Char('-')) {
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.deletePreviousChar();
        cursor.insertText(QStringLiteral("\u2014"));
        cursor.endEditBlock();
        m_field->setTextCursor(cursor);
        return true;
    }
    // A quote opens at the start of the text, after white space, or after an opening bracket or
    // long dash; elsewhere it closes. The single quote in "don't" follows a letter, so it becomes
    // the closing form, which is also the curly apostrophe.
    if (m_switches[QuoteSubstitution] && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
        const bool opening = before.isNull() || before.isSpace() || QStringLiteral("([{\u2014").contains(before);
        const bool twin = c == QLatin1Char('"');
        cursor.insertText(twin ? (opening ? QStringLiteral("\u201c") : QStringLiteral("\u201d"))
                               : (opening ? QStringLiteral("\u2018") : QStringLiteral("\u2019")));
        m_field->setTextCursor(cursor);
        return true;
    }
    return false;
}

void AGInputViewEditor::scrollPageUp()
{
    // While there is no main controller the key does nothing; the field returns after this call
    // either way, so the line itself does not scroll.
    if (TQAllInOneController *main = TQAllInOneController::existing())
        main->scrollPageUp();
}

void AGInputViewEditor::scrollPageDown()
{
    if (TQAllInOneController *main = TQAllInOneController::existing())
        main->scrollPageDown();
}
