#pragma once
// The front end's twin of a person: a member of a chat, the party of a
// query, or the online person of a buddy (no chat). It keeps the user
// list's row (icon, nick colour from the privilege level, nickname, second
// line), the whois fields the agent fills in, and the user actions, each a
// call on the agent twin, on the connection twin or on a window.

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QColor>
#include <QDateTime>
#include <QImage>

#include <memory>
#include <optional>

class ZVPersonUI;

// Where the user lists hear of the persons whose rows they show: one
// connection for the process instead of two per listed member, as each
// connection to a person costs it a table of its signals and a chat's members
// come by the ten thousand. Row changes come from observing persons
// (addObservers) only; every person tells of its end, as a list may show a
// person before it observes it.
class ZVPersonRowNotifier : public QObject
{
    Q_OBJECT
public:
    static ZVPersonRowNotifier *shared();

Q_SIGNALS:
    // The person's row changed (representationChanged).
    void rowChanged(ZVPersonUI *person);
    // The person is being destroyed: only its address may be used.
    void personEnding(ZVPersonUI *person);

private:
    ZVPersonRowNotifier() = default;
};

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
    // hardRefresh, then starts observing (once): from then on a change of the
    // row's fields recolours and announces the row. Whoever shows rows and
    // wants their change notices starts it (the user list, a buddy); until
    // then the row and the colour are made when read, and the person keeps
    // no hook on its own or its identity's signals (a large chat makes many
    // thousands, most never shown).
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

    QString name() const { return detail(&Details::name); }
    void setName(const QString &v) { setDetail(&Details::name, v, &ZVPersonUI::nameChanged); }
    QImage image() const { return detail(&Details::image); }
    void setImage(const QImage &v) { setDetail(&Details::image, v, &ZVPersonUI::imageChanged); }
    // Kept up to date while observing; otherwise made when read.
    QColor textColor() const { return m_observed ? keptColour() : privilegeColour(); }
    void setTextColor(const QColor &v);
    QDateTime lastSpokeDate() const { return m_lastSpokeDate; }
    // Also told to the chats that list this person.
    void setLastSpokeDate(const QDateTime &v);

    // --- whois fields (filled by the agent) ------------------------------------------------
    QString signonDate() const { return detail(&Details::signonDate); }
    void setSignonDate(const QString &v) { setDetail(&Details::signonDate, v, &ZVPersonUI::signonDateChanged); }
    QString idleTime() const { return detail(&Details::idleTime); }
    void setIdleTime(const QString &v) { setDetail(&Details::idleTime, v, &ZVPersonUI::idleTimeChanged); }
    QString channelNames() const { return detail(&Details::channelNames); }
    void setChannelNames(const QString &v) { setDetail(&Details::channelNames, v, &ZVPersonUI::channelNamesChanged); }
    QString serverName() const { return detail(&Details::serverName); }
    void setServerName(const QString &v) { setDetail(&Details::serverName, v, &ZVPersonUI::serverNameChanged); }
    QString ircopString() const { return detail(&Details::ircopString); }
    void setIrcopString(const QString &v) { setDetail(&Details::ircopString, v, &ZVPersonUI::ircopStringChanged); }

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

protected:
    // Its keys' signals, and its bases', all pass through notifyKey.
    bool announcesKeysItself() const override { return true; }
    // The row's fields of the identity: the row while observing, and the
    // colour for the privileges.
    void identityRowFieldDidChange() override;
    void identityPrivilegesDidChange() override;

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
    // representationChanged, and the row notifier's rowChanged while observing.
    void announceRow();

    void fillRepresentation() const;
    // The nick colour for the identity's highest privilege.
    QColor privilegeColour() const { return levelColour(colourLevel()); }
    // The level whose colour the privileges give (BlackColour without
    // colours or identity), and that level's colour.
    qint8 colourLevel() const;
    static QColor levelColour(qint8 level);
    // The colour textColor holds.
    QColor keptColour() const;

    // Keys that few members ever get (a whois, a buddy's name and picture).
    struct Details
    {
        QString name;
        QImage image;
        QString signonDate;
        QString idleTime;
        QString channelNames;
        QString serverName;
        QString ircopString;
    };
    // What only a shown row (the user list, a buddy) or a member with details
    // needs, in one block made on first need: a large chat makes many
    // thousands of members, most never shown, and every field kept in the
    // person itself costs each of them.
    struct Extra
    {
        // Made when first read.
        std::optional<RBRepresentation> representation;
        QColor textColor; // while m_colour is OwnColour
        std::unique_ptr<Details> details;
    };
    Extra &extra() const;
    // The field, empty while there are no details.
    template<typename T>
    T detail(T Details::*field) const
    {
        return m_extra && m_extra->details ? m_extra->details.get()->*field : T();
    }
    // setKeyValue on the field; setting an empty value makes no details.
    template<typename T>
    void setDetail(T Details::*field, const T &value, void (ZVPersonUI::*notify)())
    {
        if (!(m_extra && m_extra->details) && value == T()) {
            ensureKeyHooks();
            return;
        }
        std::unique_ptr<Details> &details = extra().details;
        if (!details)
            details = std::make_unique<Details>();
        setKeyValue(details.get()->*field, value, notify);
    }

    // What textColor holds: nearly always the colour of a privilege level,
    // kept as that level rather than in the extra block, which every member
    // of a shown list would otherwise need. A colour set from outside is
    // kept in the extra block.
    enum : qint8 { BlackColour = -1, OwnColour = -2, NoColour = -3 };

    // Declared first: they fill the tail of the base's last word.
    bool m_observed = false;
    mutable bool m_rowDirty = true;
    // A privilege level, or one of the values above.
    qint8 m_colour = BlackColour;
    // Every member who speaks gets one: kept here, not in the extra block.
    QDateTime m_lastSpokeDate;
    mutable std::unique_ptr<Extra> m_extra;
};
