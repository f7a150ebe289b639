/*
 * Sets the address, user name and password through the inherited setters, once the base is
 * constructed.
 */
#include "agent/engine/protocol/ZVProxy.h"

ZV_CODING_CLASS(ZVProxy);

ZVProxy::ZVProxy(QObject *parent) : ZVAbstractProxy(parent)
{
    setProxyAddress(QStringLiteral(""));
    setProxyUsername(QStringLiteral(""));
    setProxyPassword(QStringLiteral(""));
}

ZVProxy::~ZVProxy() = default;
