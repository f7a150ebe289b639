/*
 * Turns calls into link frames and received bodies back into calls, with the method signature
 * deciding on both sides how each argument is coded. Every write ends up in writePieces, which
 * sizes and encodes the arguments before it lays out a byte, so a refused argument leaves no
 * half-built frame. read() walks the body through a bounds-checked Reader whose views share the
 * body's memory, and copies or takes over what must outlive it. Errors found while parsing are
 * thrown inside read() and end there as a log line and an empty result.
 */
#include "core/link/SDFrame.h"

#include "core/link/SDLinkException.h"
#include "core/link/SDWire.h"

#include <QLoggingCategory>
#include <QVarLengthArray>
#include <QtEndian>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcWire)

namespace SDFrame {

namespace {

// Data fields from this size on take over the body's buffer.
constexpr qsizetype LargeData = 64 * 1024;
// Encoded fields from this size on are handed on as they are by writeParts.
constexpr qsizetype LargeField = 256 * 1024;

void appendLength(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToBigEndian<quint64>(value, bytes);
    out.append(bytes, 8);
}

struct Reader
{
    const QByteArray &body;
    qsizetype pos = 0;

    quint64 length()
    {
        // pos never passes the end of the body, so this difference cannot be negative.
        if (body.size() - pos < 8)
            throw SDLinkException(QStringLiteral("Truncated frame"),
                                  QStringLiteral("A length runs past the body at offset %1").arg(pos));
        const quint64 v = qFromBigEndian<quint64>(body.constData() + pos);
        pos += 8;
        return v;
    }
    // A view of the next `n` bytes (no copy; valid while the body lives).
    QByteArray bytes(quint64 n)
    {
        // Comparing with the bytes that remain, instead of adding n to pos, keeps a huge length
        // from wrapping round: 2^64-1 is simply larger than what is left. Only after this test is
        // the cast to qsizetype harmless.
        if (n > quint64(body.size() - pos))
            throw SDLinkException(QStringLiteral("Truncated frame"),
                                  QStringLiteral("A field of %1 bytes runs past the body at offset %2").arg(n).arg(pos));
        QByteArray view = QByteArray::fromRawData(body.constData() + pos, qsizetype(n));
        pos += qsizetype(n);
        return view;
    }
};

} // namespace

const SDMethod &replySignature()
{
    // Built and registered once, on the first call. The object lives as long as the process, so a
    // Call may keep a pointer to it.
    static const SDMethod method = [] {
        SDMethod m;
        m.selector = QByteArray(ReplySelector);
        m.resultCode = 'v';
        m.argumentCodes = QByteArray("@@");
        SDMethodRegistry::add(QByteArray(InternalProtocol), m);
        return m;
    }();
    return method;
}

namespace {

// The frame in pieces; with `split`, an encoded field of LargeField bytes or
// more stands alone instead of being copied into the frame.
QList<QByteArray> writePieces(QByteArrayView selector, QByteArrayView handlerID, QByteArrayView argumentCodes,
                              const QVariantList &arguments, bool split)
{
    if (argumentCodes.size() != arguments.size())
        throw SDLinkException(QStringLiteral("Wrong number of arguments"),
                              QStringLiteral("Got %1 arguments, expected %2")
                                  .arg(arguments.size())
                                  .arg(argumentCodes.size()));
    // Data blocks are written straight into the frame (one copy); every
    // other field is encoded first.
    QVarLengthArray<QByteArray, 8> fields;
    QVarLengthArray<bool, 8> isData;
    // Four 8-byte lengths plus the two names. A 10-byte selector with no handler and no arguments
    // gives 42 bytes, and the leading length then says 34, as it does not count itself.
    qsizetype total = 8 + 8 + selector.size() + 8 + handlerID.size() + 8;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const bool data = argumentCodes[i] == '@' && arguments[i].metaType().id() == QMetaType::QByteArray;
        isData.append(data);
        if (data) {
            fields.append(QByteArray());
            total += 8 + SDWire::dataPropertyListSize(arguments[i].toByteArray().size());
        } else {
            fields.append(SDWire::encodeArgument(argumentCodes[i], arguments[i], selector));
            total += 8 + fields.back().size();
        }
    }
    // Data fields have only an empty placeholder in `fields`, so they are written in place.
    // Without `split` nothing stands alone and exactly one piece results, which write() relies on
    // when it takes the first.
    auto alone = [&](qsizetype i) { return split && !isData[i] && fields[i].size() >= LargeField; };
    qsizetype joined = total;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (alone(i))
            joined -= fields[i].size();
    }
    QList<QByteArray> pieces;
    QByteArray frame;
    frame.reserve(joined);
    // Counts the fields that stand alone too: the peer sees one frame, however it was cut up here.
    appendLength(frame, quint64(total - 8));
    appendLength(frame, quint64(selector.size()));
    frame.append(selector.data(), selector.size());
    appendLength(frame, quint64(handlerID.size()));
    frame.append(handlerID.data(), handlerID.size());
    appendLength(frame, quint64(arguments.size()));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (isData[i]) {
            const QByteArray data = arguments[i].toByteArray();
            appendLength(frame, quint64(SDWire::dataPropertyListSize(data.size())));
            SDWire::appendDataPropertyList(frame, data);
        } else if (alone(i)) {
            appendLength(frame, quint64(fields[i].size()));
            // The field's length closes the piece before it, then the field follows as a shared
            // buffer. Exchanging leaves `frame` empty and ready for whatever comes next.
            pieces.append(std::exchange(frame, QByteArray()));
            pieces.append(fields[i]);
        } else {
            appendLength(frame, quint64(fields[i].size()));
            frame.append(fields[i]);
        }
    }
    // Empty when the last field stood alone; an empty piece would add nothing to the frame.
    if (!frame.isEmpty())
        pieces.append(std::move(frame));
    return pieces;
}

} // namespace

QByteArray write(QByteArrayView selector, QByteArrayView handlerID, QByteArrayView argumentCodes,
                 const QVariantList &arguments)
{
    return writePieces(selector, handlerID, argumentCodes, arguments, false).takeFirst();
}

QList<QByteArray> writeParts(const SDMethod &signature, QByteArrayView handlerID, const QVariantList &arguments)
{
    return writePieces(signature.selector, handlerID, signature.argumentCodes, arguments, true);
}

QByteArray writeReply(const QVariant &value, QByteArrayView handlerID)
{
    return write(replySignature(), QByteArrayView(),
                 QVariantList{value, QString::fromLatin1(handlerID.data(), handlerID.size())});
}

std::optional<Call> read(QByteArray body, const SignatureLookup &lookup, const QString &target)
{
    Call call;
    qsizetype sliceStart = -1, sliceLength = 0;
    try {
        Reader reader{body};
        call.selector = reader.bytes(reader.length());
        // bytes() gives a view into the body, so the selector needs memory of its own to outlive
        // it; the handler identifier below is treated alike.
        call.selector.detach();
        // The reply is recognised before the look-up is asked, so replies decode even with an
        // empty look-up and no receiver can redefine them.
        if (call.selector == QByteArrayView(ReplySelector))
            call.method = &replySignature();
        else if (lookup)
            call.method = lookup(call.selector);
        if (!call.method)
            return std::nullopt;
        call.handlerID = reader.bytes(reader.length());
        call.handlerID.detach();
        const quint64 count = reader.length();
        const quint64 expected = quint64(call.method->argumentCount());
        // Checked before the count is used: a huge count from the peer never reaches reserve(),
        // and the index into argumentCodes stays in range.
        if (count != expected)
            throw SDLinkException(QStringLiteral("Wrong number of arguments"),
                                  QStringLiteral("Got %1 arguments, expected %2").arg(count).arg(expected));
        call.arguments.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const QByteArray field = reader.bytes(reader.length());
            const char code = call.method->argumentCodes.at(qsizetype(i));
            // Only a last field of 65536 bytes or more with code "@" qualifies. If no data block
            // is found in it, it takes the ordinary decoding below.
            if (i + 1 == count && code == '@' && field.size() >= LargeData) {
                if (auto data = SDWire::dataInPropertyList(field)) {
                    // Taken from the body below, once nothing points into it.
                    sliceStart = (field.constData() - body.constData()) + data->first;
                    sliceLength = data->second;
                    // Holds the argument's place until the data is put in at the end.
                    call.arguments.append(QVariant());
                    continue;
                }
            }
            auto value = SDWire::decodeField(field);
            if (!value) {
                qCWarning(lcWire).noquote() << QStringLiteral("Could not deserialize field %1 of %2 bytes (%3)")
                                                   .arg(i)
                                                   .arg(field.size())
                                                   .arg(SDWire::printable(call.selector));
                return std::nullopt;
            }
            QVariant taken = SDWire::applyTypeCode(code, *value, call.selector);
            // A data value must never point into the body, which goes away.
            if (taken.metaType().id() == QMetaType::QByteArray) {
                const char *p = static_cast<const QByteArray *>(taken.constData())->constData();
                // The address tells a view into the body from a value with a buffer of its own, so
                // only views cost a copy.
                if (p >= body.constData() && p < body.constData() + body.size()) {
                    QByteArray owned = taken.toByteArray();
                    owned.detach();
                    taken = QVariant(owned);
                }
            }
            call.arguments.append(std::move(taken));
        }
    } catch (const std::exception &e) {
        // The selector is empty in this line when the body broke off before it could be read.
        qCWarning(lcWire).noquote() << QStringLiteral("*** Invocation could not be deserialized (%1 %2): %3")
                                           .arg(SDWire::printable(call.selector), target,
                                                QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    // Stays -1 unless a large data block was found. The head has to go before the tail, because
    // sliceLength counts from the data's start: with start 112 and length 70000, truncating first
    // would lose the last 112 bytes of the data.
    if (sliceStart >= 0) {
        // Dropping the head of an unshared QByteArray moves its start; no copy.
        body.remove(0, sliceStart);
        body.truncate(sliceLength);
        call.arguments.last() = QVariant(std::move(body));
    }
    return call;
}

} // namespace SDFrame
