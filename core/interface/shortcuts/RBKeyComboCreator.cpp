/*
 * Converts key combinations between the recorder's key sequence, the stored map, readable text and
 * the form the hot-key centre grabs. KeyCombination stands in the middle: the other forms are read
 * into it or made from it. "No key" is kept as -1 throughout.
 */
#include "core/interface/shortcuts/RBKeyComboCreator.h"

#include <QKeySequenceEdit>

namespace {
constexpr quint32 grabbableModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
}

KeyCombination KeyCombination::fromKeySequence(const QKeySequence &sequence)
{
    KeyCombination combo;
    if (sequence.isEmpty())
        return combo;
    const QKeyCombination first = sequence[0];
    combo.flags = quint32(first.keyboardModifiers().toInt());
    combo.code = first.key() ? qint32(first.key()) : -1;
    return combo;
}

QString KeyCombination::text() const
{
    const auto mods = Qt::KeyboardModifiers::fromInt(int(quint32(flags)));
    if (code > 0)
        return QKeySequence(QKeyCombination(mods, Qt::Key(code))).toString(QKeySequence::NativeText);
    if (!mods)
        return QString();
    // The modifiers' names as they stand before a key, with the key cut off.
    QString text = QKeySequence(QKeyCombination(mods, Qt::Key_A)).toString(QKeySequence::NativeText);
    text.chop(1);
    return text;
}

// A missing or non-numeric entry converts to 0 and so reads as no key or no modifiers.
KeyCombination RBKeyComboCreator::keyComboWithPlistRepresentation(const QVariant &plist)
{
    KeyCombination combo;
    const QVariantMap map = plist.toMap();
    if (map.isEmpty())
        return combo;
    // Both are 32-bit numbers in the file; anything wider is cut to 32 bits.
    const qint32 code = qint32(map.value(QStringLiteral("keyCode")).toLongLong());
    const qint32 modifiers = qint32(map.value(QStringLiteral("modifiers")).toLongLong());
    combo.code = code > 0 ? code : -1;
    combo.flags = modifiers > 0 ? quint64(modifiers) : 0;
    return combo;
}

// Ctrl+K is stored as keyCode 75 and modifiers 67108864 (0x04000000). A missing key is stored as
// -1, which reads back as -1.
QVariantMap RBKeyComboCreator::representationForKeyCombo(const KeyCombination &combo)
{
    return {{QStringLiteral("keyCode"), qint32(combo.code)},
            {QStringLiteral("modifiers"), qint32(quint32(combo.flags))}};
}

bool RBHotKeyCombo::isValid() const
{
    return keyCode > 0 && (modifiers & grabbableModifiers) != 0;
}

// Bits such as KeypadModifier are dropped, so they neither make a combination valid nor make two
// equal shortcuts differ.
RBHotKeyCombo RBHotKeyCombo::hotKeyComboWithKeyCombo(const KeyCombination &combo)
{
    RBHotKeyCombo hotKey;
    hotKey.keyCode = combo.code;
    hotKey.modifiers = quint32(combo.flags) & grabbableModifiers;
    return hotKey;
}

RBHotKeyCombo RBHotKeyCombo::hotKeyComboWithRecorder(const QKeySequenceEdit *recorder)
{
    if (!recorder)
        return {};
    return hotKeyComboWithKeyCombo(KeyCombination::fromKeySequence(recorder->keySequence()));
}
