#pragma once
// What the buddy list and the filter list have in common in the front end:
// the footer under the list, recounted on every change of the list, and the
// front end's rule controller, whose cache a change of the list empties.

#include "core/model/ZVAbstractPersonListController.h"

#include <QString>

class ZVPersonListControllerUI : public ZVAbstractPersonListController
{
    Q_OBJECT
    Q_PROPERTY(QString footerString READ footerString WRITE setFooterString NOTIFY footerStringChanged)

public:
    ~ZVPersonListControllerUI() override;

    QString footerString() const { return m_footerString; }
    void setFooterString(const QString &footer)
    {
        setKeyValue(m_footerString, footer, &ZVPersonListControllerUI::footerStringChanged);
    }
    // Sets the footer (nothing here; the subclasses count their entries).
    virtual void updateFooterString();

    ZVAbstractRuleController *ruleController() const override;

    // The footer's count word: "" for one, "s" for any other number.
    static QString plural(qsizetype count) { return count == 1 ? QString() : QStringLiteral("s"); }

Q_SIGNALS:
    void footerStringChanged();

protected:
    ZVPersonListControllerUI(const QString &staticUUID, QObject *parent);

private:
    QString m_footerString;
};
