#pragma once
// One of the user's own identities: user name, real name and the ordered
// nickname candidates, with the rules by which a connection picks and
// changes its nickname and logs in to the network's services.
//
// The connection calls:
//  - connectionNeedsNickWhileRegistering when its socket connected (the
//    first candidate);
//  - connectionNeedsNewNickWhileRegistering on each refusal while
//    registering (the next candidate, then variants of the login name).
//    Nick choice has no end of its own, so a server refusing every choice
//    (say, only invalid nicknames) would loop forever: from the 10th refusal
//    of one registration a random "Zv" + 7 digits is offered, and the 20th
//    disconnects with reason 3 (registration refused);
//  - performNickservAuthOnConnection once registered and after each
//    nickname change other than in letter case;
//  - connectionDidChangeStatusToOffline when it went offline.
// The status menu calls the away-suffix hooks.
//
// A connection here is a ZVAbstractConnection; nickname changes go through
// the IRC engine's changeNick when the connection is one (IRCObjectCore),
// else as a "NICK" line through writeString.

#include "core/model/directory/ZVAbstractSelfIdentity.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

class ZVAbstractConnection;
class ZVNickCandidate;

class ZVSelfIdentity : public ZVAbstractSelfIdentity
{
    Q_OBJECT
    Q_PROPERTY(QString identityUUID READ identityUUID WRITE setIdentityUUID NOTIFY identityUUIDChanged)

public:
    // Refusals in one registration before the random "Zv" nickname, and
    // before giving up.
    static constexpr int kRandomNickAfterRefusals = 10;
    static constexpr int kGiveUpAfterRefusals = 20;
    // The nickname used when a candidate has none.
    static QString fallbackNickname() { return QStringLiteral("Zerovan"); }
    // Settings holding the service addresses of authService 6 (LOGIN) and 7
    // (AUTH), and their defaults.
    static QString xServiceAddressKey() { return QStringLiteral("authService6Address"); }
    static QString qServiceAddressKey() { return QStringLiteral("authService7Address"); }
    static QString defaultXServiceAddress() { return QStringLiteral("x@channels.undernet.org"); }
    static QString defaultQServiceAddress() { return QStringLiteral("Q@CServe.quakenet.org"); }

    // A fresh identityUUID, the login name as user name, the account's full
    // name as real name and one default candidate.
    Q_INVOKABLE explicit ZVSelfIdentity(QObject *parent = nullptr);
    ~ZVSelfIdentity() override;

    // The user's login name (passwd entry of the real user, else $USER) and
    // full name (first comma field of the passwd entry's GECOS, else $USER).
    static QString loginName();
    static QString fullName();
    // Tests: answers these instead of the account's (empty texts end it).
    static void overrideSystemAccount(const QString &login, const QString &fullName);

    QString identityUUID() const { return m_identityUUID; }
    void setIdentityUUID(const QString &identifier);

    // --- nickname choice ---------------------------------------------------------
    // {"nickname": the chosen nickname}.
    QVariantMap cycleNicksOnConnection(ZVAbstractConnection *connection, bool force) const;
    QString nextNicknameForConnection(ZVAbstractConnection *connection, bool force) const;
    void connectionNeedsNickWhileRegistering(ZVAbstractConnection *connection);
    void connectionNeedsNewNickWhileRegistering(ZVAbstractConnection *connection);
    // Refusals counted in the connection's current registration.
    int refusalsForConnection(ZVAbstractConnection *connection) const;
    // "Zv" and 7 random digits.
    static QString randomNickname();

    void changeNickOnConnection(const QString &nickname, ZVAbstractConnection *connection);
    // The connection's changeNick (see the header comment).
    static void changeNick(ZVAbstractConnection *connection, const QString &nickname);

    // --- nicknames the user typed -------------------------------------------------
    void noteUserLikesNick(const QString &text) { noteUserLikesNick(text, QString()); }
    // The text before the first blank becomes a candidate unless one has it
    // (ignoring case); a non-empty password goes to every such candidate.
    void noteUserLikesNick(const QString &text, const QString &password);

    // --- away suffix ----------------------------------------------------------------
    void connectionDidChangeStatusToAway(ZVAbstractConnection *connection, const QString &suffix);
    void connectionDidChangeStatusToAvailable(ZVAbstractConnection *connection, const QString &suffix);
    void connectionDidChangeStatusToOffline(ZVAbstractConnection *connection);

    // --- services login -----------------------------------------------------------------
    // The login line for the connection (empty when none is due).
    QString nickservAuthLineForConnection(ZVAbstractConnection *connection) const;
    void performNickservAuthOnConnection(ZVAbstractConnection *connection);
    // The address of authService 6 or 7 (from the settings, else the default).
    static QString serviceAddressForAuthService(qint32 authService);

    // --- model ---------------------------------------------------------------------------
    QVariantMap newCandidate() override;
    // Same UUID (description), for self identities of this class or a subclass.
    bool isEqual(const QObject *other) const override;
    std::optional<QList<ZVAbstractNickCandidate *>>
    replacementObjectsForCandidateDictionaries(const QVariantList &dictionaries) override;
    // The base's keys, then "identityUUID".
    void encodeWithCoder(RBCoder &coder) const override;
    // "identityUUID" only when present.
    void initWithCoder(RBCoder &coder) override;

Q_SIGNALS:
    void identityUUIDChanged();

private:
    QString m_identityUUID;
    // Refusals per connection (by identifier) in its current registration.
    QHash<QString, int> m_refusals;
};
