#pragma once
// One IRC server connection as both programs see it: its chats and console,
// file transfers, identities, server, proxy, options, status and counters.
// The base does no IRC work: every operation that acts on the server is
// empty here; the agent's connection performs it and the front end's
// forwards it to its agent twin.
//
// Crossing to the twin. Twelve keys are announced: a change of "joinDelay",
// "encoding", "channels", "transfers", "currentIdentity", "nextIdentity",
// "nickname", "attributes", "server", "status", "index" or "listing" crosses;
// setting any other key stays local (subclasses announce more through
// announcesKey). Object-valued keys cross in their wire form:
//     server -> serverDictionary, currentIdentity -> currentIdentityDictionary,
//     nextIdentity -> nextIdentityDictionary, channels -> channelDictionaries,
//     transfers -> transferDictionaries,
//     advancedSettings -> advancedSettingsDictionary, proxy -> proxyDictionary.
// The twin takes them through the dictionary setters and the indexed
// operations of the wire keys, which turn dictionaries into objects through
// the replacementObjectsFor...Dictionaries hooks (nothing in the base).
//
// Lists. `channels` and `transfers` change only through the operations
// below, each announced as an insertion, removal or replacement at indexes
// (a whole new list is a setting). A chat that leaves `channels` is
// invalidated (it leaves the directory); one that a replacement or a new
// list keeps is not. The console is never in `channels`.
//
// Ownership: the connection owns the chats, transfers, console and settings
// objects it takes while they have no other owner; what leaves it is deleted
// on the next event-loop pass unless another holder took it.
//
// The operation `connect` (the selector "connect") hides QObject::connect
// inside subclasses: call the latter qualified.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class ZVAbstractAdvancedSettings;
class ZVAbstractChannel;
class ZVAbstractPerson;
class ZVAbstractProxy;
class ZVAbstractSelfIdentity;
class ZVAbstractServer;
class ZVAbstractTransfer;

// Status code shared by chats (0-2), connections (3-5) and identities (6-8).
enum ZVStatusCode : qint16 {
    ZVStatusParted = 0,       // chat not joined (parted, kicked or never joined)
    ZVStatusJoining = 1,      // chat join in progress
    ZVStatusJoined = 2,       // chat joined
    ZVStatusDisconnected = 3, // connection down
    ZVStatusBusy = 4,         // connection connecting, or closing after a QUIT
    ZVStatusConnected = 5,    // connection connected and registered
    ZVStatusAway = 6,         // identity away
    ZVStatusAvailable = 7,    // identity available
    ZVStatusOffline = 8,      // identity offline
};

// The word the front end shows for a status code ("" for other values).
QString ZVStatusCodeWord(qint16 status);

// Why a connection last went down (`disconnectReason`).
enum ZVDisconnectReason : qint32 {
    ZVDisconnectTeardown = 0,          // the connection object is torn down
    ZVDisconnectTimeout = 1,           // connecting timed out
    ZVDisconnectTLSFailure = 2,        // reserved for a failed TLS negotiation
    ZVDisconnectRegistrationRefused = 3,
    ZVDisconnectSocketStillOpen = 4,   // a connect found the socket open while disconnected
    ZVDisconnectNetworkUnreachable = 5,
    ZVDisconnectSleep = 6,             // the system went to sleep
    ZVDisconnectUntrustedOrOffline = 7, // certificate not trusted, or the user went offline while connecting
    ZVDisconnectByUser = 8,            // the user disconnected a connecting connection, or all at once
    ZVDisconnectQuit = 9,              // QUIT sent, server said "detaching", or already down at sleep
};

// Reasons 6 to 9: the agent does not reconnect by itself.
inline bool ZVDisconnectReasonIsDeliberate(qint32 reason) { return reason >= 6 && reason <= 9; }

class ZVAbstractConnection : public ZVAbstractIPC
{
    Q_OBJECT
    Q_MOC_INCLUDE("core/model/chats/ZVAbstractAdvancedSettings.h")
    Q_MOC_INCLUDE("core/model/chats/ZVAbstractChannel.h")
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractNetwork.h")
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractProxy.h")
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractSelfIdentity.h")
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractServer.h")
    Q_PROPERTY(ZVAbstractAdvancedSettings *advancedSettings READ advancedSettings WRITE setAdvancedSettings NOTIFY advancedSettingsChanged)
    Q_PROPERTY(QVariantMap advancedSettingsDictionary READ advancedSettingsDictionary WRITE setAdvancedSettingsDictionary)
    Q_PROPERTY(ZVAbstractProxy *proxy READ proxy WRITE setProxy NOTIFY proxyChanged)
    Q_PROPERTY(QVariantMap proxyDictionary READ proxyDictionary WRITE setProxyDictionary)
    Q_PROPERTY(QString preferredNetworkUUID READ preferredNetworkUUID WRITE setPreferredNetworkUUID NOTIFY preferredNetworkUUIDChanged)
    Q_PROPERTY(QString preferredAddress READ preferredAddress WRITE setPreferredAddress NOTIFY preferredAddressChanged)
    Q_PROPERTY(quint64 preferredPort READ preferredPort WRITE setPreferredPort NOTIFY preferredPortChanged)
    Q_PROPERTY(QVariantList channels READ channelsValue WRITE setChannelsValue NOTIFY channelsChanged)
    Q_PROPERTY(QVariantList channelDictionaries READ channelDictionaries WRITE setChannelDictionaries)
    Q_PROPERTY(QVariantList transfers READ transfersValue WRITE setTransfersValue NOTIFY transfersChanged)
    Q_PROPERTY(QVariantList transferDictionaries READ transferDictionaries WRITE setTransferDictionaries)
    Q_PROPERTY(ZVAbstractSelfIdentity *currentIdentity READ currentIdentity WRITE setCurrentIdentity NOTIFY currentIdentityChanged)
    Q_PROPERTY(QVariantMap currentIdentityDictionary READ currentIdentityDictionary WRITE setCurrentIdentityDictionary)
    Q_PROPERTY(ZVAbstractSelfIdentity *nextIdentity READ nextIdentity WRITE setNextIdentity NOTIFY nextIdentityChanged)
    Q_PROPERTY(QVariantMap nextIdentityDictionary READ nextIdentityDictionary WRITE setNextIdentityDictionary)
    Q_PROPERTY(ZVAbstractServer *server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QVariantMap serverDictionary READ serverDictionary WRITE setServerDictionary)
    Q_PROPERTY(ZVAbstractChannel *console READ console WRITE setConsole NOTIFY consoleChanged)
    Q_PROPERTY(QVariantList highlights READ highlights WRITE setHighlights NOTIFY highlightsChanged)
    Q_PROPERTY(QVariantList autoexec READ autoexec WRITE setAutoexec NOTIFY autoexecChanged)
    Q_PROPERTY(QVariantList channelList READ channelList WRITE setChannelList NOTIFY channelListChanged)
    Q_PROPERTY(QVariantList highlightDictionaries READ highlightDictionaries WRITE setHighlightDictionaries NOTIFY highlightDictionariesChanged)
    Q_PROPERTY(QVariantList autoexecDictionaries READ autoexecDictionaries WRITE setAutoexecDictionaries NOTIFY autoexecDictionariesChanged)
    Q_PROPERTY(QVariantMap attributes READ attributes WRITE setAttributes NOTIFY attributesChanged)
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString modes READ modes WRITE setModes NOTIFY modesChanged)
    Q_PROPERTY(qint32 disconnectReason READ disconnectReason WRITE setDisconnectReason NOTIFY disconnectReasonChanged)
    Q_PROPERTY(quint64 encoding READ encoding WRITE setEncoding NOTIFY encodingChanged)
    Q_PROPERTY(qint16 status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool focusAfterAdd READ focusAfterAdd WRITE setFocusAfterAdd NOTIFY focusAfterAddChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(quint64 index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(double joinDelay READ joinDelay WRITE setJoinDelay NOTIFY joinDelayChanged)
    Q_PROPERTY(quint64 unreadLines READ unreadLines WRITE setUnreadLines NOTIFY unreadLinesChanged)
    Q_PROPERTY(quint64 unreadHighlights READ unreadHighlights WRITE setUnreadHighlights NOTIFY unreadHighlightsChanged)
    Q_PROPERTY(bool listing READ listing WRITE setListing NOTIFY listingChanged)
    Q_PROPERTY(QString connectionUUID READ connectionUUID)

public:
    // Status 3, an empty nickname, empty lists, no console.
    Q_INVOKABLE explicit ZVAbstractConnection(QObject *parent = nullptr);
    ~ZVAbstractConnection() override;

    // The identifier (a person's dictionary carries it as "connectionUUID").
    QString connectionUUID() const { return description(); }

    bool isConnection() const { return true; }
    bool isGroup() const { return false; }
    bool isConsole() const { return false; }
    bool isChannel() const { return false; }

    // --- operations on the server (empty here) -----------------------------------
    virtual void switchToAvailable();
    virtual void switchToAway();
    virtual void switchToOffline();
    virtual void connect();
    virtual void quit();
    virtual void disconnectWithReason(qint32 reason);
    // One line the user typed.
    virtual void processOutgoingLine(const QString &line);
    virtual void fetchConnectionList();
    virtual void didUpdateList(const QVariantList &entries);
    virtual void rehashNetworkIfPossible();
    // Writes one raw IRC line (the agent's writer refuses CR, LF and NUL).
    virtual void writeString(const QString &line);
    // The persons of that nickname the connection knows (its chats' members
    // and its buddies, in the agent); none here.
    virtual QList<ZVAbstractPerson *> personsWithName(const QString &nickname) const;

    // --- chats ---------------------------------------------------------------------------
    const QList<ZVAbstractChannel *> &channels() const { return m_channels; }
    // A whole new list (a setting).
    void setChannels(const QList<ZVAbstractChannel *> &channels);
    // Appends; the agent's connection makes a console its `console` instead.
    virtual void addChannel(ZVAbstractChannel *channel);
    void addChannels(const QList<ZVAbstractChannel *> &channels);
    // Indexes that do not fit the list, or a count that differs from the
    // chats', change nothing.
    void insertChannels(const QList<ZVAbstractChannel *> &channels, const RBIndexSet &locations);
    void removeChannelsAtLocations(const RBIndexSet &locations);
    virtual void removeChannel(ZVAbstractChannel *channel);
    void removeChannelsInArray(const QList<ZVAbstractChannel *> &channels);
    void removeAllChannels();
    // The first chat (queries included, the console never) whose name equals
    // `name` ignoring case; null for none.
    ZVAbstractChannel *channelWithName(const QString &name) const;
    // The same among the queries only.
    ZVAbstractChannel *queryWithName(const QString &name) const;

    ZVAbstractChannel *console() const;
    void setConsole(ZVAbstractChannel *console);

    // --- transfers ---------------------------------------------------------------------
    const QList<ZVAbstractTransfer *> &transfers() const { return m_transfers; }
    void setTransfers(const QList<ZVAbstractTransfer *> &transfers);
    void addTransfer(ZVAbstractTransfer *transfer);
    void insertTransfers(const QList<ZVAbstractTransfer *> &transfers, const RBIndexSet &locations);
    void removeTransfersAtLocations(const RBIndexSet &locations);
    // A transfer that is not in the list is ignored.
    void removeTransfer(ZVAbstractTransfer *transfer);

    // --- wire forms of the lists ----------------------------------------------------------
    QVariantList channelDictionaries() const;
    // Through replacementObjectsForChannelDictionaries; no result changes nothing.
    void setChannelDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfChannelDictionaries() const { return int(m_channels.size()); }
    Q_INVOKABLE QVariantList channelDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertChannelDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeChannelDictionariesAtIndexes(const RBIndexSet &indexes);
    // One chat per dictionary, in order (the agent's finds its existing chats
    // by identifier; the front end's makes counterparts, leaving consoles
    // out); nothing in the base.
    virtual std::optional<QList<ZVAbstractChannel *>> replacementObjectsForChannelDictionaries(const QVariantList &dictionaries);

    QVariantList transferDictionaries() const;
    void setTransferDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfTransferDictionaries() const { return int(m_transfers.size()); }
    Q_INVOKABLE QVariantList transferDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertTransferDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeTransferDictionariesAtIndexes(const RBIndexSet &indexes);
    virtual std::optional<QList<ZVAbstractTransfer *>> replacementObjectsForTransferDictionaries(const QVariantList &dictionaries);

    // The lists by key (their elements as QObject pointers).
    Q_INVOKABLE int countOfChannels() const { return int(m_channels.size()); }
    Q_INVOKABLE QVariantList channelsAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertChannelsAtIndexes(const QVariantList &channels, const RBIndexSet &indexes);
    Q_INVOKABLE void removeChannelsAtIndexes(const RBIndexSet &indexes) { removeChannelsAtLocations(indexes); }
    Q_INVOKABLE void replaceChannelsAtIndexes(const RBIndexSet &indexes, const QVariantList &channels);
    Q_INVOKABLE int countOfTransfers() const { return int(m_transfers.size()); }
    Q_INVOKABLE QVariantList transfersAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertTransfersAtIndexes(const QVariantList &transfers, const RBIndexSet &indexes);
    Q_INVOKABLE void removeTransfersAtIndexes(const RBIndexSet &indexes) { removeTransfersAtLocations(indexes); }

    // --- object-valued keys and their wire forms -------------------------------------------
    ZVAbstractAdvancedSettings *advancedSettings() const;
    void setAdvancedSettings(ZVAbstractAdvancedSettings *settings);
    QVariantMap advancedSettingsDictionary() const;
    // Logs "Abstract method: setAdvancedSettingsDictionary:" here; the front
    // end builds its settings from the dictionary.
    virtual void setAdvancedSettingsDictionary(const QVariantMap &dictionary);

    ZVAbstractProxy *proxy() const;
    void setProxy(ZVAbstractProxy *proxy);
    QVariantMap proxyDictionary() const;
    virtual void setProxyDictionary(const QVariantMap &dictionary); // logs here

    ZVAbstractSelfIdentity *currentIdentity() const;
    void setCurrentIdentity(ZVAbstractSelfIdentity *identity);
    QVariantMap currentIdentityDictionary() const;
    virtual void setCurrentIdentityDictionary(const QVariantMap &dictionary); // logs here
    ZVAbstractSelfIdentity *nextIdentity() const;
    void setNextIdentity(ZVAbstractSelfIdentity *identity);
    QVariantMap nextIdentityDictionary() const;
    virtual void setNextIdentityDictionary(const QVariantMap &dictionary); // logs here

    // The directory keeps servers alive; the connection only refers to one.
    ZVAbstractServer *server() const;
    void setServer(ZVAbstractServer *server);
    QVariantMap serverDictionary() const;
    // No effect here; the front end sets `server` to the counterpart.
    virtual void setServerDictionary(const QVariantMap &dictionary);

    // --- plain keys ----------------------------------------------------------------------------
    QString preferredNetworkUUID() const { return m_preferredNetworkUUID; }
    void setPreferredNetworkUUID(const QString &v) { setKeyValue(m_preferredNetworkUUID, v, &ZVAbstractConnection::preferredNetworkUUIDChanged); }
    QString preferredAddress() const { return m_preferredAddress; }
    void setPreferredAddress(const QString &v) { setKeyValue(m_preferredAddress, v, &ZVAbstractConnection::preferredAddressChanged); }
    quint64 preferredPort() const { return m_preferredPort; }
    void setPreferredPort(quint64 v) { setKeyValue(m_preferredPort, v, &ZVAbstractConnection::preferredPortChanged); }
    QVariantList highlights() const { return m_highlights; }
    void setHighlights(const QVariantList &v) { setKeyValue(m_highlights, v, &ZVAbstractConnection::highlightsChanged); }
    QVariantList autoexec() const { return m_autoexec; }
    void setAutoexec(const QVariantList &v) { setKeyValue(m_autoexec, v, &ZVAbstractConnection::autoexecChanged); }
    QVariantList channelList() const { return m_channelList; }
    void setChannelList(const QVariantList &v) { setKeyValue(m_channelList, v, &ZVAbstractConnection::channelListChanged); }
    // Plain stored values here; the agent converts its highlight and
    // autoexec entries.
    virtual QVariantList highlightDictionaries() const { return m_highlightDictionaries; }
    virtual void setHighlightDictionaries(const QVariantList &v)
    {
        setKeyValue(m_highlightDictionaries, v, &ZVAbstractConnection::highlightDictionariesChanged);
    }
    virtual QVariantList autoexecDictionaries() const { return m_autoexecDictionaries; }
    virtual void setAutoexecDictionaries(const QVariantList &v)
    {
        setKeyValue(m_autoexecDictionaries, v, &ZVAbstractConnection::autoexecDictionariesChanged);
    }
    QVariantMap attributes() const { return m_attributes; }
    virtual void setAttributes(const QVariantMap &v) { setKeyValue(m_attributes, v, &ZVAbstractConnection::attributesChanged); }
    QString nickname() const { return m_nickname; }
    virtual void setNickname(const QString &v) { setKeyValue(m_nickname, v, &ZVAbstractConnection::nicknameChanged); }
    QString modes() const { return m_modes; }
    void setModes(const QString &v) { setKeyValue(m_modes, v, &ZVAbstractConnection::modesChanged); }
    qint32 disconnectReason() const { return m_disconnectReason; }
    void setDisconnectReason(qint32 v) { setKeyValue(m_disconnectReason, v, &ZVAbstractConnection::disconnectReasonChanged); }
    quint64 encoding() const { return m_encoding; }
    void setEncoding(quint64 v) { setKeyValue(m_encoding, v, &ZVAbstractConnection::encodingChanged); }
    qint16 status() const { return m_status; }
    void setStatus(qint16 v) { setKeyValue(m_status, v, &ZVAbstractConnection::statusChanged); }
    bool focusAfterAdd() const { return m_focusAfterAdd; }
    void setFocusAfterAdd(bool v) { setKeyValue(m_focusAfterAdd, v, &ZVAbstractConnection::focusAfterAddChanged); }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool v) { setKeyValue(m_expanded, v, &ZVAbstractConnection::expandedChanged); }
    quint64 index() const { return m_index; }
    void setIndex(quint64 v) { setKeyValue(m_index, v, &ZVAbstractConnection::indexChanged); }
    double joinDelay() const { return m_joinDelay; }
    void setJoinDelay(double v) { setKeyValue(m_joinDelay, v, &ZVAbstractConnection::joinDelayChanged); }
    quint64 unreadLines() const { return m_unreadLines; }
    void setUnreadLines(quint64 v) { setKeyValue(m_unreadLines, v, &ZVAbstractConnection::unreadLinesChanged); }
    quint64 unreadHighlights() const { return m_unreadHighlights; }
    void setUnreadHighlights(quint64 v) { setKeyValue(m_unreadHighlights, v, &ZVAbstractConnection::unreadHighlightsChanged); }
    bool listing() const { return m_listing; }
    virtual void setListing(bool v) { setKeyValue(m_listing, v, &ZVAbstractConnection::listingChanged); }

    // --- mirroring ---------------------------------------------------------------------------
    QString replacementKeyForWiring(const QString &key) const override;
    // Whether a setting of `key` crosses to the twin: the twelve keys above
    // here; subclasses add theirs.
    virtual bool announcesKey(const QString &key) const;
    // Drops every reference (chats and transfers are not invalidated).
    void nilify() override;

Q_SIGNALS:
    void advancedSettingsChanged();
    void proxyChanged();
    void preferredNetworkUUIDChanged();
    void preferredAddressChanged();
    void preferredPortChanged();
    void channelsChanged();
    void transfersChanged();
    void currentIdentityChanged();
    void nextIdentityChanged();
    void serverChanged();
    void consoleChanged();
    void highlightsChanged();
    void autoexecChanged();
    void channelListChanged();
    void highlightDictionariesChanged();
    void autoexecDictionariesChanged();
    void attributesChanged();
    void nicknameChanged();
    void modesChanged();
    void disconnectReasonChanged();
    void encodingChanged();
    void statusChanged();
    void focusAfterAddChanged();
    void expandedChanged();
    void indexChanged();
    void joinDelayChanged();
    void unreadLinesChanged();
    void unreadHighlightsChanged();
    void listingChanged();

protected:
    void didChangeValueForKey(const QString &key) override;
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;

    // Logs "Abstract method: <selector>".
    static void logAbstractMethod(const char *selector);

private:
    QVariantList channelsValue() const;
    void setChannelsValue(const QVariantList &channels);
    QVariantList transfersValue() const;
    void setTransfersValue(const QVariantList &transfers);
    // Inserts resolved objects at the wire indexes (at the first index when
    // a resolver left some out).
    static RBIndexSet locationsFor(const RBIndexSet &indexes, qsizetype resolved, qsizetype count);

    QList<ZVAbstractChannel *> m_channels;
    QList<ZVAbstractTransfer *> m_transfers;
    QPointer<ZVAbstractAdvancedSettings> m_advancedSettings;
    QPointer<ZVAbstractProxy> m_proxy;
    QPointer<ZVAbstractSelfIdentity> m_currentIdentity;
    QPointer<ZVAbstractSelfIdentity> m_nextIdentity;
    QPointer<ZVAbstractServer> m_server;
    QPointer<ZVAbstractChannel> m_console;
    QString m_preferredNetworkUUID;
    QString m_preferredAddress;
    quint64 m_preferredPort = 0;
    QVariantList m_highlights;
    QVariantList m_autoexec;
    QVariantList m_channelList;
    QVariantList m_highlightDictionaries;
    QVariantList m_autoexecDictionaries;
    QVariantMap m_attributes;
    QString m_nickname;
    QString m_modes;
    qint32 m_disconnectReason = 0;
    quint64 m_encoding = 0;
    qint16 m_status = ZVStatusDisconnected;
    bool m_focusAfterAdd = false;
    bool m_expanded = false;
    quint64 m_index = 0;
    double m_joinDelay = 0;
    quint64 m_unreadLines = 0;
    quint64 m_unreadHighlights = 0;
    bool m_listing = false;
};
