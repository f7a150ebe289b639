/*
 * Keeps a connection's chats, transfers and settings objects consistent while they are changed
 * locally or by the twin program. Calls by key, dictionary or index are converted to objects and
 * end in a few list operations, which check the request, change the list, adopt the newcomers,
 * announce the change and only then release what left. Chats differ from transfers in that the
 * constructor also watches their list and invalidates those that leave. Announcements then pass
 * through the overrides near the end, which decide what goes on to the IPC base class. Server
 * operations are empty here, for subclasses to fill.
 */
#include "core/model/chats/ZVAbstractConnection.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/chats/ZVAbstractTransfer.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVModelLists_p.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcConnectionModel, "zerovan.model.connection")

using namespace ZVModelLists;

// Ties selector strings to methods. A trailing colon marks a method that takes one argument, as in
// "disconnectWithReason:", so a changed signature needs its string changed too. writeString and
// personsWithName are not registered and are therefore not offered by selector from here.
SD_LINK_METHODS(ZVAbstractConnection)
{
    SD_REGISTER(ZVAbstractConnection, "switchToAvailable", switchToAvailable);
    SD_REGISTER(ZVAbstractConnection, "switchToAway", switchToAway);
    SD_REGISTER(ZVAbstractConnection, "switchToOffline", switchToOffline);
    SD_REGISTER(ZVAbstractConnection, "connect", connect);
    SD_REGISTER(ZVAbstractConnection, "quit", quit);
    SD_REGISTER(ZVAbstractConnection, "disconnectWithReason:", disconnectWithReason);
    SD_REGISTER(ZVAbstractConnection, "processOutgoingLine:", processOutgoingLine);
    SD_REGISTER(ZVAbstractConnection, "fetchConnectionList", fetchConnectionList);
    SD_REGISTER(ZVAbstractConnection, "didUpdateList:", didUpdateList);
    SD_REGISTER(ZVAbstractConnection, "rehashNetworkIfPossible", rehashNetworkIfPossible);
}

namespace {

// These strings are both the keys given with each indexed announcement and the property names that
// replacementKeyForWiring translates. A different spelling in one place would break the path to
// the wire form.
const QString kChannels = QStringLiteral("channels");
const QString kTransfers = QStringLiteral("transfers");

} // namespace

QString ZVStatusCodeWord(qint16 status)
{
    // Takes a plain number instead of the enum because a status is stored as qint16 and can hold
    // other values; 9, for example, reaches the default branch.
    switch (status) {
    case ZVStatusParted:
        return QStringLiteral("Parted");
    // Two codes share one word: a chat being joined (1) and a connection being opened or closed
    // (4) both read "Busy", so the word cannot be turned back into a code.
    case ZVStatusJoining:
    case ZVStatusBusy:
        return QStringLiteral("Busy");
    case ZVStatusJoined:
        return QStringLiteral("Joined");
    case ZVStatusDisconnected:
        return QStringLiteral("Disconnected");
    case ZVStatusConnected:
        return QStringLiteral("Connected");
    case ZVStatusAway:
        return QStringLiteral("Away");
    case ZVStatusAvailable:
        return QStringLiteral("Available");
    case ZVStatusOffline:
        return QStringLiteral("Offline");
    default:
        return QString(QLatin1String(""));
    }
}

ZVAbstractConnection::ZVAbstractConnection(QObject *parent) : ZVAbstractIPC(parent), m_nickname(QLatin1String(""))
{
    // Chats that leave the list leave the directory. The observation ends
    // when the connection is invalidated, so tearing it down does not by
    // itself invalidate its chats.
    observeSelf(kChannels, SDKVO::New | SDKVO::Old, [](RBObservable *, const RBChange &change) {
        // Runs for changes made through the list operations, so none of them has to invalidate
        // chats itself. Both old and new values are requested because a chat that is in both has
        // not left and must stay valid.
        for (ZVAbstractChannel *channel : departing<ZVAbstractChannel>(change))
            channel->invalidate();
    });
    ensureKeyHooks();
}

ZVAbstractConnection::~ZVAbstractConnection() = default;

// --- operations on the server ------------------------------------------------------

void ZVAbstractConnection::switchToAvailable() {}
void ZVAbstractConnection::switchToAway() {}
void ZVAbstractConnection::switchToOffline() {}
void ZVAbstractConnection::connect() {}
void ZVAbstractConnection::quit() {}
void ZVAbstractConnection::disconnectWithReason(qint32) {}
void ZVAbstractConnection::processOutgoingLine(const QString &) {}
void ZVAbstractConnection::fetchConnectionList() {}
void ZVAbstractConnection::didUpdateList(const QVariantList &) {}
void ZVAbstractConnection::rehashNetworkIfPossible() {}
void ZVAbstractConnection::writeString(const QString &) {}

QList<ZVAbstractPerson *> ZVAbstractConnection::personsWithName(const QString &) const { return {}; }

// --- chats -------------------------------------------------------------------------------

QVariantList ZVAbstractConnection::channelsValue() const { return objectValues(m_channels); }

void ZVAbstractConnection::setChannelsValue(const QVariantList &channels)
{
    // The conversion is all or nothing: one element that is no chat leaves the present list
    // untouched. The test is on the optional, not on the list inside it, so a successful
    // conversion to an empty list still goes through and clears the chats.
    if (const auto objects = objectsOf<ZVAbstractChannel>(channels))
        setChannels(*objects);
    else
        qCWarning(lcConnectionModel) << "Ignored a chat list with an element that is no chat";
}

void ZVAbstractConnection::setChannels(const QList<ZVAbstractChannel *> &channels)
{
    ensureKeyHooks();
    // Compares pointers in order. Setting the same chats again is silent, while [a, b] to [b, a]
    // counts as a change and is announced.
    if (channels == m_channels)
        return;
    // The old list must be kept before the assignment, since it is the only record of which chats
    // are about to leave. The copy is cheap because QList shares its data until one side is
    // modified.
    const QList<ZVAbstractChannel *> old = m_channels;
    m_channels = channels;
    adoptAll(this, m_channels);
    Q_EMIT channelsChanged();
    // Release comes after the signal so that observers, including the one that invalidates
    // departing chats, still find the old objects owned. Only chats missing from the new list are
    // let go: from [a, b, c] to [b, d], those are a and c.
    release(this, departed(old, m_channels));
}

void ZVAbstractConnection::addChannel(ZVAbstractChannel *channel)
{
    // Appending is an insertion at the index equal to the current size: with three chats, the new
    // one gets index 3. A null chat is ignored without a warning.
    if (channel)
        insertChannels({channel}, RBIndexSet(quint64(m_channels.size())));
}

void ZVAbstractConnection::addChannels(const QList<ZVAbstractChannel *> &channels)
{
    // The second argument of range is a count, not an end: two chats added to a list of three take
    // indexes 3 and 4.
    if (!channels.isEmpty())
        insertChannels(channels, RBIndexSet::range(quint64(m_channels.size()), quint64(channels.size())));
}

void ZVAbstractConnection::insertChannels(const QList<ZVAbstractChannel *> &channels, const RBIndexSet &locations)
{
    // Refuses the whole insertion if anything is off, so the list is never partly changed. The
    // `true` tells fit that the list will grow; otherwise indexes 3 and 4 could not be valid for
    // two chats appended to a list of three.
    if (channels.isEmpty() || channels.size() != locations.count() || channels.contains(nullptr)
        || !fit(locations, m_channels.size(), true)) {
        qCWarning(lcConnectionModel) << "Ignored an insertion of" << channels.size() << "chats that does not fit";
        return;
    }
    ensureKeyHooks();
    insertAt(m_channels, channels, locations);
    adoptAll(this, channels);
    // Announced last, when the list is complete and the chats are adopted, so an observer that
    // reads the list back sees the final state.
    didInsert(kChannels, locations, objectValues(channels));
}

void ZVAbstractConnection::removeChannelsAtLocations(const RBIndexSet &locations)
{
    if (locations.isEmpty() || !fit(locations, m_channels.size(), false)) {
        // An empty index set is an ordinary outcome, for example when removeChannel is given a
        // chat that is not in the list, so only indexes out of range are logged.
        if (!locations.isEmpty())
            qCWarning(lcConnectionModel) << "Ignored a removal of chats at indexes beyond the list";
        return;
    }
    ensureKeyHooks();
    const QList<ZVAbstractChannel *> removed = removeAt(m_channels, locations);
    didRemove(kChannels, locations, objectValues(removed));
    // Compares with the list as it now stands, because a chat that was listed twice and removed at
    // one position is still held and must not be released.
    release(this, departed(removed, m_channels));
}

// Goes through the array form, so every occurrence of the chat leaves, not just the first.
void ZVAbstractConnection::removeChannel(ZVAbstractChannel *channel) { removeChannelsInArray({channel}); }

void ZVAbstractConnection::removeChannelsInArray(const QList<ZVAbstractChannel *> &channels)
{
    const QSet<ZVAbstractChannel *> leaving(channels.cbegin(), channels.cend());
    RBIndexSet locations;
    // Positions are collected first and removed in one step. Removing while walking would shift
    // the later indexes and announce several changes; here, taking b out of [a, b, c, b] gives the
    // single index set {1, 3}.
    for (qsizetype i = 0; i < m_channels.size(); ++i) {
        if (leaving.contains(m_channels.at(i)))
            locations.addIndex(quint64(i));
    }
    removeChannelsAtLocations(locations);
}

void ZVAbstractConnection::removeAllChannels()
{
    // For an empty list the range has no indexes, so the call returns early and nothing is
    // announced.
    removeChannelsAtLocations(RBIndexSet::range(0, quint64(m_channels.size())));
}

ZVAbstractChannel *ZVAbstractConnection::channelWithName(const QString &name) const
{
    for (ZVAbstractChannel *channel : m_channels) {
        if (channel && channel->name().compare(name, Qt::CaseInsensitive) == 0)
            return channel;
    }
    return nullptr;
}

ZVAbstractChannel *ZVAbstractConnection::queryWithName(const QString &name) const
{
    for (ZVAbstractChannel *channel : m_channels) {
        if (channel && channel->isQuery() && channel->name().compare(name, Qt::CaseInsensitive) == 0)
            return channel;
    }
    return nullptr;
}

// The console is held outside `channels`, so the observer set up in the constructor does not see
// it: a replaced console is released but not invalidated here.
void ZVAbstractConnection::setConsole(ZVAbstractChannel *console)
{
    ZVAbstractChannel *old = m_console.data();
    if (old == console)
        return;
    m_console = console;
    adopt(this, console);
    Q_EMIT consoleChanged();
    release(this, old);
}

QVariantList ZVAbstractConnection::channelsAtIndexes(const RBIndexSet &indexes) const
{
    return objectValues(atIndexes(m_channels, indexes));
}

void ZVAbstractConnection::insertChannelsAtIndexes(const QVariantList &channels, const RBIndexSet &indexes)
{
    if (const auto objects = objectsOf<ZVAbstractChannel>(channels))
        insertChannels(*objects, indexes);
}

void ZVAbstractConnection::replaceChannelsAtIndexes(const RBIndexSet &indexes, const QVariantList &channels)
{
    const auto objects = objectsOf<ZVAbstractChannel>(channels);
    // `!objects` has to be tested first, as the next test dereferences it. A replacement keeps the
    // list's length, hence the equal counts and the `false` for fit: each index must already
    // exist.
    if (!objects || objects->size() != indexes.count() || indexes.isEmpty() || !fit(indexes, m_channels.size(), false))
        return;
    ensureKeyHooks();
    const QList<ZVAbstractChannel *> old = replaceAt(m_channels, indexes, *objects);
    adoptAll(this, *objects);
    didReplace(kChannels, indexes, objectValues(old), channels);
    // A chat that merely moved is kept. Replacing indexes {0, 1} of [a, b] by [b, c] returns a and
    // b as old, but b is still in the list, so only a is released.
    release(this, departed(old, m_channels));
}

// --- transfers ------------------------------------------------------------------------------

QVariantList ZVAbstractConnection::transfersValue() const { return objectValues(m_transfers); }

void ZVAbstractConnection::setTransfersValue(const QVariantList &transfers)
{
    if (const auto objects = objectsOf<ZVAbstractTransfer>(transfers))
        setTransfers(*objects);
}

// Follows the same order as setChannels, but the constructor observes no transfers, so those that
// leave are released without being invalidated.
void ZVAbstractConnection::setTransfers(const QList<ZVAbstractTransfer *> &transfers)
{
    ensureKeyHooks();
    if (transfers == m_transfers)
        return;
    const QList<ZVAbstractTransfer *> old = m_transfers;
    m_transfers = transfers;
    adoptAll(this, m_transfers);
    Q_EMIT transfersChanged();
    release(this, departed(old, m_transfers));
}

void ZVAbstractConnection::addTransfer(ZVAbstractTransfer *transfer)
{
    if (transfer)
        insertTransfers({transfer}, RBIndexSet(quint64(m_transfers.size())));
}

void ZVAbstractConnection::insertTransfers(const QList<ZVAbstractTransfer *> &transfers, const RBIndexSet &locations)
{
    if (transfers.isEmpty() || transfers.size() != locations.count() || transfers.contains(nullptr)
        || !fit(locations, m_transfers.size(), true))
        return;
    ensureKeyHooks();
    insertAt(m_transfers, transfers, locations);
    adoptAll(this, transfers);
    didInsert(kTransfers, locations, objectValues(transfers));
}

void ZVAbstractConnection::removeTransfersAtLocations(const RBIndexSet &locations)
{
    if (locations.isEmpty() || !fit(locations, m_transfers.size(), false))
        return;
    ensureKeyHooks();
    const QList<ZVAbstractTransfer *> removed = removeAt(m_transfers, locations);
    didRemove(kTransfers, locations, objectValues(removed));
    release(this, departed(removed, m_transfers));
}

void ZVAbstractConnection::removeTransfer(ZVAbstractTransfer *transfer)
{
    // indexOf gives the first match, so one call removes one occurrence. The index is checked
    // before the cast because -1 for "not found" would become a huge unsigned position.
    const qsizetype index = m_transfers.indexOf(transfer);
    if (transfer && index >= 0)
        removeTransfersAtLocations(RBIndexSet(quint64(index)));
}

QVariantList ZVAbstractConnection::transfersAtIndexes(const RBIndexSet &indexes) const
{
    return objectValues(atIndexes(m_transfers, indexes));
}

void ZVAbstractConnection::insertTransfersAtIndexes(const QVariantList &transfers, const RBIndexSet &indexes)
{
    if (const auto objects = objectsOf<ZVAbstractTransfer>(transfers))
        insertTransfers(*objects, indexes);
}

// --- wire forms of the lists ------------------------------------------------------------------

RBIndexSet ZVAbstractConnection::locationsFor(const RBIndexSet &indexes, qsizetype resolved, qsizetype count)
{
    // Every dictionary produced an object, so each object can take exactly the index it was sent
    // with.
    if (resolved == indexes.count())
        return indexes;
    // Some dictionaries gave no object, and the count alone does not tell which, so the rest go in
    // as one block at the first index, capped at the list's end. Indexes {2, 5, 6} with two
    // objects and four in the list become {2, 3}; {9, 10, 11} become {4, 5}. An empty index set
    // means append.
    const quint64 first = indexes.isEmpty() ? quint64(count) : qMin(indexes.firstIndex(), quint64(count));
    return RBIndexSet::range(first, quint64(resolved));
}

QVariantList ZVAbstractConnection::channelDictionaries() const { return dictionaries(m_channels); }

void ZVAbstractConnection::setChannelDictionaries(const QVariantList &dictionaries)
{
    // No result and an empty result differ: the first leaves the chats alone, the second replaces
    // them with an empty list.
    if (const auto channels = replacementObjectsForChannelDictionaries(dictionaries))
        setChannels(*channels);
}

QVariantList ZVAbstractConnection::channelDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    return dictionaries(atIndexes(m_channels, indexes));
}

void ZVAbstractConnection::insertChannelDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes)
{
    const auto channels = replacementObjectsForChannelDictionaries(dictionaries);
    // An empty result stops here because insertChannels would treat it as a faulty request and log
    // a warning.
    if (channels && !channels->isEmpty())
        insertChannels(*channels, locationsFor(indexes, channels->size(), m_channels.size()));
}

void ZVAbstractConnection::removeChannelDictionariesAtIndexes(const RBIndexSet &indexes)
{
    // The indexes are used directly as positions in this list; no dictionary or identifier is
    // consulted, so both sides must agree on the order.
    removeChannelsAtLocations(indexes);
}

std::optional<QList<ZVAbstractChannel *>> ZVAbstractConnection::replacementObjectsForChannelDictionaries(const QVariantList &)
{
    // Must not be an empty list: setChannelDictionaries would take that as an order to clear the
    // chats.
    return std::nullopt;
}

QVariantList ZVAbstractConnection::transferDictionaries() const { return dictionaries(m_transfers); }

void ZVAbstractConnection::setTransferDictionaries(const QVariantList &dictionaries)
{
    if (const auto transfers = replacementObjectsForTransferDictionaries(dictionaries))
        setTransfers(*transfers);
}

QVariantList ZVAbstractConnection::transferDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    return dictionaries(atIndexes(m_transfers, indexes));
}

void ZVAbstractConnection::insertTransferDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes)
{
    const auto transfers = replacementObjectsForTransferDictionaries(dictionaries);
    if (transfers && !transfers->isEmpty())
        insertTransfers(*transfers, locationsFor(indexes, transfers->size(), m_transfers.size()));
}

void ZVAbstractConnection::removeTransferDictionariesAtIndexes(const RBIndexSet &indexes)
{
    removeTransfersAtLocations(indexes);
}

std::optional<QList<ZVAbstractTransfer *>> ZVAbstractConnection::replacementObjectsForTransferDictionaries(const QVariantList &)
{
    return std::nullopt;
}

// --- object-valued keys -----------------------------------------------------------------------

void ZVAbstractConnection::setAdvancedSettings(ZVAbstractAdvancedSettings *settings)
{
    // The pointer reads as null if the old object was destroyed elsewhere. It is fetched before
    // the assignment so that it can be released after the signal, while slots may still be using
    // it.
    ZVAbstractAdvancedSettings *old = m_advancedSettings.data();
    if (old == settings)
        return;
    ensureKeyHooks();
    m_advancedSettings = settings;
    adopt(this, settings);
    Q_EMIT advancedSettingsChanged();
    release(this, old);
}

QVariantMap ZVAbstractConnection::advancedSettingsDictionary() const
{
    return m_advancedSettings ? m_advancedSettings->dictionary() : QVariantMap();
}

void ZVAbstractConnection::setAdvancedSettingsDictionary(const QVariantMap &)
{
    logAbstractMethod("setAdvancedSettingsDictionary:");
}

void ZVAbstractConnection::setProxy(ZVAbstractProxy *proxy)
{
    ZVAbstractProxy *old = m_proxy.data();
    if (old == proxy)
        return;
    ensureKeyHooks();
    m_proxy = proxy;
    adopt(this, proxy);
    Q_EMIT proxyChanged();
    release(this, old);
}

QVariantMap ZVAbstractConnection::proxyDictionary() const { return m_proxy ? m_proxy->dictionary() : QVariantMap(); }

void ZVAbstractConnection::setProxyDictionary(const QVariantMap &) { logAbstractMethod("setProxyDictionary:"); }

void ZVAbstractConnection::setCurrentIdentity(ZVAbstractSelfIdentity *identity)
{
    ZVAbstractSelfIdentity *old = m_currentIdentity.data();
    if (old == identity)
        return;
    ensureKeyHooks();
    m_currentIdentity = identity;
    adopt(this, identity);
    Q_EMIT currentIdentityChanged();
    // One identity may be both current and next, and then it must outlive its loss of one role. If
    // both are A, setting current to B keeps A; setting next to B afterwards releases it.
    if (old != m_nextIdentity.data())
        release(this, old);
}

QVariantMap ZVAbstractConnection::currentIdentityDictionary() const
{
    return m_currentIdentity ? m_currentIdentity->dictionary() : QVariantMap();
}

void ZVAbstractConnection::setCurrentIdentityDictionary(const QVariantMap &)
{
    logAbstractMethod("setCurrentIdentityDictionary:");
}

void ZVAbstractConnection::setNextIdentity(ZVAbstractSelfIdentity *identity)
{
    ZVAbstractSelfIdentity *old = m_nextIdentity.data();
    if (old == identity)
        return;
    ensureKeyHooks();
    m_nextIdentity = identity;
    adopt(this, identity);
    Q_EMIT nextIdentityChanged();
    // Mirror of the check in setCurrentIdentity; the two must stay in step, or a shared identity
    // would be released while the other pointer still refers to it.
    if (old != m_currentIdentity.data())
        release(this, old);
}

QVariantMap ZVAbstractConnection::nextIdentityDictionary() const
{
    return m_nextIdentity ? m_nextIdentity->dictionary() : QVariantMap();
}

void ZVAbstractConnection::setNextIdentityDictionary(const QVariantMap &) { logAbstractMethod("setNextIdentityDictionary:"); }

void ZVAbstractConnection::setServer(ZVAbstractServer *server)
{
    // No adopt or release here, as the connection does not own its server. If the server is
    // destroyed, the QPointer turns null by itself and serverChanged is not emitted.
    if (m_server.data() == server)
        return;
    ensureKeyHooks();
    m_server = server;
    Q_EMIT serverChanged();
}

QVariantMap ZVAbstractConnection::serverDictionary() const { return m_server ? m_server->dictionary() : QVariantMap(); }

void ZVAbstractConnection::setServerDictionary(const QVariantMap &) {}

// --- mirroring ------------------------------------------------------------------------------------

QString ZVAbstractConnection::replacementKeyForWiring(const QString &key) const
{
    static const QHash<QString, QString> wire{
        {QStringLiteral("server"), QStringLiteral("serverDictionary")},
        {QStringLiteral("currentIdentity"), QStringLiteral("currentIdentityDictionary")},
        {QStringLiteral("nextIdentity"), QStringLiteral("nextIdentityDictionary")},
        {QStringLiteral("channels"), QStringLiteral("channelDictionaries")},
        {QStringLiteral("transfers"), QStringLiteral("transferDictionaries")},
        {QStringLiteral("advancedSettings"), QStringLiteral("advancedSettingsDictionary")},
        {QStringLiteral("proxy"), QStringLiteral("proxyDictionary")},
    };
    // A key without a separate wire form is returned as it is: "status" stays "status", while
    // "channels" becomes "channelDictionaries".
    return wire.value(key, key);
}

bool ZVAbstractConnection::announcesKey(const QString &key) const
{
    // "advancedSettings" and "proxy" have wire names but are absent here, so changes to them stay
    // local unless a subclass's override adds them.
    static const QSet<QString> announced{
        QStringLiteral("joinDelay"), QStringLiteral("encoding"),        QStringLiteral("channels"),
        QStringLiteral("transfers"), QStringLiteral("currentIdentity"), QStringLiteral("nextIdentity"),
        QStringLiteral("nickname"),  QStringLiteral("attributes"),      QStringLiteral("server"),
        QStringLiteral("status"),    QStringLiteral("index"),           QStringLiteral("listing"),
        // The front end's source list opens and closes it; the agent keeps it for the next launch.
        QStringLiteral("expanded"),
    };
    return announced.contains(key);
}

void ZVAbstractConnection::didChangeValueForKey(const QString &key)
{
    // This is a filter: a change that fails either test is not handed to the base class at all.
    if (announcesKey(key) && ZVModelLists::linked())
        ZVAbstractIPC::didChangeValueForKey(key);
}

void ZVAbstractConnection::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    // Has no announcesKey test. The indexed changes made in this class concern only channels and
    // transfers, which are both announced; a subclass that adds another indexed list gets it
    // forwarded whatever announcesKey says.
    if (ZVModelLists::linked())
        ZVAbstractIPC::didChangeValuesAtIndexes(kind, indexes, key);
}

void ZVAbstractConnection::logAbstractMethod(const char *selector)
{
    qCWarning(lcConnectionModel).noquote() << QStringLiteral("Abstract method: %1").arg(QString::fromLatin1(selector));
}

void ZVAbstractConnection::nilify()
{
    // Collects the owned objects before the members are cleared, since afterwards nothing here
    // would point to them. The server is left out because it is not owned.
    QList<QObject *> held;
    for (ZVAbstractChannel *channel : std::as_const(m_channels))
        held.append(channel);
    for (ZVAbstractTransfer *transfer : std::as_const(m_transfers))
        held.append(transfer);
    // These entries can be null, and an identity that is both current and next appears twice, so
    // the list goes through departed before release.
    held << m_advancedSettings.data() << m_proxy.data() << m_console.data() << m_currentIdentity.data()
         << m_nextIdentity.data();
    // Members are cleared directly, not through the setters, so no change is announced and the
    // observer that invalidates chats is not triggered. Plain values such as status, encoding and
    // the unread counters are not reset.
    m_channels.clear();
    m_transfers.clear();
    m_advancedSettings.clear();
    m_proxy.clear();
    m_console.clear();
    m_currentIdentity.clear();
    m_nextIdentity.clear();
    m_server.clear();
    m_modes = QString();
    m_highlights.clear();
    m_autoexec.clear();
    m_nickname = QString();
    m_attributes.clear();
    m_channelList.clear();
    // The empty second list says that nothing is kept, so whatever was held counts as departed. It
    // runs after the clearing, when this object no longer refers to any of it.
    release(this, departed(held, QList<QObject *>()));
    ZVAbstractIPC::nilify();
}

// Defined here and not inline in the header because QPointer::data() casts from QObject to the
// target class, which needs the full type, and the header only forward-declares these classes.
// Callers must expect null, also after the object was destroyed elsewhere.
ZVAbstractAdvancedSettings *ZVAbstractConnection::advancedSettings() const { return m_advancedSettings.data(); }
ZVAbstractProxy *ZVAbstractConnection::proxy() const { return m_proxy.data(); }
ZVAbstractSelfIdentity *ZVAbstractConnection::currentIdentity() const { return m_currentIdentity.data(); }
ZVAbstractSelfIdentity *ZVAbstractConnection::nextIdentity() const { return m_nextIdentity.data(); }
ZVAbstractServer *ZVAbstractConnection::server() const { return m_server.data(); }
ZVAbstractChannel *ZVAbstractConnection::console() const { return m_console.data(); }

