// ctest-labels: untrusted
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBApplicationDelegate.h"
#include "core/utilities/text/RBDebugLog.h"

#include "tests/core/utilities/log_capture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Keeps every set of values it is given, so tests can count loads and inspect each one. The
// defaults passed in also decide which keys it answers for.
class Observer : public RBPreferencesObserver
{
public:
    explicit Observer(QVariantMap defaults) : m_defaults(std::move(defaults)) {}
    void loadPreferences(const QVariantMap &values) override
    {
        // Recorded before the callback runs, so loads caused by a change inside onLoad come after
        // this one in the list.
        loads.append(values);
        if (onLoad)
            onLoad(values);
    }
    QVariantMap defaults() const override { return m_defaults; }

    QList<QVariantMap> loads;
    // Optional; when left empty, a load is only recorded.
    std::function<void(const QVariantMap &)> onLoad;

private:
    QVariantMap m_defaults;
};

// Each test gets its own temporary folder, removed with the fixture. The file at path() does not
// exist until something writes it.
class PreferencesTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("zerovan-test.plist")); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(PreferencesTest, SetupWritesMissingKeysKeepsUserValuesAndLaterObserverOwnsSharedKey)
{
    {
        // The inner scope ends this instance before the next one opens the same file. No
        // synchronize() is called, so the test relies on the value being on disk by then.
        RBUserDefaults before(path());
        before.setValue(QStringLiteral("b"), QStringLiteral("mine"));
    }
    RBUserDefaults defaults(path());
    Observer first({{"a", 1}, {"b", "x"}, {"shared", "fromFirst"}});
    Observer second({{"c", true}, {"shared", "fromSecond"}});
    RBPreferencesController controller(&defaults);
    // Order matters: both observers declare "shared", and the one listed last wins.
    controller.setPrefObservers({&first, &second});
    controller.setup();
    EXPECT_FALSE(controller.isStarting());

    // "b" keeps the user's value, while the missing keys are stored as user values from the
    // defaults. The int 1 is expected as a 64-bit integer.
    EXPECT_EQ(defaults.userValues(),
              QVariantMap({{"a", qint64(1)}, {"b", "mine"}, {"c", true}, {"shared", "fromSecond"}}));
    // The registered default stays beside the user's value and is not replaced by it.
    EXPECT_EQ(defaults.registeredDefaults().value("b"), QVariant("x"));
    ASSERT_EQ(first.loads.size(), 1);
    EXPECT_EQ(first.loads[0].value("b"), QVariant("mine")); // the user's values, not only the defaults
    ASSERT_EQ(second.loads.size(), 1);

    // The later observer owns the shared key.
    defaults.setValue(QStringLiteral("shared"), QStringLiteral("changed"));
    // The first observer declares "shared" too, but a change to it reloads only the owner.
    EXPECT_EQ(first.loads.size(), 1);
    ASSERT_EQ(second.loads.size(), 2);
    EXPECT_EQ(second.loads[1], QVariantMap({{"c", true}, {"shared", "changed"}}));

    // One change reloads its owner once, with all of its keys.
    defaults.setValue(QStringLiteral("a"), 5);
    ASSERT_EQ(first.loads.size(), 2);
    // Not owning "shared" does not remove it from the map: the first observer sees the current
    // "changed" at its next load.
    EXPECT_EQ(first.loads[1], QVariantMap({{"a", qint64(5)}, {"b", "mine"}, {"shared", "changed"}}));
    defaults.setValue(QStringLiteral("a"), 5); // no change, no reload
    EXPECT_EQ(first.loads.size(), 2);
    defaults.setValue(QStringLiteral("unowned"), 1);
    // Two loads each so far; a key that no observer declares adds none.
    EXPECT_EQ(first.loads.size() + second.loads.size(), 4);

    ASSERT_TRUE(defaults.synchronize());
    RBUserDefaults reopened(path());
    EXPECT_EQ(reopened.userValues(), defaults.userValues());
}

TEST_F(PreferencesTest, ChangesWhileStartingReloadEachObserverOnce)
{
    RBUserDefaults defaults(path());
    RBPreferencesController controller(&defaults);
    Observer counted({{"bKey", 0}});
    Observer bumping({{"counter", 0}});
    // Bumps its own key and the other's on every load while starting: without
    // the once-only rule this would reload itself for ever.
    bumping.onLoad = [&](const QVariantMap &) {
        // Bumping is limited to start-up. Afterwards every change reloads the owner, so a load
        // that changes its own key would set off the next without end.
        if (!controller.isStarting())
            return;
        defaults.setValue(QStringLiteral("counter"), defaults.integerValue(QStringLiteral("counter")) + 1);
        defaults.setValue(QStringLiteral("bKey"), defaults.integerValue(QStringLiteral("bKey")) + 1);
    };
    controller.setPrefObservers({&counted, &bumping});
    controller.setup();
    // The first load raises both numbers to 1, and that change allows one reload, which raises
    // them to 2. The second change brings no third load.
    EXPECT_EQ(bumping.loads.size(), 2);
    EXPECT_EQ(counted.loads.size(), 2);
    // The values set during the last load are kept even though they caused no further reload.
    EXPECT_EQ(defaults.integerValue(QStringLiteral("counter")), 2);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("bKey")), 2);

    // After start-up every change reloads.
    defaults.setValue(QStringLiteral("bKey"), 10);
    defaults.setValue(QStringLiteral("bKey"), 11);
    // Two loads from start-up plus one for each of the two changes.
    EXPECT_EQ(counted.loads.size(), 4);
    EXPECT_EQ(counted.loads.last(), QVariantMap({{"bKey", qint64(11)}}));
}

namespace {

// Hands out plain pointers and owns none of them; the observers must outlive their use by the
// controller.
class Delegate : public RBApplicationDelegate
{
public:
    QList<RBPreferencesObserver *> preferenceObservers() override { return observers; }
    QList<RBPreferencesObserver *> observers;
};

// The QObject side has to be the first base for moc. Since Q_OBJECT stands in a .cpp file, the
// generated code is included at the end of that file.
class SharedObserver : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    void loadPreferences(const QVariantMap &values) override { loads.append(values); }
    QVariantMap defaults() const override { return {{"sharedObserverKey", "d"}}; }
    QList<QVariantMap> loads;
};
RB_SHARED_CLASS(SharedObserver);

} // namespace

TEST_F(PreferencesTest, ObserversFromDelegateLoadThroughSharedInstance)
{
    RBUserDefaults defaults(path());
    RBPreferencesController controller(&defaults);
    Observer ignored({{"ignored", 1}});
    // Set by hand only to show that setup() replaces this list with the delegate's; this observer
    // must never be loaded.
    controller.setPrefObservers({&ignored});

    // Loading by class name creates the shared instance.
    controller.observerShouldLoadPreferences(QStringLiteral("SharedObserver"), {{"x", 1}});
    // Fetched after the load by name. The one load already recorded shows that the call reached
    // this same instance.
    SharedObserver *shared = sharedInstance<SharedObserver>();
    ASSERT_EQ(shared->loads.size(), 1);

    Delegate delegate;
    delegate.observers = {shared};
    // Must be in place before setup(), which takes the observers from the current delegate.
    RBApplicationDelegate::setCurrent(&delegate);
    controller.setup();
    // The delegate is a local object, so the global pointer has to be cleared before it goes out
    // of scope.
    RBApplicationDelegate::setCurrent(nullptr);
    EXPECT_EQ(controller.prefObservers(), QList<RBPreferencesObserver *>({shared}));
    EXPECT_TRUE(ignored.loads.isEmpty());
    // One load by name and one from setup(), the second carrying the observer's own default.
    ASSERT_EQ(shared->loads.size(), 2);
    EXPECT_EQ(shared->loads[1].value("sharedObserverKey"), QVariant("d"));

    // Created just before the call, so that only messages from here on are counted.
    LogCapture log;
    // A null observer is reported in the log and does not stop the program.
    controller.addObserver(nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Warning: (null) is _not_ a proper preferences observer")), 1);
}

TEST_F(PreferencesTest, ValueTypesSurviveReopeningAndFileIsPrivateBinaryPlist)
{
    // The odd 123 milliseconds would expose a date cut to whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // One value for each storable type, including a map within a map and the largest unsigned
    // 64-bit number, which a signed integer can't hold.
    const QVariantMap values = {
        {"bool", true},
        {"int", qint64(-5)},
        {"double", 2.5},
        {"string", QStringLiteral("grüße 𝄞")},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"date", when},
        {"list", QVariantList{qint64(1), "x", false}},
        {"map", QVariantMap{{"inner", QVariantMap{{"n", qint64(1)}}}}},
        {"big", quint64(18446744073709551615ull)},
    };
    {
        RBUserDefaults defaults(path());
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            ASSERT_TRUE(defaults.setValue(it.key(), it.value())) << qPrintable(it.key());
        // Other integer and list types are stored as their plain forms.
        defaults.setValue(QStringLiteral("short"), int(7));
        defaults.setValue(QStringLiteral("strings"), QStringList{"a", "b"});
        // A QPoint has no property list form. The refusal also applies inside a list, where the
        // whole value is turned down, not just the bad element.
        EXPECT_FALSE(defaults.setValue(QStringLiteral("point"), QPoint(1, 2)));
        EXPECT_FALSE(defaults.setValue(QStringLiteral("nested"), QVariantList{QPoint(1, 2)}));
        // Written soon after the change, without an explicit synchronize().
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path()); }));
    }
    RBUserDefaults reopened(path());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QVariant got = reopened.value(it.key());
        // sameValue() also compares types, so a bool that came back as the number 1 would fail
        // here.
        EXPECT_TRUE(RBUserDefaults::sameValue(got, it.value()))
            << qPrintable(it.key()) << ": " << got.metaType().name() << " " << qPrintable(got.toString());
    }
    // Stored as an int, read back as a 64-bit integer; the string list likewise returns as a plain
    // list.
    EXPECT_TRUE(RBUserDefaults::sameValue(reopened.value("short"), qint64(7)));
    EXPECT_TRUE(RBUserDefaults::sameValue(reopened.value("strings"), QVariantList{"a", "b"}));
    EXPECT_FALSE(reopened.value("point").isValid());
    EXPECT_TRUE(reopened.boolValue("bool"));
    // The fraction is dropped: 2.5 gives 2, not 3.
    EXPECT_EQ(reopened.integerValue("double"), 2);
    EXPECT_EQ(reopened.stringValue("int"), QStringLiteral("-5"));

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask removes the file type bits; what is left must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An independent reader sees the same types.
    QProcess python;
    // Prints each key with its Python type in sorted order. The refused "point" and "nested" must
    // not appear in that line.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys\n"
                                 "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                 "print(' '.join(k+':'+type(d[k]).__name__ for k in sorted(d)))"),
                  path()});
    // Also fails if the interpreter can't be started, so this test needs python3 at that path.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("big:int bool:bool data:bytes date:datetime double:float int:int list:list "
                             "map:dict short:int string:str strings:list"));
}

TEST_F(PreferencesTest, UnusableFileIsMovedAsideNotOverwritten)
{
    QByteArray valid;
    {
        RBUserDefaults defaults(path());
        defaults.setValue(QStringLiteral("k"), QStringLiteral("v"));
        // Forces the write now, because the file is read back while the object still exists.
        defaults.synchronize();
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        valid = f.readAll();
        QFile::remove(path());
    }
    // The array case is a well-formed property list whose top object is not a dictionary. The last
    // is an empty file, which counts as unreadable and not as a new one.
    const QByteArray corrupt[] = {
        QByteArray("this is not a property list"),
        valid.left(valid.size() - 5),                      // truncated trailer
        RBPlist::writeBinary(QVariantList{qint64(5)}),     // an array, not settings
        QByteArray(),
    };
    int round = 0;
    for (const QByteArray &bytes : corrupt) {
        // A new folder each round, so that exactly one renamed file can match the pattern below.
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("settings.plist"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        {
            RBUserDefaults defaults(file);
            EXPECT_TRUE(defaults.userValues().isEmpty()) << round;
            // Moving the file happens on construction, before any value is set, so the later write
            // can't land on the old data.
            EXPECT_FALSE(QFileInfo::exists(file)) << round;
            defaults.setValue(QStringLiteral("fresh"), 1);
        }
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("settings.plist.unreadable-*")});
        ASSERT_EQ(aside.size(), 1) << round;
        QFile kept(folder.filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file set aside must hold the original bytes unchanged, so the user's data can still
        // be recovered.
        EXPECT_EQ(kept.readAll(), bytes) << round;
        // A new instance reads the value from disk, which shows that saving works again after the
        // move.
        EXPECT_EQ(RBUserDefaults(file).integerValue(QStringLiteral("fresh")), 1) << round;
        ++round;
    }
}

TEST_F(PreferencesTest, ChangeSignalPerKeyOnlyForRealChanges)
{
    RBUserDefaults defaults(path());
    QSignalSpy spy(&defaults, &RBUserDefaults::valueChanged);
    // Nothing was registered before, so each of the two keys counts as a change.
    defaults.setRegisteredDefaults({{"k", 1}, {"r", "reg"}});
    ASSERT_EQ(spy.size(), 2);
    spy.clear();

    defaults.setValue(QStringLiteral("k"), 1);        // same as registered: stored, no change seen
    defaults.setValue(QStringLiteral("k"), true);     // another type is another value
    defaults.setValue(QStringLiteral("k"), true);
    // Adds to the registered set and does not replace it: losing "r" would have sent a signal and
    // made the count three.
    defaults.registerDefaults({{"k", 9}});            // hidden by the user's value
    defaults.removeValue(QStringLiteral("k"));        // back to the registered value
    defaults.removeValue(QStringLiteral("missing"));
    // The visible value of "k" goes 1, 1, true, true, true, 9. Only the steps to true and to 9
    // send a signal; removing an absent key sends none.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("k"));
    EXPECT_TRUE(RBUserDefaults::sameValue(spy[0][1], true));
    EXPECT_TRUE(RBUserDefaults::sameValue(spy[1][1], qint64(9)));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("k")));
    // A registered default is visible as a value but does not count as set by the user.
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("r")));
}

TEST(DebugLog, FormatsFileLineClassAndFunction)
{
    LogCapture log;
    QObject object;
    // The class name in the message comes from the object itself, while function, file and line
    // are passed in; the rest is filled in as with printf.
    RBDebugLog(&object, "someFunction", "file.cpp", 42, "%d items in %s", 3, "list");
    EXPECT_EQ(log.count(QStringLiteral("(file.cpp:42) [QObject someFunction] 3 items in list")), 1);
}

#include "preferences_test.moc"
