/*
 * Gives the base seam's neutral answers and holds the process-wide choice of seam, which defaults
 * to a FiSHSeam.
 */
#include "agent/engine/fish/ZVFishSeam.h"

#include "agent/engine/fish/FiSHBlowfish.h"

namespace {
ZVFishSeam *installedSeam = nullptr;
}

ZVFishSeam::~ZVFishSeam() = default;

bool ZVFishSeam::shouldEncrypt(const ZVAbstractChannel *) const { return false; }

QString ZVFishSeam::decrypt(ZVAbstractChannel *, const QString &) { return QString(); }

bool ZVFishSeam::processKeyExchange(const QString &, const QString &, ZVAbstractConnection *) { return false; }

bool ZVFishSeam::shouldEncryptText(const ZVAbstractChannel *chat, QString &, bool *unencrypted) const
{
    if (unencrypted)
        *unencrypted = false;
    // A virtual call, so a seam that overrides only shouldEncrypt gets a matching answer here.
    return shouldEncrypt(chat);
}

QString ZVFishSeam::encrypt(const ZVAbstractChannel *, const QString &) { return QString(); }

bool ZVFishSeam::processKeyExchangeNotice(const QString &, const QString &, const QString &, ZVAbstractConnection *)
{
    return false;
}

void ZVFishSeam::encryptionSettingDidChange(ZVAbstractChannel *) {}

ZVFishSeam *ZVFishSeam::shared()
{
    // Built on the first call and kept, so putting null back returns to the same object.
    static FiSHSeam fallback;
    return installedSeam ? installedSeam : &fallback;
}

void ZVFishSeam::setShared(ZVFishSeam *seam) { installedSeam = seam; }
