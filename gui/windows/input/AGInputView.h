#pragma once
// The chat input line: a small plain-text editor that completes nicknames,
// channel names and command words in place with Tab, colours the command
// part of what is typed, paints in red every character past the flood
// budget ("bufferMax") and keeps an unsent text per chat, swapped when the
// selected chat changes. The input controller (its delegate) decides what
// the editing keys do and which candidates exist; the editor part
// (AGInputViewEditor) holds the font, the text-checking switches and the
// keys that end a running completion.

#include "gui/core/counterparts/ZVChannelUI.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>

class AGInputViewEditor;
class TQInputController;

class AGInputView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit AGInputView(QWidget *parent = nullptr);
    ~AGInputView() override;

    // The controller that handles the editing commands and completion.
    void setDelegate(TQInputController *delegate);
    // Follows the selected chat from now on (the text per chat).
    virtual void awakeFromNib();
    TQInputController *delegate() const { return m_delegate; }
    AGInputViewEditor *editor() const { return m_editor; }

    QString string() const { return toPlainText(); }
    // Sets the text and recolours; on the next pass of the event loop the
    // size is updated and the caret goes to the end.
    void setString(const QString &text);
    void seekEnd();
    void reformat() { colorize(); }
    void colorize();
    // The colour `colorize` gives the character at `position` (invalid: none).
    QColor colorAt(int position) const;

    // --- completion --------------------------------------------------------------------
    // The word being completed: none when the text ends with a space; else
    // the part after the last space; else the text without a leading "/".
    QString partialWord() const;
    // One completion step (Tab).
    void complete();
    // Ends a completion: a nickname alone on the line gets the suffix.
    void endComplete();
    int completionMode() const { return m_completionMode; }
    void setCompletionMode(int mode) { m_completionMode = mode; }

    // --- text per chat --------------------------------------------------------------------
    void channelDidChange(ZVChannelUI *chat);
    void saveString();
    void restoreString();
    QHash<QString, QString> inputDic() const { return m_inputDic; }
    ZVChannelUI *channel() const { return m_channel; }

    // The size update; the expanding field supplies it.
    virtual void forceAutosize() {}

    // The flood budget in characters: "bufferMax", 512 when absent or 0.
    static quint32 bufferMax();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    // The text changed: the controller recomputes the mode, then colours.
    virtual void textDidChange();

private:
    TQInputController *m_delegate = nullptr; // outlives the line (it owns it)
    AGInputViewEditor *m_editor = nullptr;
    QPointer<ZVChannelUI> m_channel;
    QHash<QString, QString> m_inputDic;
    int m_completionMode = 0;
};
