/*
 * Keeps the ordered network list as weak pointers and reports each change to it. Edits made with
 * network objects and edits arriving as dictionaries meet in insertNetworks and
 * removeNetworksAtLocations, which check the indexes, change the list, then call didInsert or
 * didRemove. Dictionaries first pass through replacementObjectsForNetworkDictionaries, which gives
 * no result here, so incoming sets and insertions take effect only in a subclass that overrides
 * it. Replacing the whole list goes through setNetworks and emits networksChanged instead. An
 * entry whose network was destroyed keeps its place as a null pointer until it is removed or the
 * list is replaced or cleared.
 */
#include "core/model/directory/ZVAbstractNetworkDirectory.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVListLocations_p.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNetworkDirectory, "zerovan.model.networks")

SD_LINK_METHODS(ZVAbstractNetworkDirectory)
{
    SD_REGISTER(ZVAbstractNetworkDirectory, "setNetworkDictionaries:", setNetworkDictionaries);
    SD_REGISTER(ZVAbstractNetworkDirectory, "insertNetworkDictionaries:atIndexes:", insertNetworkDictionariesAtIndexes);
    SD_REGISTER(ZVAbstractNetworkDirectory, "removeNetworkDictionariesAtIndexes:", removeNetworkDictionariesAtIndexes);
}

namespace {

// The name given to didInsert and didRemove; it must match the property name, and
// replacementKeyForWiring maps it to the dictionary form below.
const QString kNetworks = QStringLiteral("networks");
const QString kNetworkDictionaries = QStringLiteral("networkDictionaries");

QString indexText(const RBIndexSet &indexes)
{
    QStringList parts;
    for (quint64 index : indexes.indexes())
        parts.append(QString::number(index));
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Null entries print as "nil" because insertNetworks logs its argument before it refuses nulls.
QString networksText(const QList<ZVAbstractNetwork *> &networks)
{
    QStringList parts;
    for (const ZVAbstractNetwork *network : networks)
        parts.append(network ? network->description() : QStringLiteral("nil"));
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

ZVAbstractNetworkDirectory::ZVAbstractNetworkDirectory(QObject *parent) : ZVAbstractIPC(StaticUUID, parent) {}

ZVAbstractNetworkDirectory::~ZVAbstractNetworkDirectory() = default;

// Skips destroyed networks, so positions here can differ from the stored indexes: with the middle
// one of three gone, the third is at 1 here but still at 2 for removeNetworksAtLocations.
QList<ZVAbstractNetwork *> ZVAbstractNetworkDirectory::networks() const
{
    QList<ZVAbstractNetwork *> out;
    out.reserve(m_networks.size());
    for (const QPointer<ZVAbstractNetwork> &network : m_networks) {
        if (network)
            out.append(network.data());
    }
    return out;
}

// Unlike networks(), keeps a null object for a destroyed network, so positions match the stored
// list.
QVariantList ZVAbstractNetworkDirectory::networkObjects() const
{
    QVariantList out;
    out.reserve(m_networks.size());
    for (const QPointer<ZVAbstractNetwork> &network : m_networks)
        out.append(QVariant::fromValue(static_cast<QObject *>(network.data())));
    return out;
}

void ZVAbstractNetworkDirectory::setNetworkObjects(const QVariantList &values)
{
    QList<ZVAbstractNetwork *> list;
    for (const QVariant &value : values) {
        // The stored bytes are read as a QObject pointer only when the metatype says they are one;
        // any other type counts as null. One null or foreign object refuses the whole list, and
        // the current list stays because the new one is built aside.
        QObject *object = (value.metaType().flags() & QMetaType::PointerToQObject)
                              ? *static_cast<QObject *const *>(value.constData())
                              : nullptr;
        auto *network = qobject_cast<ZVAbstractNetwork *>(object);
        if (!network) {
            qCWarning(lcNetworkDirectory).noquote() << QStringLiteral("[%1] Refused a network list holding a %2")
                                                           .arg(description(), QString::fromLatin1(value.typeName()));
            return;
        }
        list.append(network);
    }
    setNetworks(list);
}

void ZVAbstractNetworkDirectory::setNetworks(const QList<ZVAbstractNetwork *> &networks)
{
    // The size test matters when an entry is dead: a stored list of A and a null reads as just A
    // through networks(), so setting A alone would look unchanged and the dead entry would stay.
    if (networks == this->networks() && networks.size() == m_networks.size())
        return;
    m_networks.clear();
    for (ZVAbstractNetwork *network : networks)
        m_networks.append(network);
    Q_EMIT networksChanged();
}

void ZVAbstractNetworkDirectory::addNetwork(ZVAbstractNetwork *network)
{
    if (!network)
        return;
    // The index equal to the current size is the append position, dead entries included: 3 for a
    // list of three.
    insertNetworks({network}, RBIndexSet(quint64(m_networks.size())));
    saveData();
}

void ZVAbstractNetworkDirectory::removeNetwork(const ZVAbstractNetwork *network)
{
    // The cast only fits the list's element type; removeNetworks does nothing with the pointer but
    // compare.
    if (network)
        removeNetworks({const_cast<ZVAbstractNetwork *>(network)});
}

void ZVAbstractNetworkDirectory::removeNetworks(const QList<ZVAbstractNetwork *> &networks)
{
    // Matches are collected first and removed in one call, so all indexes refer to the same
    // unchanged list and one didRemove covers them.
    RBIndexSet equal;
    for (qsizetype i = 0; i < m_networks.size(); ++i) {
        const ZVAbstractNetwork *held = m_networks.at(i).data();
        if (!held)
            continue;
        for (const ZVAbstractNetwork *network : networks) {
            // The passed network's isEqual decides, not the held one's, so its class sets what
            // counts as equal. One match is enough for an entry.
            if (network && network->isEqual(held)) {
                equal.addIndex(quint64(i));
                break;
            }
        }
    }
    if (!equal.isEmpty())
        removeNetworksAtLocations(equal);
}

bool ZVAbstractNetworkDirectory::insertNetworks(const QList<ZVAbstractNetwork *> &networks, const RBIndexSet &locations)
{
    qCInfo(lcNetworkDirectory).noquote() << QStringLiteral("[%1] Insert networks %2 at locations %3")
                                                .arg(description(), networksText(networks), indexText(locations));
    // All checks come before the first change, so a refused call leaves the list as it was. The
    // flag is true for an insertion and false for a removal.
    if (networks.size() != locations.count() || !ZVListLocations::fit(locations, m_networks.size(), true)
        || networks.contains(nullptr)) {
        qCWarning(lcNetworkDirectory).noquote() << QStringLiteral("[%1] Cannot insert %2 networks at %3 locations of %4")
                                                       .arg(description())
                                                       .arg(networks.size())
                                                       .arg(locations.count())
                                                       .arg(m_networks.size());
        return false;
    }
    if (networks.isEmpty())
        return true;
    QVariantList inserted;
    qsizetype next = 0;
    // Ascending indexes are positions in the finished list: inserting X and Y at 1 and 3 into A,
    // B, C gives A, X, B, C after the first step and A, X, B, Y, C after the second.
    for (quint64 index : locations.indexes()) {
        ZVAbstractNetwork *network = networks.at(next++);
        m_networks.insert(qsizetype(index), network);
        inserted.append(QVariant::fromValue(static_cast<QObject *>(network)));
    }
    didInsert(kNetworks, locations, inserted);
    return true;
}

bool ZVAbstractNetworkDirectory::removeNetworksAtLocations(const RBIndexSet &locations)
{
    qCInfo(lcNetworkDirectory).noquote() << QStringLiteral("[%1] Remove networks at locations %2")
                                                .arg(description(), indexText(locations));
    if (!ZVListLocations::fit(locations, m_networks.size(), false)) {
        qCWarning(lcNetworkDirectory).noquote() << QStringLiteral("[%1] Cannot remove networks at %2 locations of %3")
                                                       .arg(description())
                                                       .arg(locations.count())
                                                       .arg(m_networks.size());
        return false;
    }
    if (locations.isEmpty())
        return true;
    // Collected before anything is removed, while the indexes still point at the right entries. A
    // dead entry adds a null object, keeping one value per index.
    QVariantList removed;
    for (quint64 index : locations.indexes())
        removed.append(QVariant::fromValue(static_cast<QObject *>(m_networks.at(qsizetype(index)).data())));
    // Runs from the highest index down so that earlier removals don't shift later ones. Removing 1
    // and 2 from A, B, C, D leaves A, D; going upwards would take B and then D.
    const auto &all = locations.indexes();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        m_networks.removeAt(qsizetype(*it));
    didRemove(kNetworks, locations, removed);
    return true;
}

void ZVAbstractNetworkDirectory::saveData() {}

ZVAbstractNetwork *ZVAbstractNetworkDirectory::existingNetworkWithDescription(const QString &identifier) const
{
    ZVAbstractNetwork *found = nullptr;
    // There is no early exit, so a later match replaces an earlier one.
    for (const QPointer<ZVAbstractNetwork> &network : m_networks) {
        if (network && network->description() == identifier)
            found = network.data();
    }
    return found;
}

ZVAbstractServer *ZVAbstractNetworkDirectory::serverWithHostname(const QString &host, quint64 port) { return nullptr; }

ZVAbstractServer *ZVAbstractNetworkDirectory::serverWithHostname(const QString &host, quint64 port,
                                                                             const QString &password)
{
    // This call is virtual, so a subclass that overrides only the two-argument look-up also serves
    // this one. An empty password leaves the server's own untouched.
    ZVAbstractServer *server = serverWithHostname(host, port);
    if (server && !password.isEmpty())
        server->setPassword(password);
    return server;
}

QVariantList ZVAbstractNetworkDirectory::networkDictionaries() const
{
    QVariantList out;
    out.reserve(m_networks.size());
    // A dead entry gives an empty dictionary, so the count and the positions agree with
    // countOfNetworkDictionaries.
    for (const QPointer<ZVAbstractNetwork> &network : m_networks)
        out.append(network ? network->dictionary() : QVariantMap());
    return out;
}

QVariantList ZVAbstractNetworkDirectory::networkDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    for (quint64 index : indexes.indexes()) {
        // Indexes past the end are skipped, so the result can be shorter than the set: 1 and 5 on
        // a list of three give one dictionary.
        if (index < quint64(m_networks.size())) {
            const ZVAbstractNetwork *network = m_networks.at(qsizetype(index)).data();
            out.append(network ? network->dictionary() : QVariantMap());
        }
    }
    return out;
}

void ZVAbstractNetworkDirectory::setNetworkDictionaries(const QVariantList &dictionaries)
{
    const std::optional<QList<ZVAbstractNetwork *>> networks = replacementObjectsForNetworkDictionaries(dictionaries);
    // No result keeps the current list, while an empty result list replaces it and so clears it.
    if (networks)
        setNetworks(*networks);
}

void ZVAbstractNetworkDirectory::insertNetworkDictionariesAtIndexes(const QVariantList &dictionaries,
                                                                    const RBIndexSet &indexes)
{
    // Checked before the conversion, so no networks are built for an insertion that cannot fit.
    // insertNetworks then checks the number of networks actually made.
    if (dictionaries.size() != indexes.count() || !ZVListLocations::fit(indexes, m_networks.size(), true)) {
        qCWarning(lcNetworkDirectory).noquote()
            << QStringLiteral("[%1] Cannot insert %2 network dictionaries at %3 locations of %4")
                   .arg(description())
                   .arg(dictionaries.size())
                   .arg(indexes.count())
                   .arg(m_networks.size());
        return;
    }
    const std::optional<QList<ZVAbstractNetwork *>> networks = replacementObjectsForNetworkDictionaries(dictionaries);
    if (networks)
        insertNetworks(*networks, indexes);
}

void ZVAbstractNetworkDirectory::removeNetworkDictionariesAtIndexes(const RBIndexSet &indexes)
{
    removeNetworksAtLocations(indexes);
}

std::optional<QList<ZVAbstractNetwork *>>
ZVAbstractNetworkDirectory::replacementObjectsForNetworkDictionaries(const QVariantList &)
{
    return std::nullopt;
}

QString ZVAbstractNetworkDirectory::replacementKeyForWiring(const QString &key) const
{
    if (key == kNetworks)
        return kNetworkDictionaries;
    return ZVAbstractIPC::replacementKeyForWiring(key);
}

void ZVAbstractNetworkDirectory::nilify()
{
    // Clearing drops only weak pointers: no network is deleted and networksChanged is not emitted.
    m_networks.clear();
    ZVAbstractIPC::nilify();
}
