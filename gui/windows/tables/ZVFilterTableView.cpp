/*
 * Applies the ignore list's rules to the person list table: it takes only people dropped between
 * rows, and removing an entry takes it out of the filters. install() registers the maker for this
 * table, and each new table becomes the one sharedTableView() returns.
 */
#include "gui/windows/tables/ZVFilterTableView.h"

#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "gui/core/people/ZVFilterListUI.h"

#include <QMimeData>
#include <QPointer>

namespace {
QPointer<ZVFilterTableView> &lastFilterTableView()
{
    // Holds null before the first table is made and again after the last one made is destroyed.
    static QPointer<ZVFilterTableView> table;
    return table;
}
} // namespace

ZVFilterTableView::ZVFilterTableView(ZVPersonListControllerUI *list, QWidget *parent)
    : ZVPersonListTableView(list, ZVListDrops::FilterType, parent)
{
    setObjectName(QStringLiteral("filterTable"));
    lastFilterTableView() = this;
}

ZVFilterTableView::~ZVFilterTableView() = default;

void ZVFilterTableView::install()
{
    ZVPersonListControllerUI::setViewMaker(ZVFilterListUI::StaticUUID,
                                           [](ZVPersonListControllerUI *list, QWidget *parent) -> QAbstractItemView * {
                                               return new ZVFilterTableView(list, parent);
                                           });
}

ZVFilterTableView *ZVFilterTableView::sharedTableView() { return lastFilterTableView(); }

void ZVFilterTableView::removeEntry(ZVAbstractPseudoPerson *entry) { entry->removeFromFilters(); }

Qt::DropAction ZVFilterTableView::validateDrop(const QMimeData *data, const Target &target) const
{
    return ZVListDrops::filterDrop(data && data->hasFormat(ZVListDrops::PersonType), target.place);
}

bool ZVFilterTableView::acceptDrop(const QMimeData *data, const Target &)
{
    // The target is unused, as a drop adds people without regard to the row it points at.
    for (ZVAbstractPerson *person : droppedPeople(data))
        person->addToFilters();
    return true;
}
