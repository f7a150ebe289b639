#pragma once
// One chat line of the agent: a received event or a typed command, with its
// message record, the chats that receive it, the person it is about and how
// it is shown.
//
// The record. The msg* keys live in fixed slots (TQLine::Key); any other key
// goes to an overflow map. A QVariantMap is made only at the boundaries
// (dictionary(), displayDictionary(), the plug-in event). A new line holds
// exactly "date" (a UTC QDateTime) and "msgID" ("L" + a UUID text without
// braces; never "_").
//
// Hooks. Line classes override the virtual hooks (destination, visibility,
// ignore test, model, descriptions, command, ...). `getParameters()` is a
// static class hook: a class that declares none inherits its base's list.
//
// Destination codes (destination() -> getChannels()):
//   0 none; 1 the selected chat (any connection); 2 every chat of the
//   connection; 3 every chat of every connection, then every console; 4 the
//   console; 5 the connection's chats where the sender (getNick) is present;
//   6/7/8 the chat named by getDescription / "msgChat" / "msgExtra"; 9 the
//   query named by getNick; 10 the query named by the nickname part of
//   "msgChat"; 11 a query opened (not selected) with getNick; 12 a query
//   opened and selected with the nickname part of "msgChat" (both through
//   ZVChannelMaker). 11 and 12 make
//   the query's person of that nickname the line's person and give its
//   identity the user and host parts of "msgNickname" (11) or "msgChat" (12).
//   Other values: none.
//
// Main thread only.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>

class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVAbstractPerson;

class TQLine : public QObject
{
    Q_OBJECT
public:
    // The record's fixed slots.
    enum Key : int {
        Date,
        MsgID,
        MsgType,
        MsgRaw,
        MsgNickname,
        MsgUsername,
        MsgHostname,
        MsgChat,
        MsgDescription,
        MsgExtra,
        MsgUnused,
        MsgStatus,
        MsgRealname,
        SlotCount
    };
    // "date", "msgID", ... for a slot.
    static QString keyName(Key key);
    // The slot of a key name, or -1 for a key kept in the overflow map.
    static int slotForKey(const QString &key);

    TQLine();
    ~TQLine() override;

    // ---- the record ------------------------------------------------------
    QVariant getEntry(const QString &key) const;
    const QVariant &entry(Key key) const { return m_slots[key]; }
    // The slot's value as text ("" when absent).
    QString text(Key key) const { return m_slots[key].toString(); }
    bool hasEntry(Key key) const { return m_slots[key].isValid(); }
    bool hasEntry(const QString &key) const;
    // An invalid value removes the key.
    void setEntry(Key key, const QVariant &value) { m_slots[key] = value; }
    void setEntry(const QString &key, const QVariant &value);
    void removeEntry(const QString &key) { setEntry(key, QVariant()); }
    // Adds every entry, replacing equal keys.
    void mergeDictionary(const QVariantMap &values);
    // The record as a map (boundary form), and its replacement.
    QVariantMap dictionary() const;
    void setDictionary(const QVariantMap &values);

    // Same class kind and equal record.
    bool isEqual(const TQLine *other) const;

    // ---- hooks -----------------------------------------------------------
    virtual void process() {}
    virtual bool isIgnored() { return false; }
    virtual bool isVisible() { return true; }
    // 7 when the record has "msgChat", else 4.
    virtual int destination();
    // "msg" + class name less its first 10 characters ("TQIncoming" or
    // "TQOutgoing") and a trailing "0" or "1".
    virtual QString model();
    // Invokable: a chat's echo reads it from the line object the agent returns.
    Q_INVOKABLE virtual QVariantMap displayDictionary();
    // The sentence for the plain-text log; null for none.
    virtual QString plainDescriptionBody() { return QString(); }
    virtual QString alertDescription() { return plainDescriptionBody(); }
    virtual bool isIncoming() const { return false; }
    virtual bool isOutgoing() const { return false; }
    // "msgDescription", or "" when the record has none.
    virtual QString getDescription() const;
    // The IRC line the line sends; null for none.
    virtual QString command() { return QString(); }
    virtual bool isNoisy() { return false; }
    // The record keys the event data fills, in order.
    static QStringList getParameters() { return {QStringLiteral("msgRaw")}; }

    // ---- derived ---------------------------------------------------------
    // The chats of the destination code (may open a query: codes 11, 12).
    QList<ZVAbstractChannel *> getChannels();
    // The single chat of codes 1, 4 and 6 to 12 (null otherwise).
    ZVAbstractChannel *getUniqueChannel();
    // The last of `channels`.
    ZVAbstractChannel *channel() const;
    // "[HH:mm] body\n"; null when the body is empty.
    QString plainDescription();
    // The shown text: status tag, full HTML escape, then formatting codes as
    // markup ("ircColors" on) or removed; null when getDescription is null.
    QString getDisplayedDescription();
    // Any text of the line as the page shows it: full HTML escape, then the
    // formatting codes as markup or removed (what getDisplayedDescription
    // does to the description).
    static QString displayedText(const QString &text);
    // The field, but false when highlights from the person are ignored.
    bool highlighted() const;
    void setHighlighted(bool on) { m_highlighted = on; }
    // False when embedding from the person is ignored.
    bool embedded() const;

    QString getRaw() const { return text(MsgRaw); }
    // Nickname part of "msgNickname".
    QString getNick() const;
    // "msgExtra" as seconds since 1970, "yyyy-MM-dd HH:mm:ss" local time.
    QString getDate() const;
    // The record's "date" as "HH:mm" local time.
    QString getTime() const;

    // The moment the line was made.
    QDateTime date() const { return m_slots[Date].toDateTime(); }
    QString msgID() const { return text(MsgID); }

    // ---- fields ----------------------------------------------------------
    bool starred() const { return m_starred; }
    void setStarred(bool on) { m_starred = on; }
    bool current() const { return m_current; }
    void setCurrent(bool on) { m_current = on; }
    bool unencrypted() const { return m_unencrypted; }
    void setUnencrypted(bool on) { m_unencrypted = on; }
    ZVAbstractConnection *connection() const;
    void setConnection(ZVAbstractConnection *connection);
    // Chats that went away in between are left out.
    QList<ZVAbstractChannel *> channels() const;
    void setChannels(const QList<ZVAbstractChannel *> &channels);
    QString kind() const { return m_kind; }
    void setKind(const QString &kind) { m_kind = kind; }
    ZVAbstractPerson *person() const;
    // `owned`: a person the line made, deleted with the line unless a chat
    // or another holder took it (gave it a parent) by then.
    void setPerson(ZVAbstractPerson *person, bool owned = false);

    // "TQ" + kind when the line has a kind, else the C++ class name.
    QString lineClassName() const;

    // The keys of the display record the line fills itself: the record's
    // slots, then these ("msgCurrent" ... "msgColor").
    enum DisplayKey : int {
        ShownCurrent = SlotCount,
        ShownHighlighted,
        ShownNoisy,
        ShownStarred,
        ShownEmbedded,
        ShownOutgoing,
        ShownUnencrypted,
        ShownPlainDescription,
        ShownUserhost,
        ShownColor,
        DisplayKeyCount
    };
    using DisplayValues = std::array<QVariant, DisplayKeyCount>;

protected:
    // The display record's own keys (an invalid value leaves the key out):
    // subclasses change them after their base has filled them. The map is
    // built once from them, with the overflow's other keys under them.
    virtual void fillDisplayValues(DisplayValues &values);

private:
    ZVAbstractChannel *openQuery(const QString &mask, bool select);

    QVariant m_slots[SlotCount];
    QVariantMap m_overflow;
    QPointer<ZVAbstractConnection> m_connection;
    QList<QPointer<ZVAbstractChannel>> m_channels;
    QPointer<ZVAbstractPerson> m_person;
    bool m_ownsPerson = false;
    QString m_kind;
    bool m_highlighted = false;
    bool m_starred = false;
    bool m_current = true;
    bool m_unencrypted = false;
};
