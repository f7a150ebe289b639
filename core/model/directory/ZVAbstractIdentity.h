#pragma once
// Who a user is on IRC: nickname, user name, host name, real name, presence
// status, away message and the channel privileges held. A person carries one;
// the masks derived here drive ban masks, ignore and buddy matching, and the
// prefix shown before a nickname.
//
// Privilege levels (a member holds a list of them; an empty list is a regular
// member, 0 is never stored): 1 voice "+", 2 half-operator "%", 3 operator
// "@", 4 channel admin "&", 5 special "!", 6 channel owner "~", 7 IRC
// (server) operator, which has no prefix.
//
// Texts: an unset (null) text counts as empty everywhere below, but only a
// set text goes into the wire dictionary.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QImage>
#include <QString>
#include <QVarLengthArray>
#include <QVariantList>

#include <memory>
#include <optional>

class ZVAbstractPerson;

namespace ZVModelLists {
class WireFields;
}

class ZVAbstractIdentity : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString hostname READ hostname WRITE setHostname NOTIFY hostnameChanged)
    Q_PROPERTY(QString realname READ realname WRITE setRealname NOTIFY realnameChanged)
    Q_PROPERTY(QString awayMessage READ awayMessage WRITE setAwayMessage NOTIFY awayMessageChanged)
    Q_PROPERTY(QVariantList privileges READ privileges WRITE setPrivileges NOTIFY privilegesChanged)
    Q_PROPERTY(qint16 status READ status WRITE setStatus NOTIFY statusChanged)
    // Derived (read-only) keys; they never cross on their own.
    Q_PROPERTY(QImage statusImage READ statusImage)
    Q_PROPERTY(QString userhost READ userhost)
    Q_PROPERTY(QString nuh READ nuh)
    Q_PROPERTY(QString mask READ mask)
    Q_PROPERTY(QString banMask READ banMask)
    Q_PROPERTY(QString userAtHost READ userAtHost)
    Q_PROPERTY(qint16 highestPrivilege READ highestPrivilege)
    Q_PROPERTY(QString readablePrivileges READ readablePrivileges)
    Q_PROPERTY(QString prefixablePrivileges READ prefixablePrivileges)
    Q_CLASSINFO("RBDependentKey:awayMessage", "status")
    Q_CLASSINFO("RBDependentKey:statusImage", "status")
    Q_CLASSINFO("RBDependentKey:readablePrivileges", "privileges")
    Q_CLASSINFO("RBDependentKey:highestPrivilege", "privileges")
    Q_CLASSINFO("RBDependentKey:prefixablePrivileges", "privileges")
    Q_CLASSINFO("RBDependentKey:userAtHost", "username hostname")

public:
    enum Privilege : qint16 {
        RegularUser = 0,
        Voice = 1,
        HalfOperator = 2,
        Operator = 3,
        ChannelAdmin = 4,
        Special = 5,
        ChannelOwner = 6,
        ServerOperator = 7,
    };
    static constexpr qint16 StatusAway = 6;
    static constexpr qint16 StatusAvailable = 7;
    static constexpr qint16 StatusOffline = 8;

    // Host name, user name, real name and away message "", no privileges,
    // status 7 (available); the nickname stays unset.
    Q_INVOKABLE explicit ZVAbstractIdentity(QObject *parent = nullptr);
    ~ZVAbstractIdentity() override;

    // --- keys ------------------------------------------------------------------
    virtual QString nickname() const { return m_nickname; }
    virtual void setNickname(const QString &nickname);
    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QString hostname() const { return m_hostname; }
    void setHostname(const QString &hostname);
    QString realname() const;
    void setRealname(const QString &realname);
    // The stored away message while the status is 6 (away), else "".
    QString awayMessage() const;
    void setAwayMessage(const QString &awayMessage);
    QVariantList privileges() const;
    void setPrivileges(const QVariantList &privileges);
    qint16 status() const { return m_status; }
    void setStatus(qint16 status);

    // The icon of the status, built by the shared TQStatusToImageTransformer
    // (registered by the front end; null in the agent) and kept until the
    // status changes.
    QImage statusImage() const;

    // --- privileges -------------------------------------------------------------
    bool hasPrivilege(qint16 level) const;
    bool isServerOp() const { return hasPrivilege(ServerOperator); }
    bool isChannelOwner() const { return hasPrivilege(ChannelOwner); }
    bool isChannelAdmin() const { return hasPrivilege(ChannelAdmin); }
    bool isChannelOp() const { return hasPrivilege(Operator); }
    bool isChannelHalfop() const { return hasPrivilege(HalfOperator); }
    bool isSpecial() const { return hasPrivilege(Special); }
    bool isVoice() const { return hasPrivilege(Voice); }
    // The greatest level held, 0 for none.
    qint16 highestPrivilege() const;
    // The localized labels of the levels held ("SERVER_OP", "CHANNEL_OWNER",
    // "CHANNEL_ADMIN" (also for special), "CHANNEL_OP", "HALP_OP",
    // "VOICED_USER"; "REGULAR_USER" for none) joined by ", " and capitalized
    // word by word. Labels come from the "Localizable" translation context; a
    // missing entry gives the key.
    QString readablePrivileges() const;
    // The one prefix character shown before the nickname: the first held of
    // owner "~", special "!", admin "&", operator "@", half-operator "%",
    // voice "+"; "" for none.
    QString prefixablePrivileges() const;

    // --- masks ------------------------------------------------------------------
    // "user@host"; "" when either is empty.
    QString userhost() const;
    // "user@host" when both are set, else whichever is non-empty, else "".
    QString userAtHost() const;
    // A wildcard mask for ignore filters and ban lists: "*!user@host" with the
    // last label of a numeric address or the first label of a name replaced
    // by "*"; nickname "!*@*" while user or host name is empty.
    QString mask() const;
    // "*!*@host", else nickname "!*@*".
    QString banMask() const;
    // "nick!user@host" when user and host name are set, else nickname "!*@*".
    QString nuh() const;

    // Capitalizes every blank-separated word: first letter upper case, the
    // rest lower case.
    static QString capitalizedWords(const QString &text);

    // --- mirroring and archives -----------------------------------------------
    virtual bool isSelfIdentity() const { return false; }
    // Identities are equal only to themselves (self identities compare more).
    virtual bool isEqual(const QObject *other) const { return other == this; }

    // Drops the live data: host name, away message and privileges.
    void nilify() override;
    // "description", "nickname" (not for self identities, when set),
    // "status", "username", "realname", "hostname", "privileges" (each when
    // set), "awayMessage" (as awayMessage() answers it).
    QVariantMap dictionary() const override;
    // The same keys as a compact record (a self identity: dictionary()).
    QVariant snapshotDictionary() const override;
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

    // "UUID", "nickname" (not for self identities), "username", "realname".
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

Q_SIGNALS:
    void nicknameChanged();
    void usernameChanged();
    void hostnameChanged();
    void realnameChanged();
    void awayMessageChanged();
    void privilegesChanged();
    void statusChanged();

protected:
    // Stores a text and announces it; an unset text differs from "".
    template<typename Owner>
    bool setText(QString &field, const QString &value, void (Owner::*notify)())
    {
        ensureKeyHooks();
        if (field == value && field.isNull() == value.isNull())
            return false;
        field = value;
        notifyKey(notify);
        return true;
    }

private:
    friend class ZVAbstractPerson;
    // The people whose nickname and status text follow this identity (nearly
    // always one). They hear a change after the identity's own observers,
    // without a signal connection each: a large chat makes many thousands.
    void addHolder(ZVAbstractPerson *person);
    void removeHolder(ZVAbstractPerson *person);
    // False when a holder destroyed this identity meanwhile: nothing of it may
    // be read after that.
    bool tellHolders(void (ZVAbstractPerson::*heard)());

    void fillDictionary(ZVModelLists::WireFields &d) const;
    // Sets the real name without a notice: a text in the occasional block,
    // "" or null as m_realnameNull.
    void storeRealname(const QString &realname);

    QString m_nickname;
    QString m_username;
    QString m_hostname;
    // What few identities need: an away message other than "", a real name
    // (set by WHO and WHOIS replies only), the front end's status icon (only
    // for rows drawn) and holders past the first. Made on first need, as a
    // chat's members come by the ten thousand.
    struct Occasional
    {
        QString awayMessage = QLatin1String("");
        QString realname; // one that is neither "" nor null
        QImage statusImage;
        qint16 lastStatus = 0;
        QVarLengthArray<ZVAbstractPerson *, 1> moreHolders;
        std::optional<QVariantList> otherPrivileges;
        ZVAbstractPerson *firstHolder = nullptr; // while the block exists
    };
    Occasional &occasional() const;
    // The block, null until made.
    Occasional *occasionalBlock() const
    {
        return (m_holderOrBlock & 1) ? reinterpret_cast<Occasional *>(m_holderOrBlock & ~quintptr(1)) : nullptr;
    }
    ZVAbstractPerson *firstHolder() const
    {
        // The tag alone chooses the form: a tagged word is never read as a
        // person (through a null test of the block, the compiler saw the word
        // 1 taken for a person's address).
        if (m_holderOrBlock & 1)
            return reinterpret_cast<const Occasional *>(m_holderOrBlock & ~quintptr(1))->firstHolder;
        return reinterpret_cast<ZVAbstractPerson *>(m_holderOrBlock);
    }
    void setFirstHolder(ZVAbstractPerson *person);
    bool holds(const ZVAbstractPerson *person) const;
    // The first holder while there is no occasional block, else the block
    // (with the lowest bit set), which then keeps the first holder: one word
    // for what nearly every member's identity has (a holder, no block).
    mutable quintptr m_holderOrBlock = 0;
    // The small fields last: a subclass's own small fields go into the space
    // after them, which keeps a member's identity in a smaller block.
    // The levels held, four bits each from the lowest, while the list is
    // what IRC gives (at most eight integers 1-15); any other list is kept
    // whole in the occasional block.
    quint32 m_levels = 0;
    qint16 m_status = StatusAvailable;
    // The real name is null rather than "" (without one in the occasional block).
    bool m_realnameNull = false;
    // Its first holder owns it (ZVAbstractPerson::takeIdentity), in place of
    // a parent: a member's identity as its person's child cost the person a
    // list of children, and a chat's members come by the ten thousand.
    bool m_ownedByHolder = false;
};
