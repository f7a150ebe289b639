#pragma once
// A fake IRC server for deterministic protocol tests: a QTcpServer on
// 127.0.0.1 (free port) that plays a script of steps in order — expect a line
// (exactly or by regular expression), send lines, close the connection — and
// records every line it receives with the time it arrived.
//
// Sends at the head of the script, or right after a close, go out as soon as
// a client connects. A received line that does not match the expected step
// stops the script; mismatch() then names the step, the expected and the
// received line. Lines matching an ignore() pattern are recorded but never
// matched against the script.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

class ScriptedIrcServer : public QObject
{
    Q_OBJECT
public:
    // Milliseconds; by default since the server was made (QElapsedTimer).
    using Clock = std::function<qint64()>;

    struct ReceivedLine
    {
        QString text;       // decoded as UTF-8, without CR LF
        QByteArray raw;     // the bytes as received, without CR LF
        qint64 time = 0;    // clock value when it arrived
        int connection = 0; // 0 for the first client connection, 1 for the next...
    };

    explicit ScriptedIrcServer(QObject *parent = nullptr);
    ~ScriptedIrcServer() override;

    // Listens on 127.0.0.1, port 0 (the system picks one).
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    static QString host() { return QStringLiteral("127.0.0.1"); }

    void setClock(Clock clock);

    // Script building; each returns *this so steps chain.
    ScriptedIrcServer &expect(const QString &line);
    ScriptedIrcServer &expectMatch(const QString &pattern);
    ScriptedIrcServer &send(const QString &line); // CR LF added
    ScriptedIrcServer &send(const QStringList &lines);
    ScriptedIrcServer &sendRaw(const QByteArray &bytes); // sent as is
    ScriptedIrcServer &closeConnection();
    // Received lines matching this are recorded but skip the script (say, PONG).
    ScriptedIrcServer &ignore(const QString &pattern);

    // The script has been played to its end.
    bool isFinished() const { return m_mismatch.isEmpty() && m_step >= m_steps.size(); }
    bool hasMismatch() const { return !m_mismatch.isEmpty(); }
    QString mismatch() const { return m_mismatch; }
    // Waits until the script ends or goes wrong. On failure, report() says why.
    bool waitForFinished(int timeoutMs = 5000);
    bool waitForConnections(int count, int timeoutMs = 5000);
    bool waitForReceivedCount(int count, int timeoutMs = 5000);
    // The state of play for failure messages: the mismatch or the step still
    // waited for, and every line received.
    QString report() const;

    QList<ReceivedLine> received() const { return m_received; }
    QStringList receivedLines() const;
    int connectionCount() const { return m_connections; }
    bool isClientConnected() const;

    // Sends at once, outside the script (to the current client).
    void sendNow(const QString &line);
    void sendRawNow(const QByteArray &bytes); // as is

signals:
    void lineReceived(const QString &line);
    void mismatchFound(const QString &message);
    void scriptFinished();

private:
    enum class StepKind { ExpectExact, ExpectPattern, Send, Close };
    struct Step
    {
        StepKind kind;
        QString text;
        QRegularExpression pattern;
        QByteArray bytes;
    };

    void addStep(Step step);
    void acceptConnection();
    void readLines(QTcpSocket *socket);
    void handleLine(const QByteArray &raw);
    void runSends();
    QString describe(const Step &step) const;

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QList<Step> m_steps;
    qsizetype m_step = 0;
    QList<QRegularExpression> m_ignored;
    QList<ReceivedLine> m_received;
    QString m_mismatch;
    Clock m_clock;
    int m_connections = 0;
    bool m_finishSignalled = false;
    QByteArray m_buffer;
};
