#pragma once
// The agent's identity of another user (the `identity` of a person): the
// model's identity plus a watch on its own keys. While the watch is on,
// changes of nickname, username, hostname, realname, status, awayMessage and
// privileges cross to the front end; nilify() ends it (once) and clears the
// names, so an identity that left the directory sends nothing more.

#include "core/model/directory/ZVAbstractIdentity.h"

class ZVIdentity : public ZVAbstractIdentity
{
    Q_OBJECT
public:
    // Starts with an empty nickname and the watch on.
    Q_INVOKABLE explicit ZVIdentity(QObject *parent = nullptr);
    ~ZVIdentity() override;

    bool isObserving() const { return m_isObserving; }

    // The keys the watch covers.
    static const QStringList &watchedKeys();

    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    // Ends the watch, clears nickname, username and realname, then the base's.
    void nilify() override;

protected:
    // Its keys' signals all pass through notifyKey (see ZVPerson).
    bool announcesKeysItself() const override { return true; }

private:
    bool m_isObserving = false;
};
