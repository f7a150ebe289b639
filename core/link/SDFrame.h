#pragma once
// One link frame: a call of a method on the peer's link object, or the reply
// that carries a call's result back. All lengths and counts are unsigned
// 64-bit big-endian:
//
//     body length L | name length N | selector (N bytes, ASCII)
//     | handler length H | handler identifier (H bytes; 0 when no result is
//     expected) | argument count c | c fields, each an 8-byte length m and m bytes
//
// A reply is the selector "sd_returnedValue:withHandlerID:" with no handler of
// its own and two fields: the returned object and the answered handler
// identifier as a string.

#include "core/link/SDMethodRegistry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace SDFrame {

inline constexpr char ReplySelector[] = "sd_returnedValue:withHandlerID:";
// The protocol under which the reply's signature is registered.
inline constexpr char InternalProtocol[] = "SDInternalSDConnectionProtocol";

// The reply's signature ("v", "@@").
const SDMethod &replySignature();

// The whole frame, body length first. Throws SDLinkException (nothing is
// built) for an argument that is not wireable, is no property-list value, or
// has a type code other than "@", "s", "i", "q", "c", "I" and "Q", and when
// the number of arguments differs from the codes.
QByteArray write(QByteArrayView selector, QByteArrayView handlerID, QByteArrayView argumentCodes,
                 const QVariantList &arguments);
inline QByteArray write(const SDMethod &signature, QByteArrayView handlerID, const QVariantList &arguments)
{
    return write(signature.selector, handlerID, signature.argumentCodes, arguments);
}
QByteArray writeReply(const QVariant &value, QByteArrayView handlerID);
// write() in consecutive pieces whose concatenation is exactly that frame: a
// large encoded field is its own piece, so that a sender can pass it on
// without copying it into the frame first.
QList<QByteArray> writeParts(const SDMethod &signature, QByteArrayView handlerID, const QVariantList &arguments);

struct Call
{
    QByteArray selector;
    QByteArray handlerID; // empty when the caller expects no result
    QVariantList arguments;
    const SDMethod *method = nullptr;
};

// The signature the receiver declares for a selector, or null (then the frame
// gives no call and is passed over without a log line here).
using SignatureLookup = std::function<const SDMethod *(QByteArrayView selector)>;

// Decodes a body (the frame without its first 8 bytes). Never throws: a body
// that does not make a call is logged and gives nothing. A field that does not
// decode drops the whole frame ("Could not deserialize", with the selector and
// the field's length, never its bytes). Bytes after the last field are ignored.
// `target` names the receiving object in log lines. A large data block in the
// last field takes over the body's buffer instead of being copied (when the
// caller moved the body in).
std::optional<Call> read(QByteArray body, const SignatureLookup &lookup, const QString &target = QString());

} // namespace SDFrame
