#pragma once
// Scripts written into the Scripts folder of the data folder the agent and
// the test share.

#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

inline QString scriptPath(const QString &name)
{
    return ZVStyleExtensions::scriptsFolder() + QLatin1Char('/') + name;
}

// A shell script with that body and mode.
inline void writeScript(const QString &name, const QByteArray &body, mode_t mode = 0755)
{
    QFile file(scriptPath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(scriptPath(name)).constData(), mode), 0);
}
