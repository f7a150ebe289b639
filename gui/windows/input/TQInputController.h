#pragma once
// The controller of the main window's input line: turns what the user
// types into command lines for the agent (processOutgoingLine:connection:,
// which alone parses commands), decides what the editing keys do (send,
// line breaks, "/me", completion, clearing, history), computes the Tab
// candidates (people, channels, command words), keeps the agent's command
// words and the input preferences, and tells the line whether its text is a
// command (the mode), which the line uses for colouring.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "gui/windows/input/HMVerticallyExpandingField.h"
#include "gui/windows/input/HMVerticallyExpandingView.h"
#include "gui/windows/input/ZVHistoryImageView.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <vector>

class AGHistoryController;
class AGInputView;
class QKeyEvent;
class TQMemberCompletion;
class ZVChannelUI;
class ZVClientController;

class TQInputController : public RBNibLoadedSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    // The editing commands of the line's editor, named after their usual keys.
    enum EditCommand {
        NoCommand,
        InsertNewline,                    // Return, Enter (Shift too)
        InsertLineBreak,                  // Ctrl+Return
        InsertNewlineIgnoringFieldEditor, // Alt+Return
        InsertTab,                        // Tab
        CancelOperation,                  // Escape
        MoveUp,                           // Up
        MoveDown,                         // Down
        MoveBackward,                     // Ctrl+Up
        MoveForward,                      // Ctrl+Down
    };
    enum CompletionKind { NoCompletion = 0, NickCompletion = 1, ChannelCompletion = 2, CommandCompletion = 3 };

    Q_INVOKABLE TQInputController();
    ~TQInputController() override;
    static TQInputController *shared();
    static TQInputController *existing();

    // --- the line ---------------------------------------------------------------------------
    // The input line and the frame that holds it (with the recent-messages
    // button); the frame goes into the main window's input slot.
    HMVerticallyExpandingField *inputView() const { return m_inputView; }
    HMVerticallyExpandingView *inputFrame() const { return m_frame; }
    ZVHistoryImageView *historyButton() const { return m_historyButton; }
    // Puts the frame into the main window (made when missing).
    void installIntoMainWindow();
    QString text() const;
    QString currentInput() const { return text(); }

    // --- sending ------------------------------------------------------------------------------
    // Sends the text as one or more command lines of the selected chat.
    void sendLine(const QString &text);

    // --- keys ---------------------------------------------------------------------------------
    static EditCommand commandForKey(const QKeyEvent *event);
    // Runs the command for the line; true when handled (the editor then
    // does nothing more with the key).
    bool doCommand(AGInputView *field, EditCommand command, Qt::KeyboardModifiers modifiers);
    EditCommand selectorForBrowsingHistoryUp() const;
    EditCommand selectorForBrowsingHistoryDown() const;

    // --- mode and colours ----------------------------------------------------------------------
    int mode() const { return m_mode; }
    void setMode(int mode);
    void inputTextDidChange();
    void reformat();

    // --- completion ------------------------------------------------------------------------------
    // Candidates for the word being completed and their kind (nullptr
    // result list is empty). Null when the text ends with a space.
    QStringList completionsForWord(const QString &word, int *kind);
    // One Tab: the candidate after `current` among those for `typed` (the
    // first when `current` is none of them); none when there are none.
    // Copies no candidate list.
    std::optional<QString> nextCompletion(const QString &typed, const QString &current, int *kind);
    // Command words beginning with the prefix, ignoring case (a null
    // prefix gives all of them; an empty one none).
    QStringList mnemonicsWithPrefix(const QString &prefix) const;
    QStringList allMnemonics() const { return m_allMnemonics; }
    // Takes the command words of each handshake of this link client (the
    // program's shared one from the start).
    void watchClient(ZVClientController *client);
    void setAllMnemonics(const QStringList &words) { m_allMnemonics = words; }
    // Folds the chat's nicknames for completion ahead of the first Tab.
    void prepareCompletion(ZVChannelUI *chat);
    // The stored switch, off while a "/nick " line is typed.
    bool completionEnabled() const;

    // --- preferences ------------------------------------------------------------------------------
    QString autocompleteSuffix() const { return m_autocompleteSuffix; }
    void setAutocompleteSuffix(const QString &suffix) { m_autocompleteSuffix = suffix; }
    bool anyKeyCompletion() const { return m_anyKeyCompletion; }
    void setAnyKeyCompletion(bool on) { m_anyKeyCompletion = on; }
    bool nickCompletionEnabled() const { return m_nickCompletionEnabled; }
    bool channelCompletionEnabled() const { return m_channelCompletionEnabled; }
    bool commandCompletionEnabled() const { return m_commandCompletionEnabled; }
    bool escapeClearsEnabled() const { return m_escapeClearsEnabled; }
    bool lastSpokeOrder() const { return m_lastSpokeOrder; }
    bool shiftEnterEnabled() const { return m_shiftEnterEnabled; }
    int browseHistoryMode() const { return m_browseHistoryMode; }
    double completionDelay() const { return m_completionDelay; }
    void setCompletionDelay(double delay) { m_completionDelay = delay; }
    // Whether a Tab at `now` (a key event's time stamp, in ms) still cycles
    // the candidates of the Tab at `previous`: within `completionDelay`
    // seconds, or always while the delay is 0. Events without a time stamp
    // (0) count as within.
    bool continuesCycling(quint64 previous, quint64 now) const;
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color) { m_textColor = color; }
    QColor commandColor() const { return m_commandColor; }
    void setCommandColor(const QColor &color) { m_commandColor = color; }

    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // Colours are stored as "#AARRGGBB"; an unreadable value gives `fallback`.
    static QColor colorFromSetting(const QVariant &value, const QColor &fallback);
    static QString settingFromColor(const QColor &color);

Q_SIGNALS:
    void modeChanged();

private:
    // The candidates for `word` and their kind: the nick candidates as
    // member indexes (the returned list), the others in `words` (null result).
    const std::vector<int> *candidates(const QString &word, int *kind, QStringList *words);
    AGHistoryController *history() const;

    QPointer<HMVerticallyExpandingField> m_inputView;
    QPointer<HMVerticallyExpandingView> m_frame;
    QPointer<ZVHistoryImageView> m_historyButton;
    int m_mode = 0;
    QStringList m_allMnemonics;
    QString m_autocompleteSuffix = QStringLiteral(": ");
    QColor m_textColor = Qt::black;
    QColor m_commandColor = Qt::black;
    bool m_completionEnabled = true;
    bool m_nickCompletionEnabled = true;
    bool m_channelCompletionEnabled = true;
    bool m_commandCompletionEnabled = true;
    bool m_escapeClearsEnabled = true;
    bool m_lastSpokeOrder = true;
    bool m_anyKeyCompletion = false;
    bool m_shiftEnterEnabled = false;
    int m_browseHistoryMode = 0;
    double m_completionDelay = 0.3;
    // The selected chat's members, ready for nickname completion.
    TQMemberCompletion *m_memberCompletion = nullptr;
};
