// Per-object options: defaults, the wire dictionary, both-way crossing and
// the archive, whose FiSH key goes to the secret store and never into the file.
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include "support/PythonOracle.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The credential store as the archiver sees it.
class MemorySecrets : public RBSecretSink
{
public:
    // A secret is addressed by the pair of object identifier and key, so saving the same object
    // again replaces its old entry instead of adding a second one.
    void storeSecret(const QString &objectIdentifier, const QString &key, const QString &value) override
    {
        stored[{objectIdentifier, key}] = value;
    }
    std::optional<QString> secret(const QString &objectIdentifier, const QString &key) const override
    {
        // Looking up with constFind leaves the hash untouched, and a pair that was never stored
        // comes back as nullopt, which a caller can tell apart from a stored empty string.
        const auto found = stored.constFind({objectIdentifier, key});
        return found == stored.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    QHash<QPair<QString, QString>, QString> stored;
};

// Settings as an older version stored them: the key in clear.
class ClearTextSettings : public ZVAbstractAdvancedSettings
{
    Q_OBJECT
public:
    Q_INVOKABLE ClearTextSettings() = default;
    // Reporting the base class name labels the archived record as ordinary settings, so
    // unarchive() can ask for ZVAbstractAdvancedSettings and the next save follows that class's
    // own secret keys.
    QString className() const override { return QStringLiteral("ZVAbstractAdvancedSettings"); }
    QStringList classHierarchy() const override
    {
        return {QStringLiteral("ZVAbstractAdvancedSettings"), QStringLiteral("ZVAbstractIPC"), QStringLiteral("NSObject")};
    }
    // With no key declared secret, the Blowfish key is written into the archive like any other
    // value, even when no sink is given.
    QStringList secretKeys() const override { return {}; }
};

} // namespace

// Runs each test in the Agent role and supplies the archive round trip: archive() produces the
// bytes, unarchive() rebuilds an object from them, and archivedRecord() reads the same bytes
// without using the project's decoder.
class AdvancedSettings : public ::testing::Test
{
protected:
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    void TearDown() override
    {
        // The auto-join default lives in the shared user defaults, so a value left behind would
        // change the objects built by later tests.
        RBUserDefaults::standardUserDefaults()->removeValue(ZVAbstractAdvancedSettings::AutoJoinDefaultKey);
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // The object stays owned by the caller. A failed archive is recorded as a test failure, but
    // the empty data is still returned and the test goes on.
    static QByteArray archive(RBCoding *object, RBSecretSink *sink)
    {
        QString error;
        const QByteArray data = RBKeyedArchiver::archivedData(QVariant::fromValue(object), sink, &error);
        EXPECT_FALSE(data.isEmpty()) << error.toStdString();
        return data;
    }
    static std::unique_ptr<ZVAbstractAdvancedSettings> unarchive(const QByteArray &data, RBSecretSink *sink)
    {
        RBKeyedUnarchiver unarchiver(sink);
        EXPECT_TRUE(unarchiver.decodeData(data)) << unarchiver.error().toStdString();
        const auto roots = unarchiver.rootObjectsOfClass<ZVAbstractAdvancedSettings>();
        EXPECT_EQ(roots.size(), 1);
        // The caller takes ownership of the decoded object. If nothing was decoded, value(0)
        // yields a null pointer, which is why the tests assert the result before using it.
        return std::unique_ptr<ZVAbstractAdvancedSettings>(roots.value(0));
    }
    // The archived record's keys and values, read by plistlib.
    static QJsonObject archivedRecord(const QByteArray &data)
    {
        // In a keyed archive, '$top' holds a UID that indexes '$objects'. The script follows
        // 'root' to its record, then resolves each value one level: a UID is replaced by the
        // object it points to, and an inline value is kept. '$class' is skipped because it
        // describes the type, not an option.
        const PythonOracle::Result result = PythonOracle::run(QStringLiteral(
            "import plistlib,sys,json\n"
            "a=plistlib.loads(sys.stdin.buffer.read())\n"
            "o=a['$objects']\n"
            "r=o[a['$top']['root'].data]\n"
            "out={}\n"
            "for k,v in r.items():\n"
            "    if k=='$class': continue\n"
            "    out[k]=o[v.data] if isinstance(v,plistlib.UID) else v\n"
            "print(json.dumps(out))\n"), data);
        EXPECT_TRUE(result.ok()) << result.describe().toStdString();
        return QJsonDocument::fromJson(result.output).object();
    }
};

TEST_F(AdvancedSettings, DefaultsFollowTheAutoJoinSettingAtCreation)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Both values are tried so that a constructor with a fixed auto-join value would fail in one
    // of the two rounds.
    for (bool autoAutoJoin : {false, true}) {
        defaults->setValue(ZVAbstractAdvancedSettings::AutoJoinDefaultKey, autoAutoJoin);
        ZVAbstractAdvancedSettings settings;
        EXPECT_EQ(settings.autoJoin(), autoAutoJoin);
        EXPECT_TRUE(settings.showCounts());
        EXPECT_FALSE(settings.excludeFromLog() || settings.muteSounds() || settings.blowfishEnabled()
                     || settings.autoRejoin());
        EXPECT_EQ(settings.blowfishKey(), QString());
        // A later change of the setting leaves an existing object alone.
        defaults->setValue(ZVAbstractAdvancedSettings::AutoJoinDefaultKey, !autoAutoJoin);
        EXPECT_EQ(settings.autoJoin(), autoAutoJoin);
    }
}

TEST_F(AdvancedSettings, WireDictionaryAndBothWayCrossing)
{
    ZVAbstractAdvancedSettings settings;
    settings.setBlowfishKey(QStringLiteral("k3y"));
    settings.setMuteSounds(true);
    // Comparing the whole map also catches extra or missing keys. The description and autoJoin are
    // taken from the object because one identifies the instance and the other depends on the user
    // default.
    QVariantMap expected{{QStringLiteral("description"), settings.description()},
                         {QStringLiteral("blowfishKey"), QStringLiteral("k3y")},
                         {QStringLiteral("showCounts"), true},
                         {QStringLiteral("excludeFromLog"), false},
                         {QStringLiteral("muteSounds"), true},
                         {QStringLiteral("blowfishEnabled"), false},
                         {QStringLiteral("autoJoin"), settings.autoJoin()},
                         {QStringLiteral("autoRejoin"), false}};
    EXPECT_EQ(settings.dictionary(), expected);

    // A released key goes out as the empty string.
    settings.nilify();
    EXPECT_EQ(settings.dictionary().value(QStringLiteral("blowfishKey")), QVariant(QString()));
    EXPECT_TRUE(settings.dictionary().value(QStringLiteral("blowfishKey")).toString().isEmpty());

    // Both copies send their changes, whatever the flag says.
    settings.setEnableInterProcessKVO(false);
    EXPECT_TRUE(settings.enableInterProcessKVO());
    // The role is switched before the twin is created, so the same checks run on a copy made in
    // the front end. TearDown sets the role for the tests that follow.
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    std::unique_ptr<ZVAbstractAdvancedSettings> twin(
        ZVAbstractIPC::createWithUUID<ZVAbstractAdvancedSettings>(QStringLiteral("settings-twin")));
    EXPECT_TRUE(twin->enableInterProcessKVO());
    for (const QString &key : twin->keys())
        EXPECT_TRUE(twin->shouldPropagateValueChangesForKey(key)) << key.toStdString();
}

TEST_F(AdvancedSettings, ArchiveKeepsTheKeyOutOfTheFile)
{
    MemorySecrets secrets;
    QByteArray data;
    QString id;
    {
        // The inner scope destroys the original before anything is decoded, so two live objects
        // never share the same identifier here.
        ZVAbstractAdvancedSettings settings;
        id = settings.description();
        settings.setBlowfishKey(QStringLiteral("s3cret-fish-key"));
        settings.setBlowfishEnabled(true);
        settings.setAutoJoin(true);
        settings.setAutoRejoin(true);
        settings.setExcludeFromLog(true);
        settings.setMuteSounds(true);
        // Counts are on in a new object, so this is switched the other way from the flags above,
        // to show that the archived value and not the constructor's wins.
        settings.setShowCounts(false);
        data = archive(&settings, &secrets);
    }
    EXPECT_FALSE(data.contains("s3cret-fish-key"));
    // The store entry uses the object's description as identifier and the archive's own key name,
    // the same pair needed to find the key again when decoding.
    EXPECT_EQ(secrets.stored.value({id, QStringLiteral("Blowfish key")}), QStringLiteral("s3cret-fish-key"));

    const QJsonObject record = archivedRecord(data);
    EXPECT_EQ(record.value(QStringLiteral("UUID")).toString(), id);
    for (const char *key : {"Blowfish enabled", "Auto join", "Auto rejoin", "Exclude from log", "Mute sounds"})
        EXPECT_EQ(record.value(QLatin1String(key)), QJsonValue(true)) << key;
    // An absent key would read as undefined, which differs from false, so this also proves that
    // the flag was written. The decoded object alone could not show that, since a missing flag
    // reads as off too.
    EXPECT_EQ(record.value(QStringLiteral("Show counts")), QJsonValue(false));
    EXPECT_FALSE(record.contains(QStringLiteral("Blowfish key")));

    std::unique_ptr<ZVAbstractAdvancedSettings> decoded = unarchive(data, &secrets);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->description(), id);
    EXPECT_EQ(decoded->blowfishKey(), QStringLiteral("s3cret-fish-key"));
    EXPECT_TRUE(decoded->blowfishEnabled() && decoded->autoJoin() && decoded->autoRejoin()
                && decoded->excludeFromLog() && decoded->muteSounds());
    EXPECT_FALSE(decoded->showCounts());

    // Without the store the key is simply not there.
    decoded.reset();
    std::unique_ptr<ZVAbstractAdvancedSettings> keyless = unarchive(data, nullptr);
    ASSERT_TRUE(keyless);
    EXPECT_TRUE(keyless->blowfishKey().isEmpty());
    // The enabled flag comes from the file and the key from the store, so an object can be enabled
    // while its key is empty.
    EXPECT_TRUE(keyless->blowfishEnabled());
}

TEST_F(AdvancedSettings, ClearKeyOfAnOlderArchiveMovesToTheStoreAtTheNextSave)
{
    QByteArray old;
    QString id;
    {
        ClearTextSettings settings;
        id = settings.description();
        settings.setBlowfishKey(QStringLiteral("old-clear-key"));
        old = archive(&settings, nullptr);
    }
    // This is the premise of the test: unless the key is in the old file in clear, its absence
    // from the new one would prove nothing.
    ASSERT_TRUE(old.contains("old-clear-key"));

    MemorySecrets secrets;
    std::unique_ptr<ZVAbstractAdvancedSettings> decoded = unarchive(old, &secrets);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->blowfishKey(), QStringLiteral("old-clear-key"));
    // Decoding only reads. The key taken from the old file stays in the object, and the store is
    // filled by the archive call below.
    EXPECT_TRUE(secrets.stored.isEmpty());

    const QByteArray saved = archive(decoded.get(), &secrets);
    EXPECT_FALSE(saved.contains("old-clear-key"));
    EXPECT_EQ(secrets.stored.value({id, QStringLiteral("Blowfish key")}), QStringLiteral("old-clear-key"));
}

TEST_F(AdvancedSettings, MissingFlagsReadAsOff)
{
    // An archive of an object without the seven keys: every flag, counts
    // included, reads as off.
    class Bare : public ZVAbstractIPC
    {
    public:
        // The record carries the settings class name but only what ZVAbstractIPC encodes, so it
        // decodes as settings with none of the option keys present.
        QString className() const override { return QStringLiteral("ZVAbstractAdvancedSettings"); }
    };
    QByteArray data;
    {
        Bare bare;
        data = archive(&bare, nullptr);
    }
    std::unique_ptr<ZVAbstractAdvancedSettings> decoded = unarchive(data, nullptr);
    ASSERT_TRUE(decoded);
    // A newly built object has counts on, so an off value here shows that decoding overrides the
    // constructor's default even when the key is missing.
    EXPECT_FALSE(decoded->showCounts());
    EXPECT_FALSE(decoded->autoJoin());
    EXPECT_TRUE(decoded->blowfishKey().isEmpty());
}

#include "advanced_settings_test.moc"
