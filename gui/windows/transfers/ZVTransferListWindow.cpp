/*
 * Builds the file transfers window: a toolbar, the table of transfers and a footer line. install()
 * gives the controller a way to make the window and registers the controller as a preference
 * observer. The start, remove and reveal actions and the delete keys act on the selected row
 * through the controller. Selection changes and the controller's signals lead back to
 * validateToolbarItems(), which asks the controller for each item's label, image and state.
 */
#include "gui/windows/transfers/ZVTransferListWindow.h"

#include "core/interface/drawing/RBThemeIcons.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/windows/RBWindowPlacement.h"
#include "core/model/chats/ZVAbstractTransfer.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/windows/transfers/ZVTransferCell.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The guarded pointer goes back to null when the window is destroyed, so existing() then returns
// null and no dangling pointer. A later window replaces an earlier one here.
QPointer<ZVTransferWindow> &made()
{
    static QPointer<ZVTransferWindow> window;
    return window;
}

bool isDeleteKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
}

// The toolbar's images by name: the desktop theme's, else drawn shapes.
QIcon imageNamed(const QString &name)
{
    using RBThemeIcons::Shape;
    // The keys are the names passed to addItem() and those the controller may answer with in
    // validateToolbarItems(); a name not listed yields an empty icon.
    static const QHash<QString, QPair<QStringList, Shape>> icons{
        {QStringLiteral("Download"), {{QStringLiteral("go-down"), QStringLiteral("folder-download")}, Shape::Download}},
        {QStringLiteral("Upload"), {{QStringLiteral("go-up"), QStringLiteral("document-send")}, Shape::Upload}},
        {QStringLiteral("Cancel"), {{QStringLiteral("process-stop")}, Shape::Stop}},
        {QStringLiteral("Delete"), {{QStringLiteral("edit-delete")}, Shape::Trash}},
        {QStringLiteral("Reveal"), {{QStringLiteral("folder-open"), QStringLiteral("folder")}, Shape::Folder}},
        {QStringLiteral("Clear"), {{QStringLiteral("edit-clear-all"), QStringLiteral("edit-clear")}, Shape::Broom}},
    };
    const auto found = icons.constFind(name);
    return found == icons.constEnd() ? QIcon() : RBThemeIcons::icon(found->first, found->second);
}

} // namespace

ZVTransferTableView::ZVTransferTableView(QWidget *parent) : AGNonRespondingTableView(parent) {}

void ZVTransferTableView::keyPressEvent(QKeyEvent *event)
{
    if (isDeleteKey(event)) {
        emit deletePressed();
        // An accepted key does not go on to the parent window, whose own keyPressEvent() would
        // delete once more, by then perhaps another row.
        event->accept();
        return;
    }
    AGNonRespondingTableView::keyPressEvent(event);
}

ZVTransferWindow::ZVTransferWindow(ZVTransferController *controller)
    : QWidget(nullptr, Qt::Window), m_controller(controller)
{
    setObjectName(QStringLiteral("TransferList"));
    setWindowTitle(QStringLiteral("File Transfers"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(4);

    // A fixed toolbar: start/stop, remove, a separator, reveal, a flexible
    // space, clear.
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("transfersToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Each item must be added before its connect, since the action is looked up in m_items and a
    // missing one would be null.
    addItem(ZVTransferController::StartItem, "START", QStringLiteral("Download"));
    connect(m_items.value(ZVTransferController::StartItem), &QAction::triggered, this, &ZVTransferWindow::start);
    addItem(ZVTransferController::DeleteItem, "REMOVE", QStringLiteral("Delete"));
    connect(m_items.value(ZVTransferController::DeleteItem), &QAction::triggered, this,
            &ZVTransferWindow::deleteSelected);
    m_toolbar->addSeparator();
    addItem(ZVTransferController::RevealItem, "REVEAL", QStringLiteral("Reveal"));
    connect(m_items.value(ZVTransferController::RevealItem), &QAction::triggered, this, &ZVTransferWindow::reveal);
    auto *flexible = new QWidget(m_toolbar);
    flexible->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(flexible);
    addItem(ZVTransferController::ClearItem, "CLEAR", QStringLiteral("Clear"));
    connect(m_items.value(ZVTransferController::ClearItem), &QAction::triggered, this, &ZVTransferWindow::clear);
    layout->addWidget(m_toolbar);

    m_table = new ZVTransferTableView(this);
    m_table->setModel(controller->model());
    // A view does not own its delegate, so the table is made its parent and deletes it.
    m_delegate = new ZVTransferDelegate(m_table);
    m_table->setItemDelegate(m_delegate);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(48);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setShowGrid(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_table, &ZVTransferTableView::deletePressed, this, &ZVTransferWindow::deleteSelected);
    // The table gets its selection model in setModel(), so this connect has to come after that
    // call; calling setModel() again would need a new connect.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVTransferWindow::validateToolbarItems);
    layout->addWidget(m_table, 1);

    m_footer = new QLabel(controller->footerString(), this);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_footer);

    // Every change of the list or of a transfer can change the items.
    connect(controller, &ZVTransferController::transfersChanged, this, [this] {
        m_footer->setText(m_controller->footerString());
        // Repaints all visible rows, which also lets rows that have become indeterminate join the
        // delegate's animation.
        m_table->viewport()->update();
        validateToolbarItems();
    });
    connect(controller, &ZVTransferController::refreshRequested, this, &ZVTransferWindow::validateToolbarItems);
    // The first pass sets the items for an empty selection; until here they hold only the labels
    // and images given to addItem().
    validateToolbarItems();
    resize(420, 320);
    RBWindowPlacement::manage(this, QStringLiteral("File Transfers"));
    made() = this;
}

// The code here creates neither the window nor the shared controller itself; each is obtained
// inside its callback. The window has no parent widget, so no parent deletes it.
void ZVTransferWindow::install()
{
    ZVTransferController::setWindowMaker([](ZVTransferController *controller) -> QWidget * {
        return new ZVTransferWindow(controller);
    });
    ZCController::registerPreferenceObserver(8, []() -> RBPreferencesObserver * {
        return ZVTransferController::sharedInstance();
    });
}

ZVTransferWindow *ZVTransferWindow::existing() { return made(); }

QAction *ZVTransferWindow::addItem(const QString &identifier, const char *labelKey, const QString &image)
{
    auto *action = m_toolbar->addAction(imageNamed(image), ZVStringTables::fileTransfers(QLatin1String(labelKey)));
    action->setObjectName(identifier);
    // An icon cannot be relied on to give back this name, so it is kept on the action for
    // validateToolbarItems() to compare.
    action->setProperty("imageName", image);
    m_items.insert(identifier, action);
    return action;
}

// Gives null when nothing is selected or the row's object is no transfer. The table allows a
// single selection, so the first row is the only one.
ZVAbstractTransfer *ZVTransferWindow::selectedTransfer() const
{
    const QModelIndexList rows = m_table->selectionModel() ? m_table->selectionModel()->selectedRows()
                                                           : QModelIndexList();
    if (rows.isEmpty())
        return nullptr;
    return qobject_cast<ZVAbstractTransfer *>(rows.first().data(RBModelObjectRole).value<QObject *>());
}

void ZVTransferWindow::validateToolbarItems()
{
    ZVAbstractTransfer *selected = selectedTransfer();
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        QAction *action = it.value();
        const ZVTransferController::ItemState now{action->text(), action->property("imageName").toString(),
                                                  action->isEnabled()};
        // The controller decides from the item, the selection and the present state. If it answers
        // "Cancel" for an item now showing "Download", the name and icon are replaced below; with
        // the same name the icon is left alone.
        const ZVTransferController::ItemState next =
            ZVTransferController::validateToolbarItem(it.key(), selected, now);
        action->setText(next.label);
        if (next.image != now.image) {
            action->setProperty("imageName", next.image);
            action->setIcon(imageNamed(next.image));
        }
        action->setEnabled(next.enabled);
    }
}

// This and the next two slots pass the selection on even when it is null, so what an empty
// selection means is left to the controller.
void ZVTransferWindow::start() { ZVTransferController::start(selectedTransfer()); }

void ZVTransferWindow::deleteSelected() { ZVTransferController::deleteTransfer(selectedTransfer()); }

void ZVTransferWindow::reveal() { ZVTransferController::reveal(selectedTransfer()); }

void ZVTransferWindow::clear() { m_controller->clear(); }

// Handles delete keys that reach the window when the table does not have the focus; the table
// reports its own through deletePressed.
void ZVTransferWindow::keyPressEvent(QKeyEvent *event)
{
    if (isDeleteKey(event)) {
        deleteSelected();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
