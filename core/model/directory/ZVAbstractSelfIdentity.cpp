/*
 * Keeps the user's own identity: an ordered list of owned nickname candidates, an avatar picture
 * and a default flag. Edits by position check the indexes, change the list, announce the change
 * and hand dropped candidates over for later disposal. Changes that arrive as dictionaries are
 * first turned into candidates by a hook that a subclass must supply, then take the same insertion
 * path or, for a whole list, a silent replacement followed by one signal. Archives carry the
 * candidate objects themselves, and reading also accepts an older form made of plain dictionaries.
 */
#include "core/model/directory/ZVAbstractSelfIdentity.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/mirroring/ZVListLocations_p.h"
#include "core/model/mirroring/ZVModelSupport_p.h"
#include "core/utilities/system/RBResources.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSelfIdentity, "zerovan.identity")

SD_LINK_METHODS(ZVAbstractSelfIdentity)
{
    SD_REGISTER(ZVAbstractSelfIdentity, "newCandidate", newCandidate);
    SD_REGISTER(ZVAbstractSelfIdentity, "setCandidateDictionaries:", setCandidateDictionaries);
    SD_REGISTER(ZVAbstractSelfIdentity, "insertCandidateDictionaries:atIndexes:", insertCandidateDictionaries);
    SD_REGISTER(ZVAbstractSelfIdentity, "removeCandidateDictionariesAtIndexes:", removeCandidateDictionariesAtIndexes);
}

namespace {

const QString kCandidates = QStringLiteral("candidates");
// Only read, in initWithCoder; encodeWithCoder writes the list under "candidates".
const QString kLegacyNickObjects = QStringLiteral("nickObjects");
const QString kAvatarData = QStringLiteral("avatarData");
const QString kIsDefault = QStringLiteral("isDefault");

// Each pointer is stored as a plain QObject pointer, so a reader can take it out of the variant
// without knowing the candidate class.
QVariantList candidateValues(const QList<ZVAbstractNickCandidate *> &candidates)
{
    QVariantList out;
    out.reserve(candidates.size());
    for (ZVAbstractNickCandidate *candidate : candidates)
        out.append(QVariant::fromValue(static_cast<QObject *>(candidate)));
    return out;
}

} // namespace

// The avatar bytes are implicitly shared with the cached default, so a new identity costs no copy
// of the picture.
ZVAbstractSelfIdentity::ZVAbstractSelfIdentity(QObject *parent)
    : ZVAbstractIdentity(parent), m_avatarData(defaultAvatarData())
{
}

ZVAbstractSelfIdentity::~ZVAbstractSelfIdentity() = default; // candidates go with their parent

QByteArray ZVAbstractSelfIdentity::defaultAvatarData()
{
    // The lambda runs on the first call only. A failed read is remembered as well: after one, each
    // later call answers the same empty array without trying the file again.
    static const QByteArray data = [] {
        QFile file(RBResources::pathForResource(QStringLiteral("user"), QStringLiteral("png"), QStringLiteral("images")));
        if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
            qCWarning(lcSelfIdentity) << "The default avatar picture images/user.png is missing";
            return QByteArray();
        }
        return file.readAll();
    }();
    return data;
}

// --- nickname ------------------------------------------------------------------------

QString ZVAbstractSelfIdentity::nickname() const
{
    qCWarning(lcSelfIdentity) << "SelfIdentity can't get nickname";
    return QString();
}

void ZVAbstractSelfIdentity::setNickname(const QString &)
{
    qCWarning(lcSelfIdentity) << "SelfIdentity can't set nickname";
}

// --- candidates ----------------------------------------------------------------------

QVariantList ZVAbstractSelfIdentity::candidatesValue() const { return candidateValues(m_candidates); }

// Makes this identity the QObject parent, and so the owner, of the candidate. One that is already
// a child is left as it is.
void ZVAbstractSelfIdentity::adopt(ZVAbstractNickCandidate *candidate)
{
    if (candidate->parent() != this)
        candidate->setParent(this);
}

// Inserts candidates.at(n) at the n-th index. The positions are those the candidates have in the
// finished list: x and y put into [a, b] at {0, 2} give [x, a, y, b].
void ZVAbstractSelfIdentity::insertCandidates(const QList<ZVAbstractNickCandidate *> &candidates,
                                              const RBIndexSet &indexes)
{
    // Everything is checked before the first change, so a refused call leaves the list as it was
    // and the candidates with their previous owner. A null is refused here because the rest of the
    // class calls through the entries without testing them.
    if (candidates.size() != indexes.count() || candidates.contains(nullptr)
        || !ZVListLocations::fit(indexes, m_candidates.size(), true)) {
        qCWarning(lcSelfIdentity) << "Ignored an insertion of" << candidates.size() << "candidates at"
                                  << indexes.count() << "positions that do not fit" << m_candidates.size();
        return;
    }
    if (candidates.isEmpty())
        return;
    qsizetype next = 0;
    // This relies on the indexes coming in ascending order: each insertion shifts the later
    // entries, and the next index already counts that shift.
    for (quint64 index : indexes.indexes()) {
        ZVAbstractNickCandidate *candidate = candidates.at(next++);
        adopt(candidate);
        m_candidates.insert(qsizetype(index), candidate);
    }
    didInsert(kCandidates, indexes, candidateValues(candidates));
}

void ZVAbstractSelfIdentity::removeCandidatesAtLocations(const RBIndexSet &indexes)
{
    if (indexes.isEmpty())
        return;
    if (!ZVListLocations::fit(indexes, m_candidates.size(), false)) {
        qCWarning(lcSelfIdentity) << "Ignored a removal of" << indexes.count() << "candidates of"
                                  << m_candidates.size();
        return;
    }
    // The candidates are collected before anything is removed, while the indexes still match the
    // list; didRemove needs them afterwards.
    QList<ZVAbstractNickCandidate *> removed;
    for (quint64 index : indexes.indexes())
        removed.append(m_candidates.at(qsizetype(index)));
    // Removal runs from the highest index down so that the lower ones stay valid. Taking {0, 2}
    // out of [a, b, c] removes c, then a; going upwards, index 2 would lie past the end once a was
    // gone.
    const auto &all = indexes.indexes();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        m_candidates.removeAt(qsizetype(*it));
    didRemove(kCandidates, indexes, candidateValues(removed));
    // This check comes after didRemove on purpose: a candidate that is still listed at another
    // position, or was put back during the announcement, must not be disposed of.
    QList<ZVAbstractNickCandidate *> gone;
    for (ZVAbstractNickCandidate *candidate : removed) {
        if (!m_candidates.contains(candidate))
            gone.append(candidate);
    }
    ZVModelSupport::disposeLater(gone);
}

// Appends by inserting at the index equal to the current size, for example 3 in a list of three. A
// null candidate is refused by insertCandidates.
void ZVAbstractSelfIdentity::addCandidate(ZVAbstractNickCandidate *candidate)
{
    insertCandidates({candidate}, RBIndexSet(quint64(m_candidates.size())));
}

// Matches by isEqual and not by pointer, so a separate object with equal content also selects a
// list entry. All matches are gathered first and leave in one removal, announced once; without a
// match nothing happens.
void ZVAbstractSelfIdentity::removeCandidates(const QList<ZVAbstractNickCandidate *> &candidates)
{
    RBIndexSet indexes;
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        for (ZVAbstractNickCandidate *given : candidates) {
            if (given && m_candidates.at(i)->isEqual(given)) {
                indexes.addIndex(quint64(i));
                // One match is enough to select this position, so the remaining given candidates
                // need no look.
                break;
            }
        }
    }
    removeCandidatesAtLocations(indexes);
}

void ZVAbstractSelfIdentity::removeCandidate(ZVAbstractNickCandidate *candidate) { removeCandidates({candidate}); }

// Makes nothing here. initWithCoder allows for this by checking whether the list grew after the
// call.
QVariantMap ZVAbstractSelfIdentity::newCandidate() { return {}; }

// Swaps the whole list without announcing it, so a caller that needs a notice must send it. Null
// entries are skipped.
void ZVAbstractSelfIdentity::replaceAllCandidates(const QList<ZVAbstractNickCandidate *> &candidates)
{
    const QList<ZVAbstractNickCandidate *> old = m_candidates;
    m_candidates.clear();
    for (ZVAbstractNickCandidate *candidate : candidates) {
        if (!candidate)
            continue;
        adopt(candidate);
        m_candidates.append(candidate);
    }
    // A candidate that is in both the old and the new list stays alive; only those left out are
    // disposed of.
    QList<ZVAbstractNickCandidate *> gone;
    for (ZVAbstractNickCandidate *candidate : old) {
        if (!m_candidates.contains(candidate))
            gone.append(candidate);
    }
    ZVModelSupport::disposeLater(gone);
}

// --- the wire form of the list -----------------------------------------------------------

QVariantList ZVAbstractSelfIdentity::candidateDictionaries() const
{
    QVariantList out;
    out.reserve(m_candidates.size());
    for (ZVAbstractNickCandidate *candidate : m_candidates)
        out.append(candidate->dictionary());
    return out;
}

// Indexes past the end are skipped, so the result can be shorter than the index set: {1, 5} on a
// list of two gives one dictionary.
QVariantList ZVAbstractSelfIdentity::candidateDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    for (quint64 index : indexes.indexes()) {
        if (index < quint64(m_candidates.size()))
            out.append(m_candidates.at(qsizetype(index))->dictionary());
    }
    return out;
}

void ZVAbstractSelfIdentity::setCandidateDictionaries(const QVariantList &dictionaries)
{
    // No result and an empty result differ: without a value the list stays as it is, while an
    // empty list of candidates clears it.
    const std::optional<QList<ZVAbstractNickCandidate *>> replacement =
        replacementObjectsForCandidateDictionaries(dictionaries);
    if (!replacement)
        return;
    ensureKeyHooks();
    replaceAllCandidates(*replacement);
    // replaceAllCandidates emits nothing, so the change is announced here, once the new list is in
    // place.
    Q_EMIT candidatesChanged();
}

void ZVAbstractSelfIdentity::insertCandidateDictionaries(const QVariantList &dictionaries, const RBIndexSet &indexes)
{
    // Checked before the hook runs, so that no candidates are made for an insertion that cannot
    // take place.
    if (dictionaries.size() != indexes.count() || !ZVListLocations::fit(indexes, m_candidates.size(), true)) {
        qCWarning(lcSelfIdentity) << "Ignored an insertion of" << dictionaries.size() << "candidate dictionaries at"
                                  << indexes.count() << "positions that do not fit" << m_candidates.size();
        return;
    }
    const std::optional<QList<ZVAbstractNickCandidate *>> replacement =
        replacementObjectsForCandidateDictionaries(dictionaries);
    if (!replacement)
        return;
    // Each position needs exactly one candidate. A hook that drops a dictionary or answers a null
    // would otherwise shift the later candidates to wrong positions.
    if (replacement->size() != indexes.count() || replacement->contains(nullptr)) {
        qCWarning(lcSelfIdentity) << "Ignored an insertion: the dictionaries gave" << replacement->size()
                                  << "candidates for" << indexes.count() << "positions";
        // Candidates made for the refused insertion have no place in the list and are disposed of.
        // Any that the hook took from the current list are spared, since they are still in use.
        QList<ZVAbstractNickCandidate *> unused;
        for (ZVAbstractNickCandidate *candidate : *replacement) {
            if (candidate && !m_candidates.contains(candidate))
                unused.append(candidate);
        }
        ZVModelSupport::disposeLater(unused);
        return;
    }
    insertCandidates(*replacement, indexes);
}

void ZVAbstractSelfIdentity::removeCandidateDictionariesAtIndexes(const RBIndexSet &indexes)
{
    removeCandidatesAtLocations(indexes);
}

// Throws even for an empty list. Both callers run the hook before they touch the list, so the
// exception leaves the candidates unchanged.
std::optional<QList<ZVAbstractNickCandidate *>>
ZVAbstractSelfIdentity::replacementObjectsForCandidateDictionaries(const QVariantList &)
{
    throw ZVIPCException(QStringLiteral("Abstract method"),
                         QStringLiteral("Implement -replacementObjectsForCandidateDictionaries: in %1")
                             .arg(QString::fromLatin1(metaObject()->className())));
}

// --- other keys ------------------------------------------------------------------------

void ZVAbstractSelfIdentity::setAvatarData(const QByteArray &data)
{
    setKeyValue(m_avatarData, data, &ZVAbstractSelfIdentity::avatarDataChanged);
}

void ZVAbstractSelfIdentity::setIsDefault(bool isDefault)
{
    setKeyValue(m_isDefault, isDefault, &ZVAbstractSelfIdentity::isDefaultChanged);
}

QString ZVAbstractSelfIdentity::printableDescription() const
{
    QStringList nicknames;
    for (ZVAbstractNickCandidate *candidate : m_candidates)
        nicknames.append(candidate->nickname());
    // The three texts go in with one arg call, so a "%1" inside a user name is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2), nicknames: (%3)")
        .arg(username(), realname(), nicknames.join(QStringLiteral(", ")));
}

// The avatar and the default flag play no part. Order counts: the same two different candidates
// listed the other way round make the identities unequal.
bool ZVAbstractSelfIdentity::isEqual(const QObject *other) const
{
    if (other == this)
        return true;
    // The other object must be of the receiver's class or a subclass, which also permits the cast
    // below. The test is one-sided: a base object can accept a subclass object that would reject
    // it in return.
    if (!other || !other->metaObject()->inherits(metaObject()))
        return false;
    const auto *identity = static_cast<const ZVAbstractSelfIdentity *>(other);
    if (!ZVModelSupport::equalSetTexts(username(), identity->username())
        || !ZVModelSupport::equalSetTexts(realname(), identity->realname()))
        return false;
    if (m_candidates.size() != identity->m_candidates.size())
        return false;
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        ZVAbstractNickCandidate *mine = m_candidates.at(i);
        ZVAbstractNickCandidate *theirs = identity->m_candidates.at(i);
        if (mine != theirs && !mine->isEqual(theirs))
            return false;
    }
    return true;
}

void ZVAbstractSelfIdentity::nilify()
{
    ZVAbstractIdentity::nilify();
    // The list is emptied before the candidates are invalidated, so code that runs during
    // invalidate() already finds no candidates here.
    const QList<ZVAbstractNickCandidate *> candidates = m_candidates;
    m_candidates.clear();
    for (ZVAbstractNickCandidate *candidate : candidates)
        candidate->invalidate();
    ZVModelSupport::disposeLater(candidates);
    // Clearing makes the array null, so dictionary() leaves the avatar out from now on.
    m_avatarData.clear();
}

QVariantMap ZVAbstractSelfIdentity::dictionary() const
{
    QVariantMap d = ZVAbstractIdentity::dictionary();
    // Tests for null and not for empty: an avatar set to empty but non-null data is still
    // included.
    if (!m_avatarData.isNull())
        d.insert(kAvatarData, m_avatarData);
    d.insert(QStringLiteral("candidateDictionaries"), candidateDictionaries());
    return d;
}

// The "candidates" property holds object pointers, which mean nothing outside this process, so
// changes of it travel under the key that holds dictionaries.
QString ZVAbstractSelfIdentity::replacementKeyForWiring(const QString &key) const
{
    if (key == kCandidates)
        return QStringLiteral("candidateDictionaries");
    return ZVAbstractIdentity::replacementKeyForWiring(key);
}

void ZVAbstractSelfIdentity::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIdentity::encodeWithCoder(coder);
    coder.encodeValue(m_avatarData, kAvatarData);
    QVariantList candidates;
    candidates.reserve(m_candidates.size());
    // Each candidate is passed through its RBCoding interface, so the coder receives objects to
    // archive and not their dictionaries.
    for (ZVAbstractNickCandidate *candidate : m_candidates)
        candidates.append(QVariant::fromValue<RBCoding *>(candidate));
    coder.encodeValue(candidates, kCandidates);
    coder.encodeBool(m_isDefault, kIsDefault);
}

void ZVAbstractSelfIdentity::initWithCoder(RBCoder &coder)
{
    ZVAbstractIdentity::initWithCoder(coder);
    // Assigned directly and not through setAvatarData, so decoding emits no avatarDataChanged.
    if (coder.containsValue(kAvatarData))
        m_avatarData = coder.decodeValue(kAvatarData).toByteArray();
    if (coder.containsValue(kCandidates)) {
        const QList<ZVAbstractNickCandidate *> decoded =
            coder.decodeObjectsOfClass<ZVAbstractNickCandidate>(kCandidates);
        // After a failed decode the current candidates stay, and neither the legacy list nor the
        // default flag is read.
        if (coder.hasFailed())
            return;
        // A damaged file may list one candidate twice or under two
        // identities: each candidate has one owner.
        QList<ZVAbstractNickCandidate *> candidates;
        for (ZVAbstractNickCandidate *candidate : decoded) {
            if (!candidates.contains(candidate) && (!candidate->parent() || candidate->parent() == this))
                candidates.append(candidate);
        }
        replaceAllCandidates(candidates);
    }
    if (coder.containsValue(kLegacyNickObjects)) {
        // Earlier files: plain dictionaries of nickname and NickServ password.
        qCInfo(lcSelfIdentity) << "Reading legacy candidates";
        const QVariant legacy = coder.decodeValue(kLegacyNickObjects);
        // Starts from an empty list so that the loop below only adds legacy entries. If a record
        // has both keys, the legacy list therefore wins.
        replaceAllCandidates({});
        for (const QVariant &entry : legacy.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap fields = entry.toMap();
            // The size shows whether newCandidate appended something. If not, a plain candidate is
            // added, so last() is the one made for this entry in both cases.
            const qsizetype before = m_candidates.size();
            newCandidate(); // the agent's class appends a default candidate
            if (m_candidates.size() == before)
                addCandidate(new ZVAbstractNickCandidate());
            ZVAbstractNickCandidate *candidate = m_candidates.last();
            candidate->setNickname(fields.value(QStringLiteral("nickname")).toString());
            const QString password = fields.value(QStringLiteral("nickserv")).toString();
            if (!password.isEmpty())
                candidate->setNickserv(password); // moves to the credential store at the next save
        }
    }
    m_isDefault = coder.decodeBool(kIsDefault);
}

ZV_CODING_CLASS(ZVAbstractSelfIdentity);
