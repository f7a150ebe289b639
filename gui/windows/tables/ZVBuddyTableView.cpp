/*
 * Feeds the person list table's drag and drop hooks with buddy rules. install() registers a maker
 * that the list controller can call to build this table for the buddy list, and the constructor
 * records the newest table for sharedTableView(). On a drop the base class works out the target
 * row and calls acceptDrop() only if validateDrop() did not ignore it.
 */
#include "gui/windows/tables/ZVBuddyTableView.h"

#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "gui/core/people/ZVBuddyListUI.h"

#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {
// A QPointer turns null once its table is destroyed, so sharedTableView() gives null then instead
// of a dangling pointer.
QPointer<ZVBuddyTableView> &last()
{
    static QPointer<ZVBuddyTableView> table;
    return table;
}

// The local files a drag carries.
QStringList localFiles(const QMimeData *data)
{
    // Web links are left out, so a drag holding only remote URLs counts as carrying no files.
    QStringList paths;
    if (data && data->hasUrls())
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
    return paths;
}
} // namespace

ZVBuddyTableView::ZVBuddyTableView(ZVPersonListControllerUI *list, QWidget *parent)
    : ZVPersonListTableView(list, ZVListDrops::BuddyType, parent)
{
    setObjectName(QStringLiteral("buddyTable"));
    last() = this;
}

ZVBuddyTableView::~ZVBuddyTableView() = default;

void ZVBuddyTableView::install()
{
    ZVPersonListControllerUI::setViewMaker(ZVBuddyListUI::StaticUUID,
                                           [](ZVPersonListControllerUI *list, QWidget *parent) -> QAbstractItemView * {
                                               return new ZVBuddyTableView(list, parent);
                                           });
}

ZVBuddyTableView *ZVBuddyTableView::sharedTableView() { return last(); }

void ZVBuddyTableView::removeEntry(ZVAbstractPseudoPerson *entry) { entry->removeFromFriends(); }

Qt::DropAction ZVBuddyTableView::validateDrop(const QMimeData *data, const Target &target) const
{
    return ZVListDrops::buddyDrop(!localFiles(data).isEmpty(), data && data->hasFormat(ZVListDrops::PersonType),
                                  target.place);
}

bool ZVBuddyTableView::acceptDrop(const QMimeData *data, const Target &target)
{
    const QStringList files = localFiles(data);
    // Files win here as they do in buddyDrop(): a drag with both files and people sends the files
    // and adds nobody.
    if (!files.isEmpty()) {
        // An offline buddy has no one to send to.
        if (ZVAbstractPseudoPerson *buddy = entryAt(target.row))
            if (ZVAbstractPerson *person = buddy->realPerson())
                for (const QString &path : files)
                    person->sendFileAtPath(path);
        return true;
    }
    for (ZVAbstractPerson *person : droppedPeople(data))
        person->addToFriends();
    return true;
}
