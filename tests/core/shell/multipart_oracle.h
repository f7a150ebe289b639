/*
 * Feeds a request body and its Content-Type to a short Python script and hands the parts back as
 * JSON objects. A failed run, a body that is not multipart or a parser defect fails the calling
 * test without ending it.
 */
#pragma once
// A multipart/form-data body as python3's e-mail parser reads it.

#include "support/PythonOracle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// The parts as python3's e-mail parser reads them: name, file name, type and
// the bytes in hex.
inline QJsonArray parsedParts(const QByteArray &contentType, const QByteArray &body)
{
    // The header is put in front of the body because the parser takes the boundary from it; hex
    // carries arbitrary bytes through JSON.
    const QString code = QStringLiteral(R"(
import sys, json
from email.parser import BytesParser
from email import policy
data = b'Content-Type: ' + sys.argv[1].encode() + b'\r\n\r\n' + sys.stdin.buffer.read()
message = BytesParser(policy=policy.compat32).parsebytes(data)
out = []
for part in message.get_payload():
    out.append({'name': part.get_param('name', header='content-disposition', unquote=True),
                'filename': part.get_filename(),
                'type': part.get('Content-Type'),
                'hex': part.get_payload(decode=True).hex()})
print(json.dumps({'multipart': message.is_multipart(), 'defects': len(message.defects), 'parts': out}))
)");
    const PythonOracle::Result result = PythonOracle::run(code, body, {QString::fromLatin1(contentType)});
    EXPECT_TRUE(result.ok()) << qPrintable(result.describe());
    const QJsonObject object = QJsonDocument::fromJson(result.output).object();
    EXPECT_TRUE(object.value(QLatin1String("multipart")).toBool());
    EXPECT_EQ(object.value(QLatin1String("defects")).toInt(), 0);
    // Output that is not a JSON object ends up here as an empty array, so callers should check the
    // size before indexing.
    return object.value(QLatin1String("parts")).toArray();
}

