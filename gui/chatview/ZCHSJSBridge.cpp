/*
 * Checks a page's call by argument and name, then passes it to the shared highlights controller.
 */
#include "gui/chatview/ZCHSJSBridge.h"

#include "gui/core/controllers/ZCHSController.h"

ZCHSJSBridge *ZCHSJSBridge::shared()
{
    static ZCHSJSBridge *bridge = new ZCHSJSBridge;
    return bridge;
}

// The page gets one function per name listed here; a name without its branch in invoke() would
// only ever return false.
QStringList ZCHSJSBridge::exportedNames() const
{
    return {QStringLiteral("clickPost_"), QStringLiteral("unstarPosts_")};
}

bool ZCHSJSBridge::invoke(const QString &name, const QVariant &argument)
{
    // Both take a line identifier.
    if (argument.typeId() != QMetaType::QString || argument.toString().isEmpty())
        return false;
    ZCHSController *controller = ZCHSController::sharedInstance();
    if (!controller)
        return false;
    if (name == QLatin1String("clickPost_"))
        controller->clickPost(argument.toString());
    else if (name == QLatin1String("unstarPosts_"))
        controller->unstarPosts(argument.toString());
    else
        return false;
    // Says the call was passed on, not that the line was found.
    return true;
}
