/*
 * Shows a controller's persons in a window of their own. The model keeps a sorted copy of
 * pseudoPersons and sorts again when that list changes or an entry's representation does. Window,
 * model and view are created together on first need, so code that can run earlier checks for null.
 * Subclasses shape the window through its title, extra controls, footer text and double-click
 * action, and stateKey() names the default that remembers whether it was open.
 */
#include "gui/core/people/ZVPersonListControllerUI.h"

#include "core/interface/lists/RBImageAndTextDelegate.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/windows/RBWindowPlacement.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVQuitWatch.h"
#include "gui/core/controllers/ZCRuleController.h"
#include "gui/core/people/ZVPseudoPersonUI.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>

// --- ZVPersonListModel ---------------------------------------------------------------------------

ZVPersonListModel::ZVPersonListModel(ZVPersonListControllerUI *list) : QAbstractListModel(list), m_list(list)
{
    rearrange();
}

int ZVPersonListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

ZVAbstractPseudoPerson *ZVPersonListModel::entryAt(int row) const
{
    // Null for a row out of range and also for an entry deleted since the last sort, as the rows
    // are QPointers.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).data() : nullptr;
}

int ZVPersonListModel::rowOf(const ZVAbstractPseudoPerson *entry) const
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row) == entry)
            return row;
    return -1;
}

Qt::ItemFlags ZVPersonListModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QVariant ZVPersonListModel::data(const QModelIndex &index, int role) const
{
    ZVAbstractPseudoPerson *entry = entryAt(index.row());
    if (!entry)
        return QVariant();
    // Entries of another class have no representation: they show their content and leave the other
    // row roles empty.
    auto *ui = qobject_cast<ZVPseudoPersonUI *>(entry);
    switch (role) {
    case Qt::DisplayRole:
        return ui ? ui->representation().string() : entry->content();
    case Qt::ToolTipRole:
        return ui ? ui->representation().substring() : QString();
    case RBRepresentationRole:
        return ui ? QVariant::fromValue(ui->representation()) : QVariant();
    case RBModelObjectRole:
        return QVariant::fromValue<QObject *>(entry);
    default:
        return QVariant();
    }
}

// Rebuilds the rows from the controller's list and tells the view as little as the result allows.
void ZVPersonListModel::rearrange()
{
    QList<QPointer<ZVAbstractPseudoPerson>> rows;
    for (ZVAbstractPseudoPerson *entry : m_list->pseudoPersons()) {
        if (!entry)
            continue;
        rows.append(entry);
        // This runs again on each change, and the unique connection keeps one entry from
        // triggering several sorts per signal.
        if (auto *ui = qobject_cast<ZVPseudoPersonUI *>(entry))
            connect(ui, &ZVPseudoPersonUI::representationChanged, this, &ZVPersonListModel::rearrange,
                    Qt::UniqueConnection);
    }
    const auto online = [](const ZVAbstractPseudoPerson *entry) {
        return RBBoolValue(entry->valueForKey(QStringLiteral("online")));
    };
    // Online entries come first, then content decides regardless of case: offline "adam", online
    // "Zoe" and online "bob" become bob, Zoe, adam. Equal entries keep the controller's order.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
        if (online(a) != online(b))
            return online(a);
        return a->content().compare(b->content(), Qt::CaseInsensitive) < 0;
    });
    // With the order unchanged only the contents are announced, which keeps the selection; a model
    // reset would clear it.
    if (rows == m_rows) {
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// --- ZVPersonListControllerUI ------------------------------------------------------------------

ZVPersonListControllerUI::ZVPersonListControllerUI(const QString &staticUUID, QObject *parent)
    : ZVAbstractPersonListController(staticUUID, parent)
{
    // The agent's calls on the rule controller need its twin from the start.
    ZCRuleController::shared();
    // The list can change before the window is built, when there is no model yet; the model's
    // constructor does its own first sort.
    observeSelf(QStringLiteral("pseudoPersons"), SDKVO::New, [this](RBObservable *, const RBChange &) {
        updateFooterString();
        if (m_model)
            m_model->rearrange();
    });
}

// The window has no parent widget, so it has to be deleted here.
ZVPersonListControllerUI::~ZVPersonListControllerUI() { delete m_window.data(); }

void ZVPersonListControllerUI::updateFooterString() {}

ZVAbstractRuleController *ZVPersonListControllerUI::ruleController() const { return ZCRuleController::shared(); }

void ZVPersonListControllerUI::addControls(QWidget *, QVBoxLayout *) {}

void ZVPersonListControllerUI::awakeFromNib()
{
    // window(), listView() and arrayController() all pass through here; the check keeps the window
    // single and the quit handler registered once.
    if (m_window)
        return;
    buildWindow();
    ZVQuitWatch::whenQuitting(this, [this] { saveWindowState(); });
    restoreWindowState();
}

void ZVPersonListControllerUI::buildWindow()
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setWindowTitle(windowTitle());
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(6, 6, 6, 6);
    addControls(m_window, layout);

    m_model = new ZVPersonListModel(this);
    // For an identifier without a maker, operator[] adds an empty one and a plain QListView is
    // used. A maker has to be set before the window is built to have an effect.
    const ViewMaker &maker = viewMakers()[description()];
    m_listView = maker ? maker(this, m_window) : new QListView(m_window);
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(new RBImageAndTextDelegate(nullptr, m_listView));
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_listView, &QAbstractItemView::doubleClicked, this, [this] { doubleAction(); });
    layout->addWidget(m_listView, 1);

    m_footer = new QLabel(footerString(), m_window);
    // Plain text keeps characters such as < in a footer from being read as markup.
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setAlignment(Qt::AlignCenter);
    connect(this, &ZVPersonListControllerUI::footerStringChanged, m_footer,
            [this] { m_footer->setText(footerString()); });
    layout->addWidget(m_footer);
    m_window->resize(300, 420);
    RBWindowPlacement::manage(m_window, windowTitle());
}

QWidget *ZVPersonListControllerUI::window()
{
    awakeFromNib();
    return m_window;
}

// Unlike window(), builds nothing and may return null.
QWidget *ZVPersonListControllerUI::existingWindow() const
{
    return m_window;
}

QHash<QString, ZVPersonListControllerUI::ViewMaker> &ZVPersonListControllerUI::viewMakers()
{
    static QHash<QString, ViewMaker> makers;
    return makers;
}

void ZVPersonListControllerUI::setViewMaker(const QString &identifier, ViewMaker maker)
{
    viewMakers()[identifier] = std::move(maker);
}

QAbstractItemView *ZVPersonListControllerUI::listView()
{
    awakeFromNib();
    return m_listView;
}

ZVPersonListModel *ZVPersonListControllerUI::arrayController()
{
    awakeFromNib();
    return m_model;
}

void ZVPersonListControllerUI::showWindow()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void ZVPersonListControllerUI::toggle()
{
    // Tests the member instead of calling window(), which would build the window just to find out
    // whether it is visible.
    if (m_window && m_window->isVisible())
        m_window->hide();
    else
        showWindow();
}

void ZVPersonListControllerUI::restoreWindowState()
{
    const QString key = stateKey();
    // Only ever shows the window; a stored false leaves it as it is.
    if (!key.isEmpty() && m_window && RBUserDefaults::standardUserDefaults()->boolValue(key))
        m_window->show();
}

void ZVPersonListControllerUI::saveWindowState()
{
    const QString key = stateKey();
    if (key.isEmpty())
        return;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // A window that was never built is stored as closed.
    defaults->setValue(key, bool(m_window && m_window->isVisible()));
    defaults->synchronize();
}

ZVAbstractPseudoPerson *ZVPersonListControllerUI::selectedObject() const
{
    // Before the window is built there is no view, and so no selection.
    if (!m_listView || !m_listView->selectionModel())
        return nullptr;
    const QModelIndexList selected = m_listView->selectionModel()->selectedRows();
    return selected.isEmpty() ? nullptr : m_model->entryAt(selected.last().row());
}

void ZVPersonListControllerUI::selectObject(ZVAbstractPseudoPerson *entry)
{
    if (!m_listView)
        return;
    // An entry that is not in the model clears the selection, so no unrelated row stays selected.
    const int row = m_model->rowOf(entry);
    if (row < 0)
        m_listView->clearSelection();
    else
        m_listView->setCurrentIndex(m_model->index(row));
}
