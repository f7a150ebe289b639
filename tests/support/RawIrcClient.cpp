/*
 * A line-level IRC client that tests drive step by step. Incoming bytes are cut into lines and
 * stored in m_lines, and the waiting methods search that list from m_cursor on, so a reply that
 * arrived before the wait began is still found. Waiting runs the event loop, which is also what
 * lets PINGs be answered meanwhile. A connection has to be opened before it is registered, and
 * channels joined along the way are remembered for reconnect().
 */
#include "RawIrcClient.h"

#include <QDeadlineTimer>
#include <QTest>

// Cuts the line from left to right: optional tags, optional prefix, command, parameters. ":ann!u@h
// privmsg #a :hi there" gives the prefix "ann!u@h", the command "PRIVMSG" and the parameters "#a"
// and "hi there". A blank line gives an empty command.
RawIrcMessage RawIrcMessage::parse(const QString &line)
{
    RawIrcMessage message;
    message.line = line;
    QStringView rest(line);
    auto skipSpaces = [&rest] {
        while (!rest.isEmpty() && rest.front() == QLatin1Char(' '))
            rest = rest.mid(1);
    };
    auto takeWord = [&rest] {
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        const QStringView word = space < 0 ? rest : rest.left(space);
        rest = space < 0 ? QStringView() : rest.mid(space + 1);
        return word.toString();
    };
    // Tags are dropped from the parsed fields but remain readable in message.line.
    if (rest.startsWith(QLatin1Char('@')))
        takeWord();
    skipSpaces();
    if (rest.startsWith(QLatin1Char(':')))
        message.prefix = takeWord().mid(1);
    skipSpaces();
    message.command = takeWord().toUpper();
    for (;;) {
        skipSpaces();
        if (rest.isEmpty())
            break;
        // A colon makes the remainder one parameter, spaces included. It may be empty: "TOPIC #a
        // :" yields "#a" and "".
        if (rest.front() == QLatin1Char(':')) {
            message.params << rest.mid(1).toString();
            break;
        }
        message.params << takeWord();
    }
    return message;
}

RawIrcClient::RawIrcClient(const QString &nick, QObject *parent)
    : QObject(parent), m_nick(nick), m_user(QStringLiteral("raw")),
      m_realName(QStringLiteral("Raw test client"))
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &RawIrcClient::readLines);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        m_registered = false;
        emit disconnected();
    });
}

RawIrcClient::~RawIrcClient()
{
    // Closing here lets the disconnected handler run while the members it touches still exist,
    // rather than from the socket's own destructor.
    m_socket.abort();
}

bool RawIrcClient::connectToServer(quint16 port, const QString &host, int timeoutMs)
{
    m_socket.abort();
    // Half a line left from the old connection would otherwise be glued to the first line of the
    // new one.
    m_buffer.clear();
    m_registered = false;
    // Waits on the new connection never match lines of an old one.
    m_cursor = m_lines.size();
    m_host = host;
    m_port = port;
    m_socket.connectToHost(host, port);
    // A refused connection falls back to the unconnected state, which ends the wait before the
    // timeout; isConnected() then tells success from refusal.
    return QTest::qWaitFor(
               [this] {
                   return m_socket.state() == QAbstractSocket::ConnectedState ||
                          m_socket.state() == QAbstractSocket::UnconnectedState;
               },
               timeoutMs) &&
           isConnected();
}

// PASS has to precede NICK and USER, which complete the registration. The wait ends at the welcome
// (001) or at a listed refusal, such as 433 for a nick in use. Refusal, timeout and a closed
// connection all return false, and no other nick is tried.
bool RawIrcClient::registerConnection(int timeoutMs)
{
    if (!m_password.isEmpty())
        sendLine(QStringLiteral("PASS :") + m_password);
    sendLine(QStringLiteral("NICK ") + m_nick);
    sendLine(QStringLiteral("USER %1 0 * :%2").arg(m_user, m_realName));
    static const QStringList outcomes = {QStringLiteral("001"), QStringLiteral("432"),  QStringLiteral("433"),
                                         QStringLiteral("436"), QStringLiteral("437"),  QStringLiteral("464"),
                                         QStringLiteral("465"), QStringLiteral("ERROR")};
    const auto reply =
        waitForLine([](const RawIrcMessage &m) { return outcomes.contains(m.command); }, timeoutMs);
    m_registered = reply && reply->command == QLatin1String("001");
    return m_registered;
}

bool RawIrcClient::connectAndRegister(quint16 port, const QString &host, int timeoutMs)
{
    // Both steps share the time: if connecting takes 3000 of 10000 ms, 7000 remain for
    // registering.
    const QDeadlineTimer deadline(timeoutMs);
    return connectToServer(port, host, timeoutMs) &&
           registerConnection(int(qMax<qint64>(1, deadline.remainingTime())));
}

// Takes a single channel, since the whole text is compared with the one name in a reply. In ":srv
// 366 ann #a :End" parameter 0 is the nick and parameter 1 the channel.
bool RawIrcClient::join(const QString &channel, int timeoutMs)
{
    if (!sendLine(QStringLiteral("JOIN ") + channel))
        return false;
    // 366 ends the names list; the others are the ways a JOIN is refused.
    static const QStringList outcomes = {QStringLiteral("366"), QStringLiteral("403"), QStringLiteral("405"),
                                         QStringLiteral("471"), QStringLiteral("473"), QStringLiteral("474"),
                                         QStringLiteral("475"), QStringLiteral("476"), QStringLiteral("477")};
    const auto reply = waitForLine(
        [&channel](const RawIrcMessage &m) {
            return outcomes.contains(m.command) && m.param(1).compare(channel, Qt::CaseInsensitive) == 0;
        },
        timeoutMs);
    if (!reply || reply->command != QLatin1String("366"))
        return false;
    // Only channels that were really joined are remembered, once each whatever their case.
    if (!m_channels.contains(channel, Qt::CaseInsensitive))
        m_channels << channel;
    return true;
}

bool RawIrcClient::reconnect(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    auto remaining = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    // A server that is restarting refuses for a moment: poll until it takes us.
    while (!connectToServer(m_port, m_host, remaining())) {
        if (deadline.hasExpired())
            return false;
        // A refusal comes back at once, so without this pause the loop would spin.
        QTest::qWait(qMin(20, remaining()));
    }
    if (!registerConnection(remaining()))
        return false;
    // Loops over a copy because join() can append to m_channels.
    const QStringList channels = m_channels;
    for (const QString &channel : channels) {
        if (!join(channel, remaining()))
            return false;
    }
    return true;
}

void RawIrcClient::disconnectFromServer(const QString &quitMessage)
{
    if (isConnected() && (m_registered || !quitMessage.isEmpty()))
        sendLine(QStringLiteral("QUIT :") + quitMessage);
    // Closes only after pending data is written, so the QUIT line still goes out. If the
    // connection lingers for 2 seconds it is cut.
    m_socket.disconnectFromHost();
    if (!waitForDisconnected(2000))
        m_socket.abort();
    m_registered = false;
}

bool RawIrcClient::waitForDisconnected(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                           timeoutMs);
}

// Rejects CR, LF and NUL, since a line break inside the text would turn one command into two. True
// means the line was handed to the socket, not that the server received it.
bool RawIrcClient::sendLine(const QString &line)
{
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')) || line.contains(QChar(0)))
        return false;
    sendRaw(line.toUtf8() + "\r\n");
    return true;
}

// Adds no line ending and checks nothing, so tests can send partial or malformed lines.
void RawIrcClient::sendRaw(const QByteArray &bytes)
{
    m_socket.write(bytes);
}

void RawIrcClient::clearReceived()
{
    m_lines.clear();
    // The cursor is an index into m_lines and must be reset with it. A partly received line stays
    // in m_buffer and is completed later.
    m_cursor = 0;
}

std::optional<RawIrcMessage>
RawIrcClient::waitForLine(const std::function<bool(const RawIrcMessage &)> &matches, int timeoutMs)
{
    std::optional<RawIrcMessage> found;
    // Kept outside the lambda so that repeated polls parse only lines that are new since the last
    // one.
    qsizetype scanned = m_cursor;
    auto scan = [&] {
        for (; scanned < m_lines.size(); ++scanned) {
            RawIrcMessage message = RawIrcMessage::parse(m_lines.at(scanned));
            if (matches(message)) {
                found = std::move(message);
                m_cursor = scanned + 1;
                return true;
            }
        }
        // Nothing more can come on a closed connection.
        return m_socket.state() == QAbstractSocket::UnconnectedState && m_socket.bytesAvailable() == 0;
    };
    (void)QTest::qWaitFor(scan, timeoutMs);
    return found;
}

std::optional<RawIrcMessage> RawIrcClient::waitForLine(const QRegularExpression &pattern, int timeoutMs)
{
    return waitForLine([&pattern](const RawIrcMessage &m) { return pattern.match(m.line).hasMatch(); },
                       timeoutMs);
}

// Counts from the end of all stored lines, whether a wait has consumed them or not; a count above
// the total returns everything.
QString RawIrcClient::recentLines(int count) const
{
    return m_lines.mid(qMax<qsizetype>(0, m_lines.size() - count)).join(QLatin1Char('\n'));
}

// TCP may deliver lines in pieces, so an unfinished tail stays in m_buffer: "PING :a\r\nNOT"
// yields one line and keeps "NOT".
void RawIrcClient::readLines()
{
    m_buffer += m_socket.readAll();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray raw = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        // Removed only if present, so lines ending in a bare LF are accepted too.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        m_lines << line;
        const RawIrcMessage message = RawIrcMessage::parse(line);
        // The server drops clients that leave its PING unanswered. The other branch follows
        // changes of our own nick, so that m_nick matches what the server uses and a later
        // registration asks for it.
        if (message.command == QLatin1String("PING"))
            sendLine(QStringLiteral("PONG :") + message.trailing());
        else if (message.command == QLatin1String("NICK") &&
                 message.nick().compare(m_nick, Qt::CaseInsensitive) == 0 && !message.params.isEmpty())
            m_nick = message.params.first();
        emit lineReceived(line);
    }
}
