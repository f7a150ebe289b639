// Stand-ins for the desktop's D-Bus services, for tests on a private bus:
//   --logind       org.freedesktop.login1: Inhibit() hands out real descriptors
//                  and notices when every copy is closed; PrepareForSleep on demand
//   --mutter       org.gnome.Mutter.IdleMonitor: GetIdletime (milliseconds)
//   --screensaver  org.freedesktop.ScreenSaver: GetSessionIdleTime (milliseconds)
//   --tray         org.kde.StatusNotifierWatcher with a registered host: records
//                  the items that register; with --no-tray-host no host is
//                  registered until RegisterTrayHost
//   --notifications org.freedesktop.Notifications: records every Notify; its
//                  capabilities include "body-markup" unless --plain is given
//   (always)       screen savers' ActiveChanged signals, on demand
// The control object /control (org.zerovan.test.Control) drives them.
// Prints "ready" once its names are owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

struct Inhibitor
{
    QString what, who, why, mode;
    int readEnd = -1;
    QSocketNotifier *notifier = nullptr;
};

QList<Inhibitor *> g_inhibitors;
quint64 g_idleMs = 0;
QDBusConnection *g_bus = nullptr;
QStringList g_trayItems;          // services of the registered status items
QStringList g_notices;            // one JSON object per Notify call
QStringList g_noticeCapabilities; // what GetCapabilities answers
bool g_trayHost = true;           // IsStatusNotifierHostRegistered
int g_trayHostQueries = 0;        // how often it was read

void release(Inhibitor *inhibitor)
{
    g_inhibitors.removeOne(inhibitor);
    inhibitor->notifier->setEnabled(false);
    QObject::disconnect(inhibitor->notifier, nullptr, nullptr, nullptr);
    inhibitor->notifier->deleteLater();
    ::close(inhibitor->readEnd);
    delete inhibitor;
}

} // namespace

class LogindManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        auto *inhibitor = new Inhibitor{what, who, why, mode, fds[0], nullptr};
        // The read end turns readable (end of file) once every copy of the write end is closed.
        inhibitor->notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read);
        QObject::connect(inhibitor->notifier, &QSocketNotifier::activated, [inhibitor] {
            char byte;
            if (::read(inhibitor->readEnd, &byte, 1) <= 0)
                release(inhibitor);
        });
        g_inhibitors.append(inhibitor);
        QDBusUnixFileDescriptor out(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        return out;
    }
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zerovan.test.Control")
public Q_SLOTS:
    // "mode|who|why" per held inhibitor, in the order taken.
    QStringList Inhibitors()
    {
        // Look at the pipes now rather than trusting the notifiers: a lock
        // closed before this call was sent must not be listed.
        for (Inhibitor *inhibitor : QList<Inhibitor *>(g_inhibitors)) {
            pollfd fd{inhibitor->readEnd, POLLIN, 0};
            char byte;
            if (::poll(&fd, 1, 0) > 0 && ::read(inhibitor->readEnd, &byte, 1) <= 0)
                release(inhibitor);
        }
        QStringList out;
        for (const Inhibitor *inhibitor : std::as_const(g_inhibitors))
            out << inhibitor->mode + QLatin1Char('|') + inhibitor->who + QLatin1Char('|') + inhibitor->why;
        return out;
    }
    void EmitPrepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        g_bus->send(signal);
    }
    void SetIdleTime(qulonglong ms) { g_idleMs = ms; }

    // The status items registered with the watcher, and the notices posted.
    QStringList TrayItems() { return g_trayItems; }
    // How often IsStatusNotifierHostRegistered was read.
    int TrayHostQueries() { return g_trayHostQueries; }
    // A host registers with the watcher, as a panel started late does.
    void RegisterTrayHost()
    {
        g_trayHost = true;
        g_bus->send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                               QStringLiteral("org.kde.StatusNotifierWatcher"),
                                               QStringLiteral("StatusNotifierHostRegistered")));
    }
    QStringList Notices() { return g_notices; }
    // Signals of the notification service, as a click or a close sends them.
    void EmitActionInvoked(uint id, const QString &key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        g_bus->send(signal);
    }
    void EmitNotificationClosed(uint id, uint reason)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        signal << id << reason;
        g_bus->send(signal);
    }
    // ActiveChanged(active) of a screen saver interface ("org.freedesktop.ScreenSaver"
    // or "org.gnome.ScreenSaver") on its usual path; needs no name of its own.
    void EmitActiveChanged(const QString &interface, bool active)
    {
        QString path = QLatin1Char('/') + interface;
        path.replace(QLatin1Char('.'), QLatin1Char('/'));
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
        signal << active;
        g_bus->send(signal);
    }
};

class MutterIdleMonitor : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public Q_SLOTS:
    qulonglong GetIdletime() { return g_idleMs; }
};

class ScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public Q_SLOTS:
    uint GetSessionIdleTime() { return uint(g_idleMs); }
};

class StatusNotifierWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const { return g_trayItems; }
    bool hostRegistered() const
    {
        ++g_trayHostQueries;
        return g_trayHost;
    }
    int protocolVersion() const { return 0; }
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        // An item may name its object path instead of a service: then the caller's name is the service.
        const QString item = service.startsWith(QLatin1Char('/')) ? message().service() + service : service;
        g_trayItems.append(item);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString &) {}
Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
};

class Notifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    QStringList GetCapabilities() { return g_noticeCapabilities; }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(timeout);
        const uint id = uint(g_notices.size() + 1);
        QJsonObject record{{QStringLiteral("id"), qint64(id)},
                           {QStringLiteral("app"), app},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("summary"), summary},
                           {QStringLiteral("body"), body},
                           {QStringLiteral("actions"), actions.join(QLatin1Char(','))},
                           {QStringLiteral("desktop-entry"), hints.value(QStringLiteral("desktop-entry")).toString()}};
        g_notices.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        return id;
    }
    void CloseNotification(uint) {}
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--address"));
    if (at < 0 || at + 1 >= args.size()) {
        std::fprintf(
            stderr,
            "usage: %s --address ADDRESS [--logind] [--mutter] [--screensaver] [--tray [--no-tray-host]]"
            " [--notifications [--plain]]\n",
            argv[0]);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(args.at(at + 1), QStringLiteral("fake"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    g_bus = &bus;
    const auto exportAll = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;
    Control control;
    LogindManager logind;
    MutterIdleMonitor mutter;
    ScreenSaver screenSaver;
    StatusNotifierWatcher watcher;
    Notifications notifications;
    bool ok = bus.registerObject(QStringLiteral("/control"), &control, exportAll);
    if (args.contains(QStringLiteral("--logind"))) {
        ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, exportAll)
             && bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    if (args.contains(QStringLiteral("--mutter"))) {
        ok = ok && bus.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &mutter, exportAll)
             && bus.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor"));
    }
    if (args.contains(QStringLiteral("--screensaver"))) {
        ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver, exportAll)
             && bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    if (args.contains(QStringLiteral("--tray"))) {
        g_trayHost = !args.contains(QStringLiteral("--no-tray-host"));
        ok = ok && bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents)
             && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    if (args.contains(QStringLiteral("--notifications"))) {
        g_noticeCapabilities = {QStringLiteral("actions"), QStringLiteral("body")};
        if (!args.contains(QStringLiteral("--plain")))
            g_noticeCapabilities.append(QStringLiteral("body-markup"));
        ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications, exportAll)
             && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ok = ok && bus.registerService(QStringLiteral("org.zerovan.test.FakeDesktop"));
    if (!ok) {
        std::fprintf(stderr, "cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_desktop_bus.moc"
