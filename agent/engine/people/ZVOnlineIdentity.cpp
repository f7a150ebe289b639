#include "agent/engine/people/ZVOnlineIdentity.h"

#include <QSignalBlocker>

#include <utility>

namespace {
// The identity whose privileges are being set quietly (main thread only):
// kept here rather than in each identity, as a chat's members come by the
// ten thousand.
thread_local const ZVOnlineIdentity *t_quiet = nullptr;
} // namespace

ZVOnlineIdentity::ZVOnlineIdentity(QObject *parent) : ZVIdentity(parent) {}

ZVOnlineIdentity::~ZVOnlineIdentity() = default;

void ZVOnlineIdentity::quietlySetPrivileges(const QVariantList &privileges)
{
    // The blocker silences the signal; an identity that announces its keys
    // itself would still announce the change, so that is held back below.
    const QSignalBlocker quiet(this);
    const ZVOnlineIdentity *outer = std::exchange(t_quiet, this);
    setPrivileges(privileges);
    t_quiet = outer;
}

void ZVOnlineIdentity::didChangeValueForKey(const QString &key)
{
    if (t_quiet == this)
        return;
    ZVIdentity::didChangeValueForKey(key);
}

ZV_CODING_CLASS(ZVOnlineIdentity);
