#pragma once
// A second, bare IRC client for tests: a QTcpSocket that registers, answers
// PING, joins, sends lines and records every line it receives, so a test can
// play the other user against the client under test.

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <functional>
#include <optional>

// One received line, split into its parts (tags are dropped).
struct RawIrcMessage
{
    QString line;       // the whole line, without CR LF
    QString prefix;     // "nick!user@host" or a server name; empty when absent
    QString command;    // upper case: "PRIVMSG", "001", ...
    QStringList params; // the trailing parameter is the last one

    QString nick() const { return prefix.section(QLatin1Char('!'), 0, 0); }
    QString param(int index) const { return params.value(index); }
    QString trailing() const { return params.isEmpty() ? QString() : params.last(); }

    static RawIrcMessage parse(const QString &line);
};

class RawIrcClient : public QObject
{
    Q_OBJECT
public:
    explicit RawIrcClient(const QString &nick, QObject *parent = nullptr);
    ~RawIrcClient() override;

    QString nick() const { return m_nick; }
    void setUserName(const QString &user) { m_user = user; }
    void setRealName(const QString &name) { m_realName = name; }
    void setPassword(const QString &password) { m_password = password; } // sent as PASS when set

    // TCP connection only. Lines received so far count as read.
    bool connectToServer(quint16 port, const QString &host = QStringLiteral("127.0.0.1"),
                         int timeoutMs = 5000);
    // PASS (when set), NICK and USER, then waits for 001. Fails at once on a
    // refusal (nick in use, bad password, ERROR).
    bool registerConnection(int timeoutMs = 5000);
    bool connectAndRegister(quint16 port, const QString &host = QStringLiteral("127.0.0.1"),
                            int timeoutMs = 5000);
    // JOIN, then waits for the end of the names list (366) of that channel.
    bool join(const QString &channel, int timeoutMs = 5000);
    // Drops the connection, connects again to the same server (retrying
    // while it refuses, as when it is restarting), registers and joins the
    // channels joined before.
    bool reconnect(int timeoutMs = 10000);
    // QUIT (when a message is given or the link is registered) and close.
    void disconnectFromServer(const QString &quitMessage = QString());
    bool waitForDisconnected(int timeoutMs = 5000);

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool isRegistered() const { return m_registered; }
    quint16 localPort() const { return m_socket.localPort(); }

    // Sends one line (CR LF added). A line holding CR, LF or NUL is refused.
    bool sendLine(const QString &line);
    void sendRaw(const QByteArray &bytes);

    // Every line received on every connection so far, in order.
    QStringList receivedLines() const { return m_lines; }
    void clearReceived();

    // Waits for the next line, after the one the previous wait returned,
    // that matches; lines skipped on the way count as read. Gives the line,
    // or nullopt on timeout.
    std::optional<RawIrcMessage> waitForLine(const std::function<bool(const RawIrcMessage &)> &matches,
                                             int timeoutMs = 5000);
    std::optional<RawIrcMessage> waitForLine(const QRegularExpression &pattern, int timeoutMs = 5000);
    // For failure messages: the last received lines.
    QString recentLines(int count = 20) const;

signals:
    void lineReceived(const QString &line);
    void disconnected();

private:
    void readLines();

    QTcpSocket m_socket;
    QString m_nick;
    QString m_user;
    QString m_realName;
    QString m_password;
    QString m_host;
    quint16 m_port = 0;
    bool m_registered = false;
    QStringList m_channels;
    QByteArray m_buffer;
    QStringList m_lines;
    qsizetype m_cursor = 0;
};
