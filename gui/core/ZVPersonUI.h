#pragma once
// The front end's twin of a person: a member of a chat, the party of a
// query, or the online person of a buddy (no chat). It keeps the user
// list's row (icon, nick colour from the privilege level, nickname, second
// line), the whois fields the agent fills in, and the user actions, each a
// call on the agent twin, on the connection twin or on a window.

#include "core/model/ZVAbstractPerson.h"
#include "core/utilities/RBRepresentation.h"

#include <QColor>
#include <QDateTime>
#include <QImage>

#include <optional>

class ZVPersonUI : public ZVAbstractPerson
{
    Q_OBJECT
    Q_PROPERTY(RBRepresentation representation READ representation WRITE setRepresentation NOTIFY representationChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QDateTime lastSpokeDate READ lastSpokeDate WRITE setLastSpokeDate NOTIFY lastSpokeDateChanged)
    Q_PROPERTY(QString signonDate READ signonDate WRITE setSignonDate NOTIFY signonDateChanged)
    Q_PROPERTY(QString idleTime READ idleTime WRITE setIdleTime NOTIFY idleTimeChanged)
    Q_PROPERTY(QString channelNames READ channelNames WRITE setChannelNames NOTIFY channelNamesChanged)
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged)
    Q_PROPERTY(QString ircopString READ ircopString WRITE setIrcopString NOTIFY ircopStringChanged)
    Q_PROPERTY(QString displayNickname READ displayNickname NOTIFY displayNicknameChanged)

public:
    Q_INVOKABLE ZVPersonUI();
    ~ZVPersonUI() override;

    // Null for an empty dictionary; else the twin with authenticated, its
    // identity, the chat, and the connection named by "connectionUUID" (else
    // the chat's).
    static ZVPersonUI *createCounterpartFromDictionary(const QVariantMap &dictionary, ZVAbstractChannel *channel);

    void setIdentityDictionary(const QVariantMap &dictionary) override;

    // --- row ---------------------------------------------------------------------------
    // hardRefresh, then starts observing (once).
    void addObservers();
    // Observation lasts for the person's life.
    void removeObservers() {}
    bool isObserving() const { return m_observed; }
    void hardRefresh();
    void computeTextColor();
    void updateRepresentation();
    // Refilled when read after a change (most rows are never shown).
    RBRepresentation representation() const;
    void setRepresentation(const RBRepresentation &representation);
    // The privilege prefix before the nickname while the user list shows
    // modes.
    QString displayNickname() const;
    QString appearantDescription() const { return displayNickname(); }

    QString name() const { return m_name; }
    void setName(const QString &v) { setKeyValue(m_name, v, &ZVPersonUI::nameChanged); }
    QImage image() const { return m_image; }
    void setImage(const QImage &v) { setKeyValue(m_image, v, &ZVPersonUI::imageChanged); }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &v) { setKeyValue(m_textColor, v, &ZVPersonUI::textColorChanged); }
    QDateTime lastSpokeDate() const { return m_lastSpokeDate; }
    void setLastSpokeDate(const QDateTime &v) { setKeyValue(m_lastSpokeDate, v, &ZVPersonUI::lastSpokeDateChanged); }

    // --- whois fields (filled by the agent) ------------------------------------------------
    QString signonDate() const { return m_signonDate; }
    void setSignonDate(const QString &v) { setKeyValue(m_signonDate, v, &ZVPersonUI::signonDateChanged); }
    QString idleTime() const { return m_idleTime; }
    void setIdleTime(const QString &v) { setKeyValue(m_idleTime, v, &ZVPersonUI::idleTimeChanged); }
    QString channelNames() const { return m_channelNames; }
    void setChannelNames(const QString &v) { setKeyValue(m_channelNames, v, &ZVPersonUI::channelNamesChanged); }
    QString serverName() const { return m_serverName; }
    void setServerName(const QString &v) { setKeyValue(m_serverName, v, &ZVPersonUI::serverNameChanged); }
    QString ircopString() const { return m_ircopString; }
    void setIrcopString(const QString &v) { setKeyValue(m_ircopString, v, &ZVPersonUI::ircopStringChanged); }

    // --- user actions ---------------------------------------------------------------------
    // "QUERY <nick>" 0.1 s later through the person's connection.
    void query();
    // The whois panel takes the person.
    void whois();
    // "KICK"/"KILL <nick>" on the next pass, through the chat's connection
    // (nothing for a person without a chat).
    void kick();
    void kill();
    // The windows ask which files to send to the person.
    void sendFile();
    // The item title decides the direction: the localized "Ignore" adds a
    // filter, anything else removes one; "Add to Buddies" adds a buddy,
    // anything else removes one.
    void filterAction(const QString &itemTitle);
    void friendAction(const QString &itemTitle);

    // Forwarded to the agent twin.
    void addToFilters() override;
    void removeFromFilters() override;
    void addToFriends() override;
    void removeFromFriends() override;
    void scheduleAuthCheckPrioritizing(bool highPriority) override;
    void resetWhois() override;
    void sendFileAtPath(const QString &path) override;

    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    void nilify() override;

Q_SIGNALS:
    void representationChanged();
    void nameChanged();
    void imageChanged();
    void textColorChanged();
    void lastSpokeDateChanged();
    void signonDateChanged();
    void idleTimeChanged();
    void channelNamesChanged();
    void serverNameChanged();
    void ircopStringChanged();

private:
    void forwardToTwin(const char *selector, const QVariantList &arguments = {});

    void fillRepresentation() const;

    // Made when first read: most members' rows are never shown.
    mutable std::optional<RBRepresentation> m_representation;
    QString m_name;
    QImage m_image;
    QColor m_textColor;
    QDateTime m_lastSpokeDate;
    QString m_signonDate;
    QString m_idleTime;
    QString m_channelNames;
    QString m_serverName;
    QString m_ircopString;
    bool m_observed = false;
    mutable bool m_rowDirty = true;
};
