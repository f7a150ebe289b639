// The user list of a big chat: a channel of N members (first argument,
// default 50,000) is selected while the list is on screen, as the main
// window's list, then members leave one at a time as a flood's QUITs do (a
// pass of the event loop every 50) and as many join again.
// Reports, each as the median of the rounds (second argument, default 3):
// the wall-clock time from selecting the chat to its first paint, the time of
// selecting another chat, and the processor time per leaving and per joining
// member, while the list shows the chat, while it follows the chat off
// screen (its rows without the view's layout and painting) and while it
// shows none (the chat's own share), so the differences are the list's,
// and the main-thread time of the whole split with the list shown.
// With "loop" as third argument it only selects and deselects, for perf;
// with "bottom" the shown list is scrolled to its end during the churn, so
// that nearly every change moves the rows on screen; with "split" it only
// selects and churns the shown list, for perf ("split bottom" at its end).
#include "bench/BenchSupport.h"
#include "bench/frontend/ChatBenchFixture.h"

#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/windows/tables/ZVUserlistTableView.h"

#include <QApplication>
#include <QTextStream>

#include <algorithm>

namespace {

// Identifiers in the agent's form (lowercase UUIDs), which the directory
// files apart from other texts; kind tells a person's from its identity's.
QString identifier(int id, int kind)
{
    return QStringLiteral("%1-0000-4000-8000-%2")
        .arg(uint(id), 8, 16, QLatin1Char('0'))
        .arg(kind, 12, 16, QLatin1Char('0'));
}

QVariantMap member(int id)
{
    return {
        {QStringLiteral("description"), identifier(id, 1)},
        {QStringLiteral("identityDictionary"),
         QVariantMap{{QStringLiteral("description"), identifier(id, 2)},
                     {QStringLiteral("nickname"), QStringLiteral("user%1").arg(id)},
                     {QStringLiteral("username"), QStringLiteral("u%1").arg(id)},
                     {QStringLiteral("hostname"), QStringLiteral("host%1.example").arg(id % 97)},
                     {QStringLiteral("privileges"), QVariantList{id % 13 == 0 ? 3 : (id % 7 == 0 ? 1 : 0)}},
                     {QStringLiteral("status"), id % 5 == 0 ? 6 : 7}}}};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    prepareOffscreenFrontEnd(home);
    QApplication app(argc, argv);
    const int size = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt()) : 50000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    const bool loop = argc > 3 && QByteArray(argv[3]) == "loop";
    const bool bottom = argc > 3 && QByteArray(argv[3]) == "bottom";
    const bool splitOnly = argc > 3 && QByteArray(argv[3]) == "split";
    QTextStream out(stdout);

    QVariantList members;
    for (int id = 0; id < size; ++id)
        members.append(member(id));
    const BenchChannel fixture = makeBenchChannel(QStringLiteral("big"), members);
    ZVChannelUI *chat = fixture.chat;

    ZCPersonController::setUserListViewFactory([]() -> ZVUserListView * { return new ZVUserlistTableView; });
    ZCPersonController *users = ZCPersonController::shared();
    users->loadPreferences(users->defaults());
    ZVUserListView *table = users->tableView();
    table->resize(144, 900);
    table->show();
    waitFor([&] { return table->isVisible(); }, 5000);
    QCoreApplication::processEvents();

    const auto select = [&] {
        QElapsedTimer timer;
        timer.start();
        users->setChannel(chat);
        QCoreApplication::processEvents();
        table->viewport()->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const auto deselect = [&] {
        QElapsedTimer timer;
        timer.start();
        users->setChannel(nullptr);
        QCoreApplication::processEvents();
        table->viewport()->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    if (loop) {
        for (int round = 0; round < rounds; ++round) {
            select();
            deselect();
        }
        return 0;
    }

    // Members leave from all over the list, then as many join at the end.
    constexpr int kBatch = 50;
    const int moving = size / 10;
    int nextID = size;
    const auto churn = [&](double &leaveMs, double &joinMs) {
        QRandomGenerator random(11);
        double started = cpuSeconds();
        for (int i = 0; i < moving; ++i) {
            const ZVMemberList &now = chat->users();
            chat->removePerson(now.at(int(random.bounded(qsizetype(now.size())))));
            if (i % kBatch == kBatch - 1)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        table->viewport()->repaint();
        leaveMs = (cpuSeconds() - started) * 1e3;
        started = cpuSeconds();
        for (int i = 0; i < moving; ++i) {
            chat->addPerson(ZVPersonUI::createCounterpartFromDictionary(member(nextID++), chat));
            if (i % kBatch == kBatch - 1)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        table->viewport()->repaint();
        joinMs = (cpuSeconds() - started) * 1e3;
    };

    if (splitOnly) {
        // Only the shown list's churn, round after round, for perf (the
        // time printed is the leaving half's); a fourth argument "bottom"
        // shows the list's end.
        select();
        if (argc > 4 && QByteArray(argv[4]) == "bottom") {
            table->scrollToBottom();
            QCoreApplication::processEvents();
        }
        for (int round = 0; round < rounds; ++round) {
            double leave = 0, join = 0;
            churn(leave, join);
            out << "split: " << leave << " ms\n";
            out.flush();
        }
        return 0;
    }

    QList<double> selecting, deselecting, leaveShown, joinShown, leaveOff, joinOff, leaveHidden, joinHidden;
    for (int round = 0; round < rounds; ++round) {
        selecting.append(select());
        if (bottom) {
            table->scrollToBottom();
            QCoreApplication::processEvents();
        }
        double leave = 0, join = 0;
        churn(leave, join);
        leaveShown.append(leave);
        joinShown.append(join);
        table->hide();
        churn(leave, join);
        leaveOff.append(leave);
        joinOff.append(join);
        table->show();
        waitFor([&] { return table->isVisible(); }, 5000);
        deselecting.append(deselect());
        churn(leave, join);
        leaveHidden.append(leave);
        joinHidden.append(join);
    }
    out << size << " members, " << moving << " leaving and joining, medians of " << rounds << " rounds\n";
    out << "selecting the chat to its first paint: " << median(selecting) << " ms\n";
    out << "selecting none: " << median(deselecting) << " ms\n";
    const double perMember = 1e3 / moving;
    out << "processor time per leaving member, list shown / not: " << median(leaveShown) * perMember << " / "
        << median(leaveHidden) * perMember << " us\n";
    out << "processor time per joining member, list shown / not: " << median(joinShown) * perMember << " / "
        << median(joinHidden) * perMember << " us\n";
    out << "the list's share per leaving / joining member: " << (median(leaveShown) - median(leaveHidden)) * perMember
        << " / " << (median(joinShown) - median(joinHidden)) * perMember << " us\n";
    out << "a split of " << moving << " of " << size << " members with the list shown held the main thread "
        << median(leaveShown) << " ms" << (size == 50000 ? " (target < 100 ms)" : "") << "\n";
    out << "processor time per leaving / joining member, list following the chat off screen: "
        << median(leaveOff) * perMember << " / " << median(joinOff) * perMember << " us\n";
    out.flush();

    table->hide();
    users->setChannel(nullptr);
    chat->invalidate();
    fixture.controller->setConnections({});
    return 0;
}
