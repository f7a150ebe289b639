// The user list under churn: a channel of 5,000 members is selected and
// painted, then 100 people join and 100 leave every second for 60 s (the
// first argument changes the seconds) while the table stays on screen.
// Reports the time to the first paint after the selection, the longest gap
// of the event loop during the churn, the resident memory before and after
// it, the heap the shown list takes per member, the processor time of 1,000
// scattered members' details changing a few at a time (as the first lines of
// a flood's speakers bring them), and the time of a switch of the sort order.
#include "bench/BenchSupport.h"
#include "bench/frontend/ChatBenchFixture.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>

namespace {

QVariantMap member(int id)
{
    return {
        {QStringLiteral("description"), QStringLiteral("churn-p-%1").arg(id)},
        {QStringLiteral("identityDictionary"),
         QVariantMap{{QStringLiteral("description"), QStringLiteral("churn-i-%1").arg(id)},
                     {QStringLiteral("nickname"), QStringLiteral("user%1").arg(id)},
                     {QStringLiteral("username"), QStringLiteral("u%1").arg(id)},
                     {QStringLiteral("hostname"), QStringLiteral("host%1.example").arg(id % 97)},
                     {QStringLiteral("privileges"), QVariantList{id % 13 == 0 ? 3 : (id % 7 == 0 ? 1 : 0)}},
                     {QStringLiteral("status"), id % 5 == 0 ? 6 : 7}}}};
}

// Resident memory in KiB.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    prepareOffscreenFrontEnd(home);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    QTextStream out(stdout);

    QVariantList members;
    int nextID = 0;
    for (; nextID < 5000; ++nextID)
        members.append(member(nextID));
    const BenchChannel fixture = makeBenchChannel(QStringLiteral("churn"), members);
    ZCConnectionController *controller = fixture.controller;
    ZVChannelUI *chat = fixture.chat;

    ZCPersonController *users = ZCPersonController::shared();
    users->loadPreferences(users->defaults());
    ZVUserListView *table = users->tableView();
    table->resize(220, 900);
    table->show();
    waitFor([&] { return table->isVisible(); }, 5000);
    QCoreApplication::processEvents();

    // Selecting the chat, then its first paint.
    const size_t heapBefore = mallinfo2().uordblks;
    QElapsedTimer timer;
    timer.start();
    users->setChannel(chat);
    table->viewport()->repaint();
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    out << "rows " << users->arrangedModel()->rowCount() << "\n";
    out << "first paint after selecting: " << firstPaint << " ms\n";
    // What the list keeps for each member it shows: its rows, sort keys,
    // watches and each member's row.
    QCoreApplication::processEvents();
    out << "heap taken by showing the list: "
        << double(qint64(mallinfo2().uordblks) - qint64(heapBefore)) / double(chat->users().size())
        << " bytes per member\n";
    out.flush();

    // Churn: every 10 ms one joins and one (random) member leaves.
    QRandomGenerator random(7);
    QTimer churn;
    churn.setInterval(10);
    double churnCpu = 0;
    int ticks = 0;
    QObject::connect(&churn, &QTimer::timeout, [&] {
        const double started = cpuSeconds();
        ++ticks;
        ZVPersonUI *joining = ZVPersonUI::createCounterpartFromDictionary(member(nextID++), chat);
        chat->addPerson(joining);
        const ZVMemberList &now = chat->users();
        chat->removePerson(now.at(int(random.bounded(qsizetype(now.size())))));
        churnCpu += cpuSeconds() - started;
    });
    qint64 longestGap = 0;
    QElapsedTimer beat;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    // The processor time of the longest stretch between two beats tells
    // the program's own work from waiting for a processor on a busy machine.
    double longestBusy = 0;
    double beatCpu = cpuSeconds();
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, beat.restart());
        const double now = cpuSeconds();
        longestBusy = qMax(longestBusy, now - beatCpu);
        beatCpu = now;
    });
    // Now and then the pointer's row changes and the table scrolls, as a
    // user would.
    QTimer scroll;
    scroll.setInterval(250);
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        table->verticalScrollBar()->setValue(int(random.bounded(table->verticalScrollBar()->maximum() + 1)));
    });
    const long memoryBefore = residentKiB();
    beat.start();
    churn.start();
    heartbeat.start();
    scroll.start();
    // The program's own event loop for a while (no polling of ours).
    const auto runLoop = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Settle for a second first, then measure the gaps.
    runLoop(1000);
    longestGap = 0;
    longestBusy = 0;
    beat.restart();
    beatCpu = cpuSeconds();
    runLoop(seconds * 1000);
    churn.stop();
    heartbeat.stop();
    scroll.stop();
    QCoreApplication::processEvents();
    const long memoryAfter = residentKiB();
    out << "churn: " << seconds << " s, " << chat->users().size() << " members at the end\n";
    out << "longest event-loop gap: " << longestGap << " ms (wall clock), " << longestBusy * 1e3
        << " ms (processor time)\n";
    out << "processor time per join and part: " << (ticks ? churnCpu * 1e3 / ticks : 0.0) << " ms (" << ticks
        << " pairs)\n";
    out << "resident memory: " << memoryBefore << " KiB before, " << memoryAfter << " KiB after\n";

    // Details of members spread over the list, as a flood's new speakers
    // bring them: a few at a time between passes of the event loop, each
    // pass letting the list hear of them.
    constexpr int kDetailRounds = 5;
    double detailsCpu = 0;
    for (int round = 0; round < kDetailRounds; ++round) {
        const ZVMemberList &now = chat->users();
        const double started = cpuSeconds();
        for (int i = 0; i < 1000; ++i) {
            ZVAbstractIdentity *who = now.at(int(random.bounded(qsizetype(now.size()))))->identity();
            who->setUsername(QStringLiteral("d%1-%2").arg(round).arg(i));
            who->setHostname(QStringLiteral("d%1.example").arg(round));
            if (i % 4 == 3)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        table->viewport()->repaint();
        detailsCpu += cpuSeconds() - started;
    }
    out << "1,000 scattered members' details, 4 per pass of the event loop: "
        << detailsCpu * 1e3 / kDetailRounds << " ms\n";

    // A switch of the sort order.
    QVariantMap values = users->defaults();
    values[QStringLiteral("sortMode")] = 2;
    timer.restart();
    users->loadPreferences(values);
    table->viewport()->repaint();
    out << "sort-mode switch: " << double(timer.nsecsElapsed()) / 1e6 << " ms\n";
    out.flush();

    table->hide();
    users->setChannel(nullptr);
    chat->invalidate();
    controller->setConnections({});
    return 0;
}
