#include "agent/engine/people/ZVOnlineIdentity.h"

#include <QSignalBlocker>

ZVOnlineIdentity::ZVOnlineIdentity(QObject *parent) : ZVIdentity(parent) {}

ZVOnlineIdentity::~ZVOnlineIdentity() = default;

void ZVOnlineIdentity::quietlySetPrivileges(const QVariantList &privileges)
{
    const QSignalBlocker quiet(this);
    setPrivileges(privileges);
}

ZV_CODING_CLASS(ZVOnlineIdentity);
