/*
 * Forwards a selector call to an object's front-end twin through its proxy, turning a standard
 * exception into a logged warning so the caller carries on.
 */
#include "core/model/mirroring/ZVAgentProtocol.h"

#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVIPCProxy.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAgentProtocol, "zerovan.model.agent")

ZVAgentProtocol::~ZVAgentProtocol() = default;

void ZVAgentProtocol::callCounterpart(QObject *object, const QByteArray &selector, const QVariantList &arguments)
{
    auto *mirrored = qobject_cast<ZVAbstractIPC *>(object);
    ZVIPCProxy *twin = mirrored ? mirrored->counterpart() : nullptr;
    // Silent for a null object, one that is no ZVAbstractIPC, or one that never entered the
    // directory.
    if (!twin)
        return;
    try {
        twin->call(selector, arguments);
    } catch (const std::exception &error) {
        qCWarning(lcAgentProtocol).noquote() << "Call to the front end dropped:" << selector << error.what();
    }
}
