#pragma once
// One entry of a channel's ban list: the mask as the server lists it, who set
// it and when. A ban's own changes never cross: a channel's bans cross as the
// whole list (its "banlistDictionaries"), and the twin builds each ban from
// its wire dictionary.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QDateTime>
#include <QString>

class ZVAbstractBan : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString mask READ mask WRITE setMask NOTIFY maskChanged)
    Q_PROPERTY(QString banner READ banner WRITE setBanner NOTIFY bannerChanged)
    // A QDateTime; also takes a number, the seconds since 1970 of the wire form.
    Q_PROPERTY(QVariant date READ dateValue WRITE setDateValue NOTIFY dateChanged)

public:
    // Empty mask and banner, dated now.
    Q_INVOKABLE explicit ZVAbstractBan(QObject *parent = nullptr);
    ~ZVAbstractBan() override;

    // A new ban of class T with the mask, the banner and the date given as
    // seconds since 1 January 1970 (UTC), as the server reports it.
    template<class T = ZVAbstractBan>
    static T *banWithMask(const QString &mask, const QString &banner, double secondsSince1970)
    {
        T *ban = new T();
        ban->setMask(mask);
        ban->setBanner(banner);
        ban->setDate(dateFromSeconds(secondsSince1970));
        return ban;
    }

    QString mask() const { return m_mask; }
    void setMask(const QString &mask) { setKeyValue(m_mask, mask, &ZVAbstractBan::maskChanged); }
    QString banner() const { return m_banner; }
    void setBanner(const QString &banner) { setKeyValue(m_banner, banner, &ZVAbstractBan::bannerChanged); }
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date) { setKeyValue(m_date, date, &ZVAbstractBan::dateChanged); }

    // The date of a seconds count (UTC); invalid for a count that is not
    // finite or lies beyond the years a date can hold.
    static QDateTime dateFromSeconds(double secondsSince1970);

    // "description", then "mask", "banner" and "date" (seconds since 1970, a
    // double) when present.
    QVariantMap dictionary() const override;
    // No key of a ban crosses by itself.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

Q_SIGNALS:
    void maskChanged();
    void bannerChanged();
    void dateChanged();

private:
    QVariant dateValue() const { return m_date; }
    void setDateValue(const QVariant &value);

    QString m_mask;
    QString m_banner;
    QDateTime m_date;
};
