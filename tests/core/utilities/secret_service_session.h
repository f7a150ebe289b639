#pragma once
// A real Secret Service for one test program: a private session bus with an
// unlocked gnome-keyring on it, in a temporary home so no real keyring is
// touched. This process reaches it through DBUS_SESSION_BUS_ADDRESS while
// the session lives; every process is stopped by pid when it goes.

#include "private_bus.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <memory>

// Sets environment variables for one scope (a null value unsets one).
class ScopedEnv
{
public:
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

class SecretServiceSession
{
public:
    SecretServiceSession() = default;
    SecretServiceSession(const SecretServiceSession &) = delete;
    SecretServiceSession &operator=(const SecretServiceSession &) = delete;
    ~SecretServiceSession()
    {
        if (m_keyring) {
            ::kill(pid_t(m_keyring->processId()), SIGCONT); // in case a test left it stopped
            PrivateBus::stop(m_keyring.get());
        }
        m_keyring.reset();
        m_sessionEnv.reset();
        m_bus.reset();
    }

    // Starts the bus and the keyring; "" when the service is up, else why not.
    QString start()
    {
        m_bus = std::make_unique<PrivateBus>();
        if (!m_bus->start())
            return QStringLiteral("dbus-daemon: ") + m_bus->error();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed (package gnome-keyring)");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *sub : {"home", "data", "config", "cache", "runtime"}) {
            const QString path = m_home.filePath(QString::fromLatin1(sub));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        env.insert(QStringLiteral("HOME"), m_home.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"})
            env.remove(QString::fromLatin1(var));
        m_env = env;
        m_sessionEnv = std::make_unique<ScopedEnv>();
        m_sessionEnv->set("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());

        // --unlock reads the password of the login keyring on stdin (and
        // creates that keyring, the default collection, on first use).
        m_keyring = std::make_unique<QProcess>();
        m_keyring->setProcessEnvironment(env);
        m_keyring->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_keyring->start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                  QStringLiteral("--components=secrets")});
        if (!m_keyring->waitForStarted(10000))
            return QStringLiteral("gnome-keyring-daemon: ") + m_keyring->errorString();
        m_keyring->write("zerovan-test-login");
        m_keyring->closeWriteChannel();

        const QString probeName = QStringLiteral("zv-keyring-probe");
        QDBusConnection probe = QDBusConnection::connectToBus(m_bus->address(), probeName);
        const bool up = QTest::qWaitFor(
            [&] {
                return m_keyring->state() != QProcess::Running ||
                       probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
            },
            15000);
        QDBusConnection::disconnectFromBus(probeName);
        if (!up || m_keyring->state() != QProcess::Running)
            return QStringLiteral("gnome-keyring-daemon did not come up: ") +
                   QString::fromUtf8(m_keyring->readAllStandardError());
        return {};
    }

    // The environment of the session's programs (for secret-tool and the like).
    QProcessEnvironment environment() const { return m_env; }
    QProcess *keyring() const { return m_keyring.get(); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    std::unique_ptr<ScopedEnv> m_sessionEnv;
    QProcessEnvironment m_env;
};
