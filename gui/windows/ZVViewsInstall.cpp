/*
 * Gives the channel and person controllers a factory each for their list views; no view exists
 * until a factory is called, and each call makes a new one.
 */
#include "gui/windows/ZVViewsInstall.h"

#include "gui/core/ZCChannelController.h"
#include "gui/core/ZCPersonController.h"
#include "gui/windows/ZNSSourceListView.h"
#include "gui/windows/ZVUserlistTableView.h"

namespace ZVWindowsLayer {

void installViews()
{
    ZCChannelController::setSourceListFactory([]() -> RBSourceListView * { return new ZNSSourceListView; });
    ZCPersonController::setUserListViewFactory([]() -> ZVUserListView * { return new ZVUserlistTableView; });
}

} // namespace ZVWindowsLayer
