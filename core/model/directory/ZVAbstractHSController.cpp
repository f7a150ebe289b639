/*
 * Edits two lists of dictionary records, highlights and stars, through private helpers that take
 * the list to work on. Additions by value become an index set and end in insertAt, removals by
 * value end in removeAt, and these two do the checking, the change and the announcement for the
 * indexed accessors as well. Replacing a whole list goes through setKeyValue and a change signal
 * instead. An index set that does not fit leaves the list as it was.
 */
#include "core/model/directory/ZVAbstractHSController.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/mirroring/ZVModelSupport_p.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHSController, "zerovan.hscontroller")

SD_LINK_METHODS(ZVAbstractHSController)
{
    SD_REGISTER(ZVAbstractHSController, "addStars:", addStars);
    SD_REGISTER(ZVAbstractHSController, "removeStars:", removeStars);
    SD_REGISTER(ZVAbstractHSController, "addHighlights:", addHighlights);
    SD_REGISTER(ZVAbstractHSController, "removeHighlights:", removeHighlights);
    SD_REGISTER(ZVAbstractHSController, "setHighlights:", setHighlights);
    SD_REGISTER(ZVAbstractHSController, "setStars:", setStars);
}

namespace {

// Equal to the property names in the header; didInsert and didRemove get them to tell which list
// changed.
const QString kHighlights = QStringLiteral("highlights");
const QString kStars = QStringLiteral("stars");

// Only dictionaries are records; the peer may send anything.
QVariantList recordsOnly(const QVariantList &values)
{
    QVariantList records;
    records.reserve(values.size());
    for (const QVariant &value : values) {
        // The type must match exactly: a null value or a string goes, an empty dictionary stays.
        if (value.typeId() == QMetaType::QVariantMap)
            records.append(value);
    }
    if (records.size() != values.size())
        qCWarning(lcHSController) << "Dropped" << values.size() - records.size() << "values that are no records";
    return records;
}

} // namespace

ZVAbstractHSController::ZVAbstractHSController(QObject *parent) : ZVAbstractIPC(StaticUUID, parent) {}

ZVAbstractHSController::~ZVAbstractHSController() = default;

void ZVAbstractHSController::addStars(const QVariantList &records) { append(m_stars, kStars, records); }
void ZVAbstractHSController::removeStars(const QVariantList &records) { removeEqual(m_stars, kStars, records); }
void ZVAbstractHSController::addHighlights(const QVariantList &records) { append(m_highlights, kHighlights, records); }
void ZVAbstractHSController::removeHighlights(const QVariantList &records)
{
    removeEqual(m_highlights, kHighlights, records);
}

void ZVAbstractHSController::setHighlights(const QVariantList &records)
{
    replaceAll(m_highlights, records, &ZVAbstractHSController::highlightsChanged);
}

void ZVAbstractHSController::setStars(const QVariantList &records)
{
    replaceAll(m_stars, records, &ZVAbstractHSController::starsChanged);
}

QVariantList ZVAbstractHSController::highlightsAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    // Positions past the end are skipped, so the result can be shorter than the index set: with 3
    // records, indexes 1 and 5 give one record.
    for (quint64 index : indexes.indexes()) {
        if (index < quint64(m_highlights.size()))
            out.append(m_highlights.at(qsizetype(index)));
    }
    return out;
}

QVariantList ZVAbstractHSController::starsAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    for (quint64 index : indexes.indexes()) {
        if (index < quint64(m_stars.size()))
            out.append(m_stars.at(qsizetype(index)));
    }
    return out;
}

void ZVAbstractHSController::insertHighlightsAtIndexes(const QVariantList &records, const RBIndexSet &indexes)
{
    insertAt(m_highlights, kHighlights, records, indexes);
}
void ZVAbstractHSController::removeHighlightsAtIndexes(const RBIndexSet &indexes)
{
    removeAt(m_highlights, kHighlights, indexes);
}
void ZVAbstractHSController::insertStarsAtIndexes(const QVariantList &records, const RBIndexSet &indexes)
{
    insertAt(m_stars, kStars, records, indexes);
}
void ZVAbstractHSController::removeStarsAtIndexes(const RBIndexSet &indexes) { removeAt(m_stars, kStars, indexes); }

bool ZVAbstractHSController::shouldPropagateValueChangesForKey(const QString &) const { return false; }

// Filters first, so that the index range is as long as what will be stored; counting a dropped
// value would make insertAt refuse the lot. Two accepted records added to a list of 3 get indexes
// 3 and 4.
void ZVAbstractHSController::append(QVariantList &list, const QString &key, const QVariantList &records)
{
    const QVariantList accepted = recordsOnly(records);
    if (accepted.isEmpty())
        return;
    RBIndexSet indexes;
    indexes.addIndexesInRange(quint64(list.size()), quint64(accepted.size()));
    insertAt(list, key, accepted, indexes);
}

// Only collects positions while scanning and leaves the deletion to removeAt, so the list does not
// shift under the loop. Stored A, B, A with A given yields indexes 0 and 2; no match yields an
// empty set, which removeAt ignores.
void ZVAbstractHSController::removeEqual(QVariantList &list, const QString &key, const QVariantList &records)
{
    if (records.isEmpty() || list.isEmpty())
        return;
    RBIndexSet indexes;
    for (qsizetype i = 0; i < list.size(); ++i) {
        for (const QVariant &given : records) {
            if (RBValuesEqual(list.at(i), given)) {
                indexes.addIndex(quint64(i));
                break;
            }
        }
    }
    removeAt(list, key, indexes);
}

void ZVAbstractHSController::insertAt(QVariantList &list, const QString &key, const QVariantList &records,
                                      const RBIndexSet &indexes)
{
    const QVariantList accepted = recordsOnly(records);
    // All or nothing: 3 values, one of them a string, with 3 indexes leave 2 accepted records for
    // 3 positions, and nothing is inserted.
    if (accepted.size() != indexes.count() || !ZVModelSupport::indexesFit(indexes, list.size(), true)) {
        qCWarning(lcHSController) << "Ignored an insertion of" << accepted.size() << "records at" << indexes.count()
                                  << "positions that do not fit" << list.size();
        return;
    }
    if (accepted.isEmpty())
        return;
    ensureKeyHooks();
    // Indexes are positions in the finished list, so this relies on ascending order: X and Y at 0
    // and 2 in A, B give X, A, B and then X, A, Y, B.
    qsizetype next = 0;
    for (quint64 index : indexes.indexes())
        list.insert(qsizetype(index), accepted.at(next++));
    didInsert(key, indexes, accepted);
}

void ZVAbstractHSController::removeAt(QVariantList &list, const QString &key, const RBIndexSet &indexes)
{
    if (indexes.isEmpty())
        return;
    if (!ZVModelSupport::indexesFit(indexes, list.size(), false)) {
        qCWarning(lcHSController) << "Ignored a removal of" << indexes.count() << "records of" << list.size();
        return;
    }
    ensureKeyHooks();
    // Copied before the deletion, as didRemove is given the records along with their old
    // positions.
    QVariantList removed;
    for (quint64 index : indexes.indexes())
        removed.append(list.at(qsizetype(index)));
    const auto &all = indexes.indexes();
    // From the highest down, so that a deletion does not move those still to come: for 1 and 3,
    // position 3 goes first and 1 stays valid.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        list.removeAt(qsizetype(*it));
    didRemove(key, indexes, removed);
}

void ZVAbstractHSController::replaceAll(QVariantList &list, const QVariantList &records,
                                        void (ZVAbstractHSController::*notify)())
{
    setKeyValue(list, recordsOnly(records), notify);
}
