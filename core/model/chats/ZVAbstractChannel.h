#pragma once
// One chat of a connection: a channel, a query (a private conversation with
// one person) or the connection's console. It holds the members and ban list,
// the lines (history, then live content), the highlight and star occurrences,
// the unread counters, name, key, encoding, status and kind flags, and gives
// the snapshot dictionary the front end builds its twin from.
//
// Joining, parting, showing text and marking are empty here: the agent's chat
// classes perform them, the front end's forward them to their agent twin.
//
// Crossing to the twin. Every key may cross except "connection" (and
// "representation"); a setting crosses only for an announced key: "users"
// here, subclasses add theirs (announcesKey). List changes made through the
// operations below (members, bans, lines, occurrences) cross as insertions,
// removals and replacements. Members cross as "userDictionaries", bans as
// "banlistDictionaries", the settings as "advancedSettingsDictionary"; the
// twin resolves member dictionaries through replacementObjectsForUserDictionaries.
//
// Members. A member that leaves `users` is invalidated (usersDidChange, which
// subclasses may replace); one that a replacement or a new list keeps is not.
// personWithName finds a member by nickname ignoring case through an index of
// case-folded nicknames kept beside `users` (the first member in list order
// wins among namesakes); it follows nickname changes of the members.
//
// Ownership: the chat owns the members, bans and settings object it takes
// while they have no other owner (a query's party is kept by the process for
// good, see ZVAbstractPerson); what leaves is deleted on the next event-loop
// pass unless another holder took it.

#include "core/model/chats/ZVMemberEntry.h"
#include "core/model/chats/ZVMemberList.h"
#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZVAbstractAdvancedSettings;
class ZVAbstractBan;
class ZVAbstractConnection;
class ZVAbstractPerson;

class ZVAbstractChannel : public ZVAbstractIPC
{
    Q_OBJECT
    Q_MOC_INCLUDE("core/model/chats/ZVAbstractAdvancedSettings.h")
    Q_MOC_INCLUDE("core/model/chats/ZVAbstractConnection.h")
    Q_MOC_INCLUDE("core/model/chats/ZVAbstractPerson.h")
    Q_PROPERTY(ZVAbstractAdvancedSettings *advancedSettings READ advancedSettings WRITE setAdvancedSettings NOTIFY advancedSettingsChanged)
    Q_PROPERTY(QVariantMap advancedSettingsDictionary READ advancedSettingsDictionary WRITE setAdvancedSettingsDictionary)
    Q_PROPERTY(ZVAbstractConnection *connection READ connection WRITE setConnection NOTIFY connectionChanged)
    Q_PROPERTY(QVariantList users READ usersValue WRITE setUsersValue NOTIFY usersChanged)
    Q_PROPERTY(QVariantList userDictionaries READ userDictionaries WRITE setUserDictionaries)
    Q_PROPERTY(QVariantList highlights READ highlights WRITE setHighlights NOTIFY highlightsChanged)
    Q_PROPERTY(QVariantList autoexec READ autoexec WRITE setAutoexec NOTIFY autoexecChanged)
    Q_PROPERTY(QVariantList highlightOccurences READ highlightOccurences WRITE setHighlightOccurences NOTIFY highlightOccurencesChanged)
    Q_PROPERTY(QVariantList starOccurences READ starOccurences WRITE setStarOccurences NOTIFY starOccurencesChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QVariantList highlightDictionaries READ highlightDictionaries WRITE setHighlightDictionaries NOTIFY highlightDictionariesChanged)
    Q_PROPERTY(QVariantList autoexecDictionaries READ autoexecDictionaries WRITE setAutoexecDictionaries NOTIFY autoexecDictionariesChanged)
    Q_PROPERTY(QVariantMap attributes READ attributes WRITE setAttributes NOTIFY attributesChanged)
    Q_PROPERTY(QVariantList history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(QVariantList content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QVariantList banlist READ banlistValue WRITE setBanlistValue NOTIFY banlistChanged)
    Q_PROPERTY(QVariantList banlistDictionaries READ banlistDictionaries WRITE setBanlistDictionaries)
    Q_PROPERTY(quint64 unreadLines READ unreadLines WRITE setUnreadLines NOTIFY unreadLinesChanged)
    Q_PROPERTY(quint64 unreadHighlights READ unreadHighlights WRITE setUnreadHighlights NOTIFY unreadHighlightsChanged)
    Q_PROPERTY(bool focusAfterAdd READ focusAfterAdd WRITE setFocusAfterAdd NOTIFY focusAfterAddChanged)
    Q_PROPERTY(bool isDirect READ isDirect WRITE setIsDirect NOTIFY isDirectChanged)
    Q_PROPERTY(bool hideTopicReply READ hideTopicReply WRITE setHideTopicReply NOTIFY hideTopicReplyChanged)
    Q_PROPERTY(bool joinCompleted READ joinCompleted WRITE setJoinCompleted NOTIFY joinCompletedChanged)
    Q_PROPERTY(quint64 index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(quint64 encoding READ encoding WRITE setEncoding NOTIFY encodingChanged)
    Q_PROPERTY(qint16 status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isConsole READ isConsole WRITE setIsConsole NOTIFY isConsoleChanged)
    Q_PROPERTY(bool isChannel READ isChannel WRITE setIsChannel NOTIFY isChannelChanged)
    Q_PROPERTY(bool isQuery READ isQuery WRITE setIsQuery NOTIFY isQueryChanged)
    Q_PROPERTY(bool isClear READ isClear WRITE setIsClear NOTIFY isClearChanged)
    Q_PROPERTY(bool didValidateNames READ didValidateNames WRITE setDidValidateNames NOTIFY didValidateNamesChanged)
    Q_PROPERTY(ZVAbstractPerson *party READ party)
    Q_PROPERTY(qint16 importance READ importance)

public:
    // Status 0, empty name, key, lists and attributes.
    Q_INVOKABLE explicit ZVAbstractChannel(QObject *parent = nullptr);
    ~ZVAbstractChannel() override;

    // --- kind ---------------------------------------------------------------------------
    bool isConnection() const { return false; }
    // Orders a connection's chats: 1 (channel) here; the agent's console
    // answers 0 and its query 2.
    virtual qint16 importance() const { return 1; }

    // --- actions (empty here) -------------------------------------------------------------
    virtual void join();
    virtual void part();
    virtual void cycle();
    virtual void echo(const QString &text);
    virtual void clear();
    virtual void mark();
    virtual void startDCCChat();
    virtual void endDCCChat();
    // Lines just added (the agent hands them to its front-end twin).
    virtual void didAddLines(const QVariantList &lines);

    // --- state resets -----------------------------------------------------------------------
    // No attributes, no members, no bans, names not confirmed.
    void clearActivity();
    // Removes every member (announced).
    void resetUsers();
    // Empty history and content, then resetLineCount, then clear.
    void clearLines();
    // When a counter is not 0: both become 0 and the twin is told to do the
    // same (it stops when it finds both at 0).
    void resetLineCount();

    // --- lines and occurrences ------------------------------------------------------------------
    // The last record of history followed by content whose "msgID" is `identifier`.
    std::optional<QVariantMap> messageWithUUID(const QString &identifier) const;
    // The last record of the star occurrences with that "msgID".
    std::optional<QVariantMap> starredMessageWithUUID(const QString &identifier) const;
    void addHighlightOccurence(const QVariantMap &record);
    // Appends a copy of the line with "msgStarred" true; an identifier no line
    // has changes nothing.
    void addStarOccurenceWithUUID(const QString &identifier);
    // Removes the last star occurrence with that identifier (as it was).
    void removeStarOccurenceWithUUID(const QString &identifier);
    // Sets "msgEmbedded" false in every live line (in `content` itself), then
    // answers {"content": content, "pastcontent": history}.
    QVariantMap linesDictionary();

    // --- requests to the server ---------------------------------------------------------------
    // "TOPIC <name>" through the connection's command processing.
    virtual void askTopic();
    // Sets hideTopicReply, then askTopic.
    void quietlyAskTopic();
    // Written straight to the server: "MODE <name>", "MODE <name> +b",
    // "MODE <name> +e", "WHO <name>".
    void askMode();
    virtual void askBans();
    void askExceptions();
    virtual void askWho();

    // --- members ---------------------------------------------------------------------------------
    // Read in place: size, at, iteration, indexOf; toList() for a copy.
    const ZVMemberList &users() const { return m_users; }
    // Whether `person` is listed in `users`, without a walk of the list.
    bool hasMember(const ZVAbstractPerson *person) const { return entryOf(person) != nullptr; }
    // A whole new list (a setting).
    void setUsers(const QList<ZVAbstractPerson *> &users);
    void addPerson(ZVAbstractPerson *person);
    void removePerson(ZVAbstractPerson *person);
    // Whether the chat holds `person` as its own (it goes with the chat).
    bool ownsMember(const ZVAbstractPerson *person) const;
    // Holds `person` as the chat's own when nothing holds it yet.
    void adoptMember(ZVAbstractPerson *person);
    // Indexes that do not fit, or a count that differs from the persons',
    // change nothing.
    void insertUsers(const QList<ZVAbstractPerson *> &persons, const RBIndexSet &locations);
    void removeUsersAtLocations(const RBIndexSet &locations);
    // The first member whose identity's nickname equals `nickname` ignoring
    // case (the whole nickname); null for none or an empty argument.
    ZVAbstractPerson *personWithName(const QString &nickname) const;
    // For a query, the member named like the chat; null for any other chat.
    ZVAbstractPerson *party() const;

    QVariantList userDictionaries() const;
    void setUserDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfUserDictionaries() const { return int(m_users.size()); }
    Q_INVOKABLE QVariantList userDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertUserDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeUserDictionariesAtIndexes(const RBIndexSet &indexes) { removeUsersAtLocations(indexes); }
    // One person per dictionary, in order (the front end makes counterparts);
    // nothing in the base.
    virtual std::optional<QList<ZVAbstractPerson *>> replacementObjectsForUserDictionaries(const QVariantList &dictionaries);

    Q_INVOKABLE int countOfUsers() const { return int(m_users.size()); }
    Q_INVOKABLE QVariantList usersAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertUsersAtIndexes(const QVariantList &persons, const RBIndexSet &indexes);
    Q_INVOKABLE void removeUsersAtIndexes(const RBIndexSet &indexes) { removeUsersAtLocations(indexes); }
    Q_INVOKABLE void replaceUsersAtIndexes(const RBIndexSet &indexes, const QVariantList &persons);

    // --- bans ---------------------------------------------------------------------------------------
    const QList<ZVAbstractBan *> &banlist() const { return m_banlist; }
    void setBanlist(const QList<ZVAbstractBan *> &bans);
    QVariantList banlistDictionaries() const;
    // Empty here; the front end makes ban counterparts.
    virtual void setBanlistDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfBanlist() const { return int(m_banlist.size()); }
    Q_INVOKABLE QVariantList banlistAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertBanlistAtIndexes(const QVariantList &bans, const RBIndexSet &indexes);
    Q_INVOKABLE void removeBanlistAtIndexes(const RBIndexSet &indexes);
    Q_INVOKABLE int countOfBanlistDictionaries() const { return int(m_banlist.size()); }
    Q_INVOKABLE QVariantList banlistDictionariesAtIndexes(const RBIndexSet &indexes) const;

    // --- record lists by key (each change announced) ---------------------------------------------------
    Q_INVOKABLE int countOfHistory() const { return int(m_history.size()); }
    Q_INVOKABLE void insertHistoryAtIndexes(const QVariantList &records, const RBIndexSet &indexes);
    Q_INVOKABLE void removeHistoryAtIndexes(const RBIndexSet &indexes);
    Q_INVOKABLE int countOfContent() const { return int(m_content.size()); }
    Q_INVOKABLE void insertContentAtIndexes(const QVariantList &records, const RBIndexSet &indexes);
    Q_INVOKABLE void removeContentAtIndexes(const RBIndexSet &indexes);
    Q_INVOKABLE int countOfHighlightOccurences() const { return int(m_highlightOccurences.size()); }
    Q_INVOKABLE void insertHighlightOccurencesAtIndexes(const QVariantList &records, const RBIndexSet &indexes);
    Q_INVOKABLE void removeHighlightOccurencesAtIndexes(const RBIndexSet &indexes);
    Q_INVOKABLE int countOfStarOccurences() const { return int(m_starOccurences.size()); }
    Q_INVOKABLE void insertStarOccurencesAtIndexes(const QVariantList &records, const RBIndexSet &indexes);
    Q_INVOKABLE void removeStarOccurencesAtIndexes(const RBIndexSet &indexes);

    // --- object-valued keys ------------------------------------------------------------------------
    ZVAbstractAdvancedSettings *advancedSettings() const;
    void setAdvancedSettings(ZVAbstractAdvancedSettings *settings);
    QVariantMap advancedSettingsDictionary() const;
    // Logs "Abstract method: setAdvancedSettingsDictionary:" here; the front
    // end builds its settings from the dictionary.
    virtual void setAdvancedSettingsDictionary(const QVariantMap &dictionary);
    // The owning connection (not owned; never crosses).
    ZVAbstractConnection *connection() const;
    void setConnection(ZVAbstractConnection *connection);

    // --- plain keys --------------------------------------------------------------------------------
    QVariantList highlights() const { return m_highlights; }
    void setHighlights(const QVariantList &v) { setKeyValue(m_highlights, v, &ZVAbstractChannel::highlightsChanged); }
    QVariantList autoexec() const { return m_autoexec; }
    void setAutoexec(const QVariantList &v) { setKeyValue(m_autoexec, v, &ZVAbstractChannel::autoexecChanged); }
    QVariantList highlightOccurences() const { return m_highlightOccurences; }
    void setHighlightOccurences(const QVariantList &v)
    {
        setKeyValue(m_highlightOccurences, v, &ZVAbstractChannel::highlightOccurencesChanged);
    }
    QVariantList starOccurences() const { return m_starOccurences; }
    void setStarOccurences(const QVariantList &v) { setKeyValue(m_starOccurences, v, &ZVAbstractChannel::starOccurencesChanged); }
    QString name() const { return m_name; }
    void setName(const QString &v) { setKeyValue(m_name, v, &ZVAbstractChannel::nameChanged); }
    QString password() const { return m_password; }
    virtual void setPassword(const QString &v) { setKeyValue(m_password, v, &ZVAbstractChannel::passwordChanged); }
    // Plain stored values here; the agent converts its entries.
    virtual QVariantList highlightDictionaries() const { return m_highlightDictionaries; }
    virtual void setHighlightDictionaries(const QVariantList &v)
    {
        m_highlightDictionariesSet = true;
        setKeyValue(m_highlightDictionaries, v, &ZVAbstractChannel::highlightDictionariesChanged);
    }
    virtual QVariantList autoexecDictionaries() const { return m_autoexecDictionaries; }
    virtual void setAutoexecDictionaries(const QVariantList &v)
    {
        m_autoexecDictionariesSet = true;
        setKeyValue(m_autoexecDictionaries, v, &ZVAbstractChannel::autoexecDictionariesChanged);
    }
    QVariantMap attributes() const { return m_attributes; }
    virtual void setAttributes(const QVariantMap &v) { setKeyValue(m_attributes, v, &ZVAbstractChannel::attributesChanged); }
    QVariantList history() const { return m_history; }
    void setHistory(const QVariantList &v) { setKeyValue(m_history, v, &ZVAbstractChannel::historyChanged); }
    QVariantList content() const { return m_content; }
    void setContent(const QVariantList &v) { setKeyValue(m_content, v, &ZVAbstractChannel::contentChanged); }
    virtual quint64 unreadLines() const { return m_unreadLines; }
    void setUnreadLines(quint64 v) { setKeyValue(m_unreadLines, v, &ZVAbstractChannel::unreadLinesChanged); }
    virtual quint64 unreadHighlights() const { return m_unreadHighlights; }
    void setUnreadHighlights(quint64 v) { setKeyValue(m_unreadHighlights, v, &ZVAbstractChannel::unreadHighlightsChanged); }
    bool focusAfterAdd() const { return m_focusAfterAdd; }
    void setFocusAfterAdd(bool v) { setKeyValue(m_focusAfterAdd, v, &ZVAbstractChannel::focusAfterAddChanged); }
    bool isDirect() const { return m_isDirect; }
    void setIsDirect(bool v) { setKeyValue(m_isDirect, v, &ZVAbstractChannel::isDirectChanged); }
    bool hideTopicReply() const { return m_hideTopicReply; }
    void setHideTopicReply(bool v) { setKeyValue(m_hideTopicReply, v, &ZVAbstractChannel::hideTopicReplyChanged); }
    bool joinCompleted() const { return m_joinCompleted; }
    void setJoinCompleted(bool v) { setKeyValue(m_joinCompleted, v, &ZVAbstractChannel::joinCompletedChanged); }
    quint64 index() const { return m_index; }
    void setIndex(quint64 v) { setKeyValue(m_index, v, &ZVAbstractChannel::indexChanged); }
    // The chat's own encoding, or the connection's while the own one is 0.
    quint64 encoding() const;
    quint64 ownEncoding() const { return m_encoding; }
    void setEncoding(quint64 v) { setKeyValue(m_encoding, v, &ZVAbstractChannel::encodingChanged); }
    qint16 status() const { return m_status; }
    void setStatus(qint16 v) { setKeyValue(m_status, v, &ZVAbstractChannel::statusChanged); }
    // The agent's chat classes answer their own kind and ignore the flags.
    virtual bool isConsole() const { return m_isConsole; }
    void setIsConsole(bool v) { setKeyValue(m_isConsole, v, &ZVAbstractChannel::isConsoleChanged); }
    virtual bool isChannel() const { return m_isChannel; }
    void setIsChannel(bool v) { setKeyValue(m_isChannel, v, &ZVAbstractChannel::isChannelChanged); }
    virtual bool isQuery() const { return m_isQuery; }
    void setIsQuery(bool v) { setKeyValue(m_isQuery, v, &ZVAbstractChannel::isQueryChanged); }
    bool isClear() const { return m_isClear; }
    void setIsClear(bool v) { setKeyValue(m_isClear, v, &ZVAbstractChannel::isClearChanged); }
    bool didValidateNames() const { return m_didValidateNames; }
    void setDidValidateNames(bool v) { setKeyValue(m_didValidateNames, v, &ZVAbstractChannel::didValidateNamesChanged); }

    // --- mirroring ------------------------------------------------------------------------------------
    // The snapshot: "description", "name" and "password" (when set), the kind
    // flags, "didValidateNames", "focusAfterAdd", "status", "unreadLines",
    // "unreadHighlights", "importance", "index", "encoding" (effective),
    // "attributes", "autoexecDictionaries", "highlightDictionaries" (when
    // set), "userDictionaries", "linesDictionary", "banlistDictionaries",
    // "highlights" (each entry's dictionary) and "advancedSettings" (when set).
    QVariantMap dictionary() const override;
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    QString replacementKeyForWiring(const QString &key) const override;
    // Whether a setting of `key` crosses: "users" here; subclasses add theirs.
    virtual bool announcesKey(const QString &key) const;
    // Drops every reference (members are not invalidated).
    void nilify() override;

Q_SIGNALS:
    void advancedSettingsChanged();
    void connectionChanged();
    void usersChanged();
    // A member's nickname changed (once for a person listed twice): one watch
    // on the chat follows every member's.
    void memberNicknameChanged(ZVAbstractPerson *person);
    void highlightsChanged();
    void autoexecChanged();
    void highlightOccurencesChanged();
    void starOccurencesChanged();
    void nameChanged();
    void passwordChanged();
    void highlightDictionariesChanged();
    void autoexecDictionariesChanged();
    void attributesChanged();
    void historyChanged();
    void contentChanged();
    void banlistChanged();
    void unreadLinesChanged();
    void unreadHighlightsChanged();
    void focusAfterAddChanged();
    void isDirectChanged();
    void hideTopicReplyChanged();
    void joinCompletedChanged();
    void indexChanged();
    void encodingChanged();
    void statusChanged();
    void isConsoleChanged();
    void isChannelChanged();
    void isQueryChanged();
    void isClearChanged();
    void didValidateNamesChanged();

protected:
    void didChangeValueForKey(const QString &key) override;
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;
    // Every change of `users`, with the departing and arriving members in its
    // old and new values (a setting: the whole lists): invalidates the
    // members that leave. Subclasses may replace it.
    virtual void usersDidChange(const RBChange &change);

private:
    // The slot ascends with the place in `users` (while m_ordered; see Places).
    using MemberEntry = ZVMemberEntry;
    // Which slots members hold, counted in a Fenwick tree: the count of
    // taken slots before a member's is its place in `users`, read from one
    // compact array in a few steps. A binary search of `users` by order
    // looked each step's member up in the hash of members, and a large
    // channel's hash is far from the cache.
    class Places
    {
    public:
        // `size` free slots.
        void reset(quint32 size);
        // Takes the slots of `taken` at once (ascending, below size()).
        void build(const QList<quint32> &taken, quint32 size);
        quint32 size() const { return quint32(m_tree.size()); }
        void take(quint32 slot) { add(slot, 1); }
        void free(quint32 slot) { add(slot, -1); }
        // The number of taken slots below `slot`.
        quint32 before(quint32 slot) const;
        void clear() { m_tree = {}; }

    private:
        void add(quint32 slot, qint32 delta);
        QList<quint32> m_tree; // element i counts the slots (i - lowest bit of i + 1, i + 1]
    };
    // A nickname's namesakes past the first, in no order: nearly always
    // none, so the entry holds a pointer to a list made for them, not a list.
    class Namesakes
    {
    public:
        Namesakes() = default;
        Namesakes(const Namesakes &other) : m_list(other.m_list ? new QList<ZVAbstractPerson *>(*other.m_list) : nullptr) {}
        Namesakes &operator=(const Namesakes &other)
        {
            if (this != &other)
                m_list.reset(other.m_list ? new QList<ZVAbstractPerson *>(*other.m_list) : nullptr);
            return *this;
        }
        Namesakes(Namesakes &&) noexcept = default;
        Namesakes &operator=(Namesakes &&) noexcept = default;

        bool isEmpty() const { return !m_list || m_list->isEmpty(); }
        qsizetype size() const { return m_list ? m_list->size() : 0; }
        qsizetype indexOf(ZVAbstractPerson *person) const { return m_list ? m_list->indexOf(person) : -1; }
        void append(ZVAbstractPerson *person);
        void removeOne(ZVAbstractPerson *person);
        ZVAbstractPerson *takeAt(qsizetype at);

    private:
        std::unique_ptr<QList<ZVAbstractPerson *>> m_list;
    };
    struct NameEntry
    {
        ZVAbstractPerson *first = nullptr; // earliest in `users`
        Namesakes others;
    };
    friend class ZVAbstractPerson;

    QVariantList usersValue() const;
    void setUsersValue(const QVariantList &users);
    QVariantList banlistValue() const;
    void setBanlistValue(const QVariantList &bans);

    // The nickname index. Members tell the chats that index them about
    // nickname changes (memberRenamed) and their end (memberDestroyed).
    static ZVNicknameKey nameKey(const ZVAbstractPerson *person);
    void indexMembers(const QList<ZVAbstractPerson *> &persons, bool appended);
    void unindexMembers(const QList<ZVAbstractPerson *> &persons);
    // After a whole new list: drops `leaving` and indexes `users` afresh.
    // The members at `indexes` that lie within the list.
    QList<ZVAbstractPerson *> usersAt(const RBIndexSet &indexes) const;
    // A member's record: held by the person for its first chat, else in
    // m_members. Null for a person not listed.
    MemberEntry *entryOf(const ZVAbstractPerson *person) const;
    MemberEntry &addEntry(ZVAbstractPerson *person, const MemberEntry &entry);
    // Whether there was one.
    bool eraseEntry(ZVAbstractPerson *person);
    void reindexAllMembers(const QList<ZVAbstractPerson *> &leaving);
    void addToIndex(ZVAbstractPerson *person, const ZVNicknameKey &key, bool appended);
    void removeFromIndex(ZVAbstractPerson *person, const ZVNicknameKey &key);
    // Whether `a` comes before `b` in `users`, both listed (walks up to the
    // first of them).
    bool listedBefore(const ZVAbstractPerson *a, const ZVAbstractPerson *b) const;
    // The place of `person` in `users`; -1 when not listed.
    qsizetype placeOf(const ZVAbstractPerson *person) const;
    // Gives the members at `inserted` (ascending places in `users`) their
    // slots, or marks the slots stale when there is no room between their
    // neighbours'.
    void orderInserted(const RBIndexSet &inserted);
    // Slots afresh, with room between neighbours and after the last.
    void renumberMembers() const;
    quint32 slotAt(qsizetype at) const;
    // Gives up the members the chat owns among `persons` (see ownsMember).
    void releaseMembers(const QList<ZVAbstractPerson *> &persons);
    QObject *shelfWithRoom();
    void memberRenamed(ZVAbstractPerson *person);
    void memberDestroyed(ZVAbstractPerson *person);
    void forgetAllMembers();

    // Record lists: edits with their announcement.
    bool insertRecords(QVariantList &list, const QString &key, const QVariantList &records, const RBIndexSet &indexes);
    bool removeRecords(QVariantList &list, const QString &key, const RBIndexSet &indexes);

    QPointer<ZVAbstractAdvancedSettings> m_advancedSettings;
    QPointer<ZVAbstractConnection> m_connection;
    ZVMemberList m_users;
    // mutable: the slots are renumbered when first needed after going stale.
    mutable QHash<ZVAbstractPerson *, MemberEntry> m_members;
    mutable Places m_places;
    mutable quint32 m_nextSlot = 0; // above every slot taken (while m_ordered)
    mutable bool m_ordered = false;
    qsizetype m_listedTwice = 0; // members listed more than once
    // The chat's own members are children of shelves, small children of the
    // chat, not of the chat: Qt finds a leaving child in its parent's list
    // by a walk from the front, which in a chat of 100,000 cost each member
    // who left a walk of them all. Shelves with room are reused.
    QPointer<QObject> m_shelf;
    QList<QPointer<QObject>> m_roomyShelves;
    QHash<ZVNicknameKey, NameEntry> m_names;
    QList<ZVAbstractBan *> m_banlist;
    QVariantList m_highlights;
    QVariantList m_autoexec;
    QVariantList m_highlightOccurences;
    QVariantList m_starOccurences;
    QString m_name;
    QString m_password;
    QVariantList m_highlightDictionaries;
    QVariantList m_autoexecDictionaries;
    QVariantMap m_attributes;
    QVariantList m_history;
    QVariantList m_content;
    quint64 m_unreadLines = 0;
    quint64 m_unreadHighlights = 0;
    bool m_focusAfterAdd = false;
    bool m_isDirect = false;
    bool m_hideTopicReply = false;
    bool m_joinCompleted = false;
    quint64 m_index = 0;
    quint64 m_encoding = 0;
    qint16 m_status = 0;
    bool m_isConsole = false;
    bool m_isChannel = false;
    bool m_isQuery = false;
    bool m_isClear = false;
    bool m_didValidateNames = false;
    bool m_highlightDictionariesSet = false; // "present" in the snapshot
    bool m_autoexecDictionariesSet = false;
    bool m_nilified = false;
};
