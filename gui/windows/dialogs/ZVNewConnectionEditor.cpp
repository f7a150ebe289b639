/*
 * Runs the sheet in which a network is picked, created, edited or deleted and a connection to it
 * is started. open() fills the picker from the network directory, while openInEditMode() goes
 * straight to the set-up view of one network. Both set m_running, which guards against reopening
 * and late callbacks until close() clears it. setEditedNetwork() ties the set-up controls to one
 * network, and ok() checks the result before asking the agent for a connection. Requests to the
 * agent are answered later, so their callbacks check again what still exists. The encoding table
 * at the top feeds a menu and a pop-up.
 */
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"

#include "core/interface/lists/RBDeletableViews.h"
#include "core/link/RBIndexSet.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/counterparts/ZVNetworkUI.h"
#include "gui/windows/dialogs/ZVNetworkSetupModels.h"
#include "gui/windows/dialogs/ZVPrompter.h"
#include "gui/windows/dialogs/ZVSheet.h"
#include "gui/windows/dialogs/ZVWindowServices.h"
#include "gui/windows/views/ZVBinder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcConnectionEditor, "zerovan.gui.connectioneditor")

using RBStringEncoding::fromCF;

// The table is built on the first call and lives until the process ends, so callers may keep the
// reference. Numbers come in two forms: plain ones are stored as they are, and the others pass
// through fromCF() first. The order of groups and entries is the order the menu shows.
const QList<QList<ZVEncodingEntry>> &ZVNewConnectionEditor::encodingGroups()
{
    // Mac Arabic, Greek, Hebrew and Thai have no converter here; they stay in
    // the menu, and the text helpers fall back for them.
    static const QList<QList<ZVEncodingEntry>> groups = {
        {{QStringLiteral("Unicode (UTF-8)"), 4}},
        {{QStringLiteral("Western (ISO Latin 1)"), 5},
         {QStringLiteral("Western (ISO Latin 3)"), fromCF(0x0203)},
         {QStringLiteral("Western (ISO Latin 9)"), fromCF(0x020F)},
         {QStringLiteral("Western (Mac)"), 30},
         {QStringLiteral("Western (Windows)"), 12}},
        {{QStringLiteral("ASCII"), 1}},
        {{QStringLiteral("Arabic (ISO 8859-6)"), fromCF(0x0206)},
         {QStringLiteral("Arabic (Mac)"), fromCF(0x0004)},
         {QStringLiteral("Arabic (Windows)"), fromCF(0x0506)}},
        {{QStringLiteral("Baltic (ISO Latin 7)"), fromCF(0x020D)},
         {QStringLiteral("Baltic (Windows)"), fromCF(0x0507)}},
        {{QStringLiteral("Central European (ISO Latin 2)"), 9},
         {QStringLiteral("Central European (ISO Latin 4)"), fromCF(0x0204)},
         {QStringLiteral("Central European (Mac)"), fromCF(0x001D)},
         {QStringLiteral("Central European (Windows)"), 15}},
        {{QStringLiteral("Cyrillic (KOI8-R)"), fromCF(0x0A02)},
         {QStringLiteral("Cyrillic (ISO Latin 5)"), fromCF(0x0205)},
         {QStringLiteral("Cyrillic (Mac)"), fromCF(0x0007)},
         {QStringLiteral("Cyrillic (Windows)"), 11}},
        {{QStringLiteral("Greek (ISO Latin 7)"), fromCF(0x0207)},
         {QStringLiteral("Greek (Mac)"), fromCF(0x0006)},
         {QStringLiteral("Greek (Windows)"), 13}},
        {{QStringLiteral("Hebrew (ISO 8859 8)"), fromCF(0x0208)},
         {QStringLiteral("Hebrew (Mac)"), fromCF(0x0005)},
         {QStringLiteral("Hebrew (Windows)"), fromCF(0x0505)}},
        {{QStringLiteral("Japanese (Shift JIS)"), fromCF(0x0A01)},
         {QStringLiteral("Japanese (ISO 2022 JP)"), 21},
         {QStringLiteral("Japanese (EUC)"), 3},
         {QStringLiteral("Japanese (Mac)"), fromCF(0x0001)},
         {QStringLiteral("Japanese (Windows)"), 8}},
        {{QStringLiteral("Korean (EUC)"), fromCF(0x0940)},
         {QStringLiteral("Korean (Mac)"), fromCF(0x0003)},
         {QStringLiteral("Korean (Windows)"), fromCF(0x0422)}},
        {{QStringLiteral("Simplified Chinese (GB 18030)"), fromCF(0x0632)},
         {QStringLiteral("Simplified Chinese (GBK)"), fromCF(0x0631)},
         {QStringLiteral("Simplified Chinese (EUC)"), fromCF(0x0930)},
         {QStringLiteral("Simplified Chinese (Mac)"), fromCF(0x0019)},
         {QStringLiteral("Simplified Chinese (Windows)"), fromCF(0x0421)}},
        {{QStringLiteral("Traditional Chinese (Big5)"), fromCF(0x0A03)},
         {QStringLiteral("Traditional Chinese (Big5 HKSCS)"), fromCF(0x0A06)},
         {QStringLiteral("Traditional Chinese (EUC)"), fromCF(0x0931)},
         {QStringLiteral("Traditional Chinese (Mac)"), fromCF(0x0002)},
         {QStringLiteral("Traditional Chinese (Windows)"), fromCF(0x0423)}},
        {{QStringLiteral("Thai (ISO 8859-11)"), fromCF(0x020B)},
         {QStringLiteral("Thai (Mac)"), fromCF(0x0015)},
         {QStringLiteral("Thai (Windows)"), fromCF(0x041D)}},
    };
    return groups;
}

// Flattens the groups, so the result starts with 4 (UTF-8), then 5 (Latin 1), with no mark where a
// group ends.
QList<quint32> ZVNewConnectionEditor::supportedEncodings()
{
    QList<quint32> numbers;
    for (const QList<ZVEncodingEntry> &group : encodingGroups()) {
        for (const ZVEncodingEntry &entry : group)
            numbers.append(entry.encoding);
    }
    return numbers;
}

// With a null parent the caller owns the menu and must delete it, as buildWindow() does through a
// unique_ptr.
QMenu *ZVNewConnectionEditor::encodingsMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QList<QList<ZVEncodingEntry>> &groups = encodingGroups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // The separator goes in front of every group but the first, so 14 groups give 13
        // separators and none at either end.
        if (g > 0)
            menu->addSeparator();
        for (const ZVEncodingEntry &entry : groups[g]) {
            QAction *item = menu->addAction(entry.name);
            // The number is stored as a quint32, so a handler can read it back with
            // data().toUInt().
            item->setData(QVariant::fromValue(entry.encoding));
        }
    }
    return menu;
}

// --- the sheet ------------------------------------------------------------------------

namespace {

// Up, Down, Page Up and Page Down typed in the filter field go to the list.
class FilterKeysToList : public QObject
{
public:
    FilterKeysToList(QAbstractItemView *list, QObject *parent) : QObject(parent), m_list(list) {}

protected:
    // Returning true stops the key from also reaching the filter field. Other keys fall through to
    // the base class, so typing still edits the filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && m_list) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                QCoreApplication::sendEvent(m_list, event);
                return true;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The filter object belongs to the field, not to the list, so the list can be destroyed first;
    // the guarded pointer then becomes null and keys stay with the field.
    QPointer<QAbstractItemView> m_list;
};


// Set by sharedInstance() and reset by the destructor, so a later sharedInstance() call builds a
// new editor instead of returning a dead one.
ZVNewConnectionEditor *s_sharedNewConnectionEditor = nullptr;

// The network of a connection's server.
ZVNetworkUI *networkOf(ZVAbstractConnection *connection)
{
    ZVAbstractServer *server = connection ? connection->server() : nullptr;
    // The cast gives null for a server without a network and for a network of another class, so
    // callers need only one null test.
    return server ? qobject_cast<ZVNetworkUI *>(server->network()) : nullptr;
}

ZVNetworkUI *selectedConnectionsNetwork()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    return connections ? networkOf(connections->selectedConnection()) : nullptr;
}

// buildWindow() adds these in order, so an array position is also the pop-up's index.
// setEditedNetwork() relies on "None" being at index 0 when it clears the controls.
const char *const kAuthServices[] = {
    "None", "NickServ", "NickOP", "SrvAuth", "AuthServ", "G", "X (LOGIN)", "Q (AUTH)", "NickServ (command)",
};

} // namespace

ZVNewConnectionEditor *ZVNewConnectionEditor::sharedInstance()
{
    // Kept for the life of the process: its sheet may belong to the main window.
    if (!s_sharedNewConnectionEditor)
        s_sharedNewConnectionEditor = new ZVNewConnectionEditor();
    return s_sharedNewConnectionEditor;
}

// The window services must already be installed, because the pointer is used at once. The second
// callback reads the static pointer instead of calling sharedInstance(), so asking which network
// is being edited never builds the sheet.
void ZVNewConnectionEditor::install()
{
    ZVWindowServices::installed()->registerEditor(
        QStringLiteral("ZVNewConnectionEditor"),
        {[](QObject *object) {
             ZVNewConnectionEditor *editor = sharedInstance();
             if (auto *connection = qobject_cast<ZVAbstractConnection *>(object))
                 editor->openInEditMode(connection);
             else
                 editor->open();
         },
         []() -> QObject * { return s_sharedNewConnectionEditor ? s_sharedNewConnectionEditor->editedNetwork() : nullptr; }});
}

ZVNewConnectionEditor::ZVNewConnectionEditor(QObject *parent)
    : RBViewAnimationController(parent), m_binder(std::make_unique<ZVBinder>())
{
    // The models come first because buildWindow() hands them to the views and connects to them.
    m_networks = new ZVNetworkListModel(this);
    m_arranged = new ZVNetworkPickerOrder(m_networks, this);
    m_servers = new ZVServerTableModel(this);
    buildWindow();

    // The buttons depend on the current view and on edit mode, so both signals lead to
    // updateButtons(). These connections are made after buildWindow(), which is why the
    // constructor ends by calling both update methods itself.
    connect(this, &RBViewAnimationController::currentKeyChanged, this, &ZVNewConnectionEditor::updateButtons);
    connect(this, &ZVNewConnectionEditor::editModeChanged, this, &ZVNewConnectionEditor::updateButtons);
    connect(this, &ZVNewConnectionEditor::editModeChanged, this, &ZVNewConnectionEditor::updateOkEnabled);

    // Only this sheet's own views: the notifications are shared by every window.
    RBNotificationCenter &center = RBNotificationCenter::defaultCenter();
    auto fromPicker = [this](const RBNotification &note) {
        return m_collectionView && note.object.value<QObject *>() == m_collectionView;
    };
    // The tokens are stored in m_observations for as long as the editor lives. The callbacks
    // capture this, so the destructor drops the tokens before anything else.
    m_observations.push_back(center.addObserver(RBCollectionViewDeleteNotification, [this, fromPicker](const RBNotification &note) {
        if (fromPicker(note))
            deleteSelection();
    }));
    m_observations.push_back(center.addObserver(RBCollectionViewValidateNotification, [this, fromPicker](const RBNotification &note) {
        if (fromPicker(note))
            validateSelection();
    }));
    updateButtons();
    updateOkEnabled();
}

ZVNewConnectionEditor::~ZVNewConnectionEditor()
{
    m_observations.clear();
    // The bindings refer to controls inside the window, so they go before the window does.
    m_binder->clear();
    if (s_sharedNewConnectionEditor == this)
        s_sharedNewConnectionEditor = nullptr;
    // Widgets must not be destroyed after the application object has gone, so in that case the
    // window is left alone. If the dialog was already destroyed, data() is null and the delete
    // does nothing.
    if (QCoreApplication::instance())
        delete m_window.data();
}

void ZVNewConnectionEditor::buildWindow()
{
    // The dialog has no parent here, so the editor's destructor is responsible for deleting it.
    m_window = new QDialog();
    m_window->setObjectName(QStringLiteral("NewConnection"));
    m_window->setWindowTitle(QStringLiteral("New Connection"));
    // Closing the window is Cancel.
    connect(m_window, &QDialog::rejected, this, [this] {
        // Escape arrives here as well, since QDialog turns it into reject(). A rejection outside a
        // running session has nothing to close.
        if (m_running)
            close();
    });

    auto *root = new QVBoxLayout(m_window);
    auto *stage = new QWidget(m_window);
    stage->setMinimumSize(560, 360);
    root->addWidget(stage, 1);
    setBox(stage);

    // The picker.
    auto *picker = new QWidget;
    auto *pickerLayout = new QVBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    m_filterField = new QLineEdit(picker);
    m_filterField->setPlaceholderText(QStringLiteral("Filter"));
    m_filterField->setClearButtonEnabled(true);
    connect(m_filterField, &QLineEdit::textChanged, m_arranged, &ZVNetworkPickerOrder::setFilterText);
    pickerLayout->addWidget(m_filterField);
    auto *collection = new RBDeletableCollectionView(picker);
    collection->setModel(m_arranged);
    collection->setItemDelegate(new ZVNetworkItemDelegate(collection));
    collection->setSelectionMode(QAbstractItemView::SingleSelection);
    collection->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list may measure one item and reuse its size for the others, so the delegate has to give
    // all networks the same size.
    collection->setUniformItemSizes(true);
    m_collectionView = collection;
    pickerLayout->addWidget(collection, 1);
    // The filter has the focus; the arrow keys still move through the networks.
    m_filterField->installEventFilter(new FilterKeysToList(collection, m_filterField));
    // The selection model is fetched after setModel(), which gives the view a new one. Setting
    // another model on the view later would require connecting again.
    connect(collection->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVNewConnectionEditor::updateOkEnabled);
    // A model reset empties the selection without emitting selectionChanged, so without this
    // connection OK could stay enabled with nothing selected.
    connect(m_arranged, &QAbstractItemModel::modelReset, this, &ZVNewConnectionEditor::updateOkEnabled);
    connect(m_arranged, &QAbstractItemModel::rowsRemoved, this, &ZVNewConnectionEditor::updateOkEnabled);

    // The set-up of one network.
    auto *setup = new QWidget;
    auto *setupLayout = new QVBoxLayout(setup);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    m_nameField = new QLineEdit(setup);
    form->addRow(QStringLiteral("Network Name:"), m_nameField);
    m_authPopup = new QComboBox(setup);
    for (const char *service : kAuthServices)
        m_authPopup->addItem(QString::fromLatin1(service));
    form->addRow(QStringLiteral("Services Login:"), m_authPopup);
    m_identityPopup = new QToolButton(setup);
    m_identityPopup->setText(QStringLiteral("Identity"));
    m_identityPopup->setPopupMode(QToolButton::InstantPopup);
    // Without an identity controller the button simply has no menu. setMenu() does not take
    // ownership of the menu.
    if (ZCIdentityController *identities = ZVUIGlobals::identityController())
        m_identityPopup->setMenu(identities->identityPicker());
    m_identityLabel = new QLabel(QStringLiteral("Identity:"), setup);
    form->addRow(m_identityLabel, m_identityPopup);
    m_encodingPopup = new QComboBox(setup);
    {
        // The menu serves only as a source: its texts and numbers are copied into the combo box,
        // and the unique_ptr then deletes it with its actions.
        std::unique_ptr<QMenu> menu(encodingsMenu());
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                m_encodingPopup->insertSeparator(m_encodingPopup->count());
            else
                m_encodingPopup->addItem(item->text(), item->data());
        }
    }
    // A network has no encoding of its own: each connection chooses its own
    // in the inspector.
    m_encodingPopup->setEnabled(false);
    form->addRow(QStringLiteral("Encoding:"), m_encodingPopup);
    setupLayout->addLayout(form);
    setupLayout->addWidget(new QLabel(QStringLiteral("Servers:"), setup));
    auto *servers = new RBDeletableTableView(setup);
    servers->setModel(m_servers);
    servers->setItemDelegate(new ZVServerColumnsDelegate(m_servers, servers));
    // removeServer() asks for selectedRows(), which reports only rows selected across all columns,
    // so selecting single cells would leave it nothing to remove.
    servers->setSelectionBehavior(QAbstractItemView::SelectRows);
    servers->setSelectionMode(QAbstractItemView::SingleSelection);
    servers->verticalHeader()->hide();
    // This has to follow setModel(), because the header must already have the section whose mode
    // is being set.
    servers->horizontalHeader()->setSectionResizeMode(ZVServerTableModel::AddressColumn, QHeaderView::Stretch);
    m_serverTableView = servers;
    setupLayout->addWidget(servers, 1);
    auto *serverButtons = new QHBoxLayout;
    m_addServerButton = new QPushButton(QStringLiteral("+"), setup);
    m_addServerButton->setToolTip(QStringLiteral("Add Server"));
    m_removeServerButton = new QPushButton(QStringLiteral("-"), setup);
    m_removeServerButton->setToolTip(QStringLiteral("Remove Server"));
    m_showPasswords = new QCheckBox(QStringLiteral("Show passwords"), setup);
    serverButtons->addWidget(m_addServerButton);
    serverButtons->addWidget(m_removeServerButton);
    serverButtons->addStretch(1);
    serverButtons->addWidget(m_showPasswords);
    setupLayout->addLayout(serverButtons);
    connect(m_addServerButton, &QPushButton::clicked, this, &ZVNewConnectionEditor::addServer);
    connect(m_removeServerButton, &QPushButton::clicked, this, &ZVNewConnectionEditor::removeServer);
    connect(m_showPasswords, &QCheckBox::toggled, m_servers, &ZVServerTableModel::setShowsPasswords);

    // The buttons under both views.
    auto *buttons = new QHBoxLayout;
    m_newButton = new QPushButton(QStringLiteral("New"), m_window);
    m_caption = new QLabel(QStringLiteral("Choose a network to connect to."), m_window);
    m_backButton = new QPushButton(QStringLiteral("Back"), m_window);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), m_window);
    m_okButton = new QPushButton(QStringLiteral("OK"), m_window);
    // Enter in one of the dialog's text fields presses the default button, so a network can be
    // filtered, chosen with the arrow keys and confirmed without leaving the filter.
    m_okButton->setDefault(true);
    buttons->addWidget(m_newButton);
    buttons->addWidget(m_caption);
    buttons->addStretch(1);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    root->addLayout(buttons);
    // The button is passed along so that newNetwork() can disable it while the request is pending.
    connect(m_newButton, &QPushButton::clicked, this, [this] { newNetwork(m_newButton); });
    connect(m_backButton, &QPushButton::clicked, this, &ZVNewConnectionEditor::back);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZVNewConnectionEditor::cancel);
    connect(m_okButton, &QPushButton::clicked, this, &ZVNewConnectionEditor::ok);

    setViewForKeyProperty(PickerKey, picker);
    setViewForKeyProperty(SetupKey, setup);
    m_window->resize(600, 440);
    stage->resize(560, 360);
    awakeFromNib();
    // Leaves the set-up controls empty and disabled until a network is chosen.
    setEditedNetwork(nullptr);
}

// --- state ---------------------------------------------------------------------------

void ZVNewConnectionEditor::setEditedNetwork(ZVNetworkUI *network)
{
    // The old bindings go first, so that filling or clearing the fields below cannot act on the
    // network shown before.
    m_binder->clear();
    m_editedNetwork = network;
    m_servers->setNetwork(network);
    if (network) {
        m_binder->bind(m_nameField, network, QStringLiteral("observableName"));
        m_binder->bind(m_authPopup, network, QStringLiteral("observableAuthService"));
    } else {
        m_nameField->clear();
        m_authPopup->setCurrentIndex(0);
    }
    // The casts give the braced list a single element type, which the range loop needs. The
    // encoding pop-up is left out on purpose, as it stays disabled for every network.
    for (QWidget *control : {static_cast<QWidget *>(m_nameField), static_cast<QWidget *>(m_authPopup),
                             static_cast<QWidget *>(m_serverTableView), static_cast<QWidget *>(m_addServerButton),
                             static_cast<QWidget *>(m_removeServerButton)})
        control->setEnabled(network != nullptr);
}

QList<ZVNetworkUI *> ZVNewConnectionEditor::networks() const { return m_networks->networks(); }

QList<ZVNetworkUI *> ZVNewConnectionEditor::arrangedNetworks() const
{
    QList<ZVNetworkUI *> arranged;
    for (int row = 0; row < m_arranged->rowCount(); ++row)
        arranged.append(m_arranged->networkAt(row));
    return arranged;
}

// The signal drives updateButtons() and updateOkEnabled(), so callers need not refresh the
// controls. Setting the same value again does nothing.
void ZVNewConnectionEditor::setEditMode(bool editMode)
{
    if (editMode == m_editMode)
        return;
    m_editMode = editMode;
    Q_EMIT editModeChanged();
}

// Running means that a session has begun, not that the window is visible: openInEditMode() sets it
// before the sheet is shown, and close() resets it after the sheet is hidden.
void ZVNewConnectionEditor::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

// These five tests decide the layout of each state. The picker outside edit mode shows New, the
// caption and Cancel; the set-up view shows Back and the identity controls; the set-up view in
// edit mode shows none of them, which leaves OK.
bool ZVNewConnectionEditor::showBack() const { return !m_editMode && currentKey() == SetupKey; }
bool ZVNewConnectionEditor::showIdentities() const { return !m_editMode && currentKey() == SetupKey; }
bool ZVNewConnectionEditor::showCancel() const { return !m_editMode && currentKey() == PickerKey; }
bool ZVNewConnectionEditor::showNew() const { return currentKey() == PickerKey; }
bool ZVNewConnectionEditor::showCaption() const { return currentKey() == PickerKey; }

// buttonsChanged is emitted on every call, even if no button changed, since one signal serves five
// properties.
void ZVNewConnectionEditor::updateButtons()
{
    m_backButton->setVisible(showBack());
    m_cancelButton->setVisible(showCancel());
    m_newButton->setVisible(showNew());
    m_caption->setVisible(showCaption());
    m_identityPopup->setVisible(showIdentities());
    m_identityLabel->setVisible(showIdentities());
    Q_EMIT buttonsChanged();
}

void ZVNewConnectionEditor::updateOkEnabled()
{
    // In edit mode the network does not come from the picker, whose list may be empty, so OK
    // cannot depend on a selection there.
    const bool enabled = m_editMode || m_collectionView->selectionModel()->hasSelection();
    // The button is updated before the early return. A new button is enabled while m_okEnabled
    // starts as false, so on the first call with no selection the comparison finds no change, and
    // returning earlier would leave OK enabled.
    m_okButton->setEnabled(enabled);
    if (enabled == m_okEnabled)
        return;
    m_okEnabled = enabled;
    Q_EMIT okEnabledChanged();
}

// Gives null when nothing is selected. Rows are those of the filtered order, so they must be
// looked up in m_arranged and not in m_networks.
ZVNetworkUI *ZVNewConnectionEditor::selectedNetwork() const
{
    const QModelIndexList rows = m_collectionView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_arranged->networkAt(rows.last().row());
}

void ZVNewConnectionEditor::selectNetwork(ZVNetworkUI *network)
{
    const int row = m_arranged->rowOf(network);
    // A network with no row in the picker order clears the selection rather than leaving the
    // previous one, which OK would otherwise use.
    if (row < 0) {
        m_collectionView->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_arranged->index(row, 0);
    // Setting the current index along with the selection makes the arrow keys continue from this
    // network.
    m_collectionView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_collectionView->scrollTo(index);
}

// --- opening and closing -----------------------------------------------------------

void ZVNewConnectionEditor::showSheet()
{
    if (!m_window)
        return;
    ZVSheet::showOnMainWindow(m_window);
}

void ZVNewConnectionEditor::open()
{
    // A session already in progress is only brought forward, so its edits and selection are kept.
    if (m_running) {
        showSheet();
        return;
    }
    QList<ZVNetworkUI *> all;
    if (ZCNetworkDirectory *directory = ZVUIGlobals::networkDirectory())
        for (ZVAbstractNetwork *network : directory->networks())
            if (auto *ui = qobject_cast<ZVNetworkUI *>(network))
                all.append(ui);
    // Clearing the filter before loading the networks keeps an old filter text from hiding the
    // network selected below.
    m_filterField->clear();
    m_networks->setNetworks(all);
    setViewForKey(PickerKey, 0);
    ZVNetworkUI *preselected = selectedConnectionsNetwork();
    // Prefers the network of the selected connection and falls back to the first row when there is
    // none or when the picker does not list it.
    selectNetwork(preselected && m_arranged->rowOf(preselected) >= 0 ? preselected : m_arranged->networkAt(0));
    setRunning(true);
    showSheet();
    m_filterField->setFocus();
}

void ZVNewConnectionEditor::openInEditMode(ZVAbstractConnection *connection)
{
    if (m_running) {
        showSheet();
        return;
    }
    // The selected connection is used only if no connection was passed. A given connection without
    // a usable network does not fall back to it; the method just returns.
    ZVNetworkUI *network = connection ? networkOf(connection) : selectedConnectionsNetwork();
    // Without a network there is nothing to edit.
    if (!network)
        return;
    // Edit mode is set before the view changes, so the buttons shown for the set-up view are
    // already those of edit mode.
    setEditMode(true);
    setRunning(true);
    setEditedNetwork(network);
    setViewForKey(SetupKey, 3);
    ZVDelayScheduler::shared()->schedule(this, 0, QStringLiteral("showNewConnectionSheet"), [this] {
        // The sheet may have been closed between scheduling and this call, and must not reappear
        // then.
        if (m_running)
            showSheet();
    });
}

// ok() calls this first, so that checkIntegrity() sees the name or server value still being typed.
void ZVNewConnectionEditor::commitEdits()
{
    // A field (or a server table cell) being edited writes its value when it
    // loses the focus.
    if (m_window)
        if (QWidget *focus = m_window->focusWidget())
            focus->clearFocus();
}

// Unbinds the network first, then hides the window, returns to the picker for the next opening and
// empties the list. m_running is cleared last, so until then a call to open() only shows the
// current session.
void ZVNewConnectionEditor::close()
{
    setEditedNetwork(nullptr);
    if (m_window)
        m_window->hide();
    if (m_editMode || currentKey() == SetupKey)
        setViewForKey(PickerKey, 2);
    setEditMode(false);
    m_networks->setNetworks({});
    setRunning(false);
}

// --- networks ------------------------------------------------------------------------

void ZVNewConnectionEditor::newNetwork(QAbstractButton *sender)
{
    // Blocks a second request while the first is unanswered.
    if (sender)
        sender->setEnabled(false);
    setEditedNetwork(nullptr);
    // The answer may come after the editor or the button has been destroyed, so the callback holds
    // guarded pointers to both.
    QPointer<ZVNewConnectionEditor> self(this);
    QPointer<QAbstractButton> button(sender);
    const bool sent = ZVUIGlobals::sendToAgent("newNetwork", {}, [self, button](const QVariant &answer) {
        // The counterpart is created and the button enabled again before the checks below, so both
        // happen even if the sheet was closed in the meantime.
        ZVNetworkUI *network = ZVNetworkUI::createCounterpartFromDictionary(answer.toMap());
        if (button)
            button->setEnabled(true);
        if (!self || !network || !self->m_running)
            return;
        // The network must be in the list before selectNetwork() can find its row.
        self->m_networks->insertNetwork(0, network);
        self->selectNetwork(network);
        QPointer<ZVNetworkUI> made(network);
        // The delay leaves the new entry visible in the picker before the set-up view replaces it.
        // The sheet or the network may go away during that time, so both are tested again.
        ZVDelayScheduler::shared()->schedule(self, EditNewNetworkDelay, QStringLiteral("editNewNetwork"),
                                             [self, made] {
                                                 if (self && made && self->m_running)
                                                     self->editNewNetwork(made);
                                             });
    });
    // When the request could not be sent, the button is enabled here instead of in the answer.
    if (!sent && sender)
        sender->setEnabled(true);
}

void ZVNewConnectionEditor::editNetwork() { editNewNetwork(selectedNetwork()); }

// The controls are bound before the view changes, so the set-up view arrives already filled in. A
// null network, as editNetwork() passes without a selection, gives an empty, disabled form.
void ZVNewConnectionEditor::editNewNetwork(ZVNetworkUI *network)
{
    setEditedNetwork(network);
    setViewForKey(SetupKey, 3);
}

// The edited network stays set, so ok() can still check it from the picker.
void ZVNewConnectionEditor::back()
{
    setViewForKey(PickerKey, 2);
    m_collectionView->setFocus();
}

// Edit mode only checks and closes. A selected new network has its edits checked before a
// connection is made. An existing network chosen in the picker skips checkIntegrity(), because the
// key test short-circuits, and goes straight to closeAndMakeNewConnectionToNetwork(), which has
// its own test. A failed check leaves the sheet open.
void ZVNewConnectionEditor::ok()
{
    commitEdits();
    if (m_editMode) {
        if (checkIntegrity())
            close();
    } else {
        ZVNetworkUI *selected = selectedNetwork();
        if (selected && selected->isNew()) {
            if (m_editedNetwork)
                m_editedNetwork->setIsChanged(true);
            if (checkIntegrity())
                closeAndMakeNewConnectionToNetwork(m_editedNetwork);
        } else if (currentKey() == PickerKey || (currentKey() == SetupKey && checkIntegrity())) {
            if (selected)
                closeAndMakeNewConnectionToNetwork(selected);
            else
                close();
        }
    }
    // Whatever happened above, the agent stores its network list.
    ZVUIGlobals::sendToAgent("saveNetworkData");
}

// Examines the edited network, not the picker's selection. Having no edited network counts as a
// missing name. The name is tested first, so a single call shows at most one alert.
bool ZVNewConnectionEditor::checkIntegrity()
{
    if (!m_editedNetwork || m_editedNetwork->name().isEmpty()) {
        ZVPrompter::alert(QStringLiteral("No Network Name"), QStringLiteral("Please give a name to the network."),
                          {QStringLiteral("OK")});
        return false;
    }
    if (m_editedNetwork->isIncomplete()) {
        ZVPrompter::alert(QStringLiteral("No Servers in Network"),
                          QStringLiteral("Please add at least one server to the network."), {QStringLiteral("OK")});
        return false;
    }
    return true;
}

// A null or incompletely edited network gives an alert and keeps the sheet open. Otherwise the
// request goes out before close() empties the picker's list.
void ZVNewConnectionEditor::closeAndMakeNewConnectionToNetwork(ZVNetworkUI *network)
{
    if (!network || !network->isFullyEdited()) {
        ZVPrompter::alert(QStringLiteral("No Servers in Network"),
                          QStringLiteral("You cannot connect to a network that doesn't have any servers. Please "
                                         "add servers to the network then try again."),
                          {QStringLiteral("OK")});
        return;
    }
    makeNewConnection(network->networkUUID());
    close();
}

// The answer is only logged. The callback captures nothing, so it does not matter whether the
// sheet or the editor still exists when it arrives.
void ZVNewConnectionEditor::makeNewConnection(const QString &networkID)
{
    ZVUIGlobals::sendToAgent("createAndConnectNewConnectionWithNetworkID:", {networkID}, [](const QVariant &made) {
        qCInfo(lcConnectionEditor).noquote() << QStringLiteral("Made new connection? %1").arg(made.toBool() ? 1 : 0);
    });
}

void ZVNewConnectionEditor::deleteSelection()
{
    if (!m_running)
        return;
    ZVNetworkUI *network = selectedNetwork();
    if (!network)
        return;
    // A network used by any connection is refused before anything is changed. Without a connection
    // controller there is nothing to compare with, and the deletion goes on.
    if (ZCConnectionController *connections = ZVUIGlobals::connectionController()) {
        for (ZVAbstractConnection *connection : connections->connections()) {
            if (networkOf(connection) == network) {
                ZVPrompter::alert(QStringLiteral("The \"%1\" network is in use.").arg(network->name()),
                                  QStringLiteral("Please disconnect and remove connections to this network first."),
                                  {QStringLiteral("OK")});
                return;
            }
        }
    }
    // The network is marked first, then released by the set-up view, and only then taken out of
    // the picker and the directory, so no control stays bound to a removed network.
    network->setIsDeleted(true);
    if (m_editedNetwork == network)
        setEditedNetwork(nullptr);
    m_networks->removeNetwork(network);
    if (ZCNetworkDirectory *directory = ZVUIGlobals::networkDirectory()) {
        // The removal sits between start and stop so that the directory passes it on to the agent.
        // The two calls must stay paired, with no return between them.
        directory->startDirectingKVOCommunication();
        directory->removeNetwork(network);
        directory->stopDirectingKVOCommunication();
    }
}

// Confirming an entry in the picker acts like pressing OK, but only in a running session with a
// selection.
void ZVNewConnectionEditor::validateSelection()
{
    if (m_running && selectedNetwork())
        ok();
}

// --- servers -------------------------------------------------------------------------

void ZVNewConnectionEditor::addServer()
{
    // No row is added here: the agent is asked for the server and the answer is ignored. Without
    // an edited network or a counterpart nothing happens.
    if (ZVIPCProxy *twin = m_editedNetwork ? m_editedNetwork->counterpart() : nullptr)
        twin->call("newServer", {}, [](const QVariant &) {});
}

void ZVNewConnectionEditor::removeServer()
{
    const QModelIndexList rows = m_serverTableView->selectionModel()->selectedRows();
    ZVIPCProxy *twin = m_editedNetwork ? m_editedNetwork->counterpart() : nullptr;
    if (rows.isEmpty() || !twin)
        return;
    RBIndexSet row;
    // The agent receives the position in the table, so selecting the third server sends index 2.
    // The table allows one selected row, so the first is the only one.
    row.addIndex(quint64(rows.first().row()));
    twin->call("removeServerDictionariesAtIndexes:", {QVariant::fromValue(row)});
}
