/*
 * Plays the scripted side of an IRC conversation from the Qt event loop. m_step is the one
 * position in the script: handleLine moves it past an expectation that was met, and runSends moves
 * it past sends and closes until it rests on the next expectation or the end. The position
 * survives a reconnect, so one script can span several connections. The first mismatch freezes it,
 * while lines are still recorded. Nothing progresses unless the event loop runs, which the wait
 * functions see to.
 */
#include "ScriptedIrcServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

ScriptedIrcServer::ScriptedIrcServer(QObject *parent) : QObject(parent)
{
    // Held by a shared_ptr because std::function copies its callable: copies of the clock then
    // read the same timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return timer->elapsed(); };
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedIrcServer::acceptConnection);
}

ScriptedIrcServer::~ScriptedIrcServer()
{
    if (m_client)
        m_client->abort();
    m_server.close();
}

bool ScriptedIrcServer::listen()
{
    // A second call while listening succeeds and keeps the port already handed out.
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, 0);
}

void ScriptedIrcServer::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void ScriptedIrcServer::addStep(Step step)
{
    // Must be read before the append. With an expectation still pending, the new step just queues
    // behind it.
    const bool wasIdle = m_step >= m_steps.size();
    m_steps << std::move(step);
    m_finishSignalled = false;
    // A send added once the script ran out goes to the connected client now.
    if (wasIdle && m_mismatch.isEmpty() && m_client)
        runSends();
}

ScriptedIrcServer &ScriptedIrcServer::expect(const QString &line)
{
    addStep({StepKind::ExpectExact, line, {}, {}});
    return *this;
}

ScriptedIrcServer &ScriptedIrcServer::expectMatch(const QString &pattern)
{
    QRegularExpression re(pattern);
    // An invalid pattern would match nothing and surface only as a puzzling mismatch.
    Q_ASSERT_X(re.isValid(), "ScriptedIrcServer::expectMatch", qPrintable(re.errorString()));
    addStep({StepKind::ExpectPattern, pattern, re, {}});
    return *this;
}

ScriptedIrcServer &ScriptedIrcServer::send(const QString &line)
{
    addStep({StepKind::Send, line, {}, line.toUtf8() + "\r\n"});
    return *this;
}

ScriptedIrcServer &ScriptedIrcServer::send(const QStringList &lines)
{
    for (const QString &line : lines)
        send(line);
    return *this;
}

ScriptedIrcServer &ScriptedIrcServer::sendRaw(const QByteArray &bytes)
{
    addStep({StepKind::Send, QString::fromUtf8(bytes), {}, bytes});
    return *this;
}

ScriptedIrcServer &ScriptedIrcServer::closeConnection()
{
    addStep({StepKind::Close, QString(), {}, {}});
    return *this;
}

ScriptedIrcServer &ScriptedIrcServer::ignore(const QString &pattern)
{
    m_ignored << QRegularExpression(pattern);
    return *this;
}

bool ScriptedIrcServer::waitForFinished(int timeoutMs)
{
    // A mismatch ends the wait at once instead of using up the timeout; the second isFinished()
    // then turns it into false.
    return QTest::qWaitFor([this] { return isFinished() || hasMismatch(); }, timeoutMs) && isFinished();
}

bool ScriptedIrcServer::waitForConnections(int count, int timeoutMs)
{
    return QTest::qWaitFor([this, count] { return m_connections >= count; }, timeoutMs);
}

bool ScriptedIrcServer::waitForReceivedCount(int count, int timeoutMs)
{
    // Counts ignored lines and those after a mismatch too, since handleLine records before it
    // looks at the script.
    return QTest::qWaitFor([this, count] { return m_received.size() >= count; }, timeoutMs);
}

bool ScriptedIrcServer::isClientConnected() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

QStringList ScriptedIrcServer::receivedLines() const
{
    QStringList lines;
    for (const ReceivedLine &line : m_received)
        lines << line.text;
    return lines;
}

QString ScriptedIrcServer::describe(const Step &step) const
{
    switch (step.kind) {
    case StepKind::ExpectExact:
        return QStringLiteral("\"%1\"").arg(step.text);
    case StepKind::ExpectPattern:
        return QStringLiteral("a line matching /%1/").arg(step.text);
    case StepKind::Send:
        return QStringLiteral("sending \"%1\"").arg(step.text.trimmed());
    case StepKind::Close:
        return QStringLiteral("closing the connection");
    }
    return QString();
}

QString ScriptedIrcServer::report() const
{
    QString text;
    // The order matters: only with neither a mismatch nor a finished script is m_step a valid
    // index for at().
    if (hasMismatch())
        text = m_mismatch;
    else if (isFinished())
        text = QStringLiteral("script finished");
    else
        text = QStringLiteral("script waits at step %1 of %2 for %3")
                   .arg(m_step + 1)
                   .arg(m_steps.size())
                   .arg(describe(m_steps.at(m_step)));
    text += QStringLiteral("\nreceived lines (%1):").arg(m_received.size());
    for (const ReceivedLine &line : m_received)
        text += QStringLiteral("\n  [%1 ms, connection %2] %3")
                    .arg(line.time)
                    .arg(line.connection)
                    .arg(line.text);
    return text;
}

void ScriptedIrcServer::sendNow(const QString &line)
{
    if (m_client)
        m_client->write(line.toUtf8() + "\r\n");
}

void ScriptedIrcServer::sendRawNow(const QByteArray &bytes)
{
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void ScriptedIrcServer::acceptConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // One client at a time: a new one takes over (a reconnect).
        if (m_client) {
            // abort() drops the old link without waiting for unsent data.
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = socket;
        // Half a line left by the old connection must not become the start of the new one's first
        // line.
        m_buffer.clear();
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readLines(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_mismatch.isEmpty())
            runSends();
    }
}

void ScriptedIrcServer::readLines(QTcpSocket *socket)
{
    // A replaced or closed socket can still deliver data; it must not reach the script.
    if (socket != m_client)
        return;
    m_buffer += socket->readAll();
    qsizetype end;
    // handleLine can play a close step, which clears m_client and the buffer, so the socket is
    // checked again each round. An unfinished tail stays for the next read: "NICK a\r\nUS" yields
    // one line and keeps "US".
    while (socket == m_client && (end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray raw = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        handleLine(raw);
    }
}

void ScriptedIrcServer::handleLine(const QByteArray &raw)
{
    const QString text = QString::fromUtf8(raw);
    m_received << ReceivedLine{text, raw, m_clock(), m_connections - 1};
    emit lineReceived(text);

    if (!m_mismatch.isEmpty() || m_step >= m_steps.size())
        return;
    // Ignoring comes before matching, so an ignored line can't fulfil an expectation either.
    for (const QRegularExpression &pattern : std::as_const(m_ignored)) {
        if (pattern.match(text).hasMatch())
            return;
    }
    // This step is an expectation, since runSends has already played the sends and closes before
    // it.
    const Step &step = m_steps.at(m_step);
    const bool matched =
        step.kind == StepKind::ExpectExact ? text == step.text : step.pattern.match(text).hasMatch();
    if (!matched) {
        m_mismatch = QStringLiteral("script step %1 of %2: expected %3, received \"%4\"")
                         .arg(m_step + 1)
                         .arg(m_steps.size())
                         .arg(describe(step), text);
        emit mismatchFound(m_mismatch);
        return;
    }
    ++m_step;
    runSends();
}

void ScriptedIrcServer::runSends()
{
    // A close clears m_client and ends the loop, but its step is counted. With expect, close,
    // send, the send therefore waits at index 2 for the next connection.
    while (m_step < m_steps.size() && m_client) {
        const Step &step = m_steps.at(m_step);
        if (step.kind == StepKind::Send) {
            m_client->write(step.bytes);
        } else if (step.kind == StepKind::Close) {
            m_client->disconnectFromHost(); // after what was written so far
            m_client = nullptr;
            m_buffer.clear();
        } else {
            return;
        }
        ++m_step;
    }
    // Signals once per completed script; addStep clears the flag, so a script extended later
    // signals again. An empty script counts as finished at the first connection.
    if (m_step >= m_steps.size() && !m_finishSignalled) {
        m_finishSignalled = true;
        emit scriptFinished();
    }
}
