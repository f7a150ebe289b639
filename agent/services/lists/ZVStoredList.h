#pragma once
// Reading and writing the agent's stored lists (networks, connections,
// identities, buddies, filters): one keyed archive per file in the data
// folder, written whole and atomically with mode 0600; secrets go to the
// credential store. A file that is there but cannot be read is moved aside
// under a name with "corrupt" and the time, and reported on the console and
// in the system log, so the list saved after it never replaces it unseen.

#include "core/utilities/storage/RBCoder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <type_traits>

class RBSecretSink;

namespace ZVStoredList {

enum class ReadStatus {
    Missing, // no file (or an empty one): a first run
    Read,    // decoded
    Corrupt, // there but unreadable; moved aside (movedTo) unless the move failed
};

struct ReadResult
{
    ReadStatus status = ReadStatus::Missing;
    QVariant root;
    // Every object the archive made (the caller owns them).
    QList<RBCoding *> created;
    QString error;
    // Where the unreadable file went; empty when it could not be moved (the
    // caller must then not write over it).
    QString movedTo;
};

// The secret sink of every stored list: the process's credential store.
RBSecretSink *secretSink();

// What a decoded root holds that the list cannot (e.g. "a ZVNetwork"), or
// empty when it is the list expected.
using RootCheck = std::function<QString(const QVariant &root)>;

// Reads and decodes `path`; `what` names the list in the report. A root the
// check refuses (another list's archive in this one's place) is treated as a
// corrupt file: its objects are deleted and the file is moved aside, never
// written over by the next save.
ReadResult read(const QString &path, const QString &what, const RootCheck &check = {});

// Archives `root` (usually a list of objects) into `path`.
bool write(const QString &path, const QVariant &root, QString *error = nullptr);

// Moves an unreadable file to "<path>.corrupt-<UTC yyyyMMdd-HHmmss>" (a
// counter is added when that exists); the new path, or empty on failure.
QString moveAsideCorrupt(const QString &path);

// One line on the console and in the system log.
void report(const QString &message);

// The files of the stored lists, as named in the data folder.
QStringList fileNames();
// Removes the temporary files ("<list file>.tmp-XXXXXX") that saves cut
// short by a crash left in `folder`; only while this process holds the
// folder (no other agent can be writing them).
void removeLeftoverTemporaries(const QString &folder);

// The root list of the objects, in order.
template<class T>
QVariantList rootList(const QList<T *> &objects)
{
    QVariantList list;
    list.reserve(objects.size());
    for (T *object : objects)
        if (object)
            list.append(QVariant::fromValue<RBCoding *>(object));
    return list;
}

// The check of a root that must be a list of T objects (or one T): names the
// first entry that is not.
QString describeEntry(const QVariant &entry);
// `Other`, when given, is a sibling class of T whose list must not pass for
// this one (buddies and filters share their base).
template<class T, class Other = void>
RootCheck holdsOnly()
{
    return [](const QVariant &root) -> QString {
        const QVariantList list = root.typeId() == QMetaType::QVariantList ? root.toList() : QVariantList{root};
        for (const QVariant &v : list) {
            RBCoding *object = v.canConvert<RBCoding *>() ? v.value<RBCoding *>() : nullptr;
            bool fits = dynamic_cast<T *>(object) != nullptr;
            if constexpr (!std::is_void_v<Other>)
                fits = fits && !dynamic_cast<Other *>(object);
            if (!fits)
                return describeEntry(v);
        }
        return {};
    };
}

// The root list's objects of class T, in order (other entries skipped).
template<class T>
QList<T *> objectsOfClass(const QVariant &root)
{
    QList<T *> out;
    const QVariantList list = root.typeId() == QMetaType::QVariantList ? root.toList() : QVariantList{root};
    for (const QVariant &v : list)
        if (T *typed = v.canConvert<RBCoding *>() ? dynamic_cast<T *>(v.value<RBCoding *>()) : nullptr)
            out.append(typed);
    return out;
}

} // namespace ZVStoredList
