#pragma once
// A mirrored test class used on both sides of the two-process mirroring test
// and its benchmark: scalar keys, an excluded key, a plain list ("items") and
// a list of objects ("entries") that crosses as dictionaries under
// "entryDictionaries", plus methods the twin may call.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QList>
#include <QObject>
#include <QVariant>

// An element of the "entries" list: a plain object, not mirrored by itself.
class MirrorEntry : public QObject
{
    Q_OBJECT
public:
    explicit MirrorEntry(const QString &text, QObject *parent = nullptr) : QObject(parent), m_text(text) {}
    QString text() const { return m_text; }
    QVariantMap dictionary() const { return {{QStringLiteral("text"), m_text}}; }

private:
    QString m_text;
};

class MirrorThing : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(bool flag READ flag WRITE setFlag NOTIFY flagChanged)
    Q_PROPERTY(QVariant payload READ payload WRITE setPayload NOTIFY payloadChanged)
    Q_PROPERTY(QString representation READ representation WRITE setRepresentation NOTIFY representationChanged)
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QVariantList entryDictionaries READ entryDictionaries WRITE setEntryDictionaries)

public:
    Q_INVOKABLE MirrorThing() = default;
    ~MirrorThing() override;

    QString name() const { return m_name; }
    void setName(const QString &v) { setKeyValue(m_name, v, &MirrorThing::nameChanged); }
    int count() const { return m_count; }
    void setCount(int v) { setKeyValue(m_count, v, &MirrorThing::countChanged); }
    bool flag() const { return m_flag; }
    void setFlag(bool v) { setKeyValue(m_flag, v, &MirrorThing::flagChanged); }
    QVariant payload() const { return m_payload; }
    void setPayload(const QVariant &v) { setKeyValue(m_payload, v, &MirrorThing::payloadChanged); }
    QString representation() const { return m_representation; }
    void setRepresentation(const QString &v) { setKeyValue(m_representation, v, &MirrorThing::representationChanged); }
    QVariantList items() const { return m_items; }
    void setItems(const QVariantList &v) { setKeyValue(m_items, v, &MirrorThing::itemsChanged); }

    // Items through their indexed accessors (each change crosses as such).
    Q_INVOKABLE int countOfItems() const { return int(m_items.size()); }
    Q_INVOKABLE void insertItemsAtIndexes(const QVariantList &values, const RBIndexSet &indexes);
    Q_INVOKABLE void removeItemsAtIndexes(const RBIndexSet &indexes);
    Q_INVOKABLE void replaceItemsAtIndexes(const RBIndexSet &indexes, const QVariantList &values);

    // Entries: objects here, dictionaries on the wire.
    const QList<MirrorEntry *> &entries() const { return m_entries; }
    void insertEntries(const QList<MirrorEntry *> &entries, const RBIndexSet &indexes);
    void removeEntries(const RBIndexSet &indexes);
    QVariantList entryDictionaries() const;
    void setEntryDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfEntryDictionaries() const { return int(m_entries.size()); }
    Q_INVOKABLE QVariantList entryDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertEntryDictionariesAtIndexes(const QVariantList &values, const RBIndexSet &indexes);
    Q_INVOKABLE void removeEntryDictionariesAtIndexes(const RBIndexSet &indexes);
    // How many entries were turned into dictionaries so far.
    int entryConversions() const { return m_conversions; }

    QVariantMap dictionary() const override;
    QString replacementKeyForWiring(const QString &key) const override;

    // Methods the twin may call (registered in MirrorModel.cpp).
    void bump() { setCount(m_count + 1); }
    bool toggle();
    QVariantMap describe() const { return dictionary(); }
    QVariantMap statistics() const { return {{QStringLiteral("conversions"), m_conversions}}; }
    void setNameFromTwin(const QString &name) { setName(name); }
    void setRepresentationFromTwin(const QString &text) { setRepresentation(text); }
    void appendItems(const QVariantList &values);
    void removeItemsAt(const RBIndexSet &indexes) { removeItemsAtIndexes(indexes); }
    void removeEntriesAt(const RBIndexSet &indexes) { removeEntries(indexes); }
    void replaceItemsAtWith(const RBIndexSet &indexes, const QVariantList &values) { replaceItemsAtIndexes(indexes, values); }
    void makePayloadUnwireable() { setPayload(QVariant::fromValue(static_cast<QObject *>(this))); }
    // Benchmark helpers: `n` count changes; entries of `size` characters.
    void spin(int n);
    void fillEntriesSize(int n, int size);
    void insertEntryAtText(int index, const QString &text);

Q_SIGNALS:
    void nameChanged();
    void countChanged();
    void flagChanged();
    void payloadChanged();
    void representationChanged();
    void itemsChanged();

private:
    QString m_name, m_representation;
    int m_count = 0;
    bool m_flag = false;
    QVariant m_payload;
    QVariantList m_items;
    QList<MirrorEntry *> m_entries;
    mutable int m_conversions = 0;
};

// Sends its changes from both programs at all times.
class MirrorSettings : public MirrorThing
{
    Q_OBJECT
public:
    Q_INVOKABLE MirrorSettings() = default;
    bool enableInterProcessKVO() const override { return true; }
};

// Names of the test link objects' methods (the agent's "MirrorServerProto").
namespace MirrorProtocol {
void registerSignatures();
}
