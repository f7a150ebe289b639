#pragma once
// A page that lists what the agent announced (its scripts or its plug-ins)
// in a read-only table, rebuilt whenever the agent sends the list again
// (an in-process notice the page observes while it lives), with a button
// that opens the folder the entries come from.

#include "core/utilities/observing/RBNotificationCenter.h"
#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>

#include <QTableWidget>
class ZVPaneForm;

class ZVListPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    ZVListPreferencesPane(const QString &label, const QString &category, const QString &notification,
                          const QStringList &columnIdentifiers, const QStringList &columnTitles);
    ~ZVListPreferencesPane() override;

    // The table; its header items carry the column identifiers (Qt::UserRole).
    QTableWidget *list() const { return m_list; }
    // Reads the rows again.
    void refreshList();
    // Opens the folder of the entries.
    virtual void revealInFinder() = 0;

    // A cell's text, or the name of its image (Qt::UserRole of the item).
    struct Cell
    {
        QString text;
        QString image;
    };

protected:
    QWidget *loadMainView() override;
    virtual int numberOfRows() const = 0;
    // Only called for rows below numberOfRows().
    virtual Cell cell(int row, const QString &columnIdentifier) const = 0;
    // The controls under the table (the reveal button is added after them).
    virtual void addControls(ZVPaneForm *form) { Q_UNUSED(form) }
    virtual QString revealTitle() const = 0;

private:
    QString m_notification;
    QStringList m_columnIdentifiers;
    QStringList m_columnTitles;
    QPointer<QTableWidget> m_list;
    std::unique_ptr<RBNotificationCenter::Token> m_observation;
};
