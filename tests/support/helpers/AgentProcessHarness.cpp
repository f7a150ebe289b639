/*
 * Starts a helper process, reads its port, links to it and takes it down again within one test.
 * startAgent() must succeed before callAgent() is used, because it creates the connection;
 * stopAgent() closes that connection, which is the helper's cue to exit. The helper's stderr
 * collects in m_agentLog, which waitForAgentLog() searches and stopAgent() checks for sanitizer
 * reports.
 */
#include "AgentProcessHarness.h"

#include "core/model/mirroring/ZVIPCProxy.h"

#include <QTest>

SDDispatch CountingFrontLink::linkDispatch(QByteArrayView selector)
{
    // Counted before the lookup, so a selector the base class does not know counts too. The key is
    // a deep copy, independent of the view's buffer.
    ++counts[QByteArray(selector.data(), selector.size())];
    return ZVLinkDispatcher::linkDispatch(selector);
}

void AgentProcessTest::startAgent(const QString &program, QObject *link, const QByteArray &serverProtocol)
{
    QObject::connect(&m_agent, &QProcess::readyReadStandardError,
                     [this] { m_agentLog += QString::fromUtf8(m_agent.readAllStandardError()); });
    m_agent.start(program, {});
    ASSERT_TRUE(m_agent.waitForStarted(10000));
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (m_agent.canReadLine())
            line = m_agent.readLine();
        // Other output lines are skipped, one per poll. A helper that exits also ends the wait;
        // without a port line the conversion below then gives 0 and the test fails there.
        return line.startsWith("PORT ") || m_agent.state() == QProcess::NotRunning;
    }, 10000));
    // "PORT 40123" loses its first five characters and leaves 40123.
    const quint16 port = line.mid(5).trimmed().toUShort();
    ASSERT_NE(port, 0) << line.constData();

    m_connection = std::make_unique<SDConnection>(&m_front);
    // Set before connecting, so counterpart() can already answer during the handshake.
    m_front.connection = m_connection.get();
    m_connection->setLocalObject(link);
    m_connection->setProtocolForRemoteObject(serverProtocol);
    QString error;
    ASSERT_TRUE(m_connection->connectToAgent(port, &error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_front.authenticated; }, 10000)) << m_agentLog.toStdString();
    m_connection->setAllowWriting(true);
    RBApplicationDelegate::setCurrent(&m_front);
}

void AgentProcessTest::stopAgent()
{
    RBApplicationDelegate::setCurrent(nullptr);
    // Cleared before the connection is freed, so counterpart() gives null and not a dangling
    // pointer.
    m_front.connection = nullptr;
    m_connection.reset();
    if (!m_agent.waitForFinished(5000)) {
        m_agent.kill();
        m_agent.waitForFinished(5000);
    }
    // Picks up stderr that the readyRead handler has not taken yet, so the check below sees the
    // whole log.
    m_agentLog += QString::fromUtf8(m_agent.readAllStandardError());
    for (const char *problem : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_FALSE(m_agentLog.contains(QLatin1String(problem))) << m_agentLog.toStdString();
}

std::optional<QVariant> AgentProcessTest::callAgent(const char *selector, const QVariantList &args)
{
    // Stays empty when no answer comes within 10 s, which keeps a timeout apart from an answer
    // holding an invalid QVariant.
    std::optional<QVariant> result;
    m_connection->proxyForRemoteObject()->call(selector, args, [&](const QVariant &v) { result = v; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
    return result;
}

bool AgentProcessTest::waitForAgentLog(const QString &text)
{
    return QTest::qWaitFor([&] { return m_agentLog.contains(text); }, 10000);
}
