#pragma once
// The chat logs. Every line a chat adds reaches logLineInChat(); the
// controller writes it to the plain-text log (one file per chat and day under
// "Logs" in the data folder) and, for messages and actions outside the
// console, to the rich log store (ZSController::logStore()), grouped by
// network, chat and session. It keeps the timers that sync the plain files
// (900 s), commit the store (300 s) and prune old sessions (10811.1 s), and
// answers the day change by closing every chat's plain file.
//
// Plain lines are written as they come (unbuffered), so a crash loses none;
// what a full disk refuses waits in order and is tried again.
// Rich lines gather in the store's open transaction until a commit point,
// which comes at most CommitDelaySeconds after the first line it takes (a
// flood commits in batches of that much time, checked at every line, or of
// CommitEveryLines lines when that comes first), and also with the 300 s
// timer, a front end's "saveLogs" and termination. So a crash of the agent
// loses at most the last second of rich lines.
// When the store refuses a line (another writer holds it past the short busy
// time-out, a full disk), that line and every later one wait here, in order
// (at most 50,000, the oldest dropped, which is reported), and go in first at
// the next commit point; a commit that fails is retried every
// RetryDelaySeconds. The lines of a transaction that SQLite dropped after a
// failure (a full disk) are kept here until their commit and wait again.
// A store that fails as damaged (SQLite finds a malformed page) on
// DamagedCommitLimit commits in a row is moved aside, as an unusable store
// is at its opening, and a new one takes the waiting lines.
//
// Names from IRC become single path components (safePathComponent) and are
// looked up in the store by exact comparison ignoring case; no character of
// a name is a pattern.
//
// Main thread only.

#include "agent/engine/threads/ZVEngineClock.h"
#include "core/model/logs/ZVLogEntities.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>

class RBLogStore;
class TQChannel;
class ZSController;
class ZVAbstractChannel;

class ZSLogController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    static constexpr double SyncIntervalSeconds = 900.0;
    static constexpr double SaveIntervalSeconds = 300.0;
    static constexpr double PruneIntervalSeconds = 10811.1;
    // A session holding more lines than this is closed at its next line.
    static constexpr qint64 SessionLineCap = 1200;
    // A session holding more lines than this is closed when the own nickname
    // no longer matches its name; a shorter one takes the new nickname.
    static constexpr qint64 NicknameMergeCap = 300;
    // Each commit rewrites most pages of the lines' identifier index (random
    // identifiers); in a flood, 20,000 lines per commit write about a third
    // less than 5,000 did, and the write-ahead log stays near 16 MB.
    static constexpr int CommitEveryLines = 20000;
    // The longest a rich line waits for its commit (well inside a second,
    // leaving room for the commit itself), and the wait after a failed one.
    static constexpr double CommitDelaySeconds = 0.5;
    static constexpr double RetryDelaySeconds = 5.0;
    static constexpr int DamagedCommitLimit = 2;
    // The lines of the open transaction are kept until it commits (a failed
    // commit loses them in the store), in their stored form: about 16 MB at
    // the line bound in a flood. Lines far longer than usual commit when they
    // hold this much. (Smaller batches cost: 3 MB ones took a third of the
    // flood's throughput.)
    static constexpr qsizetype UncommittedByteCap = 32 * 1024 * 1024;
    // Plain lines a chat's file would not take (a full disk) wait, up to this
    // many bytes a chat, and are tried again with every commit tick.
    static constexpr qsizetype PlainPendingCap = 4 * 1024 * 1024;
    static constexpr int WaitingLineCap = 50000;
    static constexpr int PruneBudgetMs = 250;
    static constexpr int PruneSessionsPerPass = 200;
    static constexpr int PruneChatsPerPass = 50;
    static constexpr int PruneNetworksPerPass = 5;
    // How long the agent's store waits for another writer.
    static constexpr int StoreBusyTimeoutMs = 250;

    Q_INVOKABLE explicit ZSLogController(QObject *parent = nullptr);
    ~ZSLogController() override;
    static ZSLogController *shared();

    // The clock of the timers and the calendar clock of file names, session
    // dates and the prune cut-off (default: the system's). Restarts the timers.
    using DateClock = std::function<QDateTime()>;
    void setClock(std::shared_ptr<ZVEngineClock> clock, DateClock dates = DateClock());
    QDateTime currentDate() const;
    // The time a prune run may take before it stops (tests shorten it).
    void setPruneBudget(int milliseconds) { m_pruneBudgetMs = milliseconds; }

    // --- settings ----------------------------------------------------------------------------
    bool logsEnabled() const { return m_logsEnabled; }
    void setLogsEnabled(bool on) { m_logsEnabled = on; }
    bool plainLogsEnabled() const { return m_plainLogsEnabled; }
    void setPlainLogsEnabled(bool on) { m_plainLogsEnabled = on; }
    bool richLogsEnabled() const { return m_richLogsEnabled; }
    void setRichLogsEnabled(bool on) { m_richLogsEnabled = on; }
    bool pruneRichLogs() const { return m_pruneRichLogs; }
    quint64 pruneRichLogsDays() const { return m_pruneRichLogsDays; }

    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // --- lines -------------------------------------------------------------------------------
    // The one entry for new lines (the chat calls it through the agent).
    // Nothing while logging is off or the chat is excluded from the logs.
    void logLineInChat(const QVariantMap &line, ZVAbstractChannel *chat);
    bool shouldPlainLog(const QVariantMap &line) const;
    // Rich logging on, not a console, and a message or an action.
    bool shouldRichLog(const QVariantMap &line, const ZVAbstractChannel *chat) const;
    // Today's plain file of the chat, made (0600) with its folders (0700) when
    // missing. Empty when the chat has no connection.
    QString pathForPlainLog(TQChannel *chat);
    void plainLogInChat(const QVariantMap &line, TQChannel *chat);
    void richLogInChat(const QVariantMap &line, TQChannel *chat);

    // Commits the rich log store, waiting lines first. True when everything
    // reached the file, and with logging off or nothing to save; false (and
    // "Logging error: ..." in the log) when the store refused.
    bool saveLogs();
    // Deletes sessions that started more than pruneRichLogsDays ago (never a
    // chat's current one), then chats without sessions and networks without
    // chats, pass after pass until nothing is left or the budget is spent.
    // Does not commit.
    void pruneLogsIfNeeded();
    bool pruneAndSaveLogs();
    // Closes (after syncing) / syncs every chat's plain file.
    void resetHandles();
    void syncHandles();

    // Rich lines waiting in memory for the store.
    qsizetype waitingLineCount() const { return qsizetype(m_waiting.size()); }
    // Whether lines wait for a commit (the store's transaction or the queue)
    // or for a plain file that refused them.
    bool hasUncommittedLines() const { return m_commitTimer != nullptr; }

    // --- names -------------------------------------------------------------------------------
    // A name as one path component: "/", NUL and control characters become
    // "_", as do a leading "." and an empty name; at most 255 bytes of UTF-8,
    // cut at a character boundary.
    static QString safePathComponent(const QString &name);
    // The name of the chat's network ("" when it has none).
    static QString networkNameOf(const ZVAbstractChannel *chat);
    // The record as the store keeps it: without date, msgID, msgEmbedded,
    // msgUnencrypted, msgStarred and msgPlainDescription, and without values
    // no property list can hold.
    static RBPlistRecord storedRecord(const QVariantMap &line);

private:
    // One rich line with what its session needs, taken when it arrived.
    struct RichLine
    {
        QPointer<TQChannel> chat;
        QString network;
        QString chatName;
        int type = 1;
        QString nickname;
        RBPlistRecord record;
        QDateTime date;
        QString identifier;
        // The record as the store keeps it (made at the first insert); all a
        // line kept until its commit holds besides the fields above.
        QByteArray encoded;
    };
    // A chat's current session as the algorithm sees it.
    struct SessionSlot
    {
        ZVLogSession session;
        qint64 lines = 0;
        QString name;
    };

    // Fills `out` (every member) for the line.
    void richLineFor(const QVariantMap &line, TQChannel *chat, RichLine &out) const;
    bool storeLine(RBLogStore *store, RichLine &line, SessionSlot &slot);
    bool startSession(RBLogStore *store, const RichLine &line, SessionSlot &slot);
    bool endSession(SessionSlot &slot);
    bool flushWaitingLines(RBLogStore *store);
    void wait(RichLine line);
    void noteLineForCommit();
    void commitTick();
    void startCommitTimer();
    void writePendingPlainLines();
    // Puts the lines of a transaction the store lost back in front of the queue.
    void recoverLostLines(RBLogStore *store);
    // Moves a damaged store aside; every line not committed to it waits for
    // the new one. False when it could not be moved.
    bool setAsideDamagedStore(RBLogStore *store);
    void keepUntilCommit(const RichLine &line);
    void startTimers();

    std::shared_ptr<ZVEngineClock> m_clock;
    DateClock m_dates;
    std::unique_ptr<ZVRepeatingTimer> m_syncTimer;
    std::unique_ptr<ZVRepeatingTimer> m_saveTimer;
    std::unique_ptr<ZVRepeatingTimer> m_pruneTimer;
    std::unique_ptr<RBNotificationCenter::Token> m_dayToken;

    QPointer<ZSController> m_main;
    std::deque<RichLine> m_waiting;
    // The lines in the store's open transaction, in order, until it commits.
    std::deque<RichLine> m_uncommitted;
    qsizetype m_uncommittedBytes = 0;
    quint64 m_lostTransactions = 0; // the store's count last seen
    std::unique_ptr<ZVRepeatingTimer> m_commitTimer; // while lines wait for a commit
    double m_commitDue = 0;                          // on m_clock
    bool m_commitFailureReported = false;
    int m_damagedCommits = 0; // failed commits in a row that found the store damaged
    struct PlainPending
    {
        QPointer<TQChannel> chat;
        QByteArray bytes;
    };
    QHash<TQChannel *, PlainPending> m_plainPending;
    RichLine m_spareLine; // the last stored line's, refilled for the next
    bool m_dropReported = false;
    bool m_refusalReported = false;
    QString m_lastError; // why the store last refused a line
    int m_linesSinceCommitPoint = 0;
    int m_pruneBudgetMs = PruneBudgetMs;

    bool m_logsEnabled = true;
    bool m_plainLogsEnabled = false;
    bool m_richLogsEnabled = true;
    bool m_pruneRichLogs = true;
    quint64 m_pruneRichLogsDays = 30;
};
