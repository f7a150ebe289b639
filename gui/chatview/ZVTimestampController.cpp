/*
 * Turns dates into timestamp text with an ICU formatter built from the user's preferences.
 * loadPreferences() reads the styles and rebuilds m_formatter, and timestampWithDate() only uses
 * the result. setLocale() merely stores its values, so loadPreferences() has to run after it for
 * them to count.
 */
#include "gui/chatview/ZVTimestampController.h"

#include "core/utilities/storage/RBUserDefaults.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

icu::DateFormat::EStyle icuStyle(uint style)
{
    // Mapped by hand because ICU numbers its styles the other way round, from kFull = 0 to kShort
    // = 3; a cast would pick the wrong ones.
    switch (style) {
    case 1: return icu::DateFormat::kShort;
    case 2: return icu::DateFormat::kMedium;
    case 3: return icu::DateFormat::kLong;
    case 4: return icu::DateFormat::kFull;
    default: return icu::DateFormat::kNone;
    }
}

uint styleValue(const QVariant &value)
{
    const qint64 n = value.toLongLong();
    // Out-of-range values become 0, no style: 4 stays 4, while 5 and -1 give 0. A missing value
    // reads as 0 too.
    return n < 0 || n > 4 ? 0 : uint(n);
}

} // namespace

ZVTimestampController::ZVTimestampController()
{
    // Builds a formatter at once, so timestamps work before any stored preferences are loaded.
    loadPreferences(defaults());
}

ZVTimestampController::~ZVTimestampController() = default;

ZVTimestampController *ZVTimestampController::shared()
{
    return sharedInstance<ZVTimestampController>();
}

QVariantMap ZVTimestampController::defaults() const
{
    return {{QStringLiteral("styleTS"), 1}, {QStringLiteral("dateStyle"), 0}, {QStringLiteral("timeStyle"), 1}};
}

void ZVTimestampController::setLocale(const QString &locale, const QString &timeZone)
{
    m_locale = locale;
    m_timeZone = timeZone;
}

void ZVTimestampController::loadPreferences(const QVariantMap &values)
{
    const int old = m_style;
    m_style = int(values.value(QStringLiteral("styleTS"), 1).toLongLong());
    m_dateStyle = styleValue(values.value(QStringLiteral("dateStyle")));
    m_timeStyle = styleValue(values.value(QStringLiteral("timeStyle"), 1));

    // Without custom styles the pair is always no date and a short time, such as "14:05", whatever
    // the stored styles say.
    const uint date = custom() ? m_dateStyle : 0;
    const uint time = custom() ? m_timeStyle : 1;
    // ICU answers "none, none" with its default pattern; no styles means
    // no text.
    m_empty = date == 0 && time == 0;
    // An empty locale means ICU's default one; an empty time zone likewise leaves the formatter in
    // ICU's default zone.
    const icu::Locale locale = m_locale.isEmpty() ? icu::Locale::getDefault()
                                                  : icu::Locale::createFromName(m_locale.toUtf8().constData());
    m_formatter.reset(icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), locale));
    // The formatter takes ownership of the zone object, so it is not deleted here. ICU answers an
    // unknown zone name with a zone that behaves as GMT.
    if (m_formatter && !m_timeZone.isEmpty())
        m_formatter->adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString(reinterpret_cast<const char16_t *>(m_timeZone.utf16()), int32_t(m_timeZone.size()))));

    // For the preferences' interface only.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("customTS"), custom());
    // Sent last, so a receiver that asks for a timestamp already gets the new formatter.
    if (old != m_style)
        emit styleChanged();
}

QString ZVTimestampController::timestampWithDate(const QDateTime &date) const
{
    // Style 0 turns timestamps off. Callers get an empty string for that, for "none, none" and for
    // an invalid date alike.
    if (m_style == 0 || m_empty || !date.isValid())
        return QString();
    if (!m_formatter)
        return QString();
    icu::UnicodeString text;
    // UDate counts milliseconds since the 1970 epoch, the same unit Qt returns, so no scaling is
    // needed.
    m_formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    // Newer ICU puts a narrow no-break space before "AM"/"PM"; logs, exports
    // and copied text read better (and grep) with a plain one.
    QString out(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
    out.replace(QChar(0x202F), QLatin1Char(' '));
    return out;
}
