// The front end starting on a large agent: a FakeAgent answers with 5
// connections of 40 chats each (10 chats with 500 members, 100 history lines
// in every chat). Reports the wall time from the link's start (the
// handshake follows at once) to the main window shown, the web engine
// processes behind three displayed chats, and a relink with the same
// snapshot: its apply time and the web views it added.
#include "bench/BenchSupport.h"
#include "FakeAgent.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <unistd.h>

namespace {

// Each line's id includes the chat's id, so the 200 chats share no message ids. The generator is
// passed by reference so that its sequence continues from one chat to the next.
QVariantList history(QRandomGenerator &random, const QString &chat)
{
    QVariantList lines;
    for (int i = 0; i < 100; ++i)
        lines.append(QVariantMap{{QStringLiteral("msgID"), QStringLiteral("L%1-%2").arg(chat).arg(i)},
                                 {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
                                 {QStringLiteral("msgNickname"), QStringLiteral("user%1").arg(i)},
                                 {QStringLiteral("msgDescription"), randomLine(random, 80)}});
    return lines;
}

// The caller must pass a fresh id each time, as both the person's and the identity's description
// are made from it. The connection number has to be that of the connection holding the chat.
QVariantMap member(int id, int connection)
{
    return {{QStringLiteral("description"), QStringLiteral("p-%1").arg(id)},
            {QStringLiteral("connectionUUID"), QStringLiteral("conn-%1").arg(connection)},
            {QStringLiteral("identityDictionary"),
             QVariantMap{{QStringLiteral("description"), QStringLiteral("pid-%1").arg(id)},
                         {QStringLiteral("nickname"), QStringLiteral("user%1").arg(id)},
                         {QStringLiteral("username"), QStringLiteral("u%1").arg(id)},
                         {QStringLiteral("hostname"), QStringLiteral("host%1.example").arg(id % 97)}}}};
}

QVariantMap snapshot()
{
    // Only the "connections" entry is replaced further down; the rest of the default snapshot goes
    // to the front end as it is.
    QVariantMap snap = FakeAgent::defaultSnapshot();
    // The first default connection serves as the pattern for all five, so the default snapshot
    // must hold at least one: first() on an empty list is not allowed.
    const QVariantMap model = snap.value(QStringLiteral("connections")).toList().first().toMap();
    QRandomGenerator random(200);
    QVariantList connections;
    // Counts on across chats and connections, which keeps members distinct: 5 connections * 2
    // large chats * 500 give ids 0 to 4,999.
    int people = 0;
    for (int c = 0; c < 5; ++c) {
        QVariantList chats;
        for (int k = 0; k < 40; ++k) {
            const QString id = QStringLiteral("chat-%1-%2").arg(c).arg(k);
            QVariantList users;
            // Two chats per connection, ten in all, are large.
            if (k < 2)
                for (int m = 0; m < 500; ++m)
                    users.append(member(people++, c));
            // Chats from k = 2 on carry an empty member list but still the full 100 history lines.
            chats.append(QVariantMap{
                {QStringLiteral("description"), id},
                {QStringLiteral("name"), QStringLiteral("#chan%1").arg(k)},
                {QStringLiteral("isChannel"), true},
                {QStringLiteral("status"), 2},
                {QStringLiteral("index"), k},
                {QStringLiteral("importance"), 1},
                {QStringLiteral("userDictionaries"), users},
                {QStringLiteral("linesDictionary"),
                 QVariantMap{{QStringLiteral("pastcontent"), history(random, id)}, {QStringLiteral("content"), QVariantList{}}}}});
        }
        // A fresh copy for each connection, so nothing set for one carries over to the next.
        // Inserting replaces the pattern's value under the same key; keys not named here keep the
        // pattern's value in all five.
        QVariantMap connection = model;
        connection.insert(QStringLiteral("description"), QStringLiteral("conn-%1").arg(c));
        connection.insert(QStringLiteral("index"), c);
        connection.insert(QStringLiteral("consoleDictionary"),
                          QVariantMap{{QStringLiteral("description"), QStringLiteral("console-%1").arg(c)},
                                      {QStringLiteral("name"), QStringLiteral("Console")},
                                      {QStringLiteral("isConsole"), true}});
        connection.insert(QStringLiteral("channelDictionaries"), chats);
        connections.append(connection);
    }
    snap.insert(QStringLiteral("connections"), connections);
    return snap;
}

// The web engine's renderer processes under this one (the zygote and
// utility processes of one engine count as well).
int engineProcesses()
{
    // Walks down the process tree from this process, one generation per pass, by reading each
    // process's parent from /proc. It works on Linux only.
    int count = 0;
    const QString self = QString::number(::getpid());
    QList<QString> parents{self};
    // Two levels: the engine's processes and the zygote's children.
    for (int level = 0; level < 3; ++level) {
        // Every child found goes in here, whatever its name, and becomes a parent for the next
        // pass. Engine processes started by a process of another name are therefore still reached.
        QList<QString> next;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            // Entries of /proc that are not processes have no such file to read, and a process may
            // end between the listing and this open; both are passed over.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromLatin1(stat.readAll());
            // The second field is the program's name in parentheses and may itself hold spaces or
            // parentheses, so the text is split only after the last ")". From "812
            // (QtWebEngineProc) S 640 ..." the rest is "S 640 ...", which makes field 0 the state
            // and field 1 the parent's id.
            const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
            const QStringList fields = text.mid(close + 2).split(QLatin1Char(' '));
            if (fields.size() > 1 && parents.contains(fields.at(1))) {
                next.append(entry);
                // The kernel cuts the name to 15 characters, so QtWebEngineProcess reads
                // "QtWebEngineProc"; the shorter text searched for still matches.
                if (text.contains(QStringLiteral("QtWebEngine")))
                    ++count;
            }
        }
        parents = next;
    }
    return count;
}

// allWidgets() also lists widgets that are hidden or have no parent, so pages held off screen
// count as well as those shown.
int webViews()
{
    int count = 0;
    for (QWidget *widget : QApplication::allWidgets())
        count += qobject_cast<ZVWebView *>(widget) != nullptr;
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    usePrivateFolders(home);
    // Set before the QApplication is constructed, as Qt picks its platform then. Unlike a default,
    // this overrides a platform the caller has set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine refuses its sandbox when run as root (CI).
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVWebEngine::prepareApplicationWithViews();
    QApplication app(argc, argv);
    ZVWebView::registerChatPageFactory();
    QTextStream out(stdout);

    FakeAgent agent;
    // The snapshot is built and in place before the agent listens and before the clock starts, so
    // making it is not part of the start time.
    agent.snapshot = snapshot();
    // Has to succeed before agent.port() is read for the client below.
    if (!agent.listen()) {
        out << "no listener\n";
        return 1;
    }
    ZCController *controller = ZCController::shared();
    controller->processAfterSplash();
    TQAllInOneController *main = TQAllInOneController::shared();
    ZVClientController *client = ZVClientController::shared();
    client->setAgentPort(agent.port());
    // Starts no process and just reports success, because the agent is the object above, already
    // listening. The agent program is set to this executable's own path, a file sure to exist.
    client->setLauncher([](const QString &) { return true; });
    client->setAgentProgram(QCoreApplication::applicationFilePath());

    QElapsedTimer clock;
    clock.start();
    client->start();
    // The shown window ends the measurement. The timeout of 60 s is far above the 1.5 s limit, so
    // a slow start is still measured and reported instead of ending here.
    if (!waitFor([&] { return main->window()->isVisible(); }, 60000)) {
        out << "the main window never showed\n";
        return 1;
    }
    const double shown = clock.elapsed() / 1000.0;

    // Three chats on screen, their pages loaded.
    QList<QObject *> three;
    const QList<ZVAbstractConnection *> connections = ZVUIGlobals::connectionController()->connections();
    // The bound on connections.size() and value(1), which gives null where at() would need a
    // second chat, keep this step from reading past either list.
    for (int c = 0; c < 3 && c < connections.size(); ++c)
        three.append(connections.at(c)->channels().value(1));
    controller->setDisplayedChannels(three);
    // The condition is never true, so this is a plain pause of 3 s in which the pages can load and
    // their engine processes start. The result is ignored on purpose.
    waitFor([&] { return false; }, 3000);
    const int processes = engineProcesses();
    // Read after the pause, so views made for the three chats belong to the baseline and are not
    // blamed on the relink.
    const int viewsBefore = webViews();

    // The link drops and the same snapshot comes again.
    agent.dropLink();
    // The first registration came with the start, so a count of 2 shows that the client has linked
    // again by itself.
    if (!waitFor([&] { return agent.count("registerClient") >= 2; }, 30000)) {
        out << "no relink\n";
        return 1;
    }
    // Restarted only when the new registration is seen, so the wait before the client reconnects
    // is not in the relink figure.
    clock.restart();
    // The start accounts for one answer, so the second one marks the end of the relink's
    // handshake.
    if (!waitFor([&] { return agent.handshakeAnswers.size() >= 2; }, 30000)) {
        out << "no second handshake\n";
        return 1;
    }
    const double relink = clock.elapsed() / 1000.0;
    // Another fixed pause, after the time has been read: views made late are still counted, but
    // the half second does not lengthen the relink time.
    waitFor([&] { return false; }, 500);
    const int addedViews = webViews() - viewsBefore;

    out << "link start to window shown: " << shown << " s (limit 1.5 s)\n";
    out << "engine processes, 3 chats:  " << processes << " (limit 4)\n";
    out << "relink apply:               " << relink << " s (limit 1.5 s), " << addedViews << " web views added\n";
    // Every limit must hold, and a single added view fails the run. The exit status 1 is the same
    // as for the steps above that time out; the printed line tells which it was.
    const bool ok = shown <= 1.5 && processes <= 4 && relink <= 1.5 && addedViews == 0;
    out << (ok ? "within limits\n" : "OUT OF LIMITS\n");
    return ok ? 0 : 1;
}
