/*
 * Stands between the input line and the agent: it builds the line inside its frame, sends what was
 * typed, gives the editing keys their meaning and finds Tab candidates. commandForKey() turns a
 * key event into a command, and doCommand() runs it on the field through sendLine(), complete() or
 * the selected chat's history. inputTextDidChange() keeps m_mode at 1 for a command or a console
 * chat and at 0 otherwise; sending and completion both depend on it. The field's growth has no
 * limit from the chat area until installIntoMainWindow() has set the room provider.
 */
#include "gui/windows/input/TQInputController.h"

#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/windows/input/AGHistoryController.h"
#include "gui/windows/input/AGInputView.h"
#include "gui/windows/input/HMVerticallyExpandingField.h"
#include "gui/windows/input/HMVerticallyExpandingView.h"
#include "gui/windows/input/TQMemberCompletion.h"
#include "gui/windows/input/ZVHistoryImageView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcInput, "zerovan.gui.input")

RB_SHARED_CLASS(TQInputController);

namespace {

const QString NotConnected = QStringLiteral("You are not connected to this server");

QColor defaultCommandColor()
{
    return QColor::fromRgbF(0.561f, 0.512f, 0.512f, 1.0f);
}

// "/join" is a command, while "//join" is a message that starts with a slash; sendLine() removes
// the extra one.
bool beginsWithCommandSlash(const QString &text)
{
    return text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//"));
}

ZVChannelUI *selectedChat()
{
    return ZCController::shared()->selectedChannel();
}

ZVConnectionUI *selectedConnection()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    return connections ? connections->selectedConnection() : nullptr;
}

} // namespace

TQInputController::TQInputController() : RBNibLoadedSharedObject(staticMetaObject)
{
    qCDebug(lcInput) << "Loading" << this;
    m_commandColor = Qt::black;
    m_memberCompletion = new TQMemberCompletion(this);

    m_frame = new HMVerticallyExpandingView;
    m_frame->setObjectName(QStringLiteral("inputFrame"));
    auto *row = new QHBoxLayout(m_frame);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(2);
    m_historyButton = new ZVHistoryImageView;
    row->addWidget(m_historyButton, 0, Qt::AlignTop);
    m_inputView = new HMVerticallyExpandingField;
    m_inputView->setObjectName(QStringLiteral("inputLine"));
    m_inputView->setDelegate(this);
    row->addWidget(m_inputView, 1, Qt::AlignTop);
    m_frame->setFocusProxy(m_inputView);
    // One line high at first; that is the least it ever gets.
    m_inputView->setFixedHeight(qMax(22, int(m_inputView->layoutHeight() + 5)));
    // Must follow setFixedHeight(), because the height at this moment becomes the minimum.
    m_inputView->awakeFromNib();

    // Every change of the mode repaints the line.
    connect(this, &TQInputController::modeChanged, this, [this] {
        // The line belongs to the frame and can be destroyed before this controller, so the
        // pointer is checked.
        if (m_inputView)
            m_inputView->viewport()->update();
    });
    m_mode = 0;
    m_allMnemonics.clear();

    watchClient(ZVClientController::shared());

    // The selected chat's nicknames are folded once, before the first Tab.
    connect(ZCController::shared(), &ZCController::selectedChannelChanged, this,
            [this](ZVChannelUI *, ZVChannelUI *chat) {
                // Queued, so the folding runs from the event loop and does not hold up the
                // selection change. The chat may be deleted in between; the QPointer is then null
                // and nothing is prepared. The same happens when no chat is selected.
                QMetaObject::invokeMethod(
                    this,
                    [this, chat = QPointer<ZVChannelUI>(chat)] {
                        if (chat)
                            prepareCompletion(chat);
                    },
                    Qt::QueuedConnection);
            });
}

void TQInputController::prepareCompletion(ZVChannelUI *chat)
{
    m_memberCompletion->prepare(chat);
}

void TQInputController::watchClient(ZVClientController *client)
{
    // The command words come with each handshake.
    connect(client, &ZVClientController::handshakeAnswered, this, [this, client] {
        // Replaces the whole list, so words of an earlier handshake do not remain. The bare
        // `client` capture holds because the client is also the sender: once it is destroyed, this
        // slot can no longer run.
        setAllMnemonics(client->allMnemonics());
    });
}

TQInputController::~TQInputController()
{
    // The frame was made without a parent. Deleting it also deletes its children, the line and the
    // history button. If a parent widget has already destroyed it, the QPointer is null and the
    // delete does nothing.
    delete m_frame.data();
}

TQInputController *TQInputController::shared()
{
    return sharedInstance<TQInputController>();
}

TQInputController *TQInputController::existing()
{
    return qobject_cast<TQInputController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView(staticMetaObject.className())));
}

void TQInputController::installIntoMainWindow()
{
    TQAllInOneController *main = TQAllInOneController::shared();
    // Calling this again while the frame is in place changes nothing.
    if (!m_frame || main->inputView() == m_frame.data())
        return;
    main->setInputView(m_frame);
    // The window is looked up at each call instead of being captured, so the provider never holds
    // a window that is gone. A chat area 340 high leaves room for 240; one below 100 gives a
    // negative room, which makes the field shrink. Without a chat area the huge value means
    // practically no limit.
    m_inputView->setRoomProvider([] {
        TQAllInOneController *window = TQAllInOneController::existing();
        QWidget *chats = window ? window->chatArea() : nullptr;
        return chats ? double(chats->height() - HMVerticallyExpandingField::ChatViewMinimumHeight) : 1.0e6;
    });
}

QString TQInputController::text() const
{
    return m_inputView ? m_inputView->string() : QString();
}

AGHistoryController *TQInputController::history() const
{
    return AGHistoryController::forChannel(selectedChat());
}

// ---- sending ---------------------------------------------------------------------------------------

void TQInputController::sendLine(const QString &typed)
{
    ZVConnectionUI *connection = selectedConnection();
    ZVChannelUI *chat = selectedChat();
    // The mode of the text being sent (emptying the line resets it).
    const int mode = m_mode;
    // Emptying the line does not affect `typed`, since doCommand() passes its own copy of the
    // text.
    if (m_inputView)
        m_inputView->setString(QString());
    // The whole text, once, before any check.
    if (chat)
        history()->addString(typed, chat->mainName());

    // Refused text is already in the history and can be recalled from there. Lines in mode 1 still
    // go to the agent. The mode is that of the line as typed, so Alt+Return on "waves" counts as a
    // message here, although `typed` is "/me waves". With no connection selected the check does
    // not apply.
    if (connection && mode != 1 && connection->status() == ZVStatusDisconnected) {
        if (chat)
            chat->echo(NotConnected);
        return;
    }

    // CR becomes LF; each pair of LFs one LF, in one pass.
    QString text = typed;
    // This order handles CR LF: "a\r\nb" becomes "a\n\nb" and then "a\nb". Four LFs become two,
    // and the empty piece between them is dropped in the loop.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    const QVariant connectionID = connection ? QVariant(connection->description()) : QVariant();
    for (QString piece : text.split(QLatin1Char('\n'))) {
        // Trimmed before the tests below, so a piece made only of spaces becomes empty and is not
        // sent. Leading spaces stay, which makes " /join" a message.
        while (piece.endsWith(QLatin1Char(' ')))
            piece.chop(1);
        if (beginsWithCommandSlash(piece)) {
            piece = IRCStringExtensions::formattedCommand(piece);
        } else if (!piece.isEmpty()) {
            // "//join" becomes "/join" and is then wrapped by the chat as message content, so it
            // does not go out as a bare command.
            if (piece.startsWith(QLatin1String("//")))
                piece.remove(0, 1);
            // Without a chat a message has no destination; the null string keeps it from being
            // sent.
            piece = chat ? chat->rawMessageWithContent(piece) : QString();
        }
        if (!piece.isEmpty())
            ZVUIGlobals::sendToAgent("processOutgoingLine:connection:", {piece, connectionID});
    }
}

// ---- keys --------------------------------------------------------------------------------------------

TQInputController::EditCommand TQInputController::commandForKey(const QKeyEvent *event)
{
    // Qt sets KeypadModifier for keypad keys. Without removing it, the exact comparisons below
    // would fail for the keypad's arrows.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl is tested first and wins over Alt. Shift is not looked at here; doCommand() tests
        // it for InsertNewline.
        if (modifiers & Qt::ControlModifier)
            return InsertLineBreak;
        if (modifiers & Qt::AltModifier)
            return InsertNewlineIgnoringFieldEditor;
        return InsertNewline;
    case Qt::Key_Tab:
        return modifiers == Qt::NoModifier ? InsertTab : NoCommand;
    case Qt::Key_Escape:
        return CancelOperation;
    case Qt::Key_Up:
        // The modifiers must match exactly: Ctrl+Shift+Up gives NoCommand, which doCommand()
        // leaves to the editor.
        return modifiers == Qt::NoModifier ? MoveUp : modifiers == Qt::ControlModifier ? MoveBackward : NoCommand;
    case Qt::Key_Down:
        return modifiers == Qt::NoModifier ? MoveDown : modifiers == Qt::ControlModifier ? MoveForward : NoCommand;
    default:
        return NoCommand;
    }
}

TQInputController::EditCommand TQInputController::selectorForBrowsingHistoryUp() const
{
    // Mode 0 browses with the plain arrows and mode 1 with Ctrl and the arrows. With any other
    // value no key browses.
    return m_browseHistoryMode == 0 ? MoveUp : m_browseHistoryMode == 1 ? MoveBackward : NoCommand;
}

TQInputController::EditCommand TQInputController::selectorForBrowsingHistoryDown() const
{
    return m_browseHistoryMode == 0 ? MoveDown : m_browseHistoryMode == 1 ? MoveForward : NoCommand;
}

bool TQInputController::doCommand(AGInputView *field, EditCommand command, Qt::KeyboardModifiers modifiers)
{
    // Without a field the key counts as handled.
    if (!field)
        return true;
    const QString text = field->string();
    switch (command) {
    case InsertNewline:
        // Returning false lets the editor process the key itself. With the option off,
        // Shift+Return sends like Return.
        if ((modifiers & Qt::ShiftModifier) && m_shiftEnterEnabled)
            return false;
        if (!text.isEmpty())
            sendLine(text);
        return true;
    case InsertLineBreak:
        return true;
    case CancelOperation:
        if (m_escapeClearsEnabled)
            field->setString(QString());
        // Returned whether or not the text was cleared, so the editor still receives Escape.
        return false;
    case InsertNewlineIgnoringFieldEditor:
        // "waves" goes out as "/me waves", which sendLine() treats as a command piece.
        if (!text.isEmpty())
            sendLine(QStringLiteral("/me ") + text);
        return true;
    case InsertTab:
        // With text, Tab completes. On an empty line it depends on the selection: no connection
        // starts a "/server " line, a channel still completes, and anything else starts "/join #".
        if (!text.isEmpty()) {
            field->complete();
        } else if (!selectedConnection()) {
            field->setString(QStringLiteral("/server "));
        } else if (ZVChannelUI *chat = selectedChat(); chat && chat->isChannel()) {
            field->complete();
        } else {
            field->setString(QStringLiteral("/join #"));
        }
        return true;
    default:
        break;
    }
    // Must come before the comparisons: when browsing by key is off, both selectors return
    // NoCommand, and a key without a command would then step through the history.
    if (command == NoCommand)
        return false;
    if (command == selectorForBrowsingHistoryUp()) {
        if (AGHistoryController *list = history())
            field->setString(list->getOlder(text));
    } else if (command == selectorForBrowsingHistoryDown()) {
        if (AGHistoryController *list = history())
            field->setString(list->getNewer(text));
    }
    return false;
}

// ---- mode --------------------------------------------------------------------------------------------

void TQInputController::setMode(int mode)
{
    // modeChanged() repaints the line, so it is emitted only for a real change.
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void TQInputController::inputTextDidChange()
{
    ZVChannelUI *chat = selectedChat();
    // The mode is set before reformat(), because the line colours its text by it. "/join" gives 1
    // and "//join" gives 0, but in a console chat every text gives 1.
    setMode(beginsWithCommandSlash(text()) || (chat && chat->isConsole()) ? 1 : 0);
    reformat();
}

void TQInputController::reformat()
{
    if (m_inputView)
        m_inputView->reformat();
}

// ---- completion ----------------------------------------------------------------------------------------

bool TQInputController::completionEnabled() const
{
    // The form without a slash matters in a console chat, where mode 1 covers plain text too. In
    // other chats "nick " starts an ordinary message in mode 0, and completion stays available.
    if (m_mode == 1) {
        const QString typed = text();
        if (typed.startsWith(QLatin1String("/nick "), Qt::CaseInsensitive)
            || typed.startsWith(QLatin1String("nick "), Qt::CaseInsensitive))
            return false;
    }
    return m_completionEnabled;
}

QStringList TQInputController::mnemonicsWithPrefix(const QString &prefix) const
{
    // Tested before isEmpty(), which is also true for a null string: null asks for the whole list,
    // empty for nothing.
    if (prefix.isNull())
        return m_allMnemonics;
    QStringList out;
    if (prefix.isEmpty())
        return out;
    for (const QString &word : m_allMnemonics)
        if (word.startsWith(prefix, Qt::CaseInsensitive))
            out.append(word);
    return out;
}

// Tries command words, then channels, then nicknames. The first rule that fits sets the kind, even
// if it finds no candidate. The returned list is not the caller's: both callers read it at once
// and do not keep the pointer.
const std::vector<int> *TQInputController::candidates(const QString &word, int *kind, QStringList *words)
{
    *kind = NoCompletion;
    words->clear();
    const QString whole = text();
    if (whole.endsWith(QLatin1Char(' ')))
        return nullptr;
    // Only the first word can be a command word: "/jo" is completed here, while "/join #a" already
    // has a space and goes on to the channels. A null word is passed as an empty one, since
    // mnemonicsWithPrefix() would answer null with every word.
    if (m_mode == 1 && !whole.contains(QLatin1Char(' ')) && m_commandCompletionEnabled) {
        *kind = CommandCompletion;
        *words = mnemonicsWithPrefix(word.isNull() ? QStringLiteral("") : word);
        return nullptr;
    }
    if (IRCStringExtensions::isChannelName(word) && m_channelCompletionEnabled) {
        *kind = ChannelCompletion;
        // A "go" line asks the connection controller for channels; other lines ask just the
        // selected connection.
        if (whole.startsWith(QLatin1String("/go "), Qt::CaseInsensitive)
            || whole.startsWith(QLatin1String("go "), Qt::CaseInsensitive)) {
            if (ZCConnectionController *connections = ZVUIGlobals::connectionController())
                *words = connections->channelsWithPrefix(word);
        } else if (ZVConnectionUI *connection = selectedConnection()) {
            *words = connection->channelsWithPrefix(word);
        }
        return nullptr;
    }
    if (!m_nickCompletionEnabled)
        return nullptr;
    *kind = NickCompletion;
    return &m_memberCompletion->candidates(selectedChat(), word, m_lastSpokeOrder);
}

QStringList TQInputController::completionsForWord(const QString &word, int *kind)
{
    int found = NoCompletion;
    QStringList words;
    // Only nicknames arrive as member indexes and need turning into names; for the other kinds
    // `words` is already filled.
    if (const std::vector<int> *members = candidates(word, &found, &words)) {
        words.reserve(qsizetype(members->size()));
        for (const int member : *members)
            words.append(m_memberCompletion->nickname(member));
    }
    if (kind)
        *kind = found;
    return words;
}

std::optional<QString> TQInputController::nextCompletion(const QString &typed, const QString &current, int *kind)
{
    int found = NoCompletion;
    QStringList words;
    const std::vector<int> *members = candidates(typed, &found, &words);
    if (kind)
        *kind = found;
    const qsizetype count = members ? qsizetype(members->size()) : words.size();
    // Leaving here also keeps the modulo below from dividing by zero.
    if (count == 0)
        return std::nullopt;
    // With the candidates "ab", "abc" and "abd", the current "abc" is at 1 and gives "abd"; "abd"
    // is at 2 and wraps to "ab". A text that is not among them is at -1 and starts with the first.
    const qsizetype at = members ? m_memberCompletion->indexOf(*members, current) : words.indexOf(current);
    const qsizetype next = at >= 0 ? (at + 1) % count : 0;
    return members ? m_memberCompletion->nickname((*members)[size_t(next)]) : words.at(next);
}

bool TQInputController::continuesCycling(quint64 previous, quint64 now) const
{
    // `now < previous` has to be ruled out before the subtraction, which is unsigned and would
    // wrap to a huge value. With a delay of 0.3, a Tab 250 ms after the last one continues the
    // cycle and one after 400 ms does not.
    if (m_completionDelay <= 0 || previous == 0 || now == 0 || now < previous)
        return true;
    return double(now - previous) <= m_completionDelay * 1000.0;
}

// ---- preferences -------------------------------------------------------------------------------------------

QColor TQInputController::colorFromSetting(const QVariant &value, const QColor &fallback)
{
    // A missing setting converts to an empty text, which is no valid colour name and so gives the
    // fallback. Colour names such as "red" are accepted besides the hex form.
    const QString text = value.toString();
    if (!QColor::isValidColorName(text))
        return fallback;
    return QColor::fromString(text);
}

QString TQInputController::settingFromColor(const QColor &color)
{
    // HexArgb keeps the alpha value: opaque black is stored as "#ff000000".
    return color.name(QColor::HexArgb);
}

QVariantMap TQInputController::defaults() const
{
    // loadPreferences() repeats these values as its own fallbacks, so a change here has to be made
    // there too.
    return {
        {QStringLiteral("textColor"), settingFromColor(Qt::black)},
        {QStringLiteral("commandColor"), settingFromColor(defaultCommandColor())},
        {QStringLiteral("completionEnabled"), true},
        {QStringLiteral("nickCompletionEnabled"), true},
        {QStringLiteral("channelCompletionEnabled"), true},
        {QStringLiteral("commandCompletionEnabled"), true},
        {QStringLiteral("escapeClearsEnabled"), true},
        {QStringLiteral("lastSpokeOrder"), true},
        {QStringLiteral("anyKeyCompletion"), false},
        {QStringLiteral("completionDelay"), 0.3},
        {QStringLiteral("shiftEnterEnabled"), false},
        {QStringLiteral("keyboardBrowseHistory"), qint64(0)},
        {QStringLiteral("autocompleteSuffix"), QStringLiteral(": ")},
    };
}

void TQInputController::loadPreferences(const QVariantMap &values)
{
    const auto flag = [&](const char *key, bool fallback) {
        // Validity is tested so that a stored false is kept and only a missing key takes the
        // fallback.
        const QVariant value = values.value(QLatin1String(key));
        return value.isValid() ? value.toBool() : fallback;
    };
    m_textColor = colorFromSetting(values.value(QStringLiteral("textColor")), Qt::black);
    m_commandColor = colorFromSetting(values.value(QStringLiteral("commandColor")), defaultCommandColor());
    m_completionEnabled = flag("completionEnabled", true);
    m_nickCompletionEnabled = flag("nickCompletionEnabled", true);
    m_channelCompletionEnabled = flag("channelCompletionEnabled", true);
    m_commandCompletionEnabled = flag("commandCompletionEnabled", true);
    m_escapeClearsEnabled = flag("escapeClearsEnabled", true);
    m_lastSpokeOrder = flag("lastSpokeOrder", true);
    m_anyKeyCompletion = flag("anyKeyCompletion", false);
    m_shiftEnterEnabled = flag("shiftEnterEnabled", false);
    m_completionDelay = values.value(QStringLiteral("completionDelay"), 0.3).toDouble();
    // The cast keeps 16 bits, so 65536 would read as 0. Values other than 0 and 1 turn browsing by
    // key off.
    m_browseHistoryMode = qint16(values.value(QStringLiteral("keyboardBrowseHistory"), 0).toInt());
    // An empty suffix that was stored is valid and stays empty; only a missing one becomes ": ".
    const QVariant suffix = values.value(QStringLiteral("autocompleteSuffix"));
    m_autocompleteSuffix = suffix.isValid() ? suffix.toString() : QStringLiteral(": ");
    // The text again, in the new colours.
    reformat();
}
