// Mirroring throughput over a real link: this program plays the front end,
// the test helper zv_mirror_agent (built with the tests) plays the agent.
//
//   bench_mirror_throughput [path/to/zv_mirror_agent]
//
// Figures: scalar changes per second applied on the front end, and the cost
// of one insertion into a wired list of large elements, for lists of 10 and
// 1,000 elements.
#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

// The front end's twin of the helper's MirrorThing: only what is measured.
class BenchThing : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(QVariantList entryDictionaries READ entryDictionaries WRITE setEntryDictionaries)

public:
    Q_INVOKABLE BenchThing() = default;
    int count() const { return m_count; }
    void setCount(int v) { setKeyValue(m_count, v, &BenchThing::countChanged); }
    // Builds a new list of one-key maps on each call, so its cost grows with the list;
    // entryCount() gives the size without that.
    QVariantList entryDictionaries() const
    {
        QVariantList out;
        for (const QString &text : m_entries)
            out.append(QVariantMap{{QStringLiteral("text"), text}});
        return out;
    }
    // Replaces the whole list and, unlike the two indexed methods, reports no insertion or
    // removal. A map without "text" becomes an empty string.
    void setEntryDictionaries(const QVariantList &values)
    {
        m_entries.clear();
        for (const QVariant &value : values)
            m_entries.append(value.toMap().value(QStringLiteral("text")).toString());
    }
    Q_INVOKABLE int countOfEntryDictionaries() const { return int(m_entries.size()); }
    // Pairs values with indexes in order, each index counting in the list as already grown: x and
    // y at {0, 2} turn [a, b] into [x, a, b] and then [x, a, y, b]. There must be a value for each
    // index. The change is reported after the list holds it.
    Q_INVOKABLE void insertEntryDictionariesAtIndexes(const QVariantList &values, const RBIndexSet &indexes)
    {
        qsizetype next = 0;
        for (quint64 i : indexes.indexes())
            m_entries.insert(qsizetype(i), values.at(next++).toMap().value(QStringLiteral("text")).toString());
        didInsert(QStringLiteral("entryDictionaries"), indexes, values);
    }
    Q_INVOKABLE void removeEntryDictionariesAtIndexes(const RBIndexSet &indexes)
    {
        // Goes from the highest index down so that a removal does not shift those still to come:
        // {0, 1} on [a, b, c] leaves [c], while going upwards would take a and then c.
        const auto &all = indexes.indexes();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            m_entries.removeAt(qsizetype(*it));
        didRemove(QStringLiteral("entryDictionaries"), indexes, {});
    }
    qsizetype entryCount() const { return m_entries.size(); }

    // Declared for the routed calls (run in the agent).
    void spin(int) {}
    void fillEntriesSize(int, int) {}
    void insertEntryAtText(int, const QString &) {}

Q_SIGNALS:
    void countChanged();

private:
    int m_count = 0;
    QStringList m_entries;
};

// Serves both as the application's delegate, which gives out the link's remote proxy, and as the
// socket's delegate, which notes the authentication. The connection is borrowed: main sets the
// pointer and clears it before the end.
class FrontEnd : public RBApplicationDelegate, public SDSocketDelegate
{
public:
    SDConnection *connection = nullptr;
    bool authenticated = false;
    SDConnectionRemoteProxy *counterpart() override { return connection ? connection->proxyForRemoteObject() : nullptr; }
    QString clientID() override { return QStringLiteral("bench"); }
    void onConnectionDidAuthenticate(SDConnection *) override { authenticated = true; }
};

// Keeps this thread's events running while it waits, since the conditions passed in change only
// when incoming data is handled here. Returns false once the time is up.
bool waitFor(const std::function<bool()> &done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Takes a copy, so sorting leaves the caller's samples in their order. Needs at least one value;
// of five it returns the third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// Calls go by the selector text, not the C++ name: "fillEntries:size:" stands for fillEntriesSize,
// with one argument per colon.
SD_LINK_METHODS(BenchThing)
{
    SD_REGISTER(BenchThing, "spin:", spin);
    SD_REGISTER(BenchThing, "fillEntries:size:", fillEntriesSize);
    SD_REGISTER(BenchThing, "insertEntryAt:text:", insertEntryAtText);
}

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    // Private data folder: the helper makes the link key there and we read it.
    QTemporaryDir home;
    // Set before the helper starts, because a child process inherits the environment and both ends
    // must use the same folder.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    QString helper = argc > 1 ? QString::fromLocal8Bit(argv[1])
                              : QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/zv_mirror_agent");
    if (!QFileInfo(helper).isExecutable()) {
        std::fprintf(stderr, "helper not found: %s (build zv_mirror_agent, or pass its path)\n", qPrintable(helper));
        return 1;
    }
    // The agent's root object has no class here to register, so its one call is declared by hand,
    // under the protocol name given to the connection below.
    SDMethodRegistry::addSignature("MirrorServerProto", "snapshot", '@', "");

    QProcess agent;
    // Only the error output is passed through; standard output stays readable here for the PORT
    // line.
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(helper, {});
    QByteArray line;
    // Reads at most one line per test and drops those that are not the PORT line. The wait also
    // ends if the helper exits, so the prefix is tested once more to tell the two apart.
    if (!agent.waitForStarted() || !waitFor([&] {
            if (agent.canReadLine())
                line = agent.readLine();
            return line.startsWith("PORT ") || agent.state() == QProcess::NotRunning;
        }, 10000) || !line.startsWith("PORT ")) {
        std::fprintf(stderr, "helper did not start\n");
        return 1;
    }

    FrontEnd front;
    ZVLinkDispatcher link;
    // Declared after the delegate and the dispatcher it points to, so it is destroyed before them.
    SDConnection connection(&front);
    front.connection = &connection;
    connection.setLocalObject(&link);
    connection.setProtocolForRemoteObject("MirrorServerProto");
    // "PORT 40123" and its line break become 40123: five characters are skipped and the rest
    // trimmed.
    connection.connectToAgent(line.mid(5).trimmed().toUShort());
    if (!waitFor([&] { return front.authenticated; }, 10000)) {
        std::fprintf(stderr, "link not authenticated\n");
        return 1;
    }
    connection.setAllowWriting(true);
    // Model objects reach the agent through the current delegate, so it is set before the twin is
    // made and calls its counterpart.
    RBApplicationDelegate::setCurrent(&front);

    // Optional, so that an answer holding an invalid value still counts as an answer.
    std::optional<QVariant> snapshot;
    connection.proxyForRemoteObject()->call("snapshot", {}, [&](const QVariant &v) { snapshot = v; });
    waitFor([&] { return snapshot.has_value(); });
    const QVariantMap dictionary = snapshot.value_or(QVariant()).toMap().value(QStringLiteral("thing")).toMap();
    // The twin takes the identity of the agent's object from "description", so that both ends mean
    // the same object; the dictionary then gives it its starting values.
    auto *thing = qobject_cast<BenchThing *>(
        ZVAbstractIPC::createCounterpartWithUUID<BenchThing>(dictionary.value(QStringLiteral("description")).toString()));
    thing->initWithDictionary(dictionary);

    // Scalar changes: the agent makes N changes of one key; each crosses and
    // is applied here.
    const int changes = 20000;
    std::vector<double> rates;
    for (int round = 0; round < 5; ++round) {
        // The count carries on from round to round, so the target is relative: from 0 it would be
        // 20,000, then 40,000.
        const int target = thing->count() + changes;
        QElapsedTimer timer;
        timer.start();
        thing->counterpart()->call("spin:", {changes});
        waitFor([&] { return thing->count() == target; });
        // 20,000 changes in 400 ms give 50,000 per second; the lower bound of 1 ms avoids a
        // division by zero.
        rates.push_back(changes * 1000.0 / std::max<qint64>(timer.elapsed(), 1));
    }
    std::printf("scalar changes applied on the front end: median %.0f/s (best %.0f/s, %d changes per round)\n",
                median(rates), *std::max_element(rates.begin(), rates.end()), changes);

    // One insertion into a wired list of large elements: 10 against 1,000.
    const int elementSize = 4096;
    const int insertions = 300;
    // Tops the list up to listSize, so it must not be longer than that on entry. The size is that
    // at the start of each round: the 300 insertions take a list of 10 to 310.
    auto insertionCost = [&](int listSize) {
        const qsizetype start = thing->entryCount();
        thing->counterpart()->call("fillEntries:size:", {listSize - int(start), elementSize});
        waitFor([&] { return thing->entryCount() == listSize; });
        std::vector<double> costs;
        for (int round = 0; round < 5; ++round) {
            const qsizetype before = thing->entryCount();
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < insertions; ++i)
                thing->counterpart()->call("insertEntryAt:text:", {0, QString(elementSize, QLatin1Char('z'))});
            waitFor([&] { return thing->entryCount() == before + insertions; });
            // The calls are sent without waiting in between, so this is a share of the whole
            // batch: 30 ms for 300 insertions count as 100 us each.
            costs.push_back(timer.nsecsElapsed() / 1000.0 / insertions);
            // Back to the measured size (the removal crosses to the agent).
            thing->startDirectingKVOCommunication();
            // The new elements all went in at index 0, so the first 300 are the ones to take out.
            thing->removeEntryDictionariesAtIndexes(RBIndexSet::range(0, quint64(insertions)));
            thing->stopDirectingKVOCommunication();
            waitFor([&] { return thing->entryCount() == before; });
        }
        return median(costs);
    };
    const double small = insertionCost(10);
    // Emptied first, so the next run fills all 1,000 elements afresh.
    thing->startDirectingKVOCommunication();
    thing->removeEntryDictionariesAtIndexes(RBIndexSet::range(0, quint64(thing->entryCount())));
    thing->stopDirectingKVOCommunication();
    const double large = insertionCost(1000);
    std::printf("one insertion of a %d-character element: list of 10: %.1f us, list of 1000: %.1f us (ratio %.2f)\n",
                elementSize, small, large, large / small);

    // The twin goes while the delegate and link still exist; then the pointers to these stack
    // objects are cleared before they go out of scope.
    delete thing;
    RBApplicationDelegate::setCurrent(nullptr);
    front.connection = nullptr;
    agent.kill();
    agent.waitForFinished();
    return 0;
}

#include "mirror_throughput.moc"
