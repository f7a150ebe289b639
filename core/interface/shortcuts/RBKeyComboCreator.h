#pragma once
// A key combination as the shortcut recorder reports it, and its stored
// property-list form {"keyCode", "modifiers"} (two 32-bit numbers).
//
// The key is a Qt key code (Qt::Key_K, Qt::Key_F5, ...) and the modifiers are
// Qt keyboard-modifier bits; both fit in 32 bits. No key is -1; a stored
// "keyCode" of 0, below 0 or missing reads as no key.

#include <QKeySequence>
#include <QString>
#include <QVariantMap>

class QKeySequenceEdit;

struct KeyCombination
{
    quint64 flags = 0; // Qt::KeyboardModifiers bits
    qint32 code = -1;  // Qt::Key; -1: no key

    bool isEmpty() const { return code < 0 && flags == 0; }
    bool operator==(const KeyCombination &) const = default;

    // The first chord of a key sequence (empty for an empty sequence).
    static KeyCombination fromKeySequence(const QKeySequence &sequence);
    // The readable text ("Ctrl+Alt+K"); modifiers alone end with "+".
    QString text() const;
};

namespace RBKeyComboCreator {
// Stored form to combination; an invalid value or an empty map gives the
// empty combination.
KeyCombination keyComboWithPlistRepresentation(const QVariant &plist);
// Combination to stored form.
QVariantMap representationForKeyCombo(const KeyCombination &combo);
} // namespace RBKeyComboCreator

// The hot-key service's own combination: a key and the four modifiers it
// can grab (Shift, Control, Alt, Meta).
struct RBHotKeyCombo
{
    qint32 keyCode = -1;
    quint32 modifiers = 0;

    // Something the service can grab: a key and at least one modifier.
    bool isValid() const;
    bool operator==(const RBHotKeyCombo &) const = default;

    static RBHotKeyCombo hotKeyComboWithKeyCombo(const KeyCombination &combo);
    static RBHotKeyCombo hotKeyComboWithRecorder(const QKeySequenceEdit *recorder);
};
