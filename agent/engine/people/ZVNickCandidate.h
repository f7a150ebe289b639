#pragma once
// A nickname the agent tries, with the NickServ password of that nickname.
// The password lives in the credential store under the candidate's
// identifier and the key "nickserv"; the candidate keeps the copy it was
// given or read, and password() falls back to the store for a candidate that
// was never given one in this process.

#include "core/model/directory/ZVAbstractNickCandidate.h"

class ZVNickCandidate : public ZVAbstractNickCandidate
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVNickCandidate(QObject *parent = nullptr);
    ~ZVNickCandidate() override;

    // A new candidate: the user's login name, no password.
    static ZVNickCandidate *defaultCandidate();

    // The NickServ password: the candidate's own value when it has one set
    // (an empty one means none), else the credential store's.
    QString password() const;
    // Sets the password and keeps it in the credential store (an empty one
    // removes the stored entry).
    void storePassword(const QString &password);
};
