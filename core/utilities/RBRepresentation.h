#pragma once
// The face of a source-list row: its text and icon (an image name; empty for
// none). A value: rows make a fresh one whenever they are asked.

#include <QString>

class RBRepresentation
{
public:
    static RBRepresentation representation() { return RBRepresentation(); }

    QString string() const { return m_string; }
    void setString(const QString &string) { m_string = string; }

    QString icon() const { return m_icon; }
    void setIcon(const QString &imageName) { m_icon = imageName; }

    friend bool operator==(const RBRepresentation &a, const RBRepresentation &b)
    {
        return a.m_string == b.m_string && a.m_icon == b.m_icon;
    }

private:
    QString m_string;
    QString m_icon;
};
