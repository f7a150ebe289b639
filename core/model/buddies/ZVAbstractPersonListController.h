#pragma once
// A list of pseudo persons: the buddy list ("BuddyList") or the ignore-filter
// list ("FilterList"), whose concrete classes give the fixed identifier. It
// answers which entries match a person and finds entries and online persons
// by nickname.
//
// Every insertion, removal or replacement in the list empties the cache of
// the process's rule controller (ruleController, null here), since ignore
// answers depend on the filters listed. The list crosses as
// "pseudoPersonDictionaries"; changes arriving from the twin are applied
// through the three wire operations, which turn dictionaries into entries
// with replacementObjectsForPseudoPersonDictionaries (nothing here: no
// change; the front end's lists make entry twins).
//
// The list owns its entries (QObject children). An entry that leaves the list
// is deleted on the next event-loop pass unless a list took it back.

#include "core/link/RBIndexSet.h"
#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QList>
#include <QString>
#include <optional>

class ZVAbstractNetwork;
class ZVAbstractPerson;
class ZVAbstractPseudoPerson;
class ZVAbstractRuleController;

class ZVAbstractPersonListController : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QVariantList pseudoPersons READ pseudoPersonsValue NOTIFY pseudoPersonsChanged)
    Q_PROPERTY(QVariantList pseudoPersonDictionaries READ pseudoPersonDictionaries WRITE setPseudoPersonDictionaries)

public:
    // An empty list without fixed identifier (an ordinary mirrored object).
    Q_INVOKABLE explicit ZVAbstractPersonListController(QObject *parent = nullptr);
    ~ZVAbstractPersonListController() override;

    const QList<ZVAbstractPseudoPerson *> &pseudoPersons() const { return m_pseudoPersons; }
    QVariantList pseudoPersonsValue() const;

    // The rule controller whose cache a change of the list empties.
    virtual ZVAbstractRuleController *ruleController() const { return nullptr; }

    // --- questions ---------------------------------------------------------------------
    // The entries that match the person, in list order.
    QList<ZVAbstractPseudoPerson *> matchesForPerson(const ZVAbstractPerson *person) const;
    // Entries whose real person's nickname equals `name` ignoring case
    // (entries without a real person never match) ...
    QList<ZVAbstractPseudoPerson *> pseudoPersonsWithName(const QString &name) const;
    // ... and whose real person is on that network.
    QList<ZVAbstractPseudoPerson *> pseudoPersonsWithNameOnNetwork(const QString &name,
                                                                   const ZVAbstractNetwork *network) const;
    // One per entry, in list order; null for an entry without a real person.
    QList<ZVAbstractPerson *> realPersons() const;
    // The real persons (no nulls) whose nickname equals `name` ignoring case ...
    QList<ZVAbstractPerson *> realPersonsWithName(const QString &name) const;
    // ... and that are on that network.
    QList<ZVAbstractPerson *> personsWithNameOnNetwork(const QString &name, const ZVAbstractNetwork *network) const;

    // --- edits (each announced as an insertion or removal at indexes) ------------------
    // Appends (the agent's list refuses a second entry of the same content on
    // one network).
    virtual void addPseudoPerson(ZVAbstractPseudoPerson *entry);
    void removePseudoPerson(ZVAbstractPseudoPerson *entry);
    void removePseudoPersons(const QList<ZVAbstractPseudoPerson *> &entries);
    // Indexes that do not fit the list change nothing.
    void insertPseudoPersons(const QList<ZVAbstractPseudoPerson *> &entries, const RBIndexSet &indexes);
    void removePseudoPersonsAtLocations(const RBIndexSet &indexes);

    // The network with that identifier (none when the directory has no
    // network under it) handed to addPersonWithMaskOnNetwork.
    QString addPersonWithMaskOnNetworkWithUUID(const QString &mask, const QString &networkIdentifier);
    // Adds an entry for the mask and answers its identifier; "" here (the
    // agent's filter list adds a filter).
    virtual QString addPersonWithMaskOnNetwork(const QString &mask, ZVAbstractNetwork *network);

    // --- the wire form of the list -----------------------------------------------------
    QVariantList pseudoPersonDictionaries() const;
    // Replaces the whole list with the hook's entries; no result changes nothing.
    void setPseudoPersonDictionaries(const QVariantList &dictionaries);
    void insertPseudoPersonDictionaries(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removePseudoPersonDictionariesAtIndexes(const RBIndexSet &indexes);
    Q_INVOKABLE int countOfPseudoPersonDictionaries() const { return int(m_pseudoPersons.size()); }
    Q_INVOKABLE QVariantList pseudoPersonDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertPseudoPersonDictionariesAtIndexes(const QVariantList &dictionaries,
                                                             const RBIndexSet &indexes)
    {
        insertPseudoPersonDictionaries(dictionaries, indexes);
    }
    // One entry per dictionary, in order; nothing (no change) here.
    virtual std::optional<QList<ZVAbstractPseudoPerson *>>
    replacementObjectsForPseudoPersonDictionaries(const QVariantList &dictionaries);

    // Only the list crosses.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    QString replacementKeyForWiring(const QString &key) const override;

Q_SIGNALS:
    void pseudoPersonsChanged();

protected:
    // The buddy and filter lists: the fixed identifier.
    ZVAbstractPersonListController(const QString &staticUUID, QObject *parent);

private:
    void observeOwnList();
    void replaceAllPseudoPersons(const QList<ZVAbstractPseudoPerson *> &entries);

    QList<ZVAbstractPseudoPerson *> m_pseudoPersons;
};
