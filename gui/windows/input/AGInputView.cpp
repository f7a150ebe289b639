/*
 * Handles typing, Tab completion, colouring and the unsent text of each chat for the input line. A
 * key press goes to the editor part first, then to the delegate as an editing command, then to the
 * substitutions, and what none of them takes reaches QPlainTextEdit. A text change is passed to
 * the delegate, or coloured directly when there is none. A running completion lives partly in the
 * text itself: the selected tail is what the candidate added to the typed letters, and
 * m_completionMode holds its kind.
 */
#include "gui/windows/input/AGInputView.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/windows/input/AGInputViewEditor.h"
#include "gui/windows/input/TQInputController.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTimer>

AGInputView::AGInputView(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(2);
    m_editor = new AGInputViewEditor(this);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
}

AGInputView::~AGInputView() = default;

void AGInputView::setDelegate(TQInputController *delegate)
{
    m_delegate = delegate;
}

void AGInputView::awakeFromNib()
{
    ZCController *hub = ZCController::shared();
    connect(hub, &ZCController::selectedChannelChanged, this,
            [this](ZVChannelUI *, ZVChannelUI *chat) { channelDidChange(chat); });
    // The connection above reports later selections only, so the chat selected now is taken here;
    // otherwise the first switch would save nothing for it.
    m_channel = hub->selectedChannel();
}

quint32 AGInputView::bufferMax()
{
    // Zero, a negative number or one above 32 bits gives 512, so a stored 0 does not mean an empty
    // budget.
    const qint64 stored = RBUserDefaults::standardUserDefaults()->integerValue(QStringLiteral("bufferMax"));
    return stored > 0 && stored <= 0xffffffffLL ? quint32(stored) : 512u;
}

// ---- text -------------------------------------------------------------------------------------------

void AGInputView::setString(const QString &text)
{
    setPlainText(text);
    seekEnd();
    colorize();
    // The timer is bound to this object, so the call is dropped if the line is destroyed first.
    QTimer::singleShot(0, this, [this] {
        forceAutosize();
        seekEnd();
    });
}

void AGInputView::seekEnd()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void AGInputView::textDidChange()
{
    if (m_delegate)
        m_delegate->inputTextDidChange();
    else
        colorize();
}

void AGInputView::colorize()
{
    // The colours are extra selections, which leave the document alone: colouring emits no
    // textChanged and adds no undo step.
    const QString text = string();
    const qsizetype n = text.size();
    QList<QTextEdit::ExtraSelection> selections;
    if (n > 0) {
        qsizetype k = 0;
        if (m_delegate && m_delegate->mode() == 1) {
            const QStringList words = text.split(QLatin1Char(' '));
            // k is the end of the command part: "/msg bob hi" gives 4 + 1 + 3 = 8, which covers
            // the name too, and "/me waves" gives 3. In this mode any other text is coloured as a
            // command throughout.
            if (text.startsWith(QLatin1String("/msg ")) || text.startsWith(QLatin1String("msg ")))
                k = words.value(0).size() + 1 + words.value(1).size();
            else if (text.startsWith(QLatin1String("/me ")) || text.startsWith(QLatin1String("me "))
                     || text.startsWith(QLatin1String("/all ")) || text.startsWith(QLatin1String("all ")))
                k = words.value(0).size();
            else
                k = n;
            k = qMin(k, n);
        }
        const auto paint = [&](qsizetype from, qsizetype to, const QColor &color) {
            if (from >= to || !color.isValid())
                return;
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(int(from));
            selection.cursor.setPosition(int(to), QTextCursor::KeepAnchor);
            selection.format.setForeground(color);
            selections.append(selection);
        };
        paint(0, k, m_delegate ? m_delegate->commandColor() : QColor());
        paint(k, n, m_delegate ? m_delegate->textColor() : QColor());
        const quint32 budget = bufferMax();
        // The budget counts the whole text, command word included. Added last, red covers the
        // earlier colour: with a budget of 512, a text of 600 characters is red from position 512
        // to 599.
        if (quint64(n) > budget)
            paint(qsizetype(budget), n, QColor(Qt::red));
    }
    setExtraSelections(selections);
}

QColor AGInputView::colorAt(int position) const
{
    QColor found;
    // Ranges can overlap, so the search runs to the end and the last match wins, as the red range
    // does on screen.
    for (const QTextEdit::ExtraSelection &selection : extraSelections())
        if (position >= selection.cursor.selectionStart() && position < selection.cursor.selectionEnd())
            found = selection.format.foreground().color();
    return found;
}

// ---- completion ------------------------------------------------------------------------------------------

QString AGInputView::partialWord() const
{
    const QString text = string();
    if (text.endsWith(QLatin1Char(' ')))
        return QString();
    // Only a space separates words here; a line break counts as part of the word.
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    if (space >= 0)
        return text.mid(space + 1);
    if (text.startsWith(QLatin1Char('/')))
        return text.mid(1);
    return text;
}

void AGInputView::complete()
{
    if (!m_delegate || !m_delegate->completionEnabled())
        return;
    // After "al" became "alice" with "ice" selected, word is "alice" and typed is "al". The
    // delegate can so go on matching what the user typed while word tells it which candidate is
    // showing.
    const qsizetype selected = textCursor().selectedText().size();
    const QString word = partialWord().isNull() ? QStringLiteral("") : partialWord();
    const QString typed = word.size() > selected ? word.left(word.size() - selected) : QStringLiteral("");
    int kind = 0;
    // The candidate after the word, or the first.
    const std::optional<QString> next = m_delegate->nextCompletion(typed, word, &kind);
    if (!next)
        return;
    const QString &candidate = *next;

    const int length = int(string().size());
    QTextCursor replace(document());
    // Only the last word.size() characters are replaced, so a leading "/" that partialWord cut off
    // stays in the text.
    replace.setPosition(length - int(word.size()));
    replace.setPosition(length, QTextCursor::KeepAnchor);
    replace.insertText(candidate);
    m_completionMode = kind;
    seekEnd();
    // The added tail is selected so that the next letter replaces it and the next Tab can work out
    // the typed part: "alice" for "al" is selected from 5 - 5 + 2 = 2. A candidate that equals the
    // word apart from case leaves nothing to choose, so the completion ends.
    if (candidate.compare(word, Qt::CaseInsensitive) != 0) {
        const int end = int(string().size());
        QTextCursor tail(document());
        tail.setPosition(end - int(candidate.size()) + int(typed.size()));
        tail.setPosition(end, QTextCursor::KeepAnchor);
        setTextCursor(tail);
    } else {
        endComplete();
    }
}

void AGInputView::endComplete()
{
    // The selection has to go first, or the suffix would overwrite the selected tail of the
    // nickname.
    seekEnd();
    if (m_completionMode == TQInputController::NickCompletion && !string().contains(QLatin1Char(' ')) && m_delegate) {
        QTextCursor cursor = textCursor();
        cursor.insertText(m_delegate->autocompleteSuffix());
    }
    m_completionMode = 0;
    seekEnd();
}

// ---- text per chat ------------------------------------------------------------------------------------------

void AGInputView::channelDidChange(ZVChannelUI *chat)
{
    // This must run before m_channel changes, or the old chat's text would be stored under the new
    // chat.
    saveString();
    m_channel = chat;
    restoreString();
}

void AGInputView::saveString()
{
    if (m_channel)
        m_inputDic.insert(m_channel->description(), string());
}

void AGInputView::restoreString()
{
    // With no chat the line keeps its text; a chat with nothing stored gets an empty line.
    if (!m_channel)
        return;
    // With the signal blocked, textDidChange runs once, through the direct call below. The caret
    // moves last because setPlainText leaves it at the start.
    const QSignalBlocker quiet(this);
    setPlainText(m_inputDic.value(m_channel->description()));
    textDidChange();
    seekEnd();
}

// ---- keys -------------------------------------------------------------------------------------------------------

bool AGInputView::focusNextPrevChild(bool)
{
    return false; // Tab completes here
}

void AGInputView::keyPressEvent(QKeyEvent *event)
{
    // This comes before the command lookup so that a running completion is ended, or its mode
    // cleared, before a command edits the text.
    if (m_editor->keyDown(event)) {
        event->accept();
        return;
    }
    // The keypad flag is dropped so that Page Up and Page Down on the numeric keypad scroll too.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_PageUp) {
        m_editor->scrollPageUp();
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_PageDown) {
        m_editor->scrollPageDown();
        return;
    }
    const TQInputController::EditCommand command = TQInputController::commandForKey(event);
    if (command != TQInputController::NoCommand && m_delegate) {
        if (m_delegate->doCommand(this, command, event->modifiers())) {
            event->accept();
            return;
        }
        if (command == TQInputController::InsertNewline) {
            // A line break inside the text (Shift+Return when so set).
            textCursor().insertText(QStringLiteral("\n"));
            return;
        }
    }
    // Ctrl and Meta combinations skip the substitutions; Shift does not, since many layouts need
    // it for a double quote.
    if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && m_editor->insertSubstitution(event->text()))
        return;
    QPlainTextEdit::keyPressEvent(event);
}

void AGInputView::contextMenuEvent(QContextMenuEvent *event)
{
    // The caller owns the standard menu, and exec returns only after it closes, so it can be freed
    // when this function ends.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    m_editor->addSwitchesToMenu(menu.get());
    menu->exec(event->globalPos());
}
