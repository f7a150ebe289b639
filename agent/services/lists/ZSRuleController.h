#pragma once
// The agent's ignore rules: the filters of the shared filter list that match
// a person decide; plus the "ignoreJoinPart" setting.

#include "core/model/buddies/ZVAbstractRuleController.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QVariantMap>

class ZSRuleController : public ZVAbstractRuleController, public RBPreferencesObserver
{
    Q_OBJECT

public:
    static inline const QString IgnoreJoinPartKey = QStringLiteral("ignoreJoinPart");

    explicit ZSRuleController(QObject *parent = nullptr);
    // The process's rule controller (made as a ZSRuleController).
    static ZSRuleController *shared();

    QList<ZVAbstractPseudoPerson *> filtersMatchingPerson(const ZVAbstractPerson *person) override;
    bool hasFilters() const override;

    // Preference observer: {"ignoreJoinPart": NO}.
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    bool shouldIgnoreJoinPart() const { return m_ignoreJoinPart; }
    void setIgnoreJoinPart(bool ignore) { m_ignoreJoinPart = ignore; }

private:
    bool m_ignoreJoinPart = false;
};
