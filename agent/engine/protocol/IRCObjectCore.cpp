/*
 * Runs an IRC connection between a socket thread, the main thread and a drain thread for held
 * lines. Reading is a loop: the socket thread posts a batch of whole lines, the main thread parses
 * and dispatches them, then asks for the next batch, so a flood cannot outrun it. Writing goes
 * through _writeString, which sends a line, refuses it or queues it for flushBuffer. A socket
 * serial and a read generation let late calls from a replaced socket or an ended connection be
 * recognized and dropped. Where two locks are held, m_outLock is taken last.
 */
#include "agent/engine/protocol/IRCObjectCore.h"

#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "core/utilities/text/ZVStringTables.h"
#include "agent/engine/threads/ZVThreadHop.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "core/utilities/text/RBExtensions.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBHeap.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <string_view>
#include <unordered_map>

Q_LOGGING_CATEGORY(lcIRC, "zerovan.engine.irc")

namespace {

constexpr int kResetCycleDelayMs = 5000;

// "nil" in the texts the protocol object builds.
QString describePrefix(const IRCPrefix &prefix)
{
    return prefix.value_or(QString());
}

// A parameter list as the registration-failure text shows it.
QString describeList(const QStringList &list)
{
    return QLatin1Char('(') + list.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Makes no copy, so the key is valid only as long as the viewed text.
std::u16string_view key(QStringView view)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(view.utf16()), size_t(view.size()));
}

} // namespace

IRCObjectCore::IRCObjectCore()
    : m_encoding(RBStringEncoding::UTF8), m_context(std::make_unique<QObject>()), m_clock(IRCClock::system()),
      m_accountant(m_clock)
{
    // This object is the receiver of the calls posted to the main thread, so those calls end with
    // it and not with the connection object.
    m_context->setObjectName(QStringLiteral("IRCObjectCore"));
    // Made here, on the connection's thread: the drain thread only uses it.
    m_writeProxy = m_messageQueue.proxyForTarget(m_context.get());
    if (RBUserDefaults::standardUserDefaults()->boolValue(QStringLiteral("DebugRaw"))) {
        m_debug.store(true);
        qCInfo(lcIRC) << "DebugRaw forced ON by Agent defaults";
    }
}

IRCObjectCore::~IRCObjectCore()
{
    shutdown();
}

void IRCObjectCore::shutdown()
{
    // nilify() and both destructors come through here, so every run after the first must do
    // nothing.
    if (m_shutDown)
        return;
    m_shutDown = true;
    {
        // Held lines are dropped unsent, and their callbacks go with them; clearOutBuffer, by
        // contrast, still calls them.
        std::lock_guard<std::mutex> locker(m_outLock);
        m_outBuffer.clear();
        m_outCount.store(0);
    }
    // The flag is set before the wake, or a woken drain thread would find nothing changed and
    // sleep on.
    m_stopDrain.store(true);
    m_clock->wake();
    {
        // flushBuffer does not take this lock, so joining while holding it cannot block the thread
        // being waited for. The join comes before m_context goes, because that thread posts to it.
        std::lock_guard<std::mutex> locker(m_drainThreadLock);
        if (m_drainThread.joinable())
            m_drainThread.join();
    }
    ZVSocket *socket = nullptr;
    {
        std::lock_guard<std::mutex> locker(m_socketLock);
        // With the pointer cleared, serialOfCurrentSocket turns away callbacks of this socket that
        // start from now on.
        socket = m_socket.exchange(nullptr);
        m_socketOpen.store(false);
    }
    discardSocket(socket, true);
    // Drops the calls still queued for the main thread and the delayed calls.
    m_context.reset();
}

// ---- host fields -------------------------------------------------------------

bool IRCObjectCore::isAcceptableNickname(const QString &nickname)
{
    return !nickname.isEmpty() && nickname != QLatin1StringView("*");
}

void IRCObjectCore::setNickname(const QString &nickname)
{
    // Servers address a client that has no nickname yet as "*", and doProcessIncomingLine passes
    // that first parameter on to here.
    if (isAcceptableNickname(nickname))
        m_nickname = nickname;
}

bool IRCObjectCore::isAgentTerminating() const
{
    // Without an agent the answer is false, so lines are still processed.
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    return agent && agent->isTerminating();
}

ZVFloodSettings IRCObjectCore::floodSettings() const
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    return agent ? agent->floodSettings() : ZVFloodSettings();
}

void IRCObjectCore::disconnectWithReason(qint32 reason)
{
    // Closes nothing by itself; IRCObject's override records the reason and closes the socket.
    qCInfo(lcIRC) << "Disconnect with reason" << reason;
}

void IRCObjectCore::chooseRegistrationNickname()
{
    // Offers the nickname already set; a subclass with identities can choose another here.
    changeNick(nickname());
}

void IRCObjectCore::cancelDelayedCalls()
{
    if (m_context)
        ZVDelayedCalls::cancelAll(m_context.get());
}

// ---- socket ------------------------------------------------------------------

bool IRCObjectCore::openSocket(const QString &host, quint16 port, int timeoutMs, QString *error)
{
    if (m_shutDown)
        return false;
    m_messageQueue.deliverInCurrentThread();
    // A pool set on this connection takes precedence over the shared one.
    ZVSocketThreadPool *pool = m_threadPool ? m_threadPool : ZVThreadPoolServer::sharedInstance();
    QThread *thread = pool->nextRunLoop();
    if (!thread) {
        if (error)
            *error = QStringLiteral("No socket thread");
        return false;
    }
    // An object can be moved only from the thread it lives in, so the move comes right after
    // creation, before the socket is published or used.
    auto *socket = new ZVSocket(this);
    socket->moveToThread(thread);
    ZVSocket *old = nullptr;
    {
        // Pointer, serial and flags change under one lock, which flushBuffer also holds while it
        // looks at the connection. Calls already posted for the old socket carry the old serial
        // and are dropped when they run.
        std::lock_guard<std::mutex> locker(m_socketLock);
        old = m_socket.exchange(socket);
        ++m_socketSerial;
        m_socketOpen.store(false);
        m_socketError.store(false);
    }
    // Waits for the old socket's thread, so none of its callbacks is under way.
    discardSocket(old, true);
    bool started = false;
    QString message;
    // The read buffer belongs to the socket thread, so it is cleared there, before the new socket
    // can deliver anything. Waiting for the call also makes the captured references to local
    // variables valid.
    ZVThreadHop::invokeAndWait(socket, [&] {
        m_readPartial.clear();
        m_readOffset = 0;
        started = socket->connectToHost(host, port, timeoutMs, &message);
    });
    if (!started && error)
        *error = message;
    // True means that connecting has begun; onSocketDidConnect reports the connection itself.
    return started;
}

void IRCObjectCore::disconnectSocket(bool afterWriting)
{
    if (!m_context)
        return;
    // Takes the same path as writeString, so lines written before this call reach the socket
    // before the close does. The socket is looked up when the call runs, not when it is queued.
    m_writeProxy->send(
        [this, afterWriting] {
            ZVSocket *socket = m_socket.load();
            if (!socket)
                return;
            ZVThreadHop::post(socket, [socket, afterWriting] {
                if (afterWriting)
                    socket->disconnectAfterWriting();
                else
                    socket->disconnect();
            });
        },
        "disconnect");
}

void IRCObjectCore::discardSocket(ZVSocket *socket, bool wait)
{
    if (!socket)
        return;
    QThread *thread = socket->thread();
    // On the socket's own thread a waiting call would wait for itself, and a stopped thread would
    // not run it at all. In these cases the socket is closed and deleted right here.
    if (!thread || thread == QThread::currentThread() || !thread->isRunning()) {
        socket->setDelegate(nullptr);
        socket->disconnect();
        delete socket;
        return;
    }
    // Closed on its own thread, freed there once the call has returned.
    auto close = [socket] {
        // The delegate is removed first, so closing does not call back into this connection.
        socket->setDelegate(nullptr);
        socket->disconnect();
        socket->deleteLater();
    };
    if (wait)
        ZVThreadHop::invokeAndWait(socket, close);
    else
        ZVThreadHop::post(socket, close);
}

std::optional<quint64> IRCObjectCore::serialOfCurrentSocket(RBStreamSocket *socket) const
{
    // The serial first: a socket replaced after it was read gives a stale
    // serial, so the main thread drops what this callback hands it.
    const quint64 serial = m_socketSerial.load();
    if (!socket || socket != m_socket.load())
        return std::nullopt;
    return serial;
}

bool IRCObjectCore::onSocketWillConnect(RBStreamSocket *socket)
{
    // The check proves that this is m_socket, which is a ZVSocket, so the cast holds.
    return serialOfCurrentSocket(socket) && socketWillConnect(static_cast<ZVSocket *>(socket));
}

void IRCObjectCore::onSocketDidConnect(RBStreamSocket *socket, const QString &host, quint16 port)
{
    const std::optional<quint64> serial = serialOfCurrentSocket(socket);
    if (!serial)
        return;
    // Set on the socket thread, ahead of the posted call, so the registration lines written there
    // find the connection open.
    m_socketOpen.store(true);
    m_readPartial.clear();
    m_readOffset = 0;
    m_skippingLine = false;
    // Read requests left over from an earlier connection carry a lower generation and are ignored
    // by readFromServer.
    const quint64 generation = ++m_readGeneration;
    ZVThreadHop::post(m_context.get(), [this, generation, serial = *serial] {
        if (serial != m_socketSerial.load())
            return;
        // Registration lines are handed to writeString before the first read is asked for, so no
        // reply is processed ahead of them.
        postProcessConnected();
        requestRead(generation);
    });
}

void IRCObjectCore::requestRead(quint64 generation)
{
    ZVSocket *socket = m_socket.load();
    if (!socket)
        return;
    // The socket and the read buffer are used on the socket's thread, so the request hops over
    // there.
    ZVThreadHop::post(socket, [this, socket, generation] { readFromServer(socket, generation); });
}

void IRCObjectCore::readFromServer(ZVSocket *socket, quint64 generation)
{
    const std::optional<quint64> serial = serialOfCurrentSocket(socket);
    if (!serial || generation != m_readGeneration.load() || !socket->isConnected())
        return;
    // Lines already buffered go first. The socket is read only when no whole line is waiting,
    // which holds a fast server to the main thread's pace.
    if (!handOverLines(*serial, generation))
        socket->readData(-1, 0);
}

void IRCObjectCore::onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag)
{
    const std::optional<quint64> serial = serialOfCurrentSocket(socket);
    if (!serial)
        return;
    if (m_skippingLine) {
        // The rest of an overlong line: dropped up to its line feed.
        const qsizetype lineFeed = data.indexOf('\n');
        // No line feed yet, so this whole piece belongs to the dropped line and skipping goes on
        // with the next read.
        if (lineFeed < 0) {
            socket->readData(-1, 0);
            return;
        }
        // For example, "xyz\nPING :a\r\n" leaves "PING :a\r\n", which is then handled as usual.
        data.remove(0, lineFeed + 1);
        m_skippingLine = false;
    }
    // Everything buffered was handed over, so the new data takes the buffer's place without being
    // copied.
    if (m_readOffset == m_readPartial.size()) {
        m_readPartial = std::move(data);
        m_readOffset = 0;
    } else {
        // Only an unfinished line is left of the old buffer (which may hold a
        // whole read): it is given back before the line and the new data are
        // joined in one buffer of their size, instead of being grown in place
        // to twice a read while a flood comes in.
        QByteArray joined = m_readPartial.sliced(m_readOffset);
        m_readPartial = QByteArray();
        joined.reserve(joined.size() + data.size());
        joined.append(data);
        m_readPartial = std::move(joined);
        m_readOffset = 0;
    }
    // When lines were handed over, no read is started here: the main thread asks for it once it
    // has processed them.
    if (!handOverLines(*serial, m_readGeneration.load()))
        socket->readData(-1, 0); // no complete line yet
}

bool IRCObjectCore::dropOverlongLine()
{
    // No line feed within the cap: the line is dropped up to its line feed,
    // which may still be to come. The lines after it are read as usual.
    const qsizetype lineFeed = m_readPartial.indexOf('\n', m_readOffset + kLineCap);
    qCWarning(lcIRC).noquote() << QStringLiteral("Dropping a received line longer than %1 bytes").arg(kLineCap);
    if (lineFeed < 0) {
        // The bytes so far are freed at once, and the flag carries the skipping over to the
        // following reads.
        m_readPartial.clear();
        m_readOffset = 0;
        m_skippingLine = true;
        return false;
    }
    // Further lines may follow in the buffer, so the caller measures it again from here.
    m_readOffset = lineFeed + 1;
    return true;
}

bool IRCObjectCore::handOverLines(quint64 serial, quint64 generation)
{
    // At most kReadBatch bytes of whole lines per hop: the main thread works
    // on cache-sized pieces and the lines behind wait here, not in its event
    // queue.
    qsizetype available = m_readPartial.size() - m_readOffset;
    // The return value steers the read loop: true means that a batch was posted and the main
    // thread will ask again, false that the caller has to read more from the socket.
    if (available <= 0)
        return false;
    // Searches backwards from the last byte of the batch for the end of its last whole line. With
    // offset 0 and "A\nB\nC" it finds index 3, so "A\nB\n" goes out and "C" stays. A hit before
    // the offset lies in data already handed over and counts as none.
    qsizetype end = m_readPartial.lastIndexOf('\n', m_readOffset + std::min(available, kReadBatch) - 1);
    while (end < m_readOffset) {
        // The first line is longer than a batch; past the cap it goes.
        if (available <= kLineCap)
            return false;
        if (!dropOverlongLine())
            return false;
        available = m_readPartial.size() - m_readOffset;
        if (available <= 0) {
            m_readPartial.clear();
            m_readOffset = 0;
            return false;
        }
        end = m_readPartial.lastIndexOf('\n', m_readOffset + std::min(available, kReadBatch) - 1);
    }
    // Copies the bytes, because this buffer may be changed or freed before the main thread gets to
    // them.
    QByteArray lines(m_readPartial.constData() + m_readOffset, end + 1 - m_readOffset);
    m_readOffset = end + 1;
    if (m_readOffset == m_readPartial.size()) {
        m_readPartial.clear();
        m_readOffset = 0;
    } else if (m_readOffset > kReadBatch && m_readOffset * 2 > m_readPartial.size()) {
        // Handled bytes are cut off only when they exceed a batch and make up more than half of
        // the buffer, so fewer bytes are moved than were handed over.
        m_readPartial.remove(0, m_readOffset);
        m_readOffset = 0;
    }
    ZVThreadHop::post(m_context.get(), [this, lines = std::move(lines), serial, generation] {
        // A batch from a replaced socket is dropped and asks for no further read, which ends the
        // old loop.
        if (serial != m_socketSerial.load())
            return;
        postProcessReadData(lines);
        // Asked for after the batch is done, so a single batch is under way at a time.
        requestRead(generation);
    });
    return true;
}

void IRCObjectCore::onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error)
{
    // Remembers whether the close came from an error; openSocket clears it for the next
    // connection.
    if (serialOfCurrentSocket(socket))
        m_socketError.store(error.isError());
}

void IRCObjectCore::onSocketDidDisconnect(RBStreamSocket *socket)
{
    const std::optional<quint64> serial = serialOfCurrentSocket(socket);
    if (!serial)
        return;
    m_socketOpen.store(false);
    // Read requests still on their way to the socket thread become void, so they cannot hand over
    // lines after the disconnect.
    ++m_readGeneration;
    // Complete lines that arrived before the close still count.
    QByteArray rest = m_readPartial.mid(m_readOffset) + socket->unreadData();
    m_readPartial.clear();
    m_readOffset = 0;
    if (m_skippingLine) {
        const qsizetype lineFeed = rest.indexOf('\n');
        if (lineFeed < 0)
            rest.clear(); // the overlong line never ended
        else
            rest.remove(0, lineFeed + 1);
    }
    m_skippingLine = false;
    // An unfinished last line is dropped: "A\r\nB" has its last line feed at index 2, so the first
    // three bytes remain.
    const qsizetype lastLineFeed = rest.lastIndexOf('\n');
    QByteArray lines = lastLineFeed < 0 ? QByteArray() : rest.left(lastLineFeed + 1);
    // The last lines and the disconnect travel in one call, so a closing ERROR line is handled
    // before the connection counts as offline.
    ZVThreadHop::post(m_context.get(), [this, lines = std::move(lines), serial = *serial] {
        if (serial != m_socketSerial.load())
            return;
        if (!lines.isEmpty())
            postProcessReadData(lines);
        postProcessDisconnected();
    });
}

// ---- registration and reading --------------------------------------------------

void IRCObjectCore::postProcessConnected()
{
    echoInConsole(QStringLiteral("Connected to host."));
    // Tokens announced by the previous server must not apply to this one.
    m_isupport.clear();
    // Comes before the lines below, as username() and realname() may be answered from the
    // identity.
    assignCurrentIdentity();
    const QString password = serverPassword();
    // A single blank counts as no password. PASS has to precede NICK and USER to take part in the
    // registration.
    if (!password.isEmpty() && password != QLatin1StringView(" "))
        writeString(QStringLiteral("PASS %1").arg(password));
    chooseRegistrationNickname();
    // The colon marks the last parameter, so the real name may contain blanks.
    writeString(QStringLiteral("USER %1 0 0 :%2").arg(username(), realname()));
}

void IRCObjectCore::postProcessDisconnected()
{
    // Cleared first, so the callbacks below already see an unregistered connection.
    m_registered = false;
    connectionDidGoOffline();
    assignCurrentIdentity();
    // Held lines belonged to the ended connection; sent on the next one, they could arrive in the
    // middle of its registration.
    clearOutBuffer();
    // Also stops a pending resetCycle from running during the next connection attempt.
    cancelDelayedCalls();
}

void IRCObjectCore::postProcessReadData(const QByteArray &data)
{
    // Each line is decoded by itself: one line in another encoding must not
    // send the fallback over the other lines of the same read.
    const quint32 textEncoding = quint32(encoding());
    const char *bytes = data.constData();
    const qsizetype size = data.size();
    qsizetype from = 0;
    int lines = 0;
    while (from < size) {
        qsizetype end = from;
        // Either character ends a line, so "\r\n" gives an additional empty piece that is skipped
        // below: "PING\r\n" gives a piece of length 4, then one of length 0.
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const qsizetype length = end - from;
        const qsizetype start = from;
        from = end + 1;
        if (length == 0)
            continue;
        // fromRawData does not copy the bytes, which is fine because `data` outlives the call.
        const QString text =
            RBEncodingExtensions::bestGuessString(QByteArray::fromRawData(bytes + start, length), textEncoding);
        const QStringView piece(text);
        if (piece.isEmpty())
            continue;
        // Kept as a member so that the warnings below can show how much of the line was left when
        // processing failed.
        m_rest = piece;
        ++lines;
        // Nothing thrown for one line may leave this loop: the lines behind it would be lost, and
        // the caller would not get to ask for the next read.
        try {
            processIncomingLine(piece);
        } catch (const IRCException &e) {
            qCWarning(lcIRC).noquote()
                << QStringLiteral("Discarding line (%1): %2").arg(piece, m_rest) << e.reason();
        } catch (const std::exception &e) {
            qCWarning(lcIRC).noquote()
                << QStringLiteral("Discarding line (%1): %2").arg(piece, m_rest) << e.what();
        } catch (...) {
            qCWarning(lcIRC).noquote() << QStringLiteral("Discarding line (%1): %2").arg(piece, m_rest);
        }
        // The view points into `text`, which ends with this pass.
        m_rest = QStringView();
    }
    // What a flood of lines freed goes back to the system once it is over.
    RBHeap::itemsTaken(lines);
}

void IRCObjectCore::processIncomingLine(QStringView line)
{
    // Echoed before parsing, so a line that the parser rejects is visible too.
    if (m_debug.load())
        echoInConsole(line.toString());
    doProcessIncomingLine(line);
}

// The keys are views of string literals and so stay valid as long as the table. A null result
// means that the command has no handler here.
IRCObjectCore::Handler IRCObjectCore::handlerForCommand(QStringView command)
{
    // Exact, case-sensitive look-up of the named commands.
    static const std::unordered_map<std::u16string_view, Handler> table = {
        {u"NICK", &IRCObjectCore::receivedNick},     {u"JOIN", &IRCObjectCore::receivedJoin},
        {u"PART", &IRCObjectCore::receivedPart},     {u"QUIT", &IRCObjectCore::receivedQuit},
        {u"TOPIC", &IRCObjectCore::receivedTopic},   {u"PRIVMSG", &IRCObjectCore::receivedPrivmsg},
        {u"NOTICE", &IRCObjectCore::receivedNotice}, {u"MODE", &IRCObjectCore::receivedMode},
        {u"KICK", &IRCObjectCore::receivedKick},     {u"KILL", &IRCObjectCore::receivedKill},
        {u"INVITE", &IRCObjectCore::receivedInvite}, {u"PING", &IRCObjectCore::receivedPing},
        {u"PONG", &IRCObjectCore::receivedPong},     {u"WALLOPS", &IRCObjectCore::receivedWallops},
        {u"ERROR", &IRCObjectCore::receivedError},
    };
    const auto it = table.find(key(command));
    return it == table.end() ? nullptr : it->second;
}

void IRCObjectCore::doProcessIncomingLine(QStringView line)
{
    // Lines still queued while the agent terminates are dropped without any callback.
    if (isAgentTerminating())
        return;
    m_rest = line;
    IRCParser::LineView parsed;
    IRCParser::parseLine(m_rest, parsed);

    // The parsed parts are views into the line, so handlers get strings of their own that they may
    // keep.
    const IRCPrefix prefix = parsed.prefix ? IRCPrefix(parsed.prefix->toString()) : std::nullopt;
    const QString command = parsed.command.toString();
    QStringList params;
    params.reserve(parsed.params.size());
    for (QStringView param : parsed.params)
        params.append(param.toString());

    if (IRCParser::isNumericCommand(parsed.command)) {
        // The first parameter of a numeric reply is the client's nickname as the server knows it.
        // From ":srv 001 joe :Welcome" the nickname becomes "joe" and the callback gets just
        // "Welcome".
        if (params.size() >= 2) {
            setNickname(params.first());
            const QStringList reply = params.mid(1);
            // Scanned before the callback, so code reacting to 005 finds the tokens already
            // stored.
            if (command == QLatin1StringView("005"))
                scanISupport(reply);
            numericCommandReceived(command, reply, prefix);
        }
    } else if (const Handler handler = handlerForCommand(parsed.command)) {
        (this->*handler)(command, prefix, params);
    } else {
        qCInfo(lcIRC).noquote() << QStringLiteral("[UNHANDLED FUNCTION] %1 %2 %3")
                                       .arg(describePrefix(prefix), command, params.join(QLatin1Char(' ')));
    }
    // Comes after the dispatch, so for 001 numericCommandReceived runs before
    // registeredWithServer. A numeric reply too short for the callback is still examined here.
    if (!m_registered)
        registrationOutcome(command, prefix, params);
}

void IRCObjectCore::scanISupport(const QStringList &params)
{
    for (const QString &param : params) {
        if (param.startsWith(QLatin1StringView("TOPICLEN="), Qt::CaseInsensitive)) {
            // Skips the nine characters of "TOPICLEN=". Values that are not positive are ignored
            // and large ones are cut to what qint16 holds, so 100000 becomes 32767.
            const int length = IRCParser::intValue(QStringView(param).mid(9));
            if (length > 0)
                setMaxTopicLength(qint16(std::min(length, 32767)));
        }
        if (param.isEmpty() || param.contains(QLatin1Char(' ')))
            continue; // the human-readable trailing text
        const qsizetype equals = param.indexOf(QLatin1Char('='));
        if (equals > 0) {
            // "CHANTYPES=#&" is stored as "CHANTYPES" with the value "#&". Just the first equals
            // sign separates, so a value may contain more of them.
            m_isupport.insert(param.left(equals).toUpper(), param.mid(equals + 1));
        } else if (param.startsWith(QLatin1Char('-')) && param.size() > 1) {
            m_isupport.remove(param.mid(1).toUpper()); // the server withdraws a token
        } else if (equals < 0 && param == param.toUpper()) {
            // A token without a value is stored with an empty text. The upper-case test keeps out
            // ordinary words such as "are".
            m_isupport.insert(param, QString(QLatin1StringView("")));
        }
    }
}

void IRCObjectCore::registrationOutcome(const QString &command, const IRCPrefix &prefix,
                                        const QStringList &params)
{
    if (command == QLatin1StringView("461") || command == QLatin1StringView("462") ||
        command == QLatin1StringView("431")) {
        // These replies mean that the PASS, NICK or USER line itself was not accepted, so another
        // nickname would not help and the attempt ends.
        disconnectWithReason(3);
        couldNotRegister(
            QStringLiteral("%1 %2 %3").arg(describePrefix(prefix), command, describeList(params)));
    } else if (command == QLatin1StringView("433") || command == QLatin1StringView("436") ||
               command == QLatin1StringView("432") || command == QLatin1StringView("498")) {
        // Here the nickname alone was refused. The connection stays open and the subclass can
        // offer another.
        newNickNeededWhileRegistering();
    } else if (command == QLatin1StringView("001")) {
        // 001 is the first reply a server sends once the registration is accepted.
        registeredWithServer();
    }
}

// ---- base callbacks -------------------------------------------------------------

void IRCObjectCore::registeredWithServer()
{
    m_registered = true;
    if (m_context) {
        // The delay makes the reset depend on a connection that lasts: a disconnect within five
        // seconds cancels the call and m_cycle is not reset by it.
        ZVDelayedCalls::perform(m_context.get(), kResetCycleDelayMs, QStringLiteral("resetCycle"),
                                [this] { resetCycle(); });
    }
}

void IRCObjectCore::resetCycle()
{
    m_cycle = 0;
}

void IRCObjectCore::couldNotRegister(const QString &reason)
{
    m_registered = false;
}

// ---- handlers of the named commands ---------------------------------------------

void IRCObjectCore::receivedNick(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (!prefix || params.isEmpty())
        return;
    // The user's own nickname is updated before the callback, so nickChangedTo finds nickname()
    // already changed and has to recognize an own change by the new name.
    if (RBExtensions::isCaseInsensitiveEqualToString(IRCParser::ExtractIRCNick(prefix), nickname()))
        setNickname(params.at(0));
    nickChangedTo(params.at(0), prefix);
}

void IRCObjectCore::receivedJoin(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (prefix && !params.isEmpty())
        channelJoined(params.at(0), prefix);
}

void IRCObjectCore::receivedPart(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (!prefix || params.isEmpty())
        return;
    // A reason counts only when there are exactly two parameters; otherwise the callback gets
    // none.
    channelParted(params.at(0), params.size() == 2 ? std::optional<QString>(params.at(1)) : std::nullopt,
                  prefix);
}

void IRCObjectCore::receivedQuit(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (prefix && !params.isEmpty())
        quitIRCWithMessage(params.at(0), prefix);
}

void IRCObjectCore::receivedTopic(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    // The line names the channel first and the topic second; the callback takes them the other way
    // round.
    if (prefix && params.size() >= 2)
        topicChangedTo(params.at(1), params.at(0), prefix);
}

void IRCObjectCore::receivedPrivmsg(const QString &command, const IRCPrefix &prefix,
                                    const QStringList &params)
{
    // NOTICE lines come through here too and are told apart by `command`. Unlike most handlers
    // this one accepts a missing prefix and passes it on.
    if (params.size() < 2)
        return;
    const QString &to = params.at(0);
    const QString &text = params.at(1);
    if (IRCParser::isCTCPMessage(text)) {
        const IRCParser::CTCPParts parts = IRCParser::splitCTCP(text);
        const std::optional<QString> argument =
            parts.argument ? std::optional<QString>(parts.argument->toString()) : std::nullopt;
        // ACTION is treated alike in PRIVMSG and NOTICE; for any other word the command decides
        // between request and reply.
        if (parts.word == QLatin1StringView("ACTION"))
            receivedCAction(command, prefix, argument, to);
        else
            receivedCCustom(command, prefix, argument, to, parts.word.toString());
        return;
    }
    if (command == QLatin1StringView("PRIVMSG"))
        messageReceived(text, to, prefix);
    else
        noticeReceived(text, to, prefix);
}

void IRCObjectCore::receivedNotice(const QString &command, const IRCPrefix &prefix, const QStringList &params)
{
    receivedPrivmsg(command, prefix, params);
}

void IRCObjectCore::receivedCAction(const QString &, const IRCPrefix &prefix,
                                    const std::optional<QString> &rest, const QString &to)
{
    // An action without text is dropped, as there is nothing to show.
    if (rest && !rest->isEmpty())
        actionReceived(*rest, to, prefix);
}

void IRCObjectCore::receivedCCustom(const QString &command, const IRCPrefix &prefix,
                                    const std::optional<QString> &rest, const QString &to,
                                    const QString &ctcp)
{
    // By CTCP convention a request travels in a PRIVMSG and its reply in a NOTICE. Answering
    // replies as requests could keep two clients answering each other.
    if (command == QLatin1StringView("NOTICE"))
        CTCPReplyReceived(ctcp, rest, to, prefix);
    else
        CTCPRequestReceived(ctcp, rest, to, prefix);
}

void IRCObjectCore::receivedMode(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    // From "MODE #c +o joe" the callback gets "+o", "#c" and the list holding "joe".
    if (prefix && params.size() >= 2)
        modeChanged(params.at(1), params.at(0), params.mid(2), prefix);
}

void IRCObjectCore::receivedKick(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (!prefix || params.size() < 2)
        return;
    // The line has the channel before the kicked user, and the callback has them the other way
    // round.
    userKicked(params.at(1), params.at(0),
               params.size() > 2 ? std::optional<QString>(params.at(2)) : std::nullopt, prefix);
}

void IRCObjectCore::receivedKill(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (!prefix || params.isEmpty())
        return;
    // Several remaining parameters are joined again, in case the reason was sent without a leading
    // colon.
    const QString reason = params.size() > 1 ? params.mid(1).join(QLatin1Char(' '))
                                             : ZVStringTables::components(QStringLiteral("NO_COMMENT"));
    gotKilledOn(params.at(0), reason);
}

void IRCObjectCore::receivedInvite(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (prefix && params.size() >= 2)
        invitedTo(params.at(1), prefix);
}

void IRCObjectCore::receivedPing(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    // A PING commonly comes without a prefix, so none is required here.
    pingReceivedWithArgument(params.join(QLatin1Char(' ')), prefix);
}

void IRCObjectCore::receivedPong(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    pongReceivedWithArgument(params.join(QLatin1Char(' ')), prefix);
}

void IRCObjectCore::receivedWallops(const QString &, const IRCPrefix &prefix, const QStringList &params)
{
    if (prefix && !params.isEmpty())
        wallopsReceived(params.at(0), prefix);
}

void IRCObjectCore::receivedError(const QString &, const IRCPrefix &, const QStringList &params)
{
    if (!params.isEmpty())
        errorReceived(params.at(0));
}

// ---- flood control ------------------------------------------------------------------

int IRCObjectCore::behaviorForLength(quint32 length, bool highPriority, bool bufferEmpty,
                                     bool secondaryThread, const ZVFloodSettings &settings, quint64 buffer)
{
    // These lines pass the queue and are not counted in the window either.
    if (highPriority || !settings.floodEnabled)
        return WriteNow;
    // Such a line would fail the test below even with an empty window, so in the queue it would
    // block every line behind it.
    if (length >= settings.bufferMax)
        return Refuse;
    // A new line must not overtake held ones. The drain thread is exempt, since the line it asks
    // about is the head of that queue.
    if (!bufferEmpty && !secondaryThread)
        return Queue;
    // With a bufferMax of 1000 and 900 bytes counted, a line of 99 bytes is written and one of 100
    // has to wait.
    if (buffer + length < settings.bufferMax)
        return CountAndWrite;
    return Queue;
}

int IRCObjectCore::behaviorForLength(quint32 length, bool highPriority, bool bufferEmpty,
                                     bool secondaryThread)
{
    // Settings are fetched for each decision, so a change applies to lines that are already held.
    const ZVFloodSettings settings = floodSettings();
    return behaviorForLength(length, highPriority, bufferEmpty, secondaryThread, settings,
                             m_accountant.bytesWithin(settings.floodDelay));
}

bool IRCObjectCore::isHighPriority(QStringView line)
{
    // Compares the beginning of the line with regard to case, so a lower-case "join" takes the
    // ordinary path.
    for (const char *word : {"PING", "PONG", "JOIN", "PART", "QUIT"}) {
        if (line.startsWith(QLatin1StringView(word)))
            return true;
    }
    return isKeyExchangeNotice(line);
}

bool IRCObjectCore::isKeyExchangeNotice(QStringView line)
{
    // "NOTICE <nickname> :DH1080_INIT <value>" (or DH1080_FINISH): a peer
    // gives up on an exchange after about 10 s, longer than the flood queue
    // may hold a line.
    const QLatin1StringView command("NOTICE ");
    if (!line.startsWith(command))
        return false;
    const qsizetype colon = line.indexOf(QLatin1StringView(" :"), command.size());
    // The target must be a single non-empty word. In "NOTICE joe :DH1080_INIT abc" the " :" is at
    // index 10, the target is the three characters from index 7, and the text starts at 12.
    if (colon <= command.size() || line.mid(command.size(), colon - command.size()).contains(QLatin1Char(' ')))
        return false;
    const QStringView text = line.mid(colon + 2);
    return text.startsWith(QLatin1StringView("DH1080_INIT ")) || text.startsWith(QLatin1StringView("DH1080_FINISH "));
}

quint64 IRCObjectCore::buffer()
{
    return m_accountant.bytesWithin(floodSettings().floodDelay);
}

QStringList IRCObjectCore::outBuffer() const
{
    std::lock_guard<std::mutex> locker(m_outLock);
    QStringList lines;
    for (const HeldLine &line : m_outBuffer)
        lines.append(line.text);
    return lines;
}

bool IRCObjectCore::isDraining() const
{
    std::lock_guard<std::mutex> locker(m_outLock);
    return m_drainRunning;
}

void IRCObjectCore::clearOutBuffer()
{
    {
        std::lock_guard<std::mutex> locker(m_outLock);
        // The callbacks are posted and not called here, because m_outLock is held and
        // notifyWhenWritten takes the same non-recursive mutex.
        for (HeldLine &line : m_outBuffer)
            if (line.written)
                ZVThreadHop::post(m_context.get(), std::move(line.written));
        m_outBuffer.clear();
        m_outCount.store(0);
        // What was sent on the ended connection does not count against the next one.
        m_accountant.reset();
    }
    m_clock->wake(); // a sleeping drain thread ends now
}

void IRCObjectCore::setClock(std::shared_ptr<IRCClock> clock)
{
    m_clock = clock ? std::move(clock) : IRCClock::system();
    // Both must use the same clock. The accountant also forgets its entries, which carry the old
    // clock's times.
    m_accountant.setClock(m_clock);
}

void IRCObjectCore::writeString(const QString &line)
{
    if (!m_context)
        return;
    m_writeProxy->send([this, line] { _writeString(line); }, "_writeString:");
}

void IRCObjectCore::notifyWhenWritten(const QString &line, std::function<void()> written)
{
    // Has to be called before the line is written: _writeString looks up the waiter by the text.
    // Registered later, it would fire for the next line with the same text.
    std::lock_guard<std::mutex> locker(m_outLock);
    m_writeWaiters.emplace_back(line, std::move(written));
}

void IRCObjectCore::_writeString(const QString &line)
{
    // Whatever becomes of the line, who waits for it hears once.
    std::function<void()> written;
    {
        std::lock_guard<std::mutex> locker(m_outLock);
        // With several waiters for equal texts, each written line takes the one registered first.
        const auto waiter = std::find_if(m_writeWaiters.begin(), m_writeWaiters.end(),
                                         [&line](const auto &entry) { return entry.first == line; });
        if (waiter != m_writeWaiters.end()) {
            written = std::move(waiter->second);
            m_writeWaiters.erase(waiter);
        }
    }
    bool told = false;
    const auto tell = [&] {
        if (written && !told) {
            told = true;
            written();
        }
    };
    // Covers the early returns below, so a refused or dropped line also releases its waiter.
    const auto tellOnReturn = qScopeGuard(tell);
    // A line break inside the text would end the command early, and the server would take the rest
    // as a command of its own. The warning shows such characters as visible escapes.
    for (QChar c : line) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
            QString shown = ZVSocket::maskedForEcho(line);
            shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
                .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                .replace(QChar(0), QStringLiteral("\\0"));
            qCWarning(lcIRC).noquote()
                << QStringLiteral("Refusing a line holding CR, LF or NUL: %1").arg(shown);
            return;
        }
    }
    // A line written while offline is dropped, not held for the next connection.
    if (line.isEmpty() || !isConnected())
        return;
    const std::optional<QByteArray> encoded = RBEncodingExtensions::bestGuessData(line, quint32(encoding()));
    if (!encoded)
        return;
    // The two end bytes are sent as well, so they count towards the limits.
    const QByteArray bytes = *encoded + QByteArrayLiteral("\r\n");
    const quint32 length = quint32(bytes.size());

    int behavior;
    bool queueingStarted = false;
    bool startDrain = false;
    {
        std::lock_guard<std::mutex> locker(m_outLock);
        // Decision, counting and queueing share one hold of the lock, so the drain thread cannot
        // empty the queue between the test and the insertion.
        behavior = behaviorForLength(length, isHighPriority(line), m_outBuffer.empty(), false);
        if (behavior == CountAndWrite)
            m_accountant.add(length);
        if (behavior == Queue) {
            m_outBuffer.push_back(HeldLine{line, bytes, written});
            told = true; // the drain thread tells
            m_outCount.store(m_outBuffer.size());
            // A size of one means that queueing has just begun, which is when the user is told. A
            // drain thread that has not yet noticed an emptied queue is still marked as running
            // and takes the new line over.
            if (m_outBuffer.size() == 1) {
                queueingStarted = true;
                if (!m_drainRunning) {
                    m_drainRunning = true;
                    startDrain = true;
                }
            }
        }
    }
    // Done after m_outLock is released, because startDrainThread may take that lock itself.
    if (startDrain)
        startDrainThread();
    switch (behavior) {
    case WriteNow:
    case CountAndWrite:
        writeDataLowLevel(bytes);
        tell();
        break;
    case Queue:
        if (queueingStarted)
            showInSelectedChannel(ZVStringTables::components(QStringLiteral("FLOOD_PROTECTION_ON")));
        break;
    case Refuse:
        showInSelectedChannel(ZVStringTables::components(QStringLiteral("MSG_TOO_LARGE")));
        break;
    }
}

void IRCObjectCore::writeDataLowLevel(const QByteArray &data)
{
    m_latestSend.store(m_clock->now());
    // Without a socket the bytes are dropped silently.
    if (ZVSocket *socket = m_socket.load())
        socket->writeData(data);
}

void IRCObjectCore::startDrainThread()
{
    std::lock_guard<std::mutex> locker(m_drainThreadLock);
    // Shutdown has begun, so no thread may start any more; the mark set by _writeString is taken
    // back.
    if (m_stopDrain.load()) {
        std::lock_guard<std::mutex> out(m_outLock);
        m_drainRunning = false;
        return;
    }
    // The previous drain thread has decided to end (it cleared m_drainRunning).
    if (m_drainThread.joinable())
        m_drainThread.join();
    m_drainThread = std::thread([this] { flushBuffer(); });
}

void IRCObjectCore::postNotice(const QString &key)
{
    const QString text = ZVStringTables::components(key);
    // Called from the drain thread, while the channel belongs to the main thread, so showing the
    // text is posted there.
    ZVThreadHop::post(m_context.get(), [this, text] { showInSelectedChannel(text); });
}

void IRCObjectCore::flushBuffer()
{
    for (;;) {
        {
            // Keeps openSocket from exchanging the socket between the connection test and the
            // removal of the line.
            std::lock_guard<std::mutex> socketLocker(m_socketLock);
            std::lock_guard<std::mutex> outLocker(m_outLock);
            // The mark is cleared under the same lock that guards insertion. A line queued later
            // therefore finds no running thread and starts a new one, so none is left stranded.
            if (m_stopDrain.load() || m_outBuffer.empty()) {
                m_drainRunning = false;
                return;
            }
            // While disconnected the lines stay held and the loop merely sleeps, until the queue
            // is cleared or shutdown begins.
            if (isConnected()) {
                const HeldLine &head = m_outBuffer.front();
                const quint32 length = quint32(head.bytes.size());
                // Held lines are asked about as ordinary ones from the secondary thread. The
                // answer Queue means that the window is still full: the line stays at the head and
                // is tried again after the sleep.
                const int behavior = behaviorForLength(length, false, false, true);
                // WriteNow comes up here when flood control was switched off while lines were
                // held.
                if (behavior == WriteNow || behavior == CountAndWrite) {
                    if (behavior == CountAndWrite)
                        m_accountant.add(length);
                    // Copied before the removal below, which destroys the entry that `head` refers
                    // to.
                    const QByteArray bytes = head.bytes;
                    std::function<void()> written = std::move(m_outBuffer.front().written);
                    m_outBuffer.pop_front();
                    m_outCount.store(m_outBuffer.size());
                    // The write itself runs through the connection's write proxy, and the waiter
                    // is told after it.
                    m_writeProxy->send(
                        [this, bytes, written] {
                            writeDataLowLevel(bytes);
                            if (written)
                                written();
                        },
                        "writeDataLowLevel:");
                    if (m_outBuffer.empty()) {
                        postNotice(QStringLiteral("FLOOD_PROTECTION_OFF"));
                        // Ends straight after the last line, without another sleep; the next
                        // queued line starts a new thread.
                        m_drainRunning = false;
                        return;
                    }
                } else if (behavior == Refuse) {
                    // A held line can become too large when the limit is lowered meanwhile. Its
                    // waiter is told by a posted call, as both locks are held here.
                    if (m_outBuffer.front().written)
                        ZVThreadHop::post(m_context.get(), std::move(m_outBuffer.front().written));
                    m_outBuffer.pop_front();
                    m_outCount.store(m_outBuffer.size());
                    postNotice(QStringLiteral("MSG_TOO_LARGE"));
                }
            }
        }
        // Sleeps with both locks released, so lines can be queued meanwhile. The condition runs
        // without m_outLock, which is why the queue's size is kept in an atomic as well.
        m_clock->sleepFor(kDrainPace, [this] { return m_stopDrain.load() || m_outCount.load() == 0; });
    }
}
