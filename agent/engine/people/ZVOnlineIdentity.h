#pragma once
// The identity of a person seen online: a ZVIdentity that can take a whole
// privilege list without announcing it (a channel's NAMES and WHO replies set
// many members at once; the member list is refreshed as a whole afterwards).

#include "agent/engine/people/ZVIdentity.h"

class ZVOnlineIdentity : public ZVIdentity
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVOnlineIdentity(QObject *parent = nullptr);
    ~ZVOnlineIdentity() override;

    // Replaces the privilege levels without a change notice: no signal, and
    // nothing crosses to the front end.
    void quietlySetPrivileges(const QVariantList &privileges);

protected:
    void didChangeValueForKey(const QString &key) override;
};
