#pragma once
// The agent's chat: one channel of a connection, and the base of the console
// (AGConsole) and of private conversations (TQQuery). On top of the shared
// model it joins and parts through the connection, turns NAMES and WHO
// replies into members and privileges, keeps at most 100 live lines (trimmed
// before each batch) and 50 history lines, counts unread lines, hands new
// lines to the logs and to the front-end twin, runs its autoexec commands
// after a join, keeps the ban list and stores itself in the connection
// archive.
//
// Self-observations: fifteen key paths of the chat itself feed
// observeChange() (and, through the model's change hook, the twin): a status
// leaving 2 clears the activity and the completed join, validated names set
// status 2 and may ask for WHO, a completed join sets status 2 and runs the
// autoexec list, the password sets or clears mode "k", appended lines are
// counted and logged, star and highlight occurrences go to the agent's
// occurrence lists.
//
// Archive (after "UUID"): "Connection", "Name", "Index", "Encoding", "Lines"
// (history then live lines, the last 50), "Highlights", "Autoexec",
// "highlightOccurences" (only with the agent's persistHighlights),
// "starOccurences", "Received count", "Advanced settings". The key of a
// channel ("Password") is a secret: it goes to the credential store under
// (the chat's identifier, "Password") and never into the file; one found in
// an older file is read and moves to the store at the next save. Older keys
// read when present: "Mute sounds", "Join on connect", "Blowfish key",
// "Blowfish enabled", "Show counts", "Exclude from log" (applied to the
// advanced settings, whose FiSH key is itself a secret), and "Lines" as a
// dictionary of "pastcontent" and "content".
//
// Kick auto-rejoin: joins at once, then every 10 s while the chat stays busy
// (status 1), at most 30 tries in all; a refused join (joinRefused, from the
// numerics 471, 473, 474, 475) stops it at once.
//
// Main thread only.

#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/logs/ZVLogEntities.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <QTimer>
class QFile;
class ZVAbstractBan;

class TQChannel : public ZVAbstractChannel, public ZSDisplayTarget
{
    Q_OBJECT

public:
    static constexpr int LiveLineCap = 100;
    static constexpr int HistoryCap = 50;
    static constexpr int RejoinIntervalMs = 10000;
    static constexpr int RejoinTryCap = 30;

    // Empty lists, new advanced settings for this chat, the self-observations.
    Q_INVOKABLE explicit TQChannel(QObject *parent = nullptr);
    ~TQChannel() override;

    // initWithName:andPassword:onConnection: the first blank-separated word of
    // `name`, the password, the connection, `index` = the connection's chat count.
    void initWithName(const QString &name, const QString &password, ZVAbstractConnection *connection);
    static TQChannel *channelWithName(const QString &name, const QString &password, ZVAbstractConnection *connection);

    // --- kind -------------------------------------------------------------------------------
    // 0 console, 1 channel, 2 query.
    virtual int type() const { return 1; }
    bool isConsole() const override { return false; }
    bool isChannel() const override { return true; }
    bool isQuery() const override { return false; }
    // Same class, same name (case-sensitive) and the same connection.
    bool isEqual(const ZVAbstractChannel *other) const;

    // --- joining ----------------------------------------------------------------------------
    void join() override;
    void part() override;
    void partWithMessage(const QString &message);
    void cycle() override;
    virtual void cycleWithMessage(const QString &message);
    // The retry timer's tick: joins again while the status is 1 (and the try
    // cap is not reached); otherwise stops and releases the timer.
    void rejoinAfterDemote(QTimer *timer);
    // We were kicked: clears the activity, then with autoRejoin status 1, a
    // join at once and the 10 s retry timer; without it status 0.
    void wasKicked();
    // The server refused our join (471, 473, 474, 475): a pending auto-rejoin
    // stops and a busy chat returns to 0.
    void joinRefused();
    QTimer *rejoinTimer() const { return m_rejoinTimer.data(); }
    int rejoinTries() const { return m_rejoinTries; }

    // --- members ----------------------------------------------------------------------------
    void requestNamesIfNeeded();
    void handleNamesReply(const QString &text);
    void validateNames();
    void addTempWho(const QStringList &row);
    void endOfWho();
    void endOfBans();
    // A new member; throws ZVIPCException "Cannot add person with nil nick"
    // for an empty nickname.
    // With the user and host name of a JOIN, set before the person is added
    // so that the person crosses whole, in one change.
    ZVAbstractPerson *addPersonWithName(const QString &nickname);
    ZVAbstractPerson *addPersonWithName(const QString &nickname, const QString &username, const QString &hostname);
    void removePersonWithName(const QString &nickname);
    QStringList tempUsers() const { return m_tempUsers; }
    QList<QStringList> tempWho() const { return m_tempWho; }

    // The person class the agent makes members of (the agent's person; tests
    // may set their own). Null puts the default back.
    using PersonFactory = std::function<ZVAbstractPerson *(const QString &nickname, ZVAbstractChannel *chat)>;
    static void setPersonFactory(PersonFactory factory);
    // Makes this class, TQQuery and AGConsole the chat classes of the
    // channel maker (ZVChannelMaker); the agent calls it at start.
    static void registerChatClasses();

    // Privilege levels of a NAMES entry's leading characters ("+" 1, "%" 2,
    // "@" 3, "&" 4, "!" 5, "~" 6, "*" 7) in the order met; `nickname` gets
    // the rest. With `prefixes` (005 PREFIX symbols in order, e.g. "@+"),
    // only those characters count as prefixes.
    static QVariantList privilegesFromNamesEntry(QStringView entry, QString *nickname, QStringView prefixes = {});
    // WHO flags to levels, in the order 7, 6, 5, 4, 3, 2, 1.
    static QVariantList privilegesFromWhoFlags(QStringView flags);

    // --- attributes and modes ---------------------------------------------------------------
    // An invalid value removes the attribute.
    void setValueForAttribute(const QVariant &value, int attribute);
    QVariant valueForAttribute(int attribute) const;
    void setValueForMode(bool on, const QString &letter);
    QStringList modeLetters() const;

    // --- lines ------------------------------------------------------------------------------
    // A batch of display dictionaries (the display scheduler's flush).
    void addLines(const QVariantList &lines) override;
    void addOwnedLines(QVariantList lines) override;
    void didAddLines(const QVariantList &lines) override;
    void noteUnreadLinesDidAppear(quint64 lines, quint64 highlights);
    void echo(const QString &text) override;
    virtual QString rawMessageWithContent(const QString &text) const;
    virtual QString rawActionWithContent(const QString &text) const;
    void historify();
    QVariantList linesForHistory() const;
    void restoreLinesAsHistory(const QVariant &lines);
    void mark() override;
    void clear() override;
    // Moves the live lines into the history, closes the plain log and ends
    // the rich log session.
    void willTerminate();
    bool hasReceivedFirstMessage() const { return m_receivedMessageCount > 1; }
    quint64 receivedMessageCount() const { return m_receivedMessageCount; }
    void setReceivedMessageCount(quint64 count) { m_receivedMessageCount = count; }
    bool wasNotifiedAway() const { return m_notifiedAway; }
    void notifyAway() { m_notifiedAway = true; }

    // --- autoexec ---------------------------------------------------------------------------
    struct ScheduledCommand
    {
        int delayMs;
        QString command;
        bool operator==(const ScheduledCommand &) const = default;
    };
    // What performAutoexec schedules for the autoexec texts: a number adds
    // that many seconds, a command goes out after the running delay (mode
    // commands as "RAW MODE ...") and adds 0.1 s.
    static QList<ScheduledCommand> autoexecSchedule(const QStringList &texts);
    QStringList autoexecTexts() const;
    void performAutoexec();

    // --- bans -------------------------------------------------------------------------------
    void addBan(ZVAbstractBan *ban);
    void removeBan(ZVAbstractBan *ban);
    ZVAbstractBan *banWithMask(const QString &mask) const;

    // --- wire and archive -------------------------------------------------------------------
    void setHighlightDictionaries(const QVariantList &dictionaries) override;
    QVariantList highlightDictionaries() const override;
    void setAutoexecDictionaries(const QVariantList &dictionaries) override;
    QVariantList autoexecDictionaries() const override;
    QString replacementKeyForWiring(const QString &key) const override;
    // The observed keys cross to the twin as settings too.
    bool announcesKey(const QString &key) const override;
    // The lines stay here: the front end builds its own from didAddLines: and
    // the snapshot, and drops changes of "content" and "history".
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    void noteApplicationDidDeactivate() {}

    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
    QStringList secretKeys() const override { return {PasswordArchiveKey}; }
    static inline const QString PasswordArchiveKey = QStringLiteral("Password");

    void nilify() override;

    // --- log slots (filled and emptied by the log controller) ----------------------------------
    // The open plain-log file of the current day, owned by the chat (null
    // until the first plain line). Setting another closes the old one.
    QFile *handle() const { return m_handle.get(); }
    void setHandle(std::unique_ptr<QFile> handle);
    // Flushes the plain-log file to disk and closes it; the next line opens
    // the file of its day.
    void resetHandle();
    // Flushes the plain-log file to disk.
    void syncHandle();

    // The current rich-log session (null until the first rich line), with the
    // number of lines stored in it and its nicknames, kept here so that no line
    // has to count or read through the store. Setting one starts its count at
    // `lines`.
    ZVLogSession session() const { return m_session; }
    void setSession(const ZVLogSession &session, qint64 lines = 0, const QString &name = QString());
    qint64 sessionLineCount() const { return m_sessionLines; }
    void setSessionLineCount(qint64 lines) { m_sessionLines = lines; }
    QString sessionName() const { return m_sessionName; }
    void setSessionName(const QString &name) { m_sessionName = name; }
    // Ends the current session (its end date is set) and clears the slot.
    void endSession();

protected:
    // The handler of the self-observations.
    virtual void observeChange(const QString &keyPath, const RBChange &change);
    // Writes a line through the connection's command processing.
    void processOutgoingLine(const QString &line);

private:
    ZVAbstractPerson *makePerson(const QString &nickname);
    static const RBClassObservations &sharedObservations();
    void registerObservations();
    void joinNow();

    QStringList m_tempUsers;
    QList<QStringList> m_tempWho;
    QPointer<QTimer> m_rejoinTimer;
    quint64 m_receivedMessageCount = 0;
    int m_rejoinTries = 0;
    bool m_notifiedAway = false;
    bool m_observed = false;
    std::unique_ptr<QFile> m_handle;
    ZVLogSession m_session;
    qint64 m_sessionLines = 0;
    QString m_sessionName;
};
