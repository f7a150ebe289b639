#include "core/link/SDFrame.h"

#include "core/link/SDLinkException.h"
#include "core/link/SDWire.h"

#include <QLoggingCategory>
#include <QVarLengthArray>
#include <QtEndian>

Q_DECLARE_LOGGING_CATEGORY(lcWire)

namespace SDFrame {

namespace {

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

QByteArray write(QByteArrayView selector, QByteArrayView handlerID, QByteArrayView argumentCodes,
                 const QVariantList &arguments)
{
    if (argumentCodes.size() != arguments.size())
        throw SDLinkException(QStringLiteral("Wrong number of arguments"),
                              QStringLiteral("Got %1 arguments, expected %2")
                                  .arg(arguments.size())
                                  .arg(argumentCodes.size()));
    QVarLengthArray<QByteArray, 8> fields;
    qsizetype total = 8 + 8 + selector.size() + 8 + handlerID.size() + 8;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        fields.append(SDWire::encodeArgument(argumentCodes[i], arguments[i], selector));
        total += 8 + fields.back().size();
    }
    QByteArray frame;
    frame.reserve(total);
    appendLength(frame, quint64(total - 8));
    appendLength(frame, quint64(selector.size()));
    frame.append(selector.data(), selector.size());
    appendLength(frame, quint64(handlerID.size()));
    frame.append(handlerID.data(), handlerID.size());
    appendLength(frame, quint64(arguments.size()));
    for (const QByteArray &field : fields) {
        appendLength(frame, quint64(field.size()));
        frame.append(field);
    }
    return frame;
}

QByteArray writeReply(const QVariant &value, QByteArrayView handlerID)
{
    return write(replySignature(), QByteArrayView(),
                 QVariantList{value, QString::fromLatin1(handlerID.data(), handlerID.size())});
}

std::optional<Call> read(const QByteArray &body, const SignatureLookup &lookup, const QString &target)
{
    Call call;
    try {
        Reader reader{body};
        call.selector = reader.bytes(reader.length());
        call.selector.detach();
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
        if (count != expected)
            throw SDLinkException(QStringLiteral("Wrong number of arguments"),
                                  QStringLiteral("Got %1 arguments, expected %2").arg(count).arg(expected));
        call.arguments.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const QByteArray field = reader.bytes(reader.length());
            auto value = SDWire::decodeField(field);
            if (!value) {
                qCWarning(lcWire).noquote() << QStringLiteral("Could not deserialize field %1 of %2 bytes (%3)")
                                                   .arg(i)
                                                   .arg(field.size())
                                                   .arg(SDWire::printable(call.selector));
                return std::nullopt;
            }
            const char code = call.method->argumentCodes.at(qsizetype(i));
            QVariant taken = SDWire::applyTypeCode(code, *value, call.selector);
            // A data value that still points into the body must own its bytes.
            if (taken.metaType().id() == QMetaType::QByteArray) {
                QByteArray owned = taken.toByteArray();
                owned.detach();
                taken = QVariant(owned);
            }
            call.arguments.append(std::move(taken));
        }
    } catch (const std::exception &e) {
        qCWarning(lcWire).noquote() << QStringLiteral("*** Invocation could not be deserialized (%1 %2): %3")
                                           .arg(SDWire::printable(call.selector), target,
                                                QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return call;
}

} // namespace SDFrame
