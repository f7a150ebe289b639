#pragma once
// The ignore-filter list (fixed identifier "FilterList", file "Filters.zvrData").

#include "agent/services/lists/ZVPersonListController.h"

#include <functional>

class ZVFilterList : public ZVPersonListController
{
    Q_OBJECT

public:
    static inline const QString StaticUUID = QStringLiteral("FilterList");
    static inline const QString FileName = QStringLiteral("Filters.zvrData");
    using EntryFactory = std::function<ZVAbstractPseudoPerson *()>;

    static ZVFilterList *sharedFilterList();
    // The class new filters are made of (ZVFilter when none is set).
    static void setEntryFactory(EntryFactory factory);

    QString persistentFileName() const override { return FileName; }
    ZVStoredList::RootCheck rootCheck() const override;

    void addPerson(ZVAbstractPerson *person) override;
    // A new filter (all flags unset) for the mask on the network; its UUID.
    QString addPersonWithMaskOnNetwork(const QString &mask, ZVAbstractNetwork *network) override;
    void removePerson(ZVAbstractPerson *person) override;
    // Entries on the network whose content matches the IRC wildcard pattern
    // ("*" any text, "?" one character, everything else literal; case ignored).
    QList<ZVAbstractPseudoPerson *> pseudoPersonsWithMask(const QString &pattern, const ZVAbstractNetwork *network) const;

protected:
    explicit ZVFilterList(QObject *parent = nullptr);
};
