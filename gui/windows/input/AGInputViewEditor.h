#pragma once
// The editing side of the input line: its font ("ZVInputFont", else the
// 11-point system font), the seven text-checking switches of the context
// menu (each read from and written to its key), the keys that end a running
// completion, and Page Up / Page Down, which scroll the chat view instead
// of the line. Spell checking underlines unknown words when a Hunspell
// dictionary is installed; dash and quote substitution rewrite what is
// typed. Data detectors, text replacement, automatic spelling correction and
// smart links have no counterpart in Qt's text editing or on this desktop:
// their keys are kept, but the menu does not offer them. A change of the
// font setting, from anywhere, applies to the line at once.

#include <QObject>
#include <QString>

#include <memory>

class AGInputView;
class QKeyEvent;
class QMenu;
class QSyntaxHighlighter;

class AGInputViewEditor : public QObject
{
    Q_OBJECT
public:
    enum Switch {
        ContinuousSpellChecking,
        DashSubstitution,
        DataDetection,
        TextReplacement,
        SpellingCorrection,
        LinkDetection,
        QuoteSubstitution,
        SwitchCount
    };

    explicit AGInputViewEditor(AGInputView *field);
    ~AGInputViewEditor() override;
    AGInputView *textField() const { return m_field; }

    // The settings key and menu title of a switch.
    static QString keyOf(Switch which);
    static QString titleOf(Switch which);
    bool isOn(Switch which) const { return m_switches[which]; }
    // The platform's toggle, then the new state is stored under its key.
    void toggle(Switch which);
    // Whether the menu offers the switch (it does something here).
    static bool isOffered(Switch which);
    // Adds the offered switches to a context menu.
    void addSwitchesToMenu(QMenu *menu);

    // The font from "ZVInputFont" (QFont::toString()), else the system
    // font at 11 points; stores a chosen one.
    static QFont storedFont();
    void changeFont(const QFont &font);

    // A key while the field runs a completion; true when it is swallowed.
    bool keyDown(QKeyEvent *event);
    // Typed text that a substitution rewrites ("--" to a dash, straight
    // quotes to curly ones) is inserted here; false for anything else.
    bool insertSubstitution(const QString &typed);

    void scrollPageUp();
    void scrollPageDown();

    // Whether the word is known to the installed dictionary (true when
    // none is installed).
    bool isCorrectlySpelled(const QString &word) const;
    bool hasDictionary() const;

private:
    void apply(Switch which);

    AGInputView *m_field;
    bool m_switches[SwitchCount] = {};
    QSyntaxHighlighter *m_spelling = nullptr;
    quint64 m_lastTab = 0; // time stamp of the Tab that made the running completion step
    struct Speller;
    std::shared_ptr<Speller> m_speller;
};
