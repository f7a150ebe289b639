#pragma once
// A multipart/form-data body, written one field at a time. The parts are
// kept until the body is asked for, so the boundary can be drawn afresh
// until no part holds it.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// The stem of every form boundary; 32 random hex digits follow it.
extern const QString HMStringBoundary; // "0xKhTmLbOuNdArY"

// A file sent as a form field.
struct HMAPIAttachment
{
    QString filename;
    QString contentType;
    QByteArray data;
};
Q_DECLARE_METATYPE(HMAPIAttachment)

class HMMultipart
{
public:
    // Picks the writer by the value's kind: text; a number as its 64-bit
    // integer (fractions cut, a Boolean "1" or "0"); a list element by element
    // under "<field>[]"; bytes; an HMAPIAttachment; a QImage as "<field>.tiff".
    // Anything else is logged and skipped.
    void appendValue(const QVariant &value, const QString &field);
    void appendStringValue(const QString &value, const QString &field);
    void appendDataValue(const QByteArray &value, const QString &field);
    void appendAttachmentValue(const HMAPIAttachment &value, const QString &field);
    void appendImageValue(const QImage &value, const QString &field);

    bool isEmpty() const { return m_parts.isEmpty(); }
    // The boundary, drawn so that no part holds it.
    QByteArray boundary();
    // "multipart/form-data; boundary=..."
    QByteArray contentType() { return "multipart/form-data; boundary=" + boundary(); }
    // Every part between boundary lines, then the closing "--boundary--"; empty
    // without parts.
    QByteArray body();

    // The text a form value is sent as (numbers as 64-bit integers).
    static QString textForm(const QVariant &value);
    // A name for a quoted header parameter: '"', CR and LF as %22, %0D, %0A.
    static QByteArray quoted(const QString &name);

private:
    void appendPart(const QByteArray &headers, const QByteArray &content);

    QList<QByteArray> m_parts; // headers, empty line, content
    QByteArray m_boundary;
};
