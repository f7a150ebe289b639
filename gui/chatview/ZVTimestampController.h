#pragma once
// The timestamp text of a chat line (element 5 of a page message): off,
// a short time ("standard"), or the user's date and time styles ("custom"),
// formatted by ICU for the user's locale and time zone.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QDateTime>
#include <QString>

#include <memory>

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

class ZVTimestampController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
    Q_PROPERTY(int style READ style NOTIFY styleChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY styleChanged)
    Q_PROPERTY(bool custom READ custom NOTIFY styleChanged)
public:
    ZVTimestampController();
    ~ZVTimestampController() override;
    static ZVTimestampController *shared();

    // Styles: 0 off, 1 standard, 2 custom. Date and time styles: 0 none,
    // 1 short, 2 medium, 3 long, 4 full.
    int style() const { return m_style; }
    uint dateStyle() const { return m_dateStyle; }
    uint timeStyle() const { return m_timeStyle; }
    bool enabled() const { return m_style != 0; }
    bool custom() const { return m_style == 2; }

    // "" while off, else the formatter's text for the date.
    QString timestampWithDate(const QDateTime &date) const;
    QString timestamp() const { return timestampWithDate(QDateTime::currentDateTime()); }

    // The ICU locale and time zone to format for (empty: the process's);
    // takes effect at the next load.
    void setLocale(const QString &locale, const QString &timeZone);

    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

signals:
    void styleChanged();

private:
    int m_style = 1;
    uint m_dateStyle = 0;
    uint m_timeStyle = 1;
    bool m_empty = false; // both custom styles none: no text at all
    QString m_locale;
    QString m_timeZone;
    std::unique_ptr<icu::DateFormat> m_formatter;
};
