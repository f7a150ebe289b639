#pragma once
// Marker value for the platform's null object. It crosses the link as an empty
// argument field and arrives as nil (an invalid QVariant); it may be an
// argument itself but never sits inside a list or a dictionary.

#include <QMetaType>
#include <QVariant>

struct RBNull
{
    bool operator==(const RBNull &) const { return true; }
    static QVariant variant();
    static bool isNull(const QVariant &value);
};
Q_DECLARE_METATYPE(RBNull)

inline QVariant RBNull::variant() { return QVariant::fromValue(RBNull()); }
inline bool RBNull::isNull(const QVariant &value) { return value.metaType() == QMetaType::fromType<RBNull>(); }
