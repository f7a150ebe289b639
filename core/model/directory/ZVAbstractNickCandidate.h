#pragma once
// One nickname the agent tries when it registers or when a nickname is
// taken, with the password it gives the network's nickname service
// (NickServ). A candidate sends its changes from both programs at all times;
// the receiver's equality test ends the echo.
//
// The password crosses the authenticated link in the wire dictionary (the
// identity editor shows it) but never goes into an archive: the archiver
// hands it to its secret sink (the credential store) under the candidate's
// identifier and the key "nickserv". A password found in an archive of an
// earlier version is read and moves to the store at the next save. Nothing
// here logs it.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QString>

class ZVAbstractNickCandidate : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString nickserv READ nickserv WRITE setNickserv NOTIFY nickservChanged)

public:
    Q_INVOKABLE explicit ZVAbstractNickCandidate(QObject *parent = nullptr);
    ~ZVAbstractNickCandidate() override;

    // Unset (null) until given; an empty or unset password means none.
    QString nickname() const { return m_nickname; }
    void setNickname(const QString &nickname);
    QString nickserv() const { return m_nickserv; }
    void setNickserv(const QString &nickserv);

    // Sends from both programs.
    bool enableInterProcessKVO() const override { return true; }

    // Same class (or a subclass of it), nicknames and passwords equal as exact
    // text, where an unset value equals nothing (not even another unset one):
    // two distinct candidates without a password are never equal; every
    // candidate equals itself.
    bool isEqual(const QObject *other) const;

    // "description", then "nickname" and "nickserv", each when set.
    QVariantMap dictionary() const override;

    QStringList secretKeys() const override { return {QStringLiteral("nickserv")}; }
    // "UUID" and "nickname"; the password goes to the secret sink.
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

Q_SIGNALS:
    void nicknameChanged();
    void nickservChanged();

private:
    QString m_nickname;
    QString m_nickserv;
};
