/*
 * Registers factories with the channel and person controllers for the source list and the user
 * list; each call of a factory makes a new view without a parent.
 */
#include "gui/windows/layer/ZVViewsInstall.h"

#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/windows/tables/ZNSSourceListView.h"
#include "gui/windows/tables/ZVUserlistTableView.h"

namespace ZVWindowsLayer {

void installViews()
{
    ZCChannelController::setSourceListFactory([]() -> RBSourceListView * { return new ZNSSourceListView; });
    ZCPersonController::setUserListViewFactory([]() -> ZVUserListView * { return new ZVUserlistTableView; });
}

} // namespace ZVWindowsLayer
