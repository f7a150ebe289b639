/*
 * Holds a ban's mask, banner and date, and converts the date between QDateTime and seconds since
 * 1970. Numbers given to setDateValue pass through dateFromSeconds, and dictionary writes seconds
 * back, so its date value can be fed to setDateValue again. An invalid QDateTime means no date.
 */
#include "core/model/chats/ZVAbstractBan.h"

#include <cmath>

namespace {

const QString kMask = QStringLiteral("mask");
const QString kBanner = QStringLiteral("banner");
const QString kDate = QStringLiteral("date");

// About 3 million years either way: well inside what QDateTime holds.
constexpr double kMaxSeconds = 1e14;

} // namespace

ZVAbstractBan::ZVAbstractBan(QObject *parent)
    : ZVAbstractIPC(parent),
      m_mask(QStringLiteral("")),
      m_banner(QStringLiteral("")),
      m_date(QDateTime::currentDateTimeUtc())
{
}

ZVAbstractBan::~ZVAbstractBan() = default;

QDateTime ZVAbstractBan::dateFromSeconds(double seconds)
{
    // The limit keeps the product below at 1e17 milliseconds at most, well within qint64; NaN and
    // infinities have no integer to round to.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

void ZVAbstractBan::setDateValue(const QVariant &value)
{
    // The stored type decides, not whether a conversion exists, so a number held as text clears
    // the date.
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        setDate(value.toDateTime());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        setDate(dateFromSeconds(value.toDouble()));
        break;
    default:
        setDate(QDateTime());
        break;
    }
}

QVariantMap ZVAbstractBan::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    if (!m_mask.isNull())
        d.insert(kMask, m_mask);
    if (!m_banner.isNull())
        d.insert(kBanner, m_banner);
    // Milliseconds survive as a fraction: 1500 becomes 1.5, which dateFromSeconds turns back into
    // 1500.
    if (m_date.isValid())
        d.insert(kDate, double(m_date.toMSecsSinceEpoch()) / 1000.0);
    return d;
}

bool ZVAbstractBan::shouldPropagateValueChangesForKey(const QString &) const { return false; }
