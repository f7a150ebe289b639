#pragma once
// What a program left on disk: a file's permission bits and its bytes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

// The permission bits (07777) of `path`; -1 when it does not exist.
inline int fileMode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
