/*
 * Turns an agent command number into a debug action, once the selected object has proved to be a
 * chat.
 */
#include "gui/core/controllers/ZVDebugController.h"

#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"

ZVDebugController *ZVDebugController::shared() { return sharedInstance<ZVDebugController>(); }

void ZVDebugController::performUIDebugCommand(int command, const QStringList &)
{
    // The selection can be null or another kind of object; qobject_cast gives null for both and
    // the command is dropped.
    auto *chat = qobject_cast<ZVChannelUI *>(ZCWindowServices::shared()->selectedChannel());
    if (!chat)
        return;
    switch (command) {
    case 3: // HTML
    case 6: // JAVASCRIPT
        if (ZVChatPageSink *page = chat->page())
            page->showDeveloperTools();
        break;
    case 4: // BUFFER
        chat->dumpBufferInfo();
        break;
    case 5: // LINES
        chat->dumpLines();
        break;
    default:
        break;
    }
}
