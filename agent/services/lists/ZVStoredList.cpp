/*
 * Reads and writes the list files, and renames a damaged or foreign file instead of letting the
 * next save replace it. read() tries a mapped decode first and then a plain read; in both cases
 * accept() applies the caller's root check. A refused archive goes through refuse(), and one that
 * cannot be decoded is moved aside directly. After a Corrupt result, a file still at its path
 * tells the caller not to write there. Reading and writing use the same secretSink().
 */
#include "agent/services/lists/ZVStoredList.h"

#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBMappedFile.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <syslog.h>

Q_LOGGING_CATEGORY(lcStoredList, "zerovan.storedlist")

namespace ZVStoredList {

RBSecretSink *secretSink() { return RBCredentialStore::shared(); }

void report(const QString &message)
{
    qCWarning(lcStoredList).noquote() << message;
    // The message is passed as an argument and not as the format, since a file name in it may
    // contain a percent sign.
    syslog(LOG_USER | LOG_WARNING, "%s", message.toUtf8().constData());
}

QStringList fileNames()
{
    return {QStringLiteral("Networks.zvrData"), QStringLiteral("Connections.zvrData"),
            QStringLiteral("Identities.zvrData"), QStringLiteral("Friends.zvrData"),
            QStringLiteral("Filters.zvrData")};
}

void removeLeftoverTemporaries(const QString &folder)
{
    // mkstemp's six letters and digits after ".tmp-".
    static const QRegularExpression temporary(QStringLiteral("^\\.tmp-[A-Za-z0-9]{6}$"));
    const QStringList names = fileNames();
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        for (const QString &name : names) {
            // The list name is cut off and the whole rest must match: "Friends.zvrData.tmp-a1B2c3"
            // is removed, while "Friends.zvrData.tmp-a1B2" and "Friends.zvrData" itself stay. Run
            // this only when no save is under way in the folder, as a temporary in use looks the
            // same.
            if (!entry.startsWith(name) || !temporary.match(QStringView(entry).mid(name.size())).hasMatch())
                continue;
            if (QFile::remove(dir.filePath(entry)))
                qCInfo(lcStoredList).noquote() << "Removed the leftover temporary file" << dir.filePath(entry);
            else
                report(QStringLiteral("Cannot remove the leftover temporary file %1").arg(dir.filePath(entry)));
        }
    }
}

QString moveAsideCorrupt(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QStringLiteral("%1.corrupt-%2").arg(path, stamp);
    // The stamp counts whole seconds, so a second file set aside within the same second gets "-2",
    // the next "-3", up to "-999".
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = QStringLiteral("%1.corrupt-%2-%3").arg(path, stamp).arg(n);
    // An empty result means the file is still at its old path, either because all the names were
    // taken or because the rename failed. Callers rely on this to choose between "kept as" and
    // "not written over".
    if (QFileInfo::exists(target) || !QFile::rename(path, target))
        return {};
    return target;
}

QString describeEntry(const QVariant &entry)
{
    // A null object pointer still converts, so it is checked separately and described as nothing.
    if (entry.canConvert<RBCoding *>()) {
        const RBCoding *object = entry.value<RBCoding *>();
        return object ? QStringLiteral("a %1").arg(object->className()) : QStringLiteral("nothing");
    }
    return entry.isValid() ? QStringLiteral("a value of type %1").arg(QString::fromLatin1(entry.typeName()))
                           : QStringLiteral("nothing");
}

namespace {

// Keeps a decoded archive unless the check refuses its root.
bool accept(RBKeyedUnarchiver &unarchiver, const RootCheck &check, ReadResult &result, QString &refused)
{
    // Without a check any root is accepted. A check answers with a description of what it found
    // instead, and an empty string means the root is right.
    const QVariant root = unarchiver.root();
    if (check) {
        refused = check(root);
        if (!refused.isEmpty()) {
            // The decoded objects of a refused archive are not handed to the caller, so they are
            // discarded here. After acceptance they are passed on in `created`.
            unarchiver.discardDecoded();
            return false;
        }
    }
    result.status = ReadStatus::Read;
    result.root = root;
    result.created = unarchiver.decodedObjects();
    return true;
}

// A readable archive of something else: set aside like a corrupt file.
ReadResult refuse(const QString &path, const QString &what, const QString &holds)
{
    ReadResult result;
    result.status = ReadStatus::Corrupt;
    result.error = QStringLiteral("it holds %1, not the %2 list").arg(holds, what);
    result.movedTo = moveAsideCorrupt(path);
    if (!result.movedTo.isEmpty())
        report(QStringLiteral("The %1 file %2 holds %3 instead of the %1 list; it was kept as %4 and the list starts empty.")
                   .arg(what, path, holds, result.movedTo));
    else
        report(QStringLiteral("The %1 file %2 holds %3 instead of the %1 list and could not be moved aside; it is not written over.")
                   .arg(what, path, holds));
    return result;
}

} // namespace

ReadResult read(const QString &path, const QString &what, const RootCheck &check)
{
    ReadResult result;
    const QFileInfo info(path);
    // A dangling symbolic link counts as not existing, yet it must not pass for a first run
    // without a file, so it goes on to the read.
    if (!info.exists() && !info.isSymLink())
        return result;
    {
        // Read where it lies in the page cache; a failed or spoiled mapped
        // read leaves the verdict to the plain read below.
        RBMappedFile mapped;
        if (mapped.open(path)) {
            RBKeyedUnarchiver unarchiver(secretSink());
            QString refused;
            if (unarchiver.decodeMapped(mapped)) {
                if (accept(unarchiver, check, result, refused))
                    return result;
                // The mapped archive decoded well and only its content is wrong, so the plain read
                // would find the same thing and is skipped.
                return refuse(path, what, refused);
            }
        }
    }
    QString why;
    const std::optional<QByteArray> data = RBAtomicFile::read(path, &why);
    if (data && data->isEmpty())
        return result; // an empty file holds no list
    // Having the bytes means the file layer left the file in place, so a failed decode must move
    // it aside here. Without them, the branches below find out whether the file layer has moved
    // it.
    if (data) {
        RBKeyedUnarchiver unarchiver(secretSink());
        if (unarchiver.decodeData(*data)) {
            QString refused;
            if (accept(unarchiver, check, result, refused))
                return result;
            return refuse(path, what, refused);
        }
        why = unarchiver.error();
        result.movedTo = moveAsideCorrupt(path);
    } else if (QFileInfo::exists(path)) {
        // Could not be read, and the file layer could not move it either.
        result.movedTo.clear();
    } else {
        // The file layer moved it aside already; `why` says where.
        result.movedTo = why;
    }
    result.status = ReadStatus::Corrupt;
    result.error = why;
    // Once the path is free the list can be saved again, even if no new name is known. Otherwise
    // the message says that the file stays and blocks the saves.
    if (!result.movedTo.isEmpty() || !QFileInfo::exists(path))
        report(QStringLiteral("The %1 file %2 could not be read (%3); it was kept as %4 and the list starts empty.")
                   .arg(what, path, why, result.movedTo));
    else
        report(QStringLiteral("The %1 file %2 could not be read (%3) nor moved aside; it is not written over.")
                   .arg(what, path, why));
    return result;
}

bool write(const QString &path, const QVariant &root, QString *error)
{
    return RBKeyedArchiver::archiveToFile(root, path, secretSink(), error);
}

} // namespace ZVStoredList
