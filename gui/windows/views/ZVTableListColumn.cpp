#include "gui/windows/views/ZVTableListColumn.h"

#include "core/interface/lists/RBImageAndTextDelegate.h"

#include <QAbstractItemView>

namespace ZVTableListColumn {

void install(QAbstractItemView *view, int column)
{
    if (!view)
        return;
    // The view keeps its font and text eliding; only the cell changes.
    view->setItemDelegateForColumn(column, RBImageAndTextDelegate::sourceListDelegate(view));
}

} // namespace ZVTableListColumn
