/*
 * Reads the known answers from the source tree as JSON and converts their fields to the
 * std::string form the tests compare.
 */
#pragma once
// The committed known answers of fish/oracle.py (fish/fish_vectors.json).

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include "support/TestPaths.h"

namespace fishtest {

inline QString vectorsPath()
{
    return zvSourceDir() + QStringLiteral("/tests/agent/engine/fish/fish_vectors.json");
}

inline QJsonObject vectors()
{
    QFile file(vectorsPath());
    // An unreadable file gives an empty object, as does invalid JSON, so callers check isEmpty().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline std::string fromHex(const QJsonValue &value)
{
    return QByteArray::fromHex(value.toString().toLatin1()).toStdString();
}

inline std::string text(const QJsonValue &value)
{
    return value.toString().toStdString();
}

} // namespace fishtest
