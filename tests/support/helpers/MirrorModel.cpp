/*
 * Implements a mirrored object whose two lists change through indexed edits, each reported with
 * its indexes and values. Plain items are reported as they are, while entries are owned objects
 * that are reported as pointers and converted to dictionaries for the wire. The setters, removals
 * and insertions that the twin calls end up in the same few list methods, which change the list
 * first and notify afterwards. m_conversions counts entries turned into dictionaries, so a test
 * can tell a small update from a resend of the whole list.
 */
#include "MirrorModel.h"

#include "core/link/SDMethodRegistry.h"

// Selectors the twin may call by name. Arguments follow the colons, so "replaceItemsAt:with:"
// takes two.
SD_LINK_METHODS(MirrorThing)
{
    SD_REGISTER(MirrorThing, "bump", bump);
    SD_REGISTER(MirrorThing, "toggle", toggle);
    SD_REGISTER(MirrorThing, "describe", describe);
    SD_REGISTER(MirrorThing, "statistics", statistics);
    SD_REGISTER(MirrorThing, "setNameFromTwin:", setNameFromTwin);
    SD_REGISTER(MirrorThing, "setRepresentationFromTwin:", setRepresentationFromTwin);
    SD_REGISTER(MirrorThing, "appendItems:", appendItems);
    SD_REGISTER(MirrorThing, "removeItemsAt:", removeItemsAt);
    SD_REGISTER(MirrorThing, "removeEntriesAt:", removeEntriesAt);
    SD_REGISTER(MirrorThing, "replaceItemsAt:with:", replaceItemsAtWith);
    SD_REGISTER(MirrorThing, "makePayloadUnwireable", makePayloadUnwireable);
    SD_REGISTER(MirrorThing, "spin:", spin);
    SD_REGISTER(MirrorThing, "fillEntries:size:", fillEntriesSize);
    SD_REGISTER(MirrorThing, "insertEntryAt:text:", insertEntryAtText);
}

namespace MirrorProtocol {
void registerSignatures()
{
    SDMethodRegistry::addSignature("MirrorServerProto", "snapshot", '@', "");
    SDMethodRegistry::addSignature("MirrorServerProto", "received", '@', "");
}
} // namespace MirrorProtocol

// The entries made here have no QObject parent, so the list is their only owner.
MirrorThing::~MirrorThing() { qDeleteAll(m_entries); }

void MirrorThing::insertItemsAtIndexes(const QVariantList &values, const RBIndexSet &indexes)
{
    // Values pair with indexes in order, and there must be at least as many values as indexes.
    // Indexes are positions in the finished list, which needs ascending order: inserting x and y
    // at 0 and 2 into [a, b] gives [x, a, b], then [x, a, y, b].
    qsizetype next = 0;
    for (quint64 i : indexes.indexes())
        m_items.insert(qsizetype(i), values.at(next++));
    didInsert(QStringLiteral("items"), indexes, values);
}

void MirrorThing::removeItemsAtIndexes(const RBIndexSet &indexes)
{
    // The old values are copied while the positions still hold, because the notification needs
    // them after the removal.
    QVariantList removed;
    for (quint64 i : indexes.indexes())
        removed.append(m_items.at(qsizetype(i)));
    const auto &all = indexes.indexes();
    // Going from the highest index down keeps the lower positions valid: removing 1 and 3 from [a,
    // b, c, d] takes d, then b, and leaves [a, c].
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        m_items.removeAt(qsizetype(*it));
    didRemove(QStringLiteral("items"), indexes, removed);
}

void MirrorThing::replaceItemsAtIndexes(const RBIndexSet &indexes, const QVariantList &values)
{
    // Old and new values are both reported, so the old one is saved before it is overwritten.
    // Positions do not shift here, so one forward pass is enough.
    QVariantList old;
    qsizetype next = 0;
    for (quint64 i : indexes.indexes()) {
        old.append(m_items.at(qsizetype(i)));
        m_items[qsizetype(i)] = values.at(next++);
    }
    didReplace(QStringLiteral("items"), indexes, old, values);
}

void MirrorThing::appendItems(const QVariantList &values)
{
    // With 3 items and 2 new values the range starts at 3 and covers indexes 3 and 4.
    insertItemsAtIndexes(values, RBIndexSet::range(quint64(m_items.size()), quint64(values.size())));
}

bool MirrorThing::toggle()
{
    setFlag(!m_flag);
    return m_flag;
}

// Takes ownership of the entries: removeEntries() or the destructor deletes them later. The same
// index rules hold as for items.
void MirrorThing::insertEntries(const QList<MirrorEntry *> &entries, const RBIndexSet &indexes)
{
    qsizetype next = 0;
    QVariantList inserted;
    for (quint64 i : indexes.indexes()) {
        MirrorEntry *entry = entries.at(next++);
        m_entries.insert(qsizetype(i), entry);
        inserted.append(QVariant::fromValue(static_cast<QObject *>(entry)));
    }
    didInsert(QStringLiteral("entries"), indexes, inserted);
}

void MirrorThing::removeEntries(const RBIndexSet &indexes)
{
    QList<MirrorEntry *> removed;
    QVariantList removedValues;
    for (quint64 i : indexes.indexes()) {
        removed.append(m_entries.at(qsizetype(i)));
        removedValues.append(QVariant::fromValue(static_cast<QObject *>(removed.last())));
    }
    const auto &all = indexes.indexes();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        m_entries.removeAt(qsizetype(*it));
    didRemove(QStringLiteral("entries"), indexes, removedValues);
    // Deleted only after the notification, whose values still point to these objects.
    qDeleteAll(removed);
}

QVariantList MirrorThing::entryDictionaries() const
{
    QVariantList out;
    for (MirrorEntry *entry : m_entries)
        out.append(entry->dictionary());
    // The full list adds its whole size to the counter, whereas entryDictionariesAtIndexes() adds
    // only what it converted.
    m_conversions += int(m_entries.size());
    return out;
}

void MirrorThing::setEntryDictionaries(const QVariantList &dictionaries)
{
    // The whole list is replaced as one removal and one insertion. With 3 old and 2 new entries,
    // indexes 0 to 2 go and 0 to 1 arrive; an empty list skips the removal and its notification.
    if (!m_entries.isEmpty())
        removeEntries(RBIndexSet::range(0, quint64(m_entries.size())));
    QVariantList values = dictionaries;
    insertEntryDictionariesAtIndexes(values, RBIndexSet::range(0, quint64(values.size())));
}

QVariantList MirrorThing::entryDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    for (quint64 i : indexes.indexes()) {
        // Indexes past the end are skipped, so the answer can be shorter than the index set.
        if (i < quint64(m_entries.size()))
            out.append(m_entries.at(qsizetype(i))->dictionary());
    }
    m_conversions += int(out.size());
    return out;
}

void MirrorThing::insertEntryDictionariesAtIndexes(const QVariantList &values, const RBIndexSet &indexes)
{
    QList<MirrorEntry *> entries;
    // A dictionary without "text" still gives an entry, with an empty text, so values and indexes
    // stay paired.
    for (const QVariant &value : values)
        entries.append(new MirrorEntry(value.toMap().value(QStringLiteral("text")).toString()));
    insertEntries(entries, indexes);
}

void MirrorThing::removeEntryDictionariesAtIndexes(const RBIndexSet &indexes) { removeEntries(indexes); }

QVariantMap MirrorThing::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    d.insert(QStringLiteral("name"), m_name);
    d.insert(QStringLiteral("count"), m_count);
    d.insert(QStringLiteral("flag"), m_flag);
    d.insert(QStringLiteral("items"), m_items);
    // This converts all entries, so a call to describe() also raises the conversion counter by the
    // list's size.
    d.insert(QStringLiteral("entryDictionaries"), entryDictionaries());
    return d;
}

QString MirrorThing::replacementKeyForWiring(const QString &key) const
{
    // Changes are reported under "entries", whose object pointers mean nothing in another process;
    // this key sends them as dictionaries instead.
    if (key == QLatin1String("entries"))
        return QStringLiteral("entryDictionaries");
    return ZVAbstractIPC::replacementKeyForWiring(key);
}

void MirrorThing::spin(int n)
{
    // The count goes up one step at a time, so n separate changes are made: from 5 with n = 3 it
    // passes 6, 7 and 8.
    for (int i = 0; i < n; ++i)
        setCount(m_count + 1);
}

void MirrorThing::fillEntriesSize(int n, int size)
{
    QList<MirrorEntry *> entries;
    // Letters repeat after 26 entries: entry 27 with size 3 is "bbb", like entry 1.
    for (int i = 0; i < n; ++i)
        entries.append(new MirrorEntry(QString(size, QLatin1Char('a' + i % 26))));
    insertEntries(entries, RBIndexSet::range(quint64(m_entries.size()), quint64(n)));
}

void MirrorThing::insertEntryAtText(int index, const QString &text)
{
    // An index equal to the size is allowed and appends. The check comes before the entry is
    // allocated, so a refused call leaves nothing to free.
    if (index < 0 || index > m_entries.size())
        return;
    insertEntries({new MirrorEntry(text)}, RBIndexSet{quint64(index)});
}
