// The front end taking in a large handshake snapshot: 5 connections of 40
// chats each, 50,000 members in all and 100 history lines per chat. Reports
// the processor time of the first apply, of a second apply of the same
// snapshot (which must make no object), and of one chat's member list of
// 5,000 set anew.
#include "bench/BenchSupport.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QApplication>
#include <QTextStream>

#include <sys/resource.h>

namespace {

// Pages the thread touched for the first time: on a virtual machine each
// costs far more than the work that fills it.
long pageFaults()
{
    // The count is cumulative for the calling thread alone, so other threads' faults stay out of
    // it. One reading means little by itself; the callers take one before and one after a step and
    // subtract.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The person and its identity are separate dictionaries with separate descriptions, "p-<id>" and
// "pid-<id>", so two members are distinct only if their ids differ. Host names repeat every 97 ids
// (id 100 gives host3.example), and each seventh id gets privilege 3: id 14 has 3, id 15 has 0.
QVariantMap member(int id, int connection)
{
    const QString nick = QStringLiteral("user%1").arg(id);
    return {{QStringLiteral("description"), QStringLiteral("p-%1").arg(id)},
            {QStringLiteral("authenticated"), false},
            {QStringLiteral("connectionUUID"), QStringLiteral("conn-%1").arg(connection)},
            {QStringLiteral("identityDictionary"),
             QVariantMap{{QStringLiteral("description"), QStringLiteral("pid-%1").arg(id)},
                         {QStringLiteral("nickname"), nick},
                         {QStringLiteral("username"), QStringLiteral("u%1").arg(id)},
                         {QStringLiteral("hostname"), QStringLiteral("host%1.example").arg(id % 97)},
                         {QStringLiteral("privileges"), QVariantList{id % 7 == 0 ? 3 : 0}},
                         {QStringLiteral("status"), 7}}}};
}

// The message ids carry the chat's id, as in "Lchat-0-3-17", so lines of different chats never
// collide. The generator comes in by reference and moves on from chat to chat; a copy would give
// each chat the same text.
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

QVariantList connections()
{
    // A fixed seed starts the generator at the same place in every run, so figures from two runs
    // stand for the same work.
    QRandomGenerator random(42);
    QVariantList out;
    // Runs on through all chats and connections and is never reset, so no member appears twice: 5
    // * 40 * 250 gives ids 0 to 49,999, and chat-1-0 starts at 10,000.
    int id = 0;
    for (int c = 0; c < 5; ++c) {
        QVariantList chats;
        for (int k = 0; k < 40; ++k) {
            const QString chatID = QStringLiteral("chat-%1-%2").arg(c).arg(k);
            QVariantList users;
            for (int m = 0; m < 250; ++m)
                users.append(member(id++, c));
            // The description is what tells chats apart. The name is not enough, because "#chan0"
            // to "#chan39" come back in each connection.
            chats.append(QVariantMap{{QStringLiteral("description"), chatID},
                                     {QStringLiteral("name"), QStringLiteral("#chan%1").arg(k)},
                                     {QStringLiteral("isChannel"), true},
                                     {QStringLiteral("status"), 2},
                                     {QStringLiteral("index"), k},
                                     {QStringLiteral("importance"), 1},
                                     {QStringLiteral("attributes"),
                                      QVariantMap{{QStringLiteral("5"), QVariantList{QStringLiteral("n"), QStringLiteral("t")}}}},
                                     {QStringLiteral("userDictionaries"), users},
                                     {QStringLiteral("linesDictionary"),
                                      QVariantMap{{QStringLiteral("pastcontent"), history(random, chatID)},
                                                  {QStringLiteral("content"), QVariantList{}}}}});
        }
        // This description has to match the connectionUUID that member() writes for the same c.
        // The console is handed over in a dictionary of its own and is not one of the 40 chats.
        out.append(QVariantMap{{QStringLiteral("description"), QStringLiteral("conn-%1").arg(c)},
                               {QStringLiteral("nickname"), QStringLiteral("me%1").arg(c)},
                               {QStringLiteral("status"), 5},
                               {QStringLiteral("index"), c},
                               {QStringLiteral("consoleDictionary"),
                                QVariantMap{{QStringLiteral("description"), QStringLiteral("console-%1").arg(c)},
                                            {QStringLiteral("isConsole"), true}}},
                               {QStringLiteral("channelDictionaries"), chats}});
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Comes before the QApplication, since Qt chooses its platform while that object is
    // constructed. The temporary folder is declared first and so is removed last, after the
    // application object is gone.
    prepareOffscreenFrontEnd(home);
    QApplication app(argc, argv);
    ZVManualScheduler delays; // row refreshes wait; the bench measures the model
    auto *controller = new ZCConnectionController();
    ZVUIGlobals::setConnectionController(controller);
    // Built before any clock starts, so making the dictionaries is not timed. Both applies below
    // get this same object.
    const QVariantList snapshot = connections();
    QTextStream out(stdout);

    long faults = pageFaults();
    double start = cpuSeconds();
    controller->setConnectionDictionaries(snapshot);
    const double first = cpuSeconds() - start;
    const long firstFaults = pageFaults() - faults;
    // Runs what the first apply put off, after time and faults have been read. It therefore counts
    // in neither figure, and nothing of it is left over to run during the second apply.
    delays.runAll();
    // Taken once the delayed work is done, so objects made by that work belong to the baseline and
    // are not mistaken for new ones later.
    const qsizetype objects = ZVDirectory::sharedInstance()->count();

    faults = pageFaults();
    start = cpuSeconds();
    controller->setConnectionDictionaries(snapshot);
    const double again = cpuSeconds() - start;
    const long againFaults = pageFaults() - faults;
    delays.runAll();
    // Must equal the first count: a higher one means that the second apply made objects for
    // entries the directory already had.
    const qsizetype objectsAgain = ZVDirectory::sharedInstance()->count();

    // This chat already holds members from the snapshot, so the call timed below replaces a list
    // of 250 rather than filling an empty one.
    auto *chat = qobject_cast<ZVChannelUI *>(controller->connections().first()->channels().first());
    QVariantList members;
    // Ids from 100,000 up lie beyond the snapshot's last id, 49,999, so none of the 5,000 is
    // already known and the time includes making them all.
    for (int m = 0; m < 5000; ++m)
        members.append(member(100000 + m, 0));
    faults = pageFaults();
    start = cpuSeconds();
    chat->setUserDictionaries(members);
    const double fiveThousand = cpuSeconds() - start;
    const long fiveThousandFaults = pageFaults() - faults;

    out << "first apply:           " << first << " s (limit 1 s), " << objects << " objects, "
        << firstFaults << " page faults\n";
    out << "same snapshot again:   " << again << " s (limit 1 s), " << (objectsAgain - objects)
        << " new objects, " << againFaults << " page faults\n";
    out << "5,000 members set:     " << fiveThousand * 1000.0 << " ms (limit 100 ms), "
        << fiveThousandFaults << " page faults\n";
    // Times are in seconds here, so 0.1 is the 100 ms of the printout. The page faults are printed
    // to help explain a slow run but do not decide the result.
    const bool ok = first <= 1.0 && again <= 1.0 && objectsAgain == objects && fiveThousand <= 0.1;
    out << (ok ? "within limits\n" : "OUT OF LIMITS\n");
    return ok ? 0 : 1;
}
