#pragma once
// The front end's twin of one IRC connection of the agent: it builds the
// twins of everything the connection owns, shows the connection as a group
// row of the source list, forwards the user's actions to its agent twin and
// reacts to the agent's changes. Every counterpart made from a dictionary
// is kept in the class's registry under its identifier
// (proxyWithConnectionID) until removeConnectionWithID or invalidation.
//
// Command lines built here pass ZVLineGuard; delays run on ZVDelayScheduler.

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QImage>

class ZVChannelUI;

class ZVConnectionUI : public ZVAbstractConnection
{
    Q_OBJECT
    Q_PROPERTY(RBRepresentation representation READ representation WRITE setRepresentation NOTIFY representationChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(quint64 nextIndex READ nextIndex WRITE setNextIndex NOTIFY nextIndexChanged)
    Q_PROPERTY(quint64 unreadPrivmsg READ unreadPrivmsg WRITE setUnreadPrivmsg NOTIFY unreadPrivmsgChanged)
    Q_PROPERTY(bool isDeleted READ isDeleted NOTIFY isDeletedChanged)
    Q_PROPERTY(QImage offlineImage READ offlineImage WRITE setOfflineImage NOTIFY offlineImageChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool hasI READ hasI WRITE setHasI)
    Q_PROPERTY(bool hasW READ hasW WRITE setHasW)
    Q_PROPERTY(bool hasS READ hasS WRITE setHasS)
    Q_PROPERTY(bool hasX READ hasX WRITE setHasX)
    Q_PROPERTY(quint64 observableEncoding READ observableEncoding WRITE setObservableEncoding)
    Q_PROPERTY(double observableJoinDelay READ observableJoinDelay WRITE setObservableJoinDelay)
    Q_PROPERTY(QVariantList actualChannels READ actualChannelsValue)
    Q_CLASSINFO("RBDependentKey:actualChannels", "channels")
    Q_CLASSINFO("RBDependentKey:hasI", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasW", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasS", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasX", "attributes modes")
    Q_CLASSINFO("RBDependentKey:observableEncoding", "encoding")
    Q_CLASSINFO("RBDependentKey:observableJoinDelay", "joinDelay")

public:
    Q_INVOKABLE ZVConnectionUI();
    ~ZVConnectionUI() override;

    // Null for an empty dictionary; else the twin filled from the dictionary
    // (nickname, status, attributes, encoding, index, expanded,
    // focusAfterAdd, joinDelay, both identities, the server, the console, the
    // settings, the proxy, the chats, autoexec and highlights) and registered.
    static ZVConnectionUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
    static ZVConnectionUI *proxyWithConnectionID(const QString &identifier);
    static void removeConnectionWithID(const QString &identifier);
    // The connections by status, highest first.
    static bool statusOrderLessThan(const ZVAbstractConnection *a, const ZVAbstractConnection *b);
    static QImage offlineSign();
    static QImage offlineSignRollover();
    static QImage offlineSignPressed();

    void setServerDictionary(const QVariantMap &dictionary) override;
    void setCurrentIdentityDictionary(const QVariantMap &dictionary) override;
    void setNextIdentityDictionary(const QVariantMap &dictionary) override;
    void setAdvancedSettingsDictionary(const QVariantMap &dictionary) override;
    void setProxyDictionary(const QVariantMap &dictionary) override;
    std::optional<QList<ZVAbstractChannel *>> replacementObjectsForChannelDictionaries(
        const QVariantList &dictionaries) override;
    std::optional<QList<ZVAbstractTransfer *>> replacementObjectsForTransferDictionaries(
        const QVariantList &dictionaries) override;

    // --- forwarded to the agent twin ---------------------------------------------------
    void connect() override;
    void quit() override;
    void disconnectWithReason(qint32 reason) override;
    void switchToAvailable() override;
    void switchToAway() override;
    void switchToOffline() override;
    // A command line in the typed syntax, without "/"; a line holding CR,
    // LF or NUL is refused.
    void processOutgoingLine(const QString &line) override;
    void rehashNetworkIfPossible() override;

    // --- nick commands (the nickname must be one word) ----------------------------------
    // "QUERY <nick>" 0.1 s later.
    void queryNick(const QString &nickname);
    // "WHOIS", "KICK", "KILL <nick>" on the next pass.
    void whoisNick(const QString &nickname);
    void kickNick(const QString &nickname);
    void killNick(const QString &nickname);

    // --- user modes -----------------------------------------------------------------------
    bool hasI() const { return valueForMode(QLatin1Char('i')); }
    bool hasW() const { return valueForMode(QLatin1Char('w')); }
    bool hasS() const { return valueForMode(QLatin1Char('s')); }
    bool hasX() const { return valueForMode(QLatin1Char('x')); }
    // "RAW MODE <nickname> +i" or "-i" at once; nothing changes here.
    void setHasI(bool on) { sendUserMode(QLatin1Char('i'), on); }
    void setHasW(bool on) { sendUserMode(QLatin1Char('w'), on); }
    void setHasS(bool on) { sendUserMode(QLatin1Char('s'), on); }
    void setHasX(bool on) { sendUserMode(QLatin1Char('x'), on); }
    bool valueForMode(QChar letter) const;
    void setAttributes(const QVariantMap &attributes) override;
    // "+" and the user-mode letters, "" for none, unchanged without a list.
    void computeModes();

    // --- queries ------------------------------------------------------------------------------
    ZVConnectionUI *connection() { return this; }
    QObject *mainTarget() { return this; }
    // The network's name (the console's history is kept under it).
    QString mainName() const;
    bool isLeaf() const { return false; }
    bool isMainInMultipleMode() const;
    QString uniqueIdentifier() const { return description(); }
    // Names of the channels (no queries) beginning with the prefix, ignoring
    // case and marks; all channel names for a null prefix.
    QStringList channelsWithPrefix(const QString &prefix) const;
    QList<ZVAbstractChannel *> actualChannels() const;
    bool hasChannels() const { return channels().size() > 1; }
    QList<ZVAbstractChannel *> channelsAndQueries() const;

    // --- editing wrappers (the inspector) ---------------------------------------------------
    quint64 observableEncoding() const { return encoding(); }
    void setObservableEncoding(quint64 encoding);
    double observableJoinDelay() const { return joinDelay(); }
    void setObservableJoinDelay(double delay);

    // --- channel list ---------------------------------------------------------------------------
    void setListing(bool listing) override;
    void fetchConnectionList() override;
    void didUpdateList(const QVariantList &entries) override;

    // --- reordering and removal --------------------------------------------------------------------
    // Puts the chats named by the identifiers, in their order, before the
    // chat that held index `target` (last when past the end) and sends the
    // indexes that changed.
    void moveObjectsWithIDs(const QStringList &identifiers, qint64 target);
    quint64 nextIndex() const { return m_nextIndex; }
    void setNextIndex(quint64 v) { setKeyValue(m_nextIndex, v, &ZVConnectionUI::nextIndexChanged); }
    void applyNextIndex();
    // Removes the chat (the caller directs) and moves a single selection to
    // the chat that takes its place.
    void removeChannel(ZVAbstractChannel *channel) override;

    // --- row ---------------------------------------------------------------------------------------
    RBRepresentation representation() const { return m_representation; }
    void setRepresentation(const RBRepresentation &representation);
    QString name() const { return m_name; }
    void setName(const QString &v) { setKeyValue(m_name, v, &ZVConnectionUI::nameChanged); }
    QImage image() const { return m_image; }
    void setImage(const QImage &v) { setKeyValue(m_image, v, &ZVConnectionUI::imageChanged); }
    quint64 unreadPrivmsg() const { return m_unreadPrivmsg; }
    void setUnreadPrivmsg(quint64 v) { setKeyValue(m_unreadPrivmsg, v, &ZVConnectionUI::unreadPrivmsgChanged); }
    bool isDeleted() const { return m_isDeleted; }
    QImage offlineImage() const { return m_offlineImage; }
    void setOfflineImage(const QImage &v) { setKeyValue(m_offlineImage, v, &ZVConnectionUI::offlineImageChanged); }
    bool hovered() const { return m_hovered; }
    void setHovered(bool v) { setKeyValue(m_hovered, v, &ZVConnectionUI::hoveredChanged); }
    void updateRepresentation();
    void resetOfflineImage();

    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    // On invalidation: its chats and console go with it, and it leaves the
    // registry.
    void nilify() override;

Q_SIGNALS:
    void representationChanged();
    void nameChanged();
    void imageChanged();
    void nextIndexChanged();
    void unreadPrivmsgChanged();
    void isDeletedChanged();
    void offlineImageChanged();
    void hoveredChanged();

private:
    void installObservations();
    void statusReaction();
    void sendUserMode(QChar letter, bool on);
    void sendNickCommand(const QString &command, const QString &nickname, double delay);
    void forwardToTwin(const char *selector, const QVariantList &arguments = {});
    QVariantList actualChannelsValue() const;
    void scheduleRepresentationUpdate();

    RBRepresentation m_representation;
    QString m_name;
    QImage m_image;
    QImage m_offlineImage;
    quint64 m_nextIndex = 0;
    quint64 m_unreadPrivmsg = 0;
    bool m_isDeleted = false;
    bool m_hovered = false;
    bool m_rowPending = false;
    bool m_filling = false;
};
