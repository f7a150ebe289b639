#pragma once
// A channel group: a saved arrangement of the main window (the chats shown
// side by side and the selected one), with a global hot key of its own. It
// names its chats by identifier, so it outlives them and shows whatever of
// them exists.

#include "core/interface/shortcuts/RBShortcut.h"

#include <QList>
#include <QString>
#include <QStringList>

class ZVAbstractChannel;
class ZVChannelUI;

class ZVGroup : public RBShortcut
{
    Q_OBJECT
    Q_PROPERTY(QString UUID READ UUID WRITE setUUID)
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY identifierChanged)
public:
    // A new UUID and hot-key identity, no combination, no chats.
    explicit ZVGroup(QObject *parent = nullptr);

    // The arrangement on screen now, named after its chats' main names
    // ("#a, #b"); the caller owns it.
    static ZVGroup *groupForCurrentChannels();

    QString UUID() const { return m_UUID; }
    void setUUID(const QString &uuid) { m_UUID = uuid; }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier);
    QString selectedChannelID() const { return m_selectedChannelID; }
    void setSelectedChannelID(const QString &id) { m_selectedChannelID = id; }
    QStringList displayedChannelsIDs() const { return m_displayedChannelsIDs; }
    void setDisplayedChannelsIDs(const QStringList &ids) { m_displayedChannelsIDs = ids; }

    // The chats that exist under the stored identifiers.
    ZVChannelUI *selectedChannel() const;
    void setSelectedChannel(ZVAbstractChannel *chat);
    QList<ZVChannelUI *> displayedChannels() const;
    void setDisplayedChannels(const QList<ZVChannelUI *> &chats);

    // Shows the group, then the main window in front.
    void fire() override;

    // The same set of displayed chats and the same selected chat.
    bool isEqual(const ZVGroup *other) const;
    // "[#a, #b] #b": the displayed chats' names, then the selected one's.
    QString description() const;

    // RBCoding: the hot key's keys, then "UUID", "identifier",
    // "selectedChannelID", "displayedChannelsIDs".
    QString className() const override { return QStringLiteral("ZVGroup"); }
    QStringList classHierarchy() const override
    {
        return {QStringLiteral("ZVGroup"), QStringLiteral("RBShortcut"), QStringLiteral("NSObject")};
    }
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

signals:
    void identifierChanged();

private:
    QString m_UUID;
    QString m_identifier;
    QString m_selectedChannelID;
    QStringList m_displayedChannelsIDs;
};
