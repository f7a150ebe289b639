/*
 * Keeps an ordered list of pseudo persons, searches it by person or nickname, and applies edits
 * made here or arriving as dictionaries. Edits at indexes end in insertPseudoPersons or
 * removePseudoPersonsAtLocations, which check the indexes, change m_pseudoPersons and then
 * announce the change. Dictionaries are first turned into entries by
 * replacementObjectsForPseudoPersonDictionaries and then take the same insertion path, or
 * replaceAllPseudoPersons for a whole new list. Entries get the list as parent when they come in,
 * and go to disposeLater once the list no longer holds them.
 */
#include "core/model/buddies/ZVAbstractPersonListController.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/buddies/ZVAbstractRuleController.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVModelSupport_p.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPersonList, "zerovan.personlist")

SD_LINK_METHODS(ZVAbstractPersonListController)
{
    SD_REGISTER(ZVAbstractPersonListController, "addPersonWithMask:onNetworkWithUUID:",
                addPersonWithMaskOnNetworkWithUUID);
}

namespace {

const QString kPseudoPersons = QStringLiteral("pseudoPersons");
const QString kPseudoPersonDictionaries = QStringLiteral("pseudoPersonDictionaries");

QVariantList pseudoPersonValues(const QList<ZVAbstractPseudoPerson *> &entries)
{
    QVariantList out;
    out.reserve(entries.size());
    for (ZVAbstractPseudoPerson *entry : entries)
        out.append(QVariant::fromValue(static_cast<QObject *>(entry)));
    return out;
}

QString nicknameOf(const ZVAbstractPerson *person)
{
    const ZVAbstractIdentity *identity = person ? person->identity() : nullptr;
    return identity ? identity->nickname() : QString();
}

bool hasName(const ZVAbstractPerson *person, const QString &name)
{
    // The identity test is needed because a null nickname compares equal to "": without it, a
    // search for "" would find persons that have no identity.
    return person && person->identity() && nicknameOf(person).compare(name, Qt::CaseInsensitive) == 0;
}

bool isOnNetwork(const ZVAbstractPerson *person, const ZVAbstractNetwork *network)
{
    const ZVAbstractNetwork *personNetwork = person ? person->network() : nullptr;
    // Compared by identifier, so two objects standing for the same network count as one; a missing
    // network on either side never matches.
    return network && personNetwork && personNetwork->networkUUID() == network->networkUUID();
}

} // namespace

ZVAbstractPersonListController::ZVAbstractPersonListController(QObject *parent) : ZVAbstractIPC(parent)
{
    observeOwnList();
}

ZVAbstractPersonListController::ZVAbstractPersonListController(const QString &staticUUID, QObject *parent)
    : ZVAbstractIPC(staticUUID, parent)
{
    observeOwnList();
}

ZVAbstractPersonListController::~ZVAbstractPersonListController() = default; // entries go with their parent

// Called from both constructors. The callback asks ruleController() at the time of a change,
// because a subclass's override cannot be reached while this class is still being constructed.
void ZVAbstractPersonListController::observeOwnList()
{
    // Ignore answers depend on the filters listed: every change of the list
    // empties the rule cache.
    observeSelf(kPseudoPersons, SDKVO::New, [this](RBObservable *, const RBChange &) {
        if (ZVAbstractRuleController *rules = ruleController())
            rules->emptyRuleCache();
    });
}

QVariantList ZVAbstractPersonListController::pseudoPersonsValue() const { return pseudoPersonValues(m_pseudoPersons); }

// --- questions ---------------------------------------------------------------------------

QList<ZVAbstractPseudoPerson *> ZVAbstractPersonListController::matchesForPerson(const ZVAbstractPerson *person) const
{
    QList<ZVAbstractPseudoPerson *> out;
    for (ZVAbstractPseudoPerson *entry : m_pseudoPersons) {
        if (entry->matchesPerson(person))
            out.append(entry);
    }
    return out;
}

QList<ZVAbstractPseudoPerson *> ZVAbstractPersonListController::pseudoPersonsWithName(const QString &name) const
{
    QList<ZVAbstractPseudoPerson *> out;
    for (ZVAbstractPseudoPerson *entry : m_pseudoPersons) {
        if (hasName(entry->realPerson(), name))
            out.append(entry);
    }
    return out;
}

QList<ZVAbstractPseudoPerson *>
ZVAbstractPersonListController::pseudoPersonsWithNameOnNetwork(const QString &name,
                                                               const ZVAbstractNetwork *network) const
{
    QList<ZVAbstractPseudoPerson *> out;
    for (ZVAbstractPseudoPerson *entry : pseudoPersonsWithName(name)) {
        if (isOnNetwork(entry->realPerson(), network))
            out.append(entry);
    }
    return out;
}

QList<ZVAbstractPerson *> ZVAbstractPersonListController::realPersons() const
{
    QList<ZVAbstractPerson *> out;
    out.reserve(m_pseudoPersons.size());
    // An entry without a real person adds a null, so position i here belongs to entry i of the
    // list.
    for (ZVAbstractPseudoPerson *entry : m_pseudoPersons)
        out.append(entry->realPerson());
    return out;
}

QList<ZVAbstractPerson *> ZVAbstractPersonListController::realPersonsWithName(const QString &name) const
{
    QList<ZVAbstractPerson *> out;
    for (ZVAbstractPseudoPerson *entry : m_pseudoPersons) {
        if (hasName(entry->realPerson(), name))
            out.append(entry->realPerson());
    }
    return out;
}

QList<ZVAbstractPerson *> ZVAbstractPersonListController::personsWithNameOnNetwork(const QString &name,
                                                                                   const ZVAbstractNetwork *network) const
{
    QList<ZVAbstractPerson *> out;
    for (ZVAbstractPerson *person : realPersonsWithName(name)) {
        if (isOnNetwork(person, network))
            out.append(person);
    }
    return out;
}

// --- edits -------------------------------------------------------------------------------

void ZVAbstractPersonListController::insertPseudoPersons(const QList<ZVAbstractPseudoPerson *> &entries,
                                                         const RBIndexSet &indexes)
{
    // The checks come before the first change, so a refused insertion leaves the list and the
    // parents as they were. One null entry refuses the whole call, since the searches use each
    // entry without testing it.
    if (entries.size() != indexes.count() || entries.contains(nullptr)
        || !ZVModelSupport::indexesFit(indexes, m_pseudoPersons.size(), true)) {
        qCWarning(lcPersonList) << "Ignored an insertion of" << entries.size() << "entries at" << indexes.count()
                                << "positions that do not fit" << m_pseudoPersons.size();
        return;
    }
    if (entries.isEmpty())
        return;
    ensureKeyHooks();
    qsizetype next = 0;
    // The indexes are positions in the finished list, taken in ascending order: into [A, B], X and
    // Y at {1, 3} give first [A, X, B] and then [A, X, B, Y].
    for (quint64 index : indexes.indexes()) {
        ZVAbstractPseudoPerson *entry = entries.at(next++);
        // Ownership passes to the list. For an entry whose deletion is still pending after a
        // removal, the new parent is also what calls that deletion off.
        if (entry->parent() != this)
            entry->setParent(this);
        m_pseudoPersons.insert(qsizetype(index), entry);
    }
    didInsert(kPseudoPersons, indexes, pseudoPersonValues(entries));
}

void ZVAbstractPersonListController::removePseudoPersonsAtLocations(const RBIndexSet &indexes)
{
    if (indexes.isEmpty())
        return;
    if (!ZVModelSupport::indexesFit(indexes, m_pseudoPersons.size(), false)) {
        qCWarning(lcPersonList) << "Ignored a removal of" << indexes.count() << "entries of" << m_pseudoPersons.size();
        return;
    }
    ensureKeyHooks();
    QList<ZVAbstractPseudoPerson *> removed;
    // Collected before anything is removed, while the indexes still point at the right entries,
    // and in the order the announcement needs.
    for (quint64 index : indexes.indexes())
        removed.append(m_pseudoPersons.at(qsizetype(index)));
    const auto &all = indexes.indexes();
    // Goes from the back so that the lower indexes stay valid: {1, 3} in [A, B, C, D] takes D,
    // then B. From the front, taking B first would leave index 3 past the end.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        m_pseudoPersons.removeAt(qsizetype(*it));
    didRemove(kPseudoPersons, indexes, pseudoPersonValues(removed));
    QList<ZVAbstractPseudoPerson *> gone;
    for (ZVAbstractPseudoPerson *entry : removed) {
        // Tested after the announcement and against the current list, so an entry that is listed a
        // second time, or was put back by then, stays alive.
        if (!m_pseudoPersons.contains(entry))
            gone.append(entry);
    }
    ZVModelSupport::disposeLater(gone);
}

void ZVAbstractPersonListController::addPseudoPerson(ZVAbstractPseudoPerson *entry)
{
    // Appending is an insertion at the index equal to the size; a null entry is refused there.
    insertPseudoPersons({entry}, RBIndexSet(quint64(m_pseudoPersons.size())));
}

void ZVAbstractPersonListController::removePseudoPerson(ZVAbstractPseudoPerson *entry) { removePseudoPersons({entry}); }

void ZVAbstractPersonListController::removePseudoPersons(const QList<ZVAbstractPseudoPerson *> &entries)
{
    RBIndexSet indexes;
    // Gathers each position that holds one of the entries, duplicates included, so that one
    // removal announces them together. Entries that are not listed add no index, and with no index
    // at all nothing happens.
    for (qsizetype i = 0; i < m_pseudoPersons.size(); ++i) {
        if (entries.contains(m_pseudoPersons.at(i)))
            indexes.addIndex(quint64(i));
    }
    removePseudoPersonsAtLocations(indexes);
}

QString ZVAbstractPersonListController::addPersonWithMaskOnNetworkWithUUID(const QString &mask,
                                                                           const QString &networkIdentifier)
{
    // The cast gives null for an unknown identifier and for one that belongs to another kind of
    // object. The call goes on with that null network, so an override must expect it.
    auto *network = qobject_cast<ZVAbstractNetwork *>(ZVDirectory::sharedInstance()->objectWithID(networkIdentifier));
    return addPersonWithMaskOnNetwork(mask, network);
}

QString ZVAbstractPersonListController::addPersonWithMaskOnNetwork(const QString &, ZVAbstractNetwork *)
{
    return QString();
}

// Swaps the list without announcing it; the caller emits the signal. Nulls and repeats are
// dropped: [A, B] replaced by [B, B, null, C] becomes [B, C], and only A is disposed of, since B
// is in both lists.
void ZVAbstractPersonListController::replaceAllPseudoPersons(const QList<ZVAbstractPseudoPerson *> &entries)
{
    const QList<ZVAbstractPseudoPerson *> old = m_pseudoPersons;
    m_pseudoPersons.clear();
    for (ZVAbstractPseudoPerson *entry : entries) {
        if (!entry || m_pseudoPersons.contains(entry))
            continue;
        if (entry->parent() != this)
            entry->setParent(this);
        m_pseudoPersons.append(entry);
    }
    QList<ZVAbstractPseudoPerson *> gone;
    for (ZVAbstractPseudoPerson *entry : old) {
        if (!m_pseudoPersons.contains(entry))
            gone.append(entry);
    }
    ZVModelSupport::disposeLater(gone);
}

// --- the wire form of the list -------------------------------------------------------

QVariantList ZVAbstractPersonListController::pseudoPersonDictionaries() const
{
    QVariantList out;
    out.reserve(m_pseudoPersons.size());
    for (ZVAbstractPseudoPerson *entry : m_pseudoPersons)
        out.append(entry->dictionary());
    return out;
}

QVariantList ZVAbstractPersonListController::pseudoPersonDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    for (quint64 index : indexes.indexes()) {
        // Indexes past the end are skipped, so the answer can be shorter than the index set.
        if (index < quint64(m_pseudoPersons.size()))
            out.append(m_pseudoPersons.at(qsizetype(index))->dictionary());
    }
    return out;
}

void ZVAbstractPersonListController::setPseudoPersonDictionaries(const QVariantList &dictionaries)
{
    const std::optional<QList<ZVAbstractPseudoPerson *>> replacement =
        replacementObjectsForPseudoPersonDictionaries(dictionaries);
    // No value and an empty list differ: the first leaves the list alone, the second empties it.
    if (!replacement)
        return;
    ensureKeyHooks();
    replaceAllPseudoPersons(*replacement);
    Q_EMIT pseudoPersonsChanged();
}

void ZVAbstractPersonListController::insertPseudoPersonDictionaries(const QVariantList &dictionaries,
                                                                    const RBIndexSet &indexes)
{
    // Checked before the hook runs, so that no entries are made for positions that do not fit.
    if (dictionaries.size() != indexes.count()
        || !ZVModelSupport::indexesFit(indexes, m_pseudoPersons.size(), true)) {
        qCWarning(lcPersonList) << "Ignored an insertion of" << dictionaries.size() << "entry dictionaries at"
                                << indexes.count() << "positions that do not fit" << m_pseudoPersons.size();
        return;
    }
    const std::optional<QList<ZVAbstractPseudoPerson *>> replacement =
        replacementObjectsForPseudoPersonDictionaries(dictionaries);
    if (!replacement)
        return;
    // The hook may answer too few or too many entries, or nulls. Nothing is inserted then, as
    // entries and positions could no longer be paired.
    if (replacement->size() != indexes.count() || replacement->contains(nullptr)) {
        qCWarning(lcPersonList) << "Ignored an insertion: the dictionaries gave" << replacement->size()
                                << "entries for" << indexes.count() << "positions";
        QList<ZVAbstractPseudoPerson *> unused;
        for (ZVAbstractPseudoPerson *entry : *replacement) {
            // An entry the hook took from the list itself is still in use and must not be disposed
            // of.
            if (entry && !m_pseudoPersons.contains(entry))
                unused.append(entry);
        }
        ZVModelSupport::disposeLater(unused);
        return;
    }
    insertPseudoPersons(*replacement, indexes);
}

void ZVAbstractPersonListController::removePseudoPersonDictionariesAtIndexes(const RBIndexSet &indexes)
{
    removePseudoPersonsAtLocations(indexes);
}

std::optional<QList<ZVAbstractPseudoPerson *>>
ZVAbstractPersonListController::replacementObjectsForPseudoPersonDictionaries(const QVariantList &)
{
    return std::nullopt;
}

bool ZVAbstractPersonListController::shouldPropagateValueChangesForKey(const QString &key) const
{
    // The wire key passes too, so that list changes arriving under it apply;
    // it is never announced itself.
    return key == kPseudoPersons || key == kPseudoPersonDictionaries;
}

QString ZVAbstractPersonListController::replacementKeyForWiring(const QString &key) const
{
    // What crosses is the entries' dictionaries and not the objects, so a change of the list goes
    // out under the wire key.
    if (key == kPseudoPersons)
        return kPseudoPersonDictionaries;
    return ZVAbstractIPC::replacementKeyForWiring(key);
}
