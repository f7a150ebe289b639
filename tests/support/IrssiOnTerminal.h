#pragma once
// irssi, a different IRC client, as a test peer: it runs on a pseudo-terminal
// of its own (a terminal multiplexer's server needs a character device
// /dev/null, which some sandboxes lack), takes typed lines and shows what it
// drew; it is stopped by its pid. Extra settings go into its config file
// before it starts.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class IrssiOnTerminal
{
public:
    ~IrssiOnTerminal() { stop(); }
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("irssi")); }
    // `settings`: lines inside the "settings" block of irssi's config, such
    // as `"irc/dcc" = { dcc_autoget = "yes"; };`.
    bool start(quint16 port, const QString &nick, const QString &settings = QString())
    {
        if (!m_dir.isValid() || program().isEmpty())
            return false;
        if (!settings.isEmpty()) {
            QFile config(m_dir.filePath(QStringLiteral("config")));
            if (!config.open(QIODevice::WriteOnly) || config.write("settings = {\n" + settings.toUtf8() + "\n};\n") < 0)
                return false;
        }
        const QList<QByteArray> args = {program().toLocal8Bit(),
                                        "--home=" + m_dir.path().toLocal8Bit(),
                                        "--connect=127.0.0.1",
                                        "--port=" + QByteArray::number(port),
                                        "--nick=" + nick.toLocal8Bit()};
        std::vector<char *> argv;
        for (const QByteArray &arg : args)
            argv.push_back(const_cast<char *>(arg.constData()));
        argv.push_back(nullptr);
        // Made before the fork: the child only calls exec.
        QList<QByteArray> environment = {"TERM=xterm", "HOME=" + m_dir.path().toLocal8Bit()};
        for (char **entry = environ; *entry; ++entry)
            if (qstrncmp(*entry, "TERM=", 5) != 0 && qstrncmp(*entry, "HOME=", 5) != 0)
                environment.append(QByteArray(*entry));
        std::vector<char *> envp;
        for (const QByteArray &entry : environment)
            envp.push_back(const_cast<char *>(entry.constData()));
        envp.push_back(nullptr);
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 200;
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        m_pid = pid;
        m_master = master;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        return true;
    }
    bool type(const QString &text)
    {
        const QByteArray bytes = text.toUtf8() + '\r';
        return m_master >= 0 && ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Everything irssi drew so far, its terminal controls removed.
    QString screen()
    {
        char chunk[4096];
        for (ssize_t n; m_master >= 0 && (n = ::read(m_master, chunk, sizeof chunk)) > 0;)
            m_output.append(chunk, n);
        static const QRegularExpression controls(QStringLiteral("\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-B]|[=>78DEHMc])"));
        QString text = QString::fromUtf8(m_output);
        text.remove(controls);
        return text;
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 50 && !ended; ++i) {
                ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
                if (!ended)
                    QTest::qWait(20);
            }
            if (!ended) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
            m_pid = 0;
        }
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    QString home() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    pid_t m_pid = 0;
    int m_master = -1;
    QByteArray m_output;
};
