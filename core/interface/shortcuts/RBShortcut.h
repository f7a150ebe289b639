#pragma once
// An archivable object that owns one system-wide hot key: a unique
// identifier, the key combination in its stored form (`plist`, a map with
// "keyCode" and "modifiers", or none), and `fire()`, which runs when the
// combination is pressed. Decoding registers the hot key; destruction
// unregisters it. Subclasses (channel groups, command shortcuts) override
// fire() and store their own keys in the same archive after the base's.

#include "core/interface/shortcuts/RBHotKeyCenter.h"
#include "core/utilities/storage/RBCoder.h"

#include <QObject>
#include <QString>
#include <QVariant>

class RBShortcut : public QObject, public RBCoding
{
    Q_OBJECT
    Q_PROPERTY(QString uniqueIdentifier READ uniqueIdentifier WRITE setUniqueIdentifier NOTIFY uniqueIdentifierChanged)
    Q_PROPERTY(QVariant plist READ plist WRITE setPlist NOTIFY plistChanged)
public:
    // A new identifier, no combination, not registered.
    explicit RBShortcut(QObject *parent = nullptr);
    ~RBShortcut() override;

    QString uniqueIdentifier() const { return m_uniqueIdentifier; }
    void setUniqueIdentifier(const QString &identifier);
    // A QVariantMap, or an invalid QVariant for no shortcut.
    QVariant plist() const { return m_plist; }
    void setPlist(const QVariant &plist);

    // "None" without a combination; else its readable text ("Ctrl+Alt+K").
    QString keyEquivalent() const;

    // Registers the hot key under uniqueIdentifier with the stored
    // combination. True when it is registered or accepted inactive (no key,
    // no modifier, no hot-key service here); false when it is taken.
    bool registerShortcut();
    void unregisterShortcut();
    // How the last registerShortcut() went.
    RBHotKeyCenter::Outcome lastOutcome() const { return m_lastOutcome; }

    // The hot key's action; the base only logs it.
    virtual void fire();

    // RBCoding: "uniqueIdentifier" and "plist" (absent when none).
    QString className() const override { return QStringLiteral("RBShortcut"); }
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

signals:
    void uniqueIdentifierChanged();
    void plistChanged();

private:
    QString m_uniqueIdentifier;
    QVariant m_plist;
    RBHotKeyCenter::Outcome m_lastOutcome = RBHotKeyCenter::Outcome::AcceptedInactive;
};
