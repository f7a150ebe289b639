// Shortcuts without a display server (offscreen): the stored form, the
// readable text, archiving, and the null hot-key backend.
#include "core/interface/shortcuts/RBHotKeyCenter.h"
#include "core/interface/shortcuts/RBKeyComboCreator.h"
#include "core/interface/shortcuts/RBShortcut.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include <gtest/gtest.h>

#include <memory>

namespace shortcut_test {

namespace {

// Follows a shortcut from its stored map to its registration. RBKeyComboCreator turns a map of
// keyCode and modifiers into a KeyCombination and back, RBHotKeyCombo tells whether such a
// combination can be grabbed, and RBShortcut holds the map, derives its text and registers with
// the shared center under its unique identifier. The archive tests send shortcuts through the
// keyed archiver and back, where decoding registers them too. A shortcut leaves the center when it
// is unregistered or destroyed.
const qint32 ctrlAlt = qint32(Qt::ControlModifier | Qt::AltModifier);

QVariantMap plistOf(qint32 key, qint32 modifiers)
{
    // The step through quint32 keeps a value with the top bit set from being sign-extended into
    // the upper half of the 64-bit flags.
    return RBKeyComboCreator::representationForKeyCombo({quint64(quint32(modifiers)), key});
}

// Each row gives a stored value and the combination it must become, with code -1 for no key. One
// bad half does not spoil the other: keyCode -5 with Ctrl+Alt gives code -1 but keeps the Ctrl+Alt
// flags, and modifiers -1 with K gives flags 0 but keeps K.
TEST(KeyComboCreator, StoredFormIsClamped)
{
    struct Case
    {
        const char *what;
        QVariant plist;
        qint32 code;
        quint64 flags;
    };
    // The last row stores its numbers as strings: "75" is converted to 75, the value of Qt::Key_K.
    const Case cases[] = {
        {"none", QVariant(), -1, 0},
        {"empty map", QVariantMap(), -1, 0},
        {"keyCode 0 is no key", QVariantMap{{"keyCode", 0}, {"modifiers", ctrlAlt}}, -1, quint64(ctrlAlt)},
        {"missing keyCode", QVariantMap{{"modifiers", ctrlAlt}}, -1, quint64(ctrlAlt)},
        {"negative keyCode", QVariantMap{{"keyCode", -5}, {"modifiers", ctrlAlt}}, -1, quint64(ctrlAlt)},
        {"missing modifiers", QVariantMap{{"keyCode", int(Qt::Key_K)}}, Qt::Key_K, 0},
        {"negative modifiers", QVariantMap{{"keyCode", int(Qt::Key_K)}, {"modifiers", -1}}, Qt::Key_K, 0},
        {"a function key", QVariantMap{{"keyCode", int(Qt::Key_F5)}, {"modifiers", ctrlAlt}}, Qt::Key_F5, quint64(ctrlAlt)},
        {"numbers as text", QVariantMap{{"keyCode", "75"}, {"modifiers", "0"}}, 75, 0},
    };
    for (const Case &c : cases) {
        const KeyCombination combo = RBKeyComboCreator::keyComboWithPlistRepresentation(c.plist);
        EXPECT_EQ(combo.code, c.code) << c.what;
        EXPECT_EQ(combo.flags, c.flags) << c.what;
    }

    // Back to the stored form: two 32-bit numbers, no key as -1.
    const QVariantMap empty = RBKeyComboCreator::representationForKeyCombo({});
    // The type is checked besides the value, since toInt() would accept a 64-bit number or a
    // string as well.
    EXPECT_EQ(empty.value("keyCode").typeId(), QMetaType::Int);
    EXPECT_EQ(empty.value("keyCode").toInt(), -1);
    EXPECT_EQ(empty.value("modifiers").toInt(), 0);
    const KeyCombination k{quint64(ctrlAlt), Qt::Key_K};
    EXPECT_EQ(RBKeyComboCreator::keyComboWithPlistRepresentation(RBKeyComboCreator::representationForKeyCombo(k)), k);
}

// A grab needs both halves, so the first two refusals take away one each: K with flags 0 has no
// modifier, Ctrl+Alt with code -1 has no key.
TEST(KeyComboCreator, HotKeyComboNeedsKeyAndModifier)
{
    EXPECT_TRUE(RBHotKeyCombo::hotKeyComboWithKeyCombo({quint64(ctrlAlt), Qt::Key_K}).isValid());
    EXPECT_FALSE(RBHotKeyCombo::hotKeyComboWithKeyCombo({0, Qt::Key_K}).isValid());
    EXPECT_FALSE(RBHotKeyCombo::hotKeyComboWithKeyCombo({quint64(ctrlAlt), -1}).isValid());
    // The keypad bit is no modifier a grab can hold.
    EXPECT_FALSE(RBHotKeyCombo::hotKeyComboWithKeyCombo({quint64(Qt::KeypadModifier), Qt::Key_5}).isValid());
}

TEST(Shortcut, KeyEquivalent)
{
    RBShortcut shortcut;
    EXPECT_EQ(shortcut.keyEquivalent(), "None");
    EXPECT_FALSE(shortcut.uniqueIdentifier().isEmpty());
    // The center is asked by identifier, so two shortcuts must not share one, even when neither
    // has a combination.
    EXPECT_NE(shortcut.uniqueIdentifier(), RBShortcut().uniqueIdentifier());

    shortcut.setPlist(plistOf(Qt::Key_K, ctrlAlt));
    EXPECT_EQ(shortcut.keyEquivalent(), "Ctrl+Alt+K");
    shortcut.setPlist(plistOf(Qt::Key_F5, qint32(Qt::ShiftModifier)));
    EXPECT_EQ(shortcut.keyEquivalent(), "Shift+F5");
    // Stored but without a key: the modifiers alone.
    shortcut.setPlist(plistOf(-1, ctrlAlt));
    EXPECT_EQ(shortcut.keyEquivalent(), "Ctrl+Alt+");
    // An invalid variant removes the combination altogether and reads as "None", unlike the
    // keyless map above, which still shows its modifiers.
    shortcut.setPlist(QVariant());
    EXPECT_EQ(shortcut.keyEquivalent(), "None");
}

// Offscreen there is no hot-key service: every combination is kept, accepted
// and inactive; none takes another's.
TEST(Shortcut, NullBackendAcceptsInactive)
{
    RBHotKeyCenter *center = RBHotKeyCenter::sharedCenter();
    EXPECT_EQ(center->backendName(), "null");
    // Held by pointer so that it can be destroyed in the middle of the test while b lives on.
    auto a = std::make_unique<RBShortcut>();
    RBShortcut b;
    a->setPlist(plistOf(Qt::Key_K, ctrlAlt));
    b.setPlist(plistOf(Qt::Key_K, ctrlAlt));
    EXPECT_TRUE(a->registerShortcut());
    EXPECT_EQ(a->lastOutcome(), RBHotKeyCenter::Outcome::AcceptedInactive);
    // b has the same Ctrl+Alt+K as a; both calls succeed, and a must still be registered
    // afterwards.
    EXPECT_TRUE(b.registerShortcut());
    EXPECT_TRUE(center->isRegistered(a->uniqueIdentifier()));
    EXPECT_FALSE(center->isActive(a->uniqueIdentifier()));

    // A registration during the pause has the same outcome as one outside it, and ending the pause
    // must not make c active, as the null backend has no grab to restore.
    center->setPaused(true);
    RBShortcut c;
    c.setPlist(plistOf(Qt::Key_J, ctrlAlt));
    EXPECT_TRUE(c.registerShortcut());
    EXPECT_EQ(c.lastOutcome(), RBHotKeyCenter::Outcome::AcceptedInactive);
    center->setPaused(false);
    EXPECT_FALSE(center->isActive(c.uniqueIdentifier()));

    // Copied before the reset, because the center has to be asked about a shortcut that no longer
    // exists.
    const QString id = a->uniqueIdentifier();
    a.reset();
    EXPECT_FALSE(center->isRegistered(id)) << "destroying a shortcut unregisters it";
    b.unregisterShortcut();
    EXPECT_FALSE(center->isRegistered(b.uniqueIdentifier()));
}

TEST(Shortcut, ArchiveKeepsIdentifierAndKeysAndRegisters)
{
    RBShortcut withKeys;
    withKeys.setPlist(plistOf(Qt::Key_K, ctrlAlt));
    RBShortcut without;
    QString error;
    // The explicit RBCoding pointer type matters: fromValue() would otherwise store an RBShortcut
    // pointer, which is a different type inside the variant.
    const QByteArray data = RBKeyedArchiver::archivedData(
        QVariantList{QVariant::fromValue<RBCoding *>(&withKeys), QVariant::fromValue<RBCoding *>(&without)}, nullptr,
        &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error);

    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(data)) << qPrintable(reader.error());
    const QList<RBShortcut *> decoded = reader.rootObjectsOfClass<RBShortcut>();
    ASSERT_EQ(decoded.size(), 2);
    // The test takes over the decoded objects, so they are freed at its end and the registration
    // of the first goes with them.
    std::unique_ptr<RBShortcut> first(decoded[0]), second(decoded[1]);
    EXPECT_EQ(first->uniqueIdentifier(), withKeys.uniqueIdentifier());
    EXPECT_EQ(first->plist().toMap(), withKeys.plist().toMap());
    EXPECT_EQ(first->keyEquivalent(), "Ctrl+Alt+K");
    // withKeys itself was never registered, so this entry can only come from decoding.
    EXPECT_TRUE(RBHotKeyCenter::sharedCenter()->isRegistered(first->uniqueIdentifier()));
    EXPECT_EQ(second->uniqueIdentifier(), without.uniqueIdentifier());
    // A missing combination comes back as an invalid variant, not as an empty map or a stored -1.
    EXPECT_FALSE(second->plist().isValid());
    EXPECT_EQ(second->keyEquivalent(), "None");
}

// Another class's record under the shortcut's name, whose "plist" is text.
class TextPlist : public RBCoding
{
public:
    // The record carries this name, so the reader treats it as a shortcut and meets text where it
    // expects a map.
    QString className() const override { return QStringLiteral("RBShortcut"); }
    void encodeWithCoder(RBCoder &coder) const override
    {
        coder.encodeValue(QStringLiteral("ID"), QStringLiteral("uniqueIdentifier"));
        coder.encodeValue(QStringLiteral("Ctrl+K"), QStringLiteral("plist"));
    }
    // Empty because this class is only written here; its record is read back as an RBShortcut.
    void initWithCoder(RBCoder &) override {}
};

TEST(Shortcut, PlistThatIsNoDictionaryFailsTheArchive)
{
    TextPlist bad;
    const QByteArray data = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(&bad));
    ASSERT_FALSE(data.isEmpty());
    RBKeyedUnarchiver reader;
    // One plist of the wrong type refuses the whole archive, and the error names the key at fault.
    EXPECT_FALSE(reader.decodeData(data));
    EXPECT_TRUE(reader.error().contains("plist")) << qPrintable(reader.error());
}

} // namespace

} // namespace shortcut_test
