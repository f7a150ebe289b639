#pragma once
// The transfers window: a fixed toolbar (start/stop, remove, reveal, clear),
// the table of transfers (one 48-point row each: icon, two lines, progress
// painted from the row's own transfer) and the footer with the count.
// Delete and Backspace remove the selected transfer as the remove item does.

#include "gui/core/controllers/ZVTransferController.h"
#include "gui/windows/tables/AGNonRespondingTableView.h"

#include <QHash>
#include <QWidget>

class QAction;
class QLabel;
class QToolBar;
class ZVTransferDelegate;

class ZVTransferTableView : public AGNonRespondingTableView
{
    Q_OBJECT
public:
    explicit ZVTransferTableView(QWidget *parent = nullptr);

Q_SIGNALS:
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class ZVTransferWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ZVTransferWindow(ZVTransferController *controller);

    // Installs the maker of the window into the transfers controller and
    // the controller as a preference observer (autoOpenTransfers).
    static void install();
    // The window when it was made.
    static ZVTransferWindow *existing();

    ZVTransferTableView *tableView() const { return m_table; }
    QToolBar *toolbar() const { return m_toolbar; }
    ZVTransferDelegate *delegate() const { return m_delegate; }
    // The toolbar item of an identifier (ZVTransferController's names).
    QAction *item(const QString &identifier) const { return m_items.value(identifier); }
    QLabel *footer() const { return m_footer; }
    // The transfer of the selected row, or null.
    ZVAbstractTransfer *selectedTransfer() const;
    // Every item's label, image and state for the selection.
    void validateToolbarItems();

    // The toolbar's actions.
    void start();
    void deleteSelected();
    void reveal();
    void clear();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAction *addItem(const QString &identifier, const char *labelKey, const QString &image);

    ZVTransferController *m_controller;
    QToolBar *m_toolbar = nullptr;
    ZVTransferTableView *m_table = nullptr;
    ZVTransferDelegate *m_delegate = nullptr;
    QLabel *m_footer = nullptr;
    QHash<QString, QAction *> m_items;
};
