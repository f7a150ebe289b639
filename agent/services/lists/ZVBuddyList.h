#pragma once
// The buddy list (fixed identifier "BuddyList", file "Friends.zvrData").

#include "agent/services/lists/ZVPersonListController.h"

#include <functional>

class ZVBuddyList : public ZVPersonListController
{
    Q_OBJECT

public:
    static inline const QString StaticUUID = QStringLiteral("BuddyList");
    static inline const QString FileName = QStringLiteral("Friends.zvrData");
    using EntryFactory = std::function<ZVAbstractPseudoPerson *()>;

    // The process's buddy list, made (and read) on first use, never destroyed.
    static ZVBuddyList *sharedBuddyList();
    // The class new buddies are made of (ZVBuddy when none is set).
    static void setEntryFactory(EntryFactory factory);

    QString persistentFileName() const override { return FileName; }
    ZVStoredList::RootCheck rootCheck() const override;

    void addPerson(ZVAbstractPerson *person) override;
    void addPersonWithName(const QString &name, ZVAbstractNetwork *network);
    void removePerson(ZVAbstractPerson *person) override;
    bool hasOnlineFriendWithName(const QString &name, ZVAbstractNetwork *network) const;
    ZVAbstractPerson *onlineFriendWithName(const QString &name, ZVAbstractNetwork *network) const;
    QList<ZVAbstractPseudoPerson *> allBuddiesOnNetwork(const ZVAbstractNetwork *network) const;
    ZVAbstractPseudoPerson *buddyWithName(const QString &name, const ZVAbstractNetwork *network) const;
    // With no online connection left on the network, every buddy of it is off.
    void checkIntegrityForNetwork(ZVAbstractNetwork *network);

protected:
    explicit ZVBuddyList(QObject *parent = nullptr);
};
