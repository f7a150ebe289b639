#pragma once
// Stands for the peer's local object: a call made here is written to the peer
// as one frame. The argument and result codes come from the remote protocol
// (a name in SDMethodRegistry, for example "ClientProto"), or, for names the
// protocol does not declare (routed calls of mirrored objects), from the
// process-wide routed-signature look-up.

#include "core/link/SDMethodRegistry.h"
#include "core/link/SDReturnHandler.h"

#include <QByteArray>
#include <QVariantList>

#include <functional>
#include <memory>

class SDConnection;

class SDConnectionRemoteProxy
{
public:
    using SignatureLookup = std::function<const SDMethod *(QByteArrayView selector)>;

    explicit SDConnectionRemoteProxy(SDConnection *target) : m_target(target) {}

    SDConnection *target() const { return m_target; }
    void setProtocolForRemoteObject(const QByteArray &protocol) { m_protocol = protocol; }
    const QByteArray &remoteProtocol() const { return m_protocol; }

    // The signature a call named `selector` is sent with: the reply's, the
    // remote protocol's, then the routed look-up's; null when none has it.
    const SDMethod *methodSignatureForSelector(QByteArrayView selector) const;
    bool acceptsSelector(QByteArrayView selector) const { return methodSignatureForSelector(selector); }

    // Sends a call. A call whose result is an object gives a return handler at
    // once (with `onResult` as its block); any other call gives null and its
    // caller takes 0 as the result. Throws SDLinkException when no signature is
    // found ("ERROR No method signature for ..." is logged first) or an
    // argument is refused; nothing is sent then.
    std::shared_ptr<SDReturnHandler> call(QByteArrayView selector, const QVariantList &arguments = {},
                                          SDReturnHandler::Block onResult = {});
    // As call(), with a signature the caller found itself.
    std::shared_ptr<SDReturnHandler> call(const SDMethod &signature, const QVariantList &arguments,
                                          SDReturnHandler::Block onResult = {});

    // Process-wide: where signatures of routed names come from (set by the
    // mirrored-object layer).
    static void setRoutedSignatureLookup(SignatureLookup lookup);

private:
    SDConnection *m_target;
    QByteArray m_protocol;
};
