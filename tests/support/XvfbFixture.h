#pragma once
// A private X server for tests that need a real display: Debian's Xvfb,
// started as `Xvfb -displayfd` (it picks a free display number and reports it
// once it accepts clients), local connections only, stopped by its pid when
// the fixture goes away. Should the test program die, the kernel kills the
// server with it (parent-death signal).

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

class XvfbFixture
{
public:
    XvfbFixture();
    ~XvfbFixture(); // stops the server
    XvfbFixture(const XvfbFixture &) = delete;
    XvfbFixture &operator=(const XvfbFixture &) = delete;

    // False, with errorString(), when the server cannot be started.
    bool start(int timeoutMs = 20000);
    bool stop(int timeoutMs = 3000);
    bool isRunning() const;

    // ":N" while running.
    QString display() const { return m_display; }
    // The calling process's environment set up for a Qt program on this
    // display: DISPLAY, QT_QPA_PLATFORM=xcb, no Wayland and no desktop session.
    QProcessEnvironment environment() const;
    // Runs an X client (xdotool, xprop, ...) on this display; its exit code,
    // -1 when it did not start or end within 30 s. `out` receives its stdout.
    int runClient(const QString &program, const QStringList &args, QByteArray *out = nullptr) const;

    QString errorString() const { return m_error; }
    QByteArray log() const; // what the server wrote to stderr

    static QString program() { return QStringLiteral("Xvfb"); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_error;
};
