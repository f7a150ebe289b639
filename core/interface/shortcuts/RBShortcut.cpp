/*
 * Ties a stored key combination to a hot key in the shared centre. The map in m_plist is the
 * source: it is decoded afresh for the display text and for registration, and a change to it
 * reaches the centre only with the next registerShortcut(). The centre knows the object by
 * m_uniqueIdentifier and calls back into fire().
 */
#include "core/interface/shortcuts/RBShortcut.h"

#include <QDebug>
#include <QUuid>

RB_CODING_CLASS(RBShortcut);

RBShortcut::RBShortcut(QObject *parent)
    : QObject(parent), m_uniqueIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

// Uses the existing centre only, so destroying a shortcut during shutdown does not create a new
// one.
RBShortcut::~RBShortcut()
{
    unregisterShortcut();
}

void RBShortcut::setUniqueIdentifier(const QString &identifier)
{
    if (identifier == m_uniqueIdentifier)
        return;
    m_uniqueIdentifier = identifier;
    emit uniqueIdentifierChanged();
}

// Anything but a map is stored as an invalid QVariant, which means no shortcut.
void RBShortcut::setPlist(const QVariant &plist)
{
    const QVariant value = plist.typeId() == QMetaType::QVariantMap ? plist : QVariant();
    if (value == m_plist && value.isValid() == m_plist.isValid())
        return;
    m_plist = value;
    emit plistChanged();
}

QString RBShortcut::keyEquivalent() const
{
    if (!m_plist.isValid())
        return QStringLiteral("None");
    return RBKeyComboCreator::keyComboWithPlistRepresentation(m_plist).text();
}

// Without a stored combination the key is -1, which the centre accepts as inactive, so the result
// is true. Passing `this` as context stops the action once the object is gone, and the lambda
// reaches a subclass's fire().
bool RBShortcut::registerShortcut()
{
    const RBHotKeyCombo combo =
        RBHotKeyCombo::hotKeyComboWithKeyCombo(RBKeyComboCreator::keyComboWithPlistRepresentation(m_plist));
    m_lastOutcome = RBHotKeyCenter::sharedCenter()->registerHotKey(m_uniqueIdentifier, combo, this,
                                                                   [this] { fire(); });
    return m_lastOutcome != RBHotKeyCenter::Outcome::Taken;
}

void RBShortcut::unregisterShortcut()
{
    if (RBHotKeyCenter *center = RBHotKeyCenter::existingCenter())
        center->unregisterHotKey(m_uniqueIdentifier);
}

void RBShortcut::fire()
{
    qInfo().noquote() << QStringLiteral("Firing %1").arg(QStringLiteral("<RBShortcut %1 %2>").arg(m_uniqueIdentifier, keyEquivalent()));
}

void RBShortcut::encodeWithCoder(RBCoder &coder) const
{
    coder.encodeValue(m_uniqueIdentifier, QStringLiteral("uniqueIdentifier"));
    if (m_plist.isValid())
        coder.encodeValue(m_plist, QStringLiteral("plist"));
}

// The identifier is set before registering, because the centre files the hot key under it; an
// empty one keeps the generated identifier. A "plist" of the wrong type ends decoding before
// anything is registered.
void RBShortcut::initWithCoder(RBCoder &coder)
{
    const QString identifier = coder.decodeString(QStringLiteral("uniqueIdentifier"));
    if (!identifier.isEmpty())
        setUniqueIdentifier(identifier);
    if (coder.containsValue(QStringLiteral("plist"))) {
        const QVariant plist = coder.decodeValue(QStringLiteral("plist"));
        if (plist.isValid() && plist.typeId() != QMetaType::QVariantMap) {
            coder.failWithError(QStringLiteral("\"plist\" holds no dictionary"));
            return;
        }
        setPlist(plist);
    }
    registerShortcut();
}
