#pragma once
// A label paired with a value read from an object by key path, for
// descriptive lists ("Uptime" / "42 s").

#include <QObject>
#include <QString>
#include <optional>

class HMAttribute
{
public:
    HMAttribute(const QString &key, const QString &value) : m_key(key), m_value(value) {}

    // Key: the label. Value: the text of the object's value at the key path
    // (dotted property names, through objects and maps), a blank and the
    // suffix. Nothing when there is no value there.
    static std::optional<HMAttribute> attributeForKeyPath(const QString &keyPath, const QObject *object,
                                                          const QString &description, const QString &suffix);

    QString key() const { return m_key; }
    void setKey(const QString &key) { m_key = key; }
    QString value() const { return m_value; }
    void setValue(const QString &value) { m_value = value; }

private:
    QString m_key;
    QString m_value;
};
