#pragma once
// The agent's stored lists of pseudo persons: the buddy list ("BuddyList",
// "Friends.zvrData") and the ignore-filter list ("FilterList",
// "Filters.zvrData"). Each list is saved a short while after every change
// (several changes in a row make one write) and when the agent quits, so a
// crash loses nothing. Entries added while a matching person is online are
// linked to that person at once.

#include "agent/services/lists/ZVSaveDeadline.h"
#include "agent/services/lists/ZVStoredList.h"
#include "core/model/buddies/ZVAbstractPersonListController.h"

#include <functional>

class ZVAbstractNetwork;
class ZVAbstractPerson;
class ZVAbstractPseudoPerson;

class ZVPersonListController : public ZVAbstractPersonListController
{
    Q_OBJECT

public:
    ~ZVPersonListController() override;

    // The file in the data folder (none here).
    virtual QString persistentFileName() const { return {}; }
    QString filePath() const;
    // Writes the list now; false when it could not.
    bool save();
    // Longest time between the first unsaved change and its write (default
    // 2 s): later changes join that write instead of putting it off.
    void setSaveDelay(int milliseconds) { m_deadline.setDelay(milliseconds); }
    bool hasPendingSave() const { return m_deadline.isPending(); }

    ZVAbstractRuleController *ruleController() const override;
    // Refuses an entry whose content equals one on the same network (ignoring case).
    void addPseudoPerson(ZVAbstractPseudoPerson *entry) override;
    virtual void addPerson(ZVAbstractPerson *person);
    virtual void removePerson(ZVAbstractPerson *person);

    // Links the entries naming the person on its network to it.
    void processPersonDidAppear(ZVAbstractPerson *person);
    // Unlinks them when nobody of that nickname is online on the network.
    void processPersonDidDisappear(ZVAbstractPerson *person);

    // Entries on the network (same network identifier).
    QList<ZVAbstractPseudoPerson *> entriesOnNetwork(const ZVAbstractNetwork *network) const;

    bool isWriteBlocked() const { return m_writeBlocked; }

protected:
    explicit ZVPersonListController(const QString &staticUUID, QObject *parent = nullptr);
    // Reads the file (called by the concrete lists' constructors).
    void load();
    // What the file's root must hold; another list's archive is set aside.
    virtual ZVStoredList::RootCheck rootCheck() const;
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;

private:
    void scheduleSave() { m_deadline.schedule(); }
    void linkNewEntries(const QList<ZVAbstractPseudoPerson *> &entries);

    ZVSaveDeadline m_deadline;
    bool m_loading = false;
    bool m_writeBlocked = false;
};
