#pragma once
// What the buddy and the filter tables share: a right click selects the row
// under the pointer and shows no menu; the dragged rows go out as the
// identifiers of their entries under the table's own type, and entries let
// go well away from the list are removed from it; people dropped between
// rows ("Person Pasteboard") are handed to the table to add. What a drop may
// do is decided by the pure functions below.

#include "gui/windows/tables/AGNonRespondingTableView.h"

#include <QHeaderView>
#include <QPointer>
#include <QStringList>

class QMimeData;
class ZVAbstractPerson;
class ZVAbstractPseudoPerson;
class ZVPersonListControllerUI;

namespace ZVListDrops {

inline const QString PersonType = QStringLiteral("Person Pasteboard");
inline const QString BuddyType = QStringLiteral("Buddy Pasteboard");
inline const QString FilterType = QStringLiteral("Filter Pasteboard");

enum class Place { OntoRow, BetweenRows };

// Files go onto a buddy's row, anything else between the rows.
Qt::DropAction buddyDrop(bool carriesFiles, bool carriesPeople, Place place);
// Only people, only between the rows.
Qt::DropAction filterDrop(bool carriesPeople, Place place);
// Where dragged entries may be let go and stay: the list's frame grown by
// 15 points left and right and 50 above and below.
QRect keepArea(const QRect &listFrame);
inline bool removesOnRelease(const QRect &listFrame, const QPoint &point)
{
    return !keepArea(listFrame).contains(point);
}
// The identifiers a drag carries under `type` (a property list of strings).
QStringList identifiers(const QMimeData *data, const QString &type);

} // namespace ZVListDrops

class ZVPersonListTableView : public AGNonRespondingTableView
{
    Q_OBJECT
public:
    ZVPersonListTableView(ZVPersonListControllerUI *list, const QString &ownType, QWidget *parent);

    // Selects the row under the pointer (alone, unless it is selected); no menu.
    QMenu *menuForEvent(const QPoint &pos) override;

    // The rows' entries as a drag of the table's own type, remembered for
    // the removal after the drag.
    QMimeData *writeRows(const QList<int> &rows);
    QStringList pasteboard() const { return m_pasteboard; }
    // The remembered entries leave the list (through the agent).
    bool deleteRowsInPasteboard();
    // The end of a drag started here, let go at `globalPoint`.
    void draggedImageEndedAt(const QPoint &globalPoint);

    // Where a drop at a viewport point goes: onto a row or between rows,
    // and the row (the one below the gap between rows; -1 for none).
    struct Target
    {
        ZVListDrops::Place place = ZVListDrops::Place::BetweenRows;
        int row = -1;
    };
    Target targetAt(const QPoint &viewportPoint) const;
    virtual Qt::DropAction validateDrop(const QMimeData *data, const Target &target) const = 0;
    virtual bool acceptDrop(const QMimeData *data, const Target &target) = 0;

protected:
    // Asks the agent to take the entry off the table's list.
    virtual void removeEntry(ZVAbstractPseudoPerson *entry) = 0;
    ZVAbstractPseudoPerson *entryAt(int row) const;
    // The people of a "Person Pasteboard" drop that the directory knows.
    static QList<ZVAbstractPerson *> droppedPeople(const QMimeData *data);

    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    QStringList m_pasteboard;
    QPointer<ZVPersonListControllerUI> m_list;

private:
    QString m_ownType;
};
