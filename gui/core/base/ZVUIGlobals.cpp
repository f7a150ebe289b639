/*
 * Holds process-wide pointers to the agent proxy and the shared controllers, and gives the front
 * end one place to call the agent. The pointers are neither created nor deleted here, so whoever
 * sets one must keep the object alive while it is in use. The controller slots accept one object
 * until resetForTesting() empties them, whereas the agent slot can be replaced or set to null at
 * any time.
 */
#include "gui/core/base/ZVUIGlobals.h"

#include "core/link/SDConnectionRemoteProxy.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVariant>

#include <exception>

Q_LOGGING_CATEGORY(lcUIGlobals, "zerovan.gui.globals")

namespace {

SDConnectionRemoteProxy *s_agent = nullptr;
ZCConnectionController *s_connectionController = nullptr;
ZCIdentityController *s_identityController = nullptr;
ZCNetworkDirectory *s_networkDirectory = nullptr;
ZCHSController *s_hsController = nullptr;

template<class T>
void setOnce(T *&slot, T *shared, const char *className)
{
    Q_ASSERT_X(shared != nullptr, "ZVUIGlobals", "Invalid parameter not satisfying: shared != nil");
    Q_ASSERT_X(slot == nullptr, "ZVUIGlobals",
               qPrintable(QStringLiteral("Attempt to set the shared %1 instance after it's already been set")
                              .arg(QLatin1String(className))));
    // Where asserts are compiled out, this check keeps the first object and ignores a null or a
    // second one.
    if (!shared || slot)
        return;
    slot = shared;
}

} // namespace

namespace ZVUIGlobals {

SDConnectionRemoteProxy *sharedAgent() { return s_agent; }

void setSharedAgent(SDConnectionRemoteProxy *agent) { s_agent = agent; }

bool sendToAgent(const char *selector, const QVariantList &arguments, std::function<void(const QVariant &)> onResult)
{
    // Without an agent the call is dropped, not queued, and onResult is never run.
    if (!s_agent)
        return false;
    try {
        if (onResult)
            s_agent->call(selector, arguments, [onResult](const QVariant &value) { onResult(value); });
        else
            s_agent->call(selector, arguments);
    } catch (const std::exception &e) {
        qCWarning(lcUIGlobals) << selector << "could not be sent:" << e.what();
        return false;
    }
    // True says only that call() did not throw, not that the agent has acted on it.
    return true;
}

ZCConnectionController *connectionController() { return s_connectionController; }
ZCIdentityController *identityController() { return s_identityController; }
ZCNetworkDirectory *networkDirectory() { return s_networkDirectory; }
ZCHSController *hsController() { return s_hsController; }

void setConnectionController(ZCConnectionController *shared)
{
    setOnce(s_connectionController, shared, "ZCConnectionController");
}
void setIdentityController(ZCIdentityController *shared)
{
    setOnce(s_identityController, shared, "ZCIdentityController");
}
void setNetworkDirectory(ZCNetworkDirectory *shared) { setOnce(s_networkDirectory, shared, "ZCNetworkDirectory"); }
void setHSController(ZCHSController *shared) { setOnce(s_hsController, shared, "ZCHSController"); }

void resetForTesting()
{
    // Assigned directly, since setOnce() refuses null.
    s_agent = nullptr;
    s_connectionController = nullptr;
    s_identityController = nullptr;
    s_networkDirectory = nullptr;
    s_hsController = nullptr;
}

} // namespace ZVUIGlobals
