/*
 * Reads a dotted property path from an object, turns the value found into display text and pairs
 * it with a label. A null object, or a path that ends in an invalid or null value, gives nothing
 * at all.
 */
#include "core/utilities/observing/HMAttribute.h"

#include <QStringList>
#include <QVariant>

static QVariant valueForKeyPath(const QObject *object, const QString &keyPath)
{
    QVariant current = QVariant::fromValue(const_cast<QObject *>(object));
    for (const QString &key : keyPath.split(QLatin1Char('.'))) {
        // Objects are read by property and maps by key. Any other value with path left to walk
        // ends in an invalid variant, which attributeForKeyPath turns into nothing.
        if (current.canConvert<QObject *>() && current.value<QObject *>())
            current = current.value<QObject *>()->property(key.toUtf8().constData());
        else if (current.typeId() == QMetaType::QVariantMap)
            current = current.toMap().value(key);
        else
            return QVariant();
    }
    return current;
}

static QString describe(const QVariant &value)
{
    // Items are described recursively, so a list of 1 and 2 reads "(1, 2)".
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant &item : value.toList())
            items << describe(item);
        return QLatin1Char('(') + items.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (value.canConvert<QObject *>() && value.value<QObject *>())
        return QString::fromLatin1(value.value<QObject *>()->metaObject()->className());
    return value.toString();
}

std::optional<HMAttribute> HMAttribute::attributeForKeyPath(const QString &keyPath, const QObject *object,
                                                            const QString &description, const QString &suffix)
{
    if (!object)
        return std::nullopt;
    const QVariant value = valueForKeyPath(object, keyPath);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return HMAttribute(description, QStringLiteral("%1 %2").arg(describe(value), suffix));
}
