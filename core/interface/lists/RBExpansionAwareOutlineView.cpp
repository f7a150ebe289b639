/*
 * Keeps a tree's expanded and selected rows between runs, as lists of identifiers in the user
 * defaults. Naming the view hooks it up: the launch notification restores the state and the
 * application's aboutToQuit saves it. Saving and restoring both walk visibleRows(), so rows under
 * a collapsed parent take no part.
 */
#include "core/interface/lists/RBExpansionAwareOutlineView.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/lists/RBTreeSelection.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>

const QString RBApplicationDidFinishLaunchingNotification = QStringLiteral("RBApplicationDidFinishLaunchingNotification");

namespace {

// For "Sidebar" the selection is kept under "SidebarSelection", while the expanded rows use the
// plain name.
QString selectionKey(const QString &autosaveName)
{
    return QStringLiteral("%1Selection").arg(autosaveName);
}

QStringList stringList(const QVariant &value)
{
    QStringList strings;
    for (const QVariant &entry : value.toList())
        strings << entry.toString();
    return strings;
}

} // namespace

RBExpansionAwareOutlineView::RBExpansionAwareOutlineView(QWidget *parent) : QTreeView(parent) {}

RBExpansionAwareOutlineView::~RBExpansionAwareOutlineView() = default;

void RBExpansionAwareOutlineView::setAutosaveName(const QString &name)
{
    m_autosaveName = name;
    // The hooks are made once, at the first non-empty name. Later names need none, since the
    // handlers read m_autosaveName when they run.
    if (name.isEmpty() || m_hooked)
        return;
    m_hooked = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RBExpansionAwareOutlineView::saveState);
    // Becomes null when the view is destroyed, so a callback that comes after that does nothing.
    QPointer<RBExpansionAwareOutlineView> self(this);
    m_launchToken = RBNotificationCenter::defaultCenter().addObserver(
        RBApplicationDidFinishLaunchingNotification, [self](const RBNotification &) {
            if (self)
                self->restoreState();
        });
}

void RBExpansionAwareOutlineView::saveState()
{
    if (m_autosaveName.isEmpty())
        return;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    defaults->setValue(m_autosaveName, expandedState());
    defaults->setValue(selectionKey(m_autosaveName), selectedState());
}

void RBExpansionAwareOutlineView::restoreState()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Expansion goes first: a selected child can be found only once its parent is open.
    restoreExpandedStateWithArray(stringList(defaults->value(m_autosaveName)));
    restoreSelectedStateWithArray(stringList(defaults->value(selectionKey(m_autosaveName))));
}

QObject *RBExpansionAwareOutlineView::observedObjectForIndex(const QModelIndex &index)
{
    return RBTreeSelection::objectForIndex(index);
}

QString RBExpansionAwareOutlineView::identifierForIndex(const QModelIndex &index)
{
    const QObject *object = observedObjectForIndex(index);
    // Rows without an object, or whose object lacks the property, yield an empty string.
    return object ? object->property("uniqueIdentifier").toString() : QString();
}

QModelIndexList RBExpansionAwareOutlineView::visibleRows() const
{
    QModelIndexList rows;
    if (!model())
        return rows;
    // indexBelow() follows the rows as displayed, going into open parents and past closed ones. An
    // empty model gives an invalid first index and so an empty list.
    for (QModelIndex index = model()->index(0, 0, rootIndex()); index.isValid(); index = indexBelow(index))
        rows << index;
    return rows;
}

QModelIndex RBExpansionAwareOutlineView::indexOfRow(int row) const
{
    // Row numbers here count displayed rows across all levels. The list is built anew on each
    // call, so the cost grows with the tree.
    const QModelIndexList rows = visibleRows();
    return row >= 0 && row < rows.size() ? rows.at(row) : QModelIndex();
}

int RBExpansionAwareOutlineView::rowOfIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    // The list holds column 0 only, so an index from another column has to be moved there to
    // match. A row under a closed parent gives -1.
    return int(visibleRows().indexOf(index.siblingAtColumn(0)));
}

bool RBExpansionAwareOutlineView::selectRow(int row)
{
    const QModelIndex index = indexOfRow(row);
    if (!index.isValid() || !selectionModel())
        return false;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

QStringList RBExpansionAwareOutlineView::expandedState() const
{
    QStringList identifiers;
    for (const QModelIndex &index : visibleRows()) {
        if (isExpanded(index))
            identifiers << identifierForIndex(index);
    }
    return identifiers;
}

QStringList RBExpansionAwareOutlineView::selectedState() const
{
    QStringList identifiers;
    const QItemSelectionModel *selection = selectionModel();
    if (!selection)
        return identifiers;
    for (const QModelIndex &index : visibleRows()) {
        // Row numbers repeat under each parent, so the parent has to be given too.
        if (selection->isRowSelected(index.row(), index.parent()))
            identifiers << identifierForIndex(index);
    }
    return identifiers;
}

void RBExpansionAwareOutlineView::initExpansion()
{
    const QModelIndexList rows = visibleRows();
    // The model may be filled later, so this tries again every 100 ms until a row appears. The
    // timer is bound to the view and ends with it.
    if (rows.isEmpty()) {
        QTimer::singleShot(100, this, &RBExpansionAwareOutlineView::initExpansion);
        return;
    }
    expand(rows.first());
    expandAll();
    // The second row is preferred. The first is taken when there is no second, or when the second
    // cannot be selected and the selection stays empty.
    if (!selectRow(1) || !selectionModel()->hasSelection())
        selectRow(0);
}

bool RBExpansionAwareOutlineView::restoreExpandedStateWithArray(const QStringList &identifiers)
{
    // An empty list brings the default expansion, whether nothing was saved or no row was open at
    // the time.
    if (identifiers.isEmpty()) {
        initExpansion();
        return true;
    }
    // Only the rows shown now take part: a child of a row expanded here is
    // not looked at by the same call.
    const QModelIndexList rows = visibleRows();
    // Expanding can make a model load children and shift its rows; persistent indexes stay correct
    // through that, plain ones might not.
    QList<QPersistentModelIndex> collected;
    for (const QString &identifier : identifiers) {
        for (const QModelIndex &index : rows) {
            if (identifierForIndex(index) == identifier)
                collected << QPersistentModelIndex(index);
        }
    }
    for (const QPersistentModelIndex &index : collected)
        expand(index);
    return true;
}

bool RBExpansionAwareOutlineView::restoreSelectedStateWithArray(const QStringList &identifiers)
{
    // With nothing saved the present selection stays, including one just made by initExpansion().
    // Saved identifiers that match no row clear it instead, further down.
    if (identifiers.isEmpty() || !selectionModel())
        return true;
    QItemSelection selection;
    for (const QModelIndex &index : visibleRows()) {
        if (identifiers.contains(identifierForIndex(index)))
            selection.select(index, index);
    }
    if (selection.isEmpty()) {
        selectionModel()->clearSelection();
        return true;
    }
    // Only column 0 was collected; the Rows flag widens each index to its full row.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}
