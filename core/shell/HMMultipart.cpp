/*
 * Builds a form body from fields that are stored as finished blocks of headers and content. The
 * append methods end in appendPart(), which also discards the current boundary; boundary() draws
 * one when needed and keeps it until the next field is added. contentType() and body() therefore
 * agree only when no field is added between the two calls.
 */
#include "core/shell/HMMultipart.h"

#include "core/utilities/observing/RBNumberValue.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcMultipart, "zerovan.shell.api")

const QString HMStringBoundary = QStringLiteral("0xKhTmLbOuNdArY");

namespace {

const QByteArray kCRLF = QByteArrayLiteral("\r\n");

QByteArray disposition(const QString &field)
{
    return "Content-Disposition: form-data; name=\"" + HMMultipart::quoted(field) + '"';
}

} // namespace

QByteArray HMMultipart::quoted(const QString &name)
{
    QByteArray out = name.toUtf8();
    // A raw quote or line break would end the quoted parameter or the header line early: a"b is
    // sent as a%22b.
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

QString HMMultipart::textForm(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Float:
    case QMetaType::Double:
        // Cuts the fraction, so 2.9 is sent as "2"; toString() would keep it.
        return QString::number(RBNumberValue::integerValue(value));
    default:
        return value.toString();
    }
}

void HMMultipart::appendPart(const QByteArray &headers, const QByteArray &content)
{
    // The first CRLF ends the last header line and the second makes the empty line before the
    // content. Callers therefore pass headers without a closing CRLF.
    m_parts << headers + kCRLF + kCRLF + content;
    // The new part may contain the boundary drawn earlier, so the next use has to check again.
    m_boundary.clear();
}

void HMMultipart::appendValue(const QVariant &value, const QString &field)
{
    const int type = value.typeId();
    if (type == QMetaType::QString) {
        appendStringValue(value.toString(), field);
    } else if (RBNumberValue::isNumber(value)) {
        appendStringValue(textForm(value), field);
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        // Each level of nesting adds a pair of brackets: ["x", ["y"]] under "a" gives the fields
        // "a[]" and "a[][]". An empty list adds no part.
        const QVariantList list = value.toList();
        for (const QVariant &element : list)
            appendValue(element, field + QStringLiteral("[]"));
    } else if (type == QMetaType::QByteArray) {
        appendDataValue(value.toByteArray(), field);
    } else if (type == qMetaTypeId<HMAPIAttachment>()) {
        appendAttachmentValue(value.value<HMAPIAttachment>(), field);
    } else if (type == QMetaType::QImage) {
        appendImageValue(value.value<QImage>(), field);
    } else {
        // The kind only: values may be private.
        qCWarning(lcMultipart).noquote() << QStringLiteral("*** WARNING: API did not recognize value %1")
                                                .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "(none)"));
    }
}

void HMMultipart::appendStringValue(const QString &value, const QString &field)
{
    appendPart(disposition(field), value.toUtf8());
}

void HMMultipart::appendDataValue(const QByteArray &value, const QString &field)
{
    appendPart(disposition(field) + kCRLF + "Content-Transfer-Encoding: binary", value);
}

void HMMultipart::appendAttachmentValue(const HMAPIAttachment &value, const QString &field)
{
    appendPart(disposition(field) + "; filename=\"" + quoted(value.filename) + '"' + kCRLF + "Content-Type: "
                   + quoted(value.contentType) + kCRLF + "Content-Transfer-Encoding: binary",
               value.data);
}

void HMMultipart::appendImageValue(const QImage &value, const QString &field)
{
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    value.save(&buffer, "TIFF");
    // The encoded image is sent like a file: the field "logo" gets the file name "logo.tiff".
    appendAttachmentValue({field + QStringLiteral(".tiff"), QStringLiteral("image/tiff"), tiff}, field);
}

QByteArray HMMultipart::boundary()
{
    const auto heldByAPart = [this] {
        for (const QByteArray &part : std::as_const(m_parts)) {
            if (part.contains(m_boundary))
                return true;
        }
        return false;
    };
    // Parts are searched with their headers, so a boundary inside a file name is caught too. One
    // that passed before passes again, and repeated calls return the same bytes.
    while (m_boundary.isEmpty() || heldByAPart()) {
        QByteArray random(16, Qt::Uninitialized);
        // Four 32-bit words fill the 16 bytes, which give 32 hex digits. With the stem of 15
        // characters the boundary has 47, within the 70 that MIME allows.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), 4);
        m_boundary = HMStringBoundary.toLatin1() + random.toHex();
    }
    return m_boundary;
}

QByteArray HMMultipart::body()
{
    if (m_parts.isEmpty())
        return {};
    const QByteArray separator = "--" + boundary();
    QByteArray out;
    // The CRLF after a part belongs to the boundary line that follows, not to the content, so
    // binary data arrives without extra bytes.
    for (const QByteArray &part : std::as_const(m_parts))
        out += separator + kCRLF + part + kCRLF;
    out += separator + "--" + kCRLF;
    return out;
}
