// The command shortcuts' list as stored in the front end's settings: a new
// controller on the same folders brings back every shortcut, its key and
// its line in order; a line with a password stays out of the settings file;
// a stored value that cannot be read is copied aside untouched and never
// replaced by an empty list.

#include "core/interface/shortcuts/RBKeyComboCreator.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/windows/menus/ZVShortcut.h"
#include "gui/windows/menus/ZVShortcutController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace shortcuts_test {

namespace {

struct Stored
{
    QString line;
    QVariant keys; // the stored combination; invalid for none
};

QVariantMap keys(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    return RBKeyComboCreator::representationForKeyCombo(KeyCombination{quint64(modifiers.toInt()), qint32(key)});
}

// A private settings file, read afresh by each controller made on it.
class ShortcutStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
        path = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("shortcuts-%1.plist").arg(++s_run));
        for (const QString &aside : asidePaths())
            QFile::remove(aside);
    }
    void TearDown() override
    {
        for (const QString &aside : asidePaths())
            QFile::remove(aside);
        RBCredentialStore::setShared(std::move(previousStore));
    }

    static QStringList asidePaths()
    {
        const QString first = ZVShortcutController::unreadablePath();
        return {first, QString(first).replace(QStringLiteral(".plist"), QStringLiteral("-2.plist"))};
    }

    std::unique_ptr<ZVShortcutController> controller()
    {
        defaults = std::make_unique<RBUserDefaults>(path);
        return std::make_unique<ZVShortcutController>(defaults.get());
    }

    static QList<Stored> contents(const ZVShortcutController &controller)
    {
        QList<Stored> out;
        for (ZVShortcut *shortcut : controller.shortcuts())
            out.append({shortcut->fullCommand(), shortcut->plist()});
        return out;
    }

    static inline int s_run = 0;
    QString path;
    std::unique_ptr<RBUserDefaults> defaults;
    std::unique_ptr<RBCredentialStore> previousStore;
};

TEST_F(ShortcutStore, ANewControllerBringsBackTheListKeysAndLinesInOrder)
{
    const QList<Stored> wanted{
        {QStringLiteral("/away lunch"), keys(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier)},
        {QStringLiteral("hello"), keys(Qt::Key_F5, Qt::ShiftModifier)},
        {QString(), QVariant()},                                  // blank, no key
        {QStringLiteral("  two  blanks "), keys(Qt::Key_K, Qt::MetaModifier)}, // kept as typed
    };
    {
        auto first = controller();
        EXPECT_TRUE(first->shortcuts().isEmpty()); // no setting: no shortcuts
        for (const Stored &entry : wanted) {
            auto *shortcut = new ZVShortcut;
            shortcut->setFullCommand(entry.line);
            shortcut->setPlist(entry.keys);
            first->insertShortcut(shortcut);
        }
        // One added in front and taken out again leaves the order as it was.
        first->insertShortcut(new ZVShortcut, 0);
        first->removeShortcut(first->shortcuts().first());
        ASSERT_TRUE(first->save());
    }
    auto second = controller();
    const QList<Stored> got = contents(*second);
    ASSERT_EQ(got.size(), wanted.size());
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        EXPECT_EQ(got[i].line, wanted[i].line) << i;
        EXPECT_EQ(got[i].keys, wanted[i].keys) << i;
        EXPECT_EQ(got[i].keys.isValid(), wanted[i].keys.isValid()) << i;
    }
    EXPECT_EQ(second->shortcuts()[0]->shortcut(), QStringLiteral("Ctrl+Alt+L"));
    EXPECT_EQ(second->shortcuts()[2]->shortcut(), QStringLiteral("None"));
    // Decoding registered each combination (inactive here, without X11).
    for (ZVShortcut *shortcut : second->shortcuts())
        EXPECT_TRUE(RBHotKeyCenter::sharedCenter()->isRegistered(shortcut->uniqueIdentifier()));
}

TEST_F(ShortcutStore, ALineWithAPasswordIsKeptInTheCredentialStoreNotInTheSettings)
{
    const QString secretLine = QStringLiteral("/msg NickServ IDENTIFY hunter2secret");
    QString id;
    {
        auto first = controller();
        auto *shortcut = new ZVShortcut;
        shortcut->setFullCommand(secretLine);
        id = shortcut->uniqueIdentifier();
        first->insertShortcut(shortcut);
        auto *plain = new ZVShortcut;
        plain->setFullCommand(QStringLiteral("/away lunch"));
        first->insertShortcut(plain);
        ASSERT_TRUE(first->save());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    EXPECT_FALSE(onDisk.contains("hunter2secret"));
    EXPECT_TRUE(RBPlist::read(onDisk).toMap().value(QStringLiteral("shortcuts")).toByteArray().contains("away lunch"));
    EXPECT_EQ(RBCredentialStore::shared()->secret(id, QStringLiteral("fullCommand")).value_or(QString()), secretLine);

    auto second = controller();
    ASSERT_EQ(second->shortcuts().size(), 2);
    EXPECT_EQ(second->shortcuts()[0]->fullCommand(), secretLine);
    // Removing the shortcut removes its secret.
    second->removeShortcut(second->shortcuts()[0]);
    EXPECT_FALSE(RBCredentialStore::shared()->secret(id, QStringLiteral("fullCommand")).has_value());
}

TEST_F(ShortcutStore, AnUnreadableValueIsCopiedAsideAndNeverReplacedByAnEmptyList)
{
    struct Case
    {
        const char *what;
        QVariant stored;
        QByteArray aside; // what the copy holds; empty: the stored value as a property list
    };
    const QByteArray garbage("bplist00 this is no archive \x01\x02\x03", 35);
    const QList<Case> cases{
        {"bytes that are no archive", garbage, garbage},
        {"a keyed archive cut short", QVariant(), QByteArray()},
        {"a value that is no data", QStringLiteral("not an archive"), QByteArray()},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.stored.isValid()) {
            // A real archive, its second half gone.
            auto maker = controller();
            auto *shortcut = new ZVShortcut;
            shortcut->setFullCommand(QStringLiteral("hello"));
            maker->insertShortcut(shortcut);
            ASSERT_TRUE(maker->save());
            const QByteArray whole = defaults->dataValue(QStringLiteral("shortcuts"));
            c.stored = whole.left(whole.size() / 2);
            c.aside = c.stored.toByteArray();
        }
        for (const QString &aside : asidePaths())
            QFile::remove(aside);
        {
            RBUserDefaults writer(path);
            writer.setValue(QStringLiteral("shortcuts"), c.stored);
            ASSERT_TRUE(writer.synchronize());
        }
        auto loaded = controller();
        EXPECT_TRUE(loaded->shortcuts().isEmpty());
        const QString aside = ZVShortcutController::unreadablePath();
        QFile copy(aside);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray held = copy.readAll();
        if (c.aside.isEmpty())
            EXPECT_EQ(RBPlist::read(held), c.stored);
        else
            EXPECT_EQ(held, c.aside);
        EXPECT_EQ(QFileInfo(aside).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                                     | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
        // Moved: out of the settings, so a restart neither reports it again
        // nor needs it; the copy is the one place it is kept.
        EXPECT_FALSE(RBUserDefaults(path).hasUserValue(QStringLiteral("shortcuts")));

        // A second unreadable value does not write over the first copy.
        {
            RBUserDefaults writer(path);
            writer.setValue(QStringLiteral("shortcuts"), QByteArray("still no archive"));
            ASSERT_TRUE(writer.synchronize());
        }
        auto again = controller();
        QFile first(aside);
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        EXPECT_EQ(first.readAll(), held);
        QFile second(asidePaths().last());
        ASSERT_TRUE(second.open(QIODevice::ReadOnly));
        EXPECT_EQ(second.readAll(), QByteArray("still no archive"));
    }
}

TEST_F(ShortcutStore, TheListAnnouncesEachChangeAndForgetsAShortcutDeletedElsewhere)
{
    auto list = controller();
    QSignalSpy changed(list.get(), &ZVShortcutController::shortcutsChanged);
    auto *a = new ZVShortcut;
    auto *b = new ZVShortcut;
    list->insertShortcut(a);
    list->insertShortcut(b, 0);
    list->insertShortcut(a); // already listed: nothing
    EXPECT_EQ(list->shortcuts(), (QList<ZVShortcut *>{b, a}));
    EXPECT_EQ(changed.count(), 2);
    delete b;
    EXPECT_EQ(list->shortcuts(), (QList<ZVShortcut *>{a}));
    EXPECT_EQ(changed.count(), 3);
    list->setShortcuts({});
    EXPECT_TRUE(list->shortcuts().isEmpty());
    EXPECT_EQ(changed.count(), 4);
}

} // namespace

} // namespace shortcuts_test
