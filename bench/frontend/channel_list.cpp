// The channel-list sheet under a large server list: 100,000 entries arrive
// through updateList in batches of 100 while the sheet is on screen, once
// ordered by name and once by number of users (ten of the connection's
// chats are joined, so every entry is marked). Reports, for each order, the
// total processor time of the batches and the longest batch, and the time
// of switching to the other order with the list full.
#include "bench/BenchSupport.h"

#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/windows/dialogs/ZVChannelListModel.h"
#include "gui/windows/dialogs/ZVNewChannelEditor.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QApplication>
#include <QTextStream>

namespace {

// Drops outgoing lines, since no agent is there to take them.
class QuietConnection : public ZVConnectionUI
{
public:
    void processOutgoingLine(const QString &) override {}
};

// Names are drawn from a million numbers and may repeat; the topic carries the running entry
// number. The generator is passed by reference so that each batch continues the sequence of the
// last.
QVariantList batch(int first, int count, QRandomGenerator &random)
{
    QVariantList out;
    out.reserve(count);
    for (int i = first; i < first + count; ++i)
        out.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("#chan%1").arg(random.bounded(1000000))},
                               {QStringLiteral("users"), int(random.bounded(5000))},
                               {QStringLiteral("topic"), QStringLiteral("Topic of channel number %1").arg(i)},
                               {QStringLiteral("hasTopic"), true}});
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Comes before the QApplication because Qt chooses its platform plugin while constructing it.
    prepareOffscreenFrontEnd(home);
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and so becomes the minimum of 100 entries.
    const int total = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    constexpr int kBatch = 100;
    QTextStream out(stdout);

    ZVNewChannelEditor::install(ZVWindowServices::installed());
    auto *controller = new ZCConnectionController();
    ZVUIGlobals::setConnectionController(controller);
    auto *connection = ZVAbstractIPC::createWithUUID<QuietConnection>(QStringLiteral("bench-list-conn"));
    connection->setStatus(ZVStatusConnected);
    controller->setConnections({connection});
    QList<ZVAbstractChannel *> chats;
    // The joined chats are #CHAN0, #CHAN997 up to #CHAN8973, in upper case while the list entries
    // use lower case, so the two can only match when case is ignored.
    for (int i = 0; i < 10; ++i)
        chats.append(ZVChannelUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), QStringLiteral("bench-list-chat-%1").arg(i)},
             {QStringLiteral("name"), QStringLiteral("#CHAN%1").arg(i * 997)},
             {QStringLiteral("isChannel"), true},
             {QStringLiteral("status"), 2}},
            connection));
    connection->setChannels(chats);

    ZVNewChannelEditor *sheet = ZVNewChannelEditor::shared();
    double grandTotal = 0;
    double worst = 0;
    for (const int mode : {int(ZVNewChannelEditor::ByName), int(ZVNewChannelEditor::ByUsers)}) {
        // Seeded anew for each order, so both orders receive the same entries in the same batches.
        QRandomGenerator random(42);
        connection->fetchConnectionList();
        // Set before the first batch arrives, so the whole list is built in this order. It also
        // replaces the order left by the switch at the end of the previous round.
        sheet->setSortMode(mode);
        waitFor([&] { return sheet->window()->isVisible(); }, 5000);
        // Handles events still pending from showing the sheet before the first batch is timed.
        QCoreApplication::processEvents();
        double spent = 0;
        double longest = 0;
        int longestAt = 0;
        for (int first = 0; first < total; first += kBatch) {
            // Built before the clock is read, so making the entries is not measured. The last
            // batch may be shorter: 250 entries come as 100, 100 and 50.
            const QVariantList entries = batch(first, qMin(kBatch, total - first), random);
            const double started = cpuSeconds();
            connection->didUpdateList(entries);
            // Read before events are processed, so the figure covers didUpdateList alone and not
            // the repaint that follows.
            const double took = cpuSeconds() - started;
            spent += took;
            // The strict comparison keeps the earliest of equally long batches; longestAt is the
            // index of that batch's first entry.
            if (took > longest) {
                longest = took;
                longestAt = first;
            }
            QCoreApplication::processEvents(); // the table repaints between batches, as it would
        }
        // Times one change to the other order with all entries present. It is reported separately
        // and does not enter the totals held against the goals.
        const double switchStarted = cpuSeconds();
        sheet->setSortMode(mode == ZVNewChannelEditor::ByName ? ZVNewChannelEditor::ByUsers : ZVNewChannelEditor::ByName);
        const double switching = cpuSeconds() - switchStarted;
        out << "sort mode " << mode << ": " << sheet->channels()->rowCount() << " entries, " << sheet->footerString()
            << "\n  batches of " << kBatch << ": " << spent * 1000 << " ms in total, longest " << longest * 1000
            << " ms (at entry " << longestAt << ")\n  switching the order with the list full: " << switching * 1000 << " ms\n";
        out.flush();
        grandTotal += spent;
        worst = qMax(worst, longest);
        // The sheet is shared by both rounds, so it is dismissed before the next one fetches the
        // list again.
        sheet->cancel();
    }
    // The goals are only printed for comparison; the exit code is 0 whether or not they are met.
    out << "both orders: " << grandTotal * 1000 << " ms in total (goal under 1500), longest batch " << worst * 1000
        << " ms (goal under 20)\n";
    return 0;
}
