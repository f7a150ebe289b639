#pragma once
// A small record naming one attribute of a model object: a display name, an
// identifier, the key path its value is read from and a tag.

#include <QString>
#include <QtGlobal>

class RBAttribute
{
public:
    RBAttribute() = default;
    RBAttribute(const QString &name, const QString &identifier, const QString &keyPath, qint64 tag = 0)
        : m_name(name), m_identifier(identifier), m_keyPath(keyPath), m_tag(tag)
    {
    }
    static RBAttribute attributeWithName(const QString &name, const QString &identifier, const QString &keyPath,
                                         qint64 tag = 0)
    {
        return RBAttribute(name, identifier, keyPath, tag);
    }

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    QString keyPath() const { return m_keyPath; }
    void setKeyPath(const QString &keyPath) { m_keyPath = keyPath; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

    bool operator==(const RBAttribute &other) const = default;

private:
    QString m_name;
    QString m_identifier;
    QString m_keyPath;
    qint64 m_tag = 0;
};
