#pragma once
// The rich log store: one SQLite file ("Rich-text Logs.zvr2Log" in the Logs
// folder) holding four tables, LogNetwork, LogChat, LogSession and LogLine,
// linked by foreign keys, in WAL mode so that the front end's log viewer reads
// while the agent writes. A line's message record is kept as a binary
// property list.
//
// Like an object context, the store gathers changes and writes them at
// save(): the first change opens a transaction, save() commits it, and
// discardChanges(), close() or destruction without save() drop it. Reads see
// the unsaved changes of this store; other readers of the file see only saved
// ones. Every value is bound; table and column names come from the fixed model
// below, never from callers.
//
// The log viewer opens the same file for reading only (openReadOnly): it
// never makes, changes or moves the file, and every change is refused.
//
// Opening a file that is not a usable log store (unreadable, damaged, another
// program's database, a newer format) moves it aside with its write-ahead log
// (RBAtomicFile::moveAside), reports it (movedAsidePath(), the error text and
// the system log) and starts a new store; its content is never dropped.
//
// One thread (the owner's) uses a store.

#include "core/model/logs/ZVLogEntities.h"
#include "core/utilities/storage/RBFetchRequest.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

struct RBPlistRecord;

class RBLogStore : public RBFetchContext
{
public:
    // "Rich-text Logs.zvr2Log" in the per-user Logs folder.
    static QString defaultPath();

    explicit RBLogStore(const QString &path = defaultPath());
    ~RBLogStore() override;
    RBLogStore(const RBLogStore &) = delete;
    RBLogStore &operator=(const RBLogStore &) = delete;

    // Opens the file, creating it (and its folder) when missing. False with
    // `error` when no store could be opened; true, with movedAsidePath() set
    // and `error` saying so, when an unusable file was moved aside first.
    bool open(QString *error = nullptr);
    // Opens an existing store for reading only (the viewer's connection):
    // never creates the file or its folder and never moves a file aside.
    // False with `error` (also logged as "Can't load Rich-text Logs (...)")
    // when the file is missing or is no usable log store.
    bool openReadOnly(QString *error = nullptr);
    bool isOpen() const;
    bool isReadOnly() const;
    // The name of this store's database connection (QSqlDatabase::database).
    QString connectionName() const;
    // How long a change waits for another writer of the file before it is
    // refused (default 5000 ms). Takes effect at the next open().
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const;
    // Drops unsaved changes and closes the file.
    void close();
    QString path() const;
    QString movedAsidePath() const;
    // Whether the last failure found the file damaged (SQLite read a
    // malformed page, or no database).
    bool isDamaged() const;
    // Closes the store (dropping unsaved changes) and moves the file aside
    // with its write-ahead log, as open() does with an unusable file: the
    // next open() starts a new store. The new path of the file, or empty
    // (and `error`) when it could not be moved.
    QString setAside(QString *error = nullptr);

    // --- making objects ----------------------------------------------------------
    // Each gets a fresh unique identifier; a session also starts now. A null
    // handle when the store cannot write (logged), or when a given parent is
    // not stored (a deleted session takes no more lines).
    ZVLogNetwork insertNetwork(const QString &name = QString());
    ZVLogChat insertChat(const QString &name = QString(), std::optional<int> type = std::nullopt,
                         const ZVLogNetwork &network = ZVLogNetwork());
    ZVLogSession insertSession(const ZVLogChat &chat = ZVLogChat());
    // A line carries the record's date and identifier ("msgID") and the rest of
    // the record; a record holding a value no property list can keep is refused.
    ZVLogLine insertLine(const QVariantMap &dictionary, const QDateTime &date,
                         const QString &uniqueIdentifier, const ZVLogSession &session = ZVLogSession());
    // The same for a record given as its fields in key order (stored as the
    // dictionary of those fields, byte for byte).
    ZVLogLine insertLine(const RBPlistRecord &record, const QDateTime &date, const QString &uniqueIdentifier,
                         const ZVLogSession &session = ZVLogSession());
    // The same for a record already in its stored form (a binary property
    // list, as RBPlist::writeBinary makes it).
    ZVLogLine insertEncodedLine(const QByteArray &encoded, const QDateTime &date, const QString &uniqueIdentifier,
                                const ZVLogSession &session = ZVLogSession());

    // --- saving -----------------------------------------------------------------
    bool hasChanges() const;
    // Commits the changes gathered since the last save. False with `error`
    // when the commit fails; the changes then stay pending for the next save.
    bool save(QString *error = nullptr);
    void discardChanges();
    // How many times SQLite ended the pending transaction by itself after a
    // failure (a full disk, an I/O error), dropping every change gathered
    // since the last save. The owner compares it to gather them again.
    quint64 lostTransactionCount() const;

    // --- deleting ---------------------------------------------------------------
    // propagateDelete on every object, all in one transaction step: when any
    // part fails, none of them is deleted.
    bool propagateDelete(const QList<ZVLogObject> &objects);
    bool simpleDelete(const ZVLogObject &object);

    // --- fetching (RBFetchContext) ------------------------------------------------
    // Entities: "LogNetwork", "LogChat", "LogSession", "LogLine". Keys are the
    // attributes and relationships of ZVLogEntities.h. EqualIgnoringCase
    // takes "name"; Before takes a date; Childless a to-many relationship.
    // There are no sub-entities and values are always read on access, so
    // strict and fast change nothing. Results come in insertion order.
    bool hasEntity(const QString &entityName) const override;
    std::optional<QList<RBFetchedObject>> executeFetchRequest(const RBFetchRequest &request) override;

    // --- the viewer's reads -----------------------------------------------------------
    // One row of a list, read in one query with the values the lists show.
    struct ListedObject
    {
        qint64 id = 0;
        QString uniqueIdentifier;
        QString name;
        std::optional<int> type; // chats
        QDateTime startDate;     // sessions
        qint64 parent = 0;       // a chat's network, a session's chat (0: none)
        ZVLogObject object;      // the row's handle
    };
    // Every network, by name ignoring case. Empty on failure (lastError()).
    QList<ListedObject> listNetworks();
    // Every chat, by type, then name ignoring case.
    QList<ListedObject> listChats();
    // A chat's sessions, newest start first.
    QList<ListedObject> listSessions(const ZVLogChat &chat);
    struct LineRecord
    {
        QString uniqueIdentifier;
        QDateTime date;
        QVariantMap record; // as stored (no date); empty when unreadable
    };
    // A session's lines by date, then by the order they were written;
    // nullopt when the read failed (a busy or damaged file).
    std::optional<QList<LineRecord>> readLines(const ZVLogSession &session);
    struct LineLocation
    {
        ZVLogLine line;
        ZVLogSession session;
        ZVLogChat chat;
    };
    // The first line with that identifier, with its session and chat (null
    // handles when there is none).
    LineLocation locateLine(const QString &uniqueIdentifier);
    // The SQL of the reads above by name ("networks", "chats", "sessions",
    // "lines", "line"), for checking their query plans.
    static QHash<QString, QString> viewerStatements();

    // The last store error (empty when the last operation succeeded).
    QString lastError() const;

private:
    friend class ZVLogObject;
    friend class ZVLogNetwork;
    friend class ZVLogChat;
    friend class ZVLogSession;
    friend class ZVLogLine;

    QVariant value(const ZVLogObject &object, const char *key);
    bool setValue(const ZVLogObject &object, const char *key, const QVariant &value);
    bool exists(const ZVLogObject &object);
    QList<qint64> memberIDs(const ZVLogObject &object, const char *relationship);
    qint64 memberCount(const ZVLogObject &object, const char *relationship);

    ZVLogLine insertLineValue(const QVariant &record, const QDateTime &date, const QString &uniqueIdentifier,
                              const ZVLogSession &session);

    struct Private;
    std::unique_ptr<Private> d;
};
