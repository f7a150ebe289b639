/*
 * Supplies the seam's inert defaults and the pointer shared() consults. That pointer is not owned,
 * so the installer must call setShared(nullptr) before its object dies.
 */
#include "agent/engine/ZVFishSeam.h"

namespace {
ZVFishSeam *installedSeam = nullptr;
}

ZVFishSeam::~ZVFishSeam() = default;

bool ZVFishSeam::shouldEncrypt(const ZVAbstractChannel *) const { return false; }

QString ZVFishSeam::decrypt(ZVAbstractChannel *, const QString &) { return QString(); }

bool ZVFishSeam::processKeyExchange(const QString &, const QString &, ZVAbstractConnection *) { return false; }

ZVFishSeam *ZVFishSeam::shared()
{
    static ZVFishSeam fallback;
    return installedSeam ? installedSeam : &fallback;
}

void ZVFishSeam::setShared(ZVFishSeam *seam) { installedSeam = seam; }
