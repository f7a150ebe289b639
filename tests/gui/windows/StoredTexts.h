#pragma once
// Every text held anywhere in a property-list file of the data folder (the
// agent's stored lists, its credential file), read by python3's plistlib, one
// per entry; "unreadable: ..." when plistlib refuses the file.

#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

inline QStringList storedTexts(const QString &file)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys\n"
                                 "def walk(v):\n"
                                 "    if isinstance(v, str): print(v)\n"
                                 "    elif isinstance(v, dict): [walk(x) for x in v.values()]\n"
                                 "    elif isinstance(v, list): [walk(x) for x in v]\n"
                                 "try:\n"
                                 "    walk(plistlib.load(open(sys.argv[1], 'rb')))\n"
                                 "except Exception as e:\n"
                                 "    print('unreadable:', e)\n"),
                  QDir(ZVStyleExtensions::dataFolder()).filePath(file)});
    python.waitForFinished(15000);
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
