#pragma once
// A recording protocol object whose socket set-up is given by the test, with
// the set-up's outcomes (close errors, TLS refusals, first-use pins) kept, and
// a shared ngircd-style registration wait.

#include "RecordingIRCCore.h"

#include "agent/engine/protocol/ZVSocket.h"

#include <QTest>

#include <mutex>

class SocketTestConnection : public RecordingIRCCore
{
public:
    SocketTestConnection()
    {
        setNickname(QStringLiteral("tester"));
        setUsername(QStringLiteral("tester"));
        setRealname(QStringLiteral("Socket test"));
    }
    ~SocketTestConnection() override { shutdown(); }

    // Read on the socket thread while openSocket() waits for it.
    ZVSocketSetup setup;

    bool socketWillConnect(ZVSocket *socket) override
    {
        socket->setSetup(setup);
        return true;
    }
    void socketDidPinCertificate(ZVSocket *, const QByteArray &sha256) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_pins.append(sha256);
    }
    void socketDidFailToSecure(ZVSocket *, const ZVTlsFailure &failure) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_failures.append(failure);
    }
    void onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error) override
    {
        {
            std::lock_guard<std::mutex> locker(m_lock);
            m_errors.append(error);
        }
        RecordingIRCCore::onSocketWillDisconnect(socket, error);
    }

    QList<QByteArray> pins() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_pins;
    }
    QList<ZVTlsFailure> failures() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_failures;
    }
    QList<RBSocketError> errors() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_errors;
    }
    void clearRecords()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_pins.clear();
        m_failures.clear();
        m_errors.clear();
        events.clear();
    }

    // Connects to `host`:`port` through the set-up and waits for 001 or a
    // close; true when the server welcomed us.
    bool connectAndRegister(const QString &host, quint16 port, int timeoutMs = 15000)
    {
        // A fresh nickname: the server may still hold the last link's.
        setNickname(QStringLiteral("zvt%1").arg(++m_serial));
        QString error;
        if (!openSocket(host, port, 5000, &error)) {
            m_lastOpenError = error;
            return false;
        }
        static_cast<void>(QTest::qWaitFor([&] { return registered() || !errors().isEmpty(); }, timeoutMs));
        return registered();
    }
    bool registered() const { return events.contains(QStringLiteral("registeredWithServer()")); }
    // Waits for the close that follows a failure.
    bool waitForError(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return !errors().isEmpty(); }, timeoutMs);
    }
    QString lastErrorText() const
    {
        const QList<RBSocketError> list = errors();
        return list.isEmpty() ? m_lastOpenError : list.last().message;
    }
    // Closes the link and waits until the main thread has handled the close
    // (a new socket opened earlier would drop that step, and the old link's
    // "registered" would hide the next 001).
    void close()
    {
        disconnectSocket(false);
        static_cast<void>(QTest::qWaitFor([&] { return !isConnected() && !isRegistered(); }, 5000));
    }

private:
    mutable std::mutex m_lock;
    QList<QByteArray> m_pins;
    QList<ZVTlsFailure> m_failures;
    QList<RBSocketError> m_errors;
    QString m_lastOpenError;
    int m_serial = 0;
};
