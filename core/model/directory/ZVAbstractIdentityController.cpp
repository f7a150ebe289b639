/*
 * Keeps an ordered list of self identities and turns each accepted edit into a change notice.
 * Insertions and removals, whether given as objects or as dictionaries, end in insertIdentities or
 * removeIdentitiesAtLocations, which check the positions, alter m_identities and then announce the
 * indexes together with the objects. Whole-list replacement goes another way, through
 * replaceAllIdentities, with a single identitiesChanged afterwards. Dictionaries become objects
 * only in the replacementObjectsForIdentityDictionaries hook, which runs before the list is
 * touched. Identities are adopted on entry and handed to disposeLater once no position holds them.
 */
#include "core/model/directory/ZVAbstractIdentityController.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/mirroring/ZVListLocations_p.h"
#include "core/model/mirroring/ZVModelSupport_p.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIdentityList, "zerovan.identity.list")

SD_LINK_METHODS(ZVAbstractIdentityController)
{
    SD_REGISTER(ZVAbstractIdentityController, "setIdentityDictionaries:", setIdentityDictionaries);
    SD_REGISTER(ZVAbstractIdentityController, "insertIdentityDictionaries:atIndexes:", insertIdentityDictionaries);
    SD_REGISTER(ZVAbstractIdentityController, "removeIdentityDictionariesAtIndexes:",
                removeIdentityDictionariesAtIndexes);
}

namespace {

const QString kIdentities = QStringLiteral("identities");

// The pointers are cast to QObject * first, so each variant has that one metatype whatever the
// identity's class.
QVariantList identityValues(const QList<ZVAbstractSelfIdentity *> &identities)
{
    QVariantList out;
    out.reserve(identities.size());
    for (ZVAbstractSelfIdentity *identity : identities)
        out.append(QVariant::fromValue(static_cast<QObject *>(identity)));
    return out;
}

} // namespace

ZVAbstractIdentityController::ZVAbstractIdentityController(QObject *parent) : ZVAbstractIPC(StaticUUID, parent) {}

ZVAbstractIdentityController::~ZVAbstractIdentityController() = default; // identities go with their parent

QVariantList ZVAbstractIdentityController::identitiesValue() const { return identityValues(m_identities); }

void ZVAbstractIdentityController::insertIdentities(const QList<ZVAbstractSelfIdentity *> &identities,
                                                    const RBIndexSet &indexes)
{
    // Everything is checked before the first insertion, so a refused call leaves both the list and
    // the identities' parents as they were.
    if (identities.size() != indexes.count() || identities.contains(nullptr)
        || !ZVListLocations::fit(indexes, m_identities.size(), true)) {
        qCWarning(lcIdentityList) << "Ignored an insertion of" << identities.size() << "identities at"
                                  << indexes.count() << "positions that do not fit" << m_identities.size();
        return;
    }
    if (identities.isEmpty())
        return;
    // The n-th identity goes to the n-th index, and an index counts the ones inserted before it: x
    // and y at 0 and 2 in [a, b] give [x, a, b] and then [x, a, y, b].
    qsizetype next = 0;
    for (quint64 index : indexes.indexes()) {
        ZVAbstractSelfIdentity *identity = identities.at(next++);
        if (identity->parent() != this)
            identity->setParent(this);
        m_identities.insert(qsizetype(index), identity);
    }
    didInsert(kIdentities, indexes, identityValues(identities));
}

void ZVAbstractIdentityController::removeIdentitiesAtLocations(const RBIndexSet &indexes)
{
    if (indexes.isEmpty())
        return;
    if (!ZVListLocations::fit(indexes, m_identities.size(), false)) {
        qCWarning(lcIdentityList) << "Ignored a removal of" << indexes.count() << "identities of"
                                  << m_identities.size();
        return;
    }
    // The objects are collected while the indexes still match the list, because the notice below
    // needs them after they have left it.
    QList<ZVAbstractSelfIdentity *> removed;
    for (quint64 index : indexes.indexes())
        removed.append(m_identities.at(qsizetype(index)));
    // Removal runs from the highest index down so that the remaining indexes stay right: for 1 and
    // 3 in [a, b, c, d], d goes first and b is still at 1.
    const auto &all = indexes.indexes();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        m_identities.removeAt(qsizetype(*it));
    didRemove(kIdentities, indexes, identityValues(removed));
    // Looked up only after the notice, so an identity that still stands at another position, or
    // that an observer put back meanwhile, is not disposed of.
    QList<ZVAbstractSelfIdentity *> gone;
    for (ZVAbstractSelfIdentity *identity : removed) {
        if (!m_identities.contains(identity))
            gone.append(identity);
    }
    ZVModelSupport::disposeLater(gone);
}

// The index equals the present size, which is the position after the last element: with three
// identities the new one goes to 3.
void ZVAbstractIdentityController::addIdentity(ZVAbstractSelfIdentity *identity)
{
    insertIdentities({identity}, RBIndexSet(quint64(m_identities.size())));
}

// Collects the positions first and removes them in one step, so observers get one notice. Null
// entries among the given identities are skipped, and when nothing matches the empty index set
// ends the call without a notice.
void ZVAbstractIdentityController::removeIdentities(const QList<ZVAbstractSelfIdentity *> &identities)
{
    RBIndexSet indexes;
    for (qsizetype i = 0; i < m_identities.size(); ++i) {
        for (ZVAbstractSelfIdentity *given : identities) {
            if (given && m_identities.at(i)->isEqual(given)) {
                indexes.addIndex(quint64(i));
                // One match is enough for this position; the outer loop goes on, so further equal
                // identities in the list are found too.
                break;
            }
        }
    }
    removeIdentitiesAtLocations(indexes);
}

void ZVAbstractIdentityController::removeIdentity(ZVAbstractSelfIdentity *identity) { removeIdentities({identity}); }

// Swaps the content without any notice; the caller announces it. Null entries are dropped, so the
// new list can be shorter than the given one.
void ZVAbstractIdentityController::replaceAllIdentities(const QList<ZVAbstractSelfIdentity *> &identities)
{
    const QList<ZVAbstractSelfIdentity *> old = m_identities;
    m_identities.clear();
    for (ZVAbstractSelfIdentity *identity : identities) {
        if (!identity)
            continue;
        if (identity->parent() != this)
            identity->setParent(this);
        m_identities.append(identity);
    }
    // Only identities missing from the new list are disposed of: going from [a, b] to [b, c] keeps
    // b and disposes of a.
    QList<ZVAbstractSelfIdentity *> gone;
    for (ZVAbstractSelfIdentity *identity : old) {
        if (!m_identities.contains(identity))
            gone.append(identity);
    }
    ZVModelSupport::disposeLater(gone);
}

// --- the wire form of the list -------------------------------------------------------

QVariantList ZVAbstractIdentityController::identityDictionaries() const
{
    QVariantList out;
    out.reserve(m_identities.size());
    for (ZVAbstractSelfIdentity *identity : m_identities)
        out.append(identity->dictionary());
    return out;
}

QVariantList ZVAbstractIdentityController::identityDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    // Indexes past the end are skipped, so the result can be shorter than the index set. The
    // comparison is made unsigned, before the cast, so a huge index cannot turn negative and pass.
    for (quint64 index : indexes.indexes()) {
        if (index < quint64(m_identities.size()))
            out.append(m_identities.at(qsizetype(index))->dictionary());
    }
    return out;
}

void ZVAbstractIdentityController::setIdentityDictionaries(const QVariantList &dictionaries)
{
    const std::optional<QList<ZVAbstractSelfIdentity *>> replacement =
        replacementObjectsForIdentityDictionaries(dictionaries);
    // No value means leave the list alone, whereas an empty list is a valid result and removes
    // every identity.
    if (!replacement)
        return;
    ensureKeyHooks();
    replaceAllIdentities(*replacement);
    Q_EMIT identitiesChanged();
}

void ZVAbstractIdentityController::insertIdentityDictionaries(const QVariantList &dictionaries,
                                                              const RBIndexSet &indexes)
{
    // Checked before the hook runs, so no identities are made for positions that cannot be used.
    if (dictionaries.size() != indexes.count() || !ZVListLocations::fit(indexes, m_identities.size(), true)) {
        qCWarning(lcIdentityList) << "Ignored an insertion of" << dictionaries.size() << "identity dictionaries at"
                                  << indexes.count() << "positions that do not fit" << m_identities.size();
        return;
    }
    const std::optional<QList<ZVAbstractSelfIdentity *>> replacement =
        replacementObjectsForIdentityDictionaries(dictionaries);
    if (!replacement)
        return;
    // The hook may answer with another number of identities than it got dictionaries, or with null
    // entries; either would break the pairing with the indexes.
    if (replacement->size() != indexes.count() || replacement->contains(nullptr)) {
        qCWarning(lcIdentityList) << "Ignored an insertion: the dictionaries gave" << replacement->size()
                                  << "identities for" << indexes.count() << "positions";
        // Identities made for this refused insertion would otherwise have no place to go. Those
        // the hook took from the present list are left out, since they are still in use.
        QList<ZVAbstractSelfIdentity *> unused;
        for (ZVAbstractSelfIdentity *identity : *replacement) {
            if (identity && !m_identities.contains(identity))
                unused.append(identity);
        }
        ZVModelSupport::disposeLater(unused);
        return;
    }
    insertIdentities(*replacement, indexes);
}

void ZVAbstractIdentityController::removeIdentityDictionariesAtIndexes(const RBIndexSet &indexes)
{
    removeIdentitiesAtLocations(indexes);
}

// Both callers ask the hook before they change anything, so this exception leaves the list intact.
// The message takes the class name from the metaobject, which names the subclass that lacks the
// override.
std::optional<QList<ZVAbstractSelfIdentity *>>
ZVAbstractIdentityController::replacementObjectsForIdentityDictionaries(const QVariantList &)
{
    throw ZVIPCException(QStringLiteral("Abstract method"),
                         QStringLiteral("Implement -replacementObjectsForIdentityDictionaries: in %1")
                             .arg(QString::fromLatin1(metaObject()->className())));
}

bool ZVAbstractIdentityController::shouldPropagateValueChangesForKey(const QString &key) const
{
    // The wire key passes too, so that list changes arriving under it apply;
    // it is never announced itself.
    return key == kIdentities || key == QLatin1String("identityDictionaries");
}

// Renames the list key so that dictionaries cross in place of object pointers; other keys get the
// base class's answer.
QString ZVAbstractIdentityController::replacementKeyForWiring(const QString &key) const
{
    if (key == kIdentities)
        return QStringLiteral("identityDictionaries");
    return ZVAbstractIPC::replacementKeyForWiring(key);
}
