// The front end's value transformers: status words and actions, the cached
// gem images, the nick colours and their preferences, and look-up by name.

#include "core/interface/lists/RBItemRoles.h"
#include "core/utilities/observing/RBValueTransformer.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/windows/views/ZVFrontEndTransformers.h"

#include <QStandardItemModel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace transformers_test {

namespace {

TEST(FrontEndTransformers, StatusWordsAndOppositeActions)
{
    struct Case
    {
        int code;
        const char *word;
        const char *action;
    };
    // Busy is the word for both 1 and 4, yet their actions differ: Part and Disconnect. 6 to 8
    // have a word but no action; 9 and -1 lie just outside the range on either side and give two
    // empty texts.
    const Case cases[] = {
        {0, "Parted", "Join"},          {1, "Busy", "Part"},     {2, "Joined", "Part"},
        {3, "Disconnected", "Connect"}, {4, "Busy", "Disconnect"}, {5, "Connected", "Disconnect"},
        {6, "Away", ""},                {7, "Available", ""},    {8, "Offline", ""},
        {9, "", ""},                    {-1, "", ""},
    };
    ZVStatusToStringTransformer words;
    ZVStatusToOppositeActionTransformer actions;
    for (const Case &c : cases) {
        const QVariant word = words.transformedValue(c.code);
        const QVariant action = actions.transformedValue(c.code);
        // A code without a word still has to give a string. toString() alone would not show this,
        // as it returns empty text for an invalid QVariant too.
        EXPECT_EQ(word.typeId(), QMetaType::QString) << c.code;
        EXPECT_EQ(word.toString(), QLatin1String(c.word)) << c.code;
        EXPECT_EQ(action.toString(), QLatin1String(c.action)) << c.code;
    }
    // Read as a 32-bit integer: 2^32 + 2 is 2.
    EXPECT_EQ(words.transformedValue(qint64(4294967298LL)).toString(), QStringLiteral("Joined"));
    EXPECT_FALSE(words.allowsReverseTransformation());
}

TEST(FrontEndTransformers, GemsAreLoadedOnceAndMissingOnesAreNotCached)
{
    // The shipped images exist for every status.
    ZVStatusToGemTransformer shipped;
    for (int code = 0; code <= 8; ++code)
        EXPECT_FALSE(shipped.transformedValue(code).value<QImage>().isNull()) << code;

    ZVStatusToGemTransformer gems;
    QStringList asked;
    // Notes each name asked for and answers gem9.tiff with a null image, as for a missing file;
    // other names go to the resource loader.
    gems.setImageLoader([&](const QString &name) {
        asked.append(name);
        return name == QStringLiteral("gem9.tiff") ? QImage() : RBCachedImageTransformer::loadResourceImage(name);
    });
    const QImage first = gems.transformedValue(5).value<QImage>();
    const QImage second = gems.transformedValue(5).value<QImage>();
    EXPECT_FALSE(first.isNull());
    // QImage compares contents, so this would also hold for an image loaded twice. That the second
    // came from the cache shows in the names below, where gem5.tiff stands once.
    EXPECT_EQ(first, second);
    EXPECT_FALSE(gems.transformedValue(9).isValid());
    EXPECT_FALSE(gems.transformedValue(9).isValid());
    // gem9.tiff stands twice because its null image was not stored, so the second call asked the
    // loader again.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("gem5.tiff"), QStringLiteral("gem9.tiff"), QStringLiteral("gem9.tiff")}));
    EXPECT_EQ(gems.dictionary().keys(), QStringList{QStringLiteral("gem5.tiff")});
}

TEST(FrontEndTransformers, NickColoursFollowTheirPreferences)
{
    QTemporaryDir dir;
    // Declared before the hub that is given its address, so it is destroyed after it. The
    // temporary folder keeps the test away from the user's own preferences.
    RBUserDefaults defaults(dir.filePath(QStringLiteral("prefs.plist")));
    TQKindToColorTransformer colours;
    int refreshes = 0;
    // The refresher is static and captures a local counter by reference, so it has to be cleared
    // before the test returns; a later call would write to a variable that is gone.
    TQKindToColorTransformer::setRefresher([&] { ++refreshes; });

    // Black until loaded.
    EXPECT_EQ(colours.transformedValue(3).value<QColor>(), QColor(Qt::black));

    // Loaded through the preferences hub, as observer of its eight keys.
    ZVPreferencesController hub(&defaults);
    hub.setup({&colours});
    // Loading all eight colours refreshes once, not once for each key; the later counts build on
    // this 1.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(colours.defaults().size(), 8);
    struct Case
    {
        QVariant level;
        QColor expected;
    };
    // Levels 1 to 7 have their own colours; 12 and an invalid variant fall back to that of level
    // 0.
    const Case cases[] = {
        {0, QColor::fromRgbF(0.1f, 0.1f, 0.1f)},       {1, QColor::fromRgbF(0.151f, 0.357f, 0.621f)},
        {2, QColor::fromRgbF(0.6f, 0.409f, 0.285f)},   {3, QColor::fromRgbF(0.87f, 0.309f, 0.278f)},
        {4, QColor::fromRgbF(0.112f, 0.768f, 0.192f)}, {5, QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
        {6, QColor::fromRgbF(0.42f, 0.476f, 0.621f)},  {7, QColor::fromRgbF(0.5f, 0.0f, 0.5f)},
        {12, QColor::fromRgbF(0.1f, 0.1f, 0.1f)},      {QVariant(), QColor::fromRgbF(0.1f, 0.1f, 0.1f)},
    };
    for (const Case &c : cases) {
        const QColor got = colours.transformedValue(c.level).value<QColor>();
        // Compared as #AARRGGBB text with eight bits a channel, since QColor keeps sixteen and ==
        // would compare those.
        EXPECT_EQ(got.name(QColor::HexArgb), c.expected.name(QColor::HexArgb)) << c.level.toInt();
    }

    // A change recolours the user lists once; with ignoreChanges it only
    // takes the colour.
    defaults.setValue(QStringLiteral("voiceColor"), QStringLiteral("#ff102030"));
    EXPECT_EQ(colours.voicedColor(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(refreshes, 2);
    colours.setIgnoreChanges(true);
    defaults.setValue(QStringLiteral("opColor"), QStringLiteral("#80ff0000"));
    // The first two of the eight digits are the alpha: 0x80 is 128, the last argument here.
    EXPECT_EQ(colours.opColor(), QColor(255, 0, 0, 128));
    EXPECT_EQ(refreshes, 2);
    colours.setIgnoreChanges(false);

    // Unreadable values give the key's default.
    for (const QVariant &bad : {QVariant(QStringLiteral("red")), QVariant(42), QVariant(QByteArray("\x04\x0bstreamtyped")),
                                QVariant(QStringLiteral("#12345"))}) {
        // A colour name such as red, which QColor itself would accept, counts as unreadable here,
        // as do a number and five digits after the #. The first round also has to replace the
        // #80ff0000 set above.
        defaults.setValue(QStringLiteral("opColor"), bad);
        EXPECT_EQ(colours.opColor().name(QColor::HexArgb), QColor::fromRgbF(0.87f, 0.309f, 0.278f).name(QColor::HexArgb))
            << bad.toString().toStdString();
    }
    TQKindToColorTransformer::setRefresher({});
}

TEST(FrontEndTransformers, AllSixAreFoundByName)
{
    registerFrontEndTransformers();
    const char *names[] = {"TQKindToColorTransformer",   "ZVStatusToStringTransformer",
                           "ZVStatusToGemTransformer",   "ZVStatusToOppositeActionTransformer",
                           "TQStatusToImageTransformer", "TQSecureToImageTransformer"};
    for (const char *name : names)
        EXPECT_NE(RBValueTransformer::registeredTransformer(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(ZVStatusToStringTransformer::sharedTransformer()->transformedValue(5).toString(), QStringLiteral("Connected"));
    EXPECT_NE(ZVStatusToOppositeActionTransformer::sharedTransformer(), nullptr);
    EXPECT_NE(ZVStatusToGemTransformer::sharedTransformer(), nullptr);
    EXPECT_NE(TQKindToColorTransformer::sharedTransformer(), nullptr);
}

TEST(FrontEndTransformers, RealObjectIsTheModelObjectBehindARow)
{
    QObject model;
    QStandardItemModel rows;
    auto *item = new QStandardItem(QStringLiteral("row"));
    // The row holds only a pointer; the object itself stays on the test's stack and is declared
    // before the rows, so it outlives them.
    item->setData(QVariant::fromValue(&model), RBModelObjectRole);
    rows.appendRow(item);
    rows.appendRow(new QStandardItem(QStringLiteral("empty")));
    EXPECT_EQ(realObject(rows.index(0, 0)), &model);
    EXPECT_EQ(realObject(rows.index(1, 0)), nullptr);
    EXPECT_EQ(realObject(QModelIndex()), nullptr);

    QObject node;
    // QObject declares no such property, so setProperty() adds it dynamically. An object without
    // it gives null, not itself, as the last check shows.
    node.setProperty("representedObject", QVariant::fromValue(&model));
    EXPECT_EQ(realObject(&node), &model);
    EXPECT_EQ(realObject(&model), nullptr);
}

} // namespace

} // namespace transformers_test
