#pragma once
// One command shortcut: a global key combination (the kit's hot key) and the
// line it sends, as the user typed it. A line that carries a secret (a
// NickServ password, a channel key, ...) is kept in the credential store
// under the shortcut's identifier, never in the archive.

#include "core/interface/shortcuts/RBShortcut.h"

#include <QString>

class ZVShortcut : public RBShortcut
{
    Q_OBJECT
    Q_PROPERTY(QString fullCommand READ fullCommand WRITE setFullCommand NOTIFY fullCommandChanged)
    Q_PROPERTY(QString shortcut READ shortcut NOTIFY plistChanged)
public:
    explicit ZVShortcut(QObject *parent = nullptr);

    QString fullCommand() const { return m_fullCommand; }
    void setFullCommand(const QString &command);
    // The readable combination; "None" without one.
    QString shortcut() const { return keyEquivalent(); }

    // Performs the shortcut through the shared controller.
    void fire() override;

    // Whether the line is kept in the credential store.
    bool keepsLineSecret() const;

    // RBCoding: the hot key's keys, then "fullCommand".
    QString className() const override { return QStringLiteral("ZVShortcut"); }
    QStringList classHierarchy() const override
    {
        return {QStringLiteral("ZVShortcut"), QStringLiteral("RBShortcut"), QStringLiteral("NSObject")};
    }
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
    QStringList secretKeys() const override;
    QString codingIdentifier() const override { return uniqueIdentifier(); }

    static constexpr const char *FullCommandKey = "fullCommand";

signals:
    void fullCommandChanged();

private:
    QString m_fullCommand;
};
