/*
 * Tests the value transformers, which turn a QVariant into the form a view shows and in some cases
 * back again. They are looked up by name in a registry shared by the whole process, which
 * ZVCoreLibrary::initialize() fills, with a fallback to the class name for those not registered.
 * Because that state outlives a single test, the registry test expects to find it still unfilled.
 * The other tests feed values through table rows, through a units setting in the user defaults,
 * and through image loading with a cache.
 */
#include "core/utilities/observing/RBValueTransformer.h"
#include "core/utilities/observing/TQImageTransformers.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/CLValueTransformers.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

namespace transformers_test {

namespace {

// Puts the type name before the value, so a failure message tells qlonglong(2) from double(2),
// which would otherwise print alike.
QString show(const QVariant &v)
{
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(v.metaType().name()), v.toString());
}

} // namespace

TEST(Transformers, RegistryByNameAndClassFallback)
{
    // Has to come before initialize(): it shows that the registry starts without this entry.
    EXPECT_EQ(RBValueTransformer::registeredTransformer(QStringLiteral("RBFloorTransformer")), nullptr);
    ZVCoreLibrary::initialize();
    ZVCoreLibrary::initialize(); // once only
    const QStringList five = {"RBFloorTransformer", "RBNumberToSizeTransformer", "RBOneDigitTransformer",
                              "RBSizeToStringTransformer", "RBTimeEstimateTransformer"};
    // The comparison covers order and count, so a second initialize() that added names again would
    // fail here.
    EXPECT_EQ(RBValueTransformer::valueTransformerNames(), five);

    // The status images are the front end's to register.
    EXPECT_EQ(TQStatusToImageTransformer::sharedTransformer(), nullptr);
    EXPECT_EQ(TQSecureToImageTransformer::sharedTransformer(), nullptr);

    // Not registered, yet found by class name, then the same one each time.
    EXPECT_EQ(RBValueTransformer::registeredTransformer(QStringLiteral("CLZeroPaddingValueTransformer")), nullptr);
    // The fallback makes the object from its class name. The same pointer on the second lookup
    // shows that it is kept and not built anew for each call.
    RBValueTransformer *byClass = RBValueTransformer::valueTransformerForName(QStringLiteral("CLZeroPaddingValueTransformer"));
    ASSERT_NE(dynamic_cast<CLZeroPaddingValueTransformer *>(byClass), nullptr);
    EXPECT_EQ(RBValueTransformer::valueTransformerForName(QStringLiteral("CLZeroPaddingValueTransformer")), byClass);
    EXPECT_EQ(RBValueTransformer::valueTransformerForName(QStringLiteral("NoSuchTransformer")), nullptr);

    // The registry takes over the pointer, and the test doesn't delete it. sharedTransformer()
    // then finds this class, while the secure one stays null, as each class is registered by
    // itself.
    RBValueTransformer::setValueTransformer(new TQStatusToImageTransformer, QStringLiteral("TQStatusToImageTransformer"));
    EXPECT_NE(TQStatusToImageTransformer::sharedTransformer(), nullptr);
    EXPECT_EQ(TQSecureToImageTransformer::sharedTransformer(), nullptr);
}

TEST(Transformers, Table)
{
    // `reverse` picks the direction of the call. The type of `out` counts as much as its value,
    // hence the explicit qint64 in the rows.
    struct Case
    {
        const char *name;
        bool reverse;
        QVariant in;
        QVariant out;
    };
    // Weekday names depend on the locale, so the expected text is taken from QLocale, where 1 is
    // Monday and 7 is Sunday. The row with 23:30 and -0800 must still give Tuesday: the date
    // counts as written, though in UTC it is already Wednesday.
    const QString tuesday = QLocale().dayName(2, QLocale::LongFormat);
    const QString sunday = QLocale().dayName(7, QLocale::LongFormat);
    // Sizes step by 1024, so 1536 is 1.50 KB, and 3725 seconds are 3600 + 2 * 60 + 5. Zero bytes
    // read "--" from one size transformer and "0 bytes" from the other. The floor transformer cuts
    // toward zero, so -2.7 gives -2 and not -3. Strings count by their leading number, and by 0
    // when there is none. Pi gives slightly less than 180 degrees because the conversion takes pi
    // as 3.1415927: 3.14159265 / 3.1415927 * 180 is 179.9999973.
    const Case cases[] = {
        {"RBSizeToStringTransformer", false, QVariant(), QStringLiteral("--")},
        {"RBSizeToStringTransformer", false, 0, QStringLiteral("--")},
        {"RBSizeToStringTransformer", false, 512, QStringLiteral("512 bytes")},
        {"RBSizeToStringTransformer", false, 1536, QStringLiteral("1.50 KB")},
        {"RBSizeToStringTransformer", false, QStringLiteral("2048"), QStringLiteral("2.00 KB")},
        {"RBNumberToSizeTransformer", false, 0, QStringLiteral("0 bytes")},
        {"RBNumberToSizeTransformer", false, qint64(3) << 20, QStringLiteral("3.00 MB")},
        {"RBTimeEstimateTransformer", false, 3725, QStringLiteral("1hr 02min 05s")},
        {"RBTimeEstimateTransformer", false, 59.9, QStringLiteral("59s")},
        {"RBOneDigitTransformer", false, 3.14159, QStringLiteral("3.1")},
        {"RBOneDigitTransformer", false, QVariant(), QStringLiteral("0.0")},
        {"RBFloorTransformer", false, -2.7, qint64(-2)},
        {"RBFloorTransformer", false, 2.7, qint64(2)}, // not rounded
        {"RBFloorTransformer", false, QStringLiteral(" 7.9kg"), qint64(7)},
        {"CLStringNumberValueTransformer", false, 42, QStringLiteral("42")},
        {"CLStringNumberValueTransformer", true, QStringLiteral("12abc"), qint64(12)},
        {"CLStringNumberValueTransformer", true, QStringLiteral("  -3"), qint64(-3)},
        {"CLStringNumberValueTransformer", true, QStringLiteral("abc"), qint64(0)},
        {"CLZeroPaddingValueTransformer", false, 7, QStringLiteral("07")},
        {"CLZeroPaddingValueTransformer", false, 123, QStringLiteral("123")},
        {"CLZeroPaddingValueTransformer", false, QVariant(), QVariant()},
        {"CLDateToWeekdayValueTransformer", false, QStringLiteral("2024-03-05"), tuesday},
        {"CLDateToWeekdayValueTransformer", false, QStringLiteral("2024-03-05 23:30:00 -0800"), tuesday},
        {"CLDateToWeekdayValueTransformer", false, QDate(2024, 3, 10), sunday},
        {"CLDateToWeekdayValueTransformer", false, QStringLiteral("2024-02-30"), QVariant()},
        {"CLDateToWeekdayValueTransformer", false, QStringLiteral("tomorrow"), QVariant()},
        {"CLDateToWeekdayValueTransformer", false, QVariant(), QVariant()},
        {"CLIsFaultBoolValueTransformer", false, QVariantList(), qint64(1)},
        {"CLIsFaultBoolValueTransformer", false, QVariantList{1}, qint64(0)},
        {"CLIsFaultBoolValueTransformer", false, QVariant(), qint64(1)},
        {"CLNotFaultBoolValueTransformer", false, QVariantList(), qint64(0)},
        {"CLNotFaultBoolValueTransformer", false, QVariantMap{{"a", 1}}, qint64(1)},
        {"CLNotFaultBoolValueTransformer", false, QVariant(), qint64(0)},
        {"RadiansToDegreesTransformer", false, M_PI, 179.99999734089104},
        {"RadiansToDegreesTransformer", true, 180, 3.1415927},
    };
    for (const Case &c : cases) {
        RBValueTransformer *t = RBValueTransformer::valueTransformerForName(QString::fromLatin1(c.name));
        ASSERT_NE(t, nullptr) << c.name;
        // Two kinds of transformer allow the reverse direction even in their forward rows, so they
        // are named here by prefix; for the rest `reverse` itself is the expected answer.
        EXPECT_EQ(t->allowsReverseTransformation(), c.reverse || QByteArray(c.name).startsWith("Radians")
                                                        || QByteArray(c.name).startsWith("CLString"))
            << c.name;
        const QVariant got = c.reverse ? t->reverseTransformedValue(c.in) : t->transformedValue(c.in);
        const QString where = QStringLiteral("%1%2 of %3").arg(c.name, c.reverse ? " reversed" : "", show(c.in));
        // QVariant's == converts between number types, so an int 2 would pass for a qint64 2. The
        // type is therefore compared first, and a mismatch ends the test.
        ASSERT_EQ(got.typeId(), c.out.typeId()) << qPrintable(where) << " gave " << qPrintable(show(got));
        // The tolerance of 1e-9 absorbs rounding yet still tells 179.9999973 from 180, which lie
        // about 2.7e-6 apart.
        if (c.out.typeId() == QMetaType::Double)
            EXPECT_NEAR(got.toDouble(), c.out.toDouble(), 1e-9) << qPrintable(where);
        else
            EXPECT_EQ(got, c.out) << qPrintable(where) << " gave " << qPrintable(show(got));
    }
}

TEST(Transformers, PointsToUnitsFollowsTheSetting)
{
    // One transformer serves all rows, so it must notice a setting changed between two calls.
    CLPointsToUnitsTransformer t;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    struct Case
    {
        QString units;
        double points;
        double converted;
    };
    // An inch is 72 points, so 144 gives 2. A centimetre is taken as 28.35 points and a millimetre
    // as 2.835; the exact 28.3465 would give 10.0012 and miss the tolerance of 1e-4. An unknown or
    // unset unit leaves the points as they are.
    const Case cases[] = {
        {"Inches", 144, 2},
        {"Centimetres", 283.5, 10},
        {"Millimetres", 28.35, 10},
        {"Furlongs", 12.5, 12.5},
        {QString(), 12.5, 12.5},
    };
    for (const Case &c : cases) {
        // A null name is stored as an invalid QVariant, which stands for no unit chosen.
        defaults->setValue(QStringLiteral("defaultSelectedUnits"), c.units.isNull() ? QVariant() : QVariant(c.units));
        const QVariant there = t.transformedValue(c.points);
        EXPECT_EQ(t.units(), c.units);
        EXPECT_NEAR(there.toDouble(), c.converted, 1e-4) << qPrintable(c.units);
        EXPECT_NEAR(t.reverseTransformedValue(there).toDouble(), c.points, 1e-3) << qPrintable(c.units);
    }
}

TEST(Transformers, StatusImagesLoadedOnceUnlessMissing)
{
    TQStatusToImageTransformer status;
    QStringList loads;
    // The loader notes each name it is asked for, so the list shows which calls reached it and
    // which were answered from the cache. Only "5.png" exists here; a null image means not found.
    status.setImageLoader([&](const QString &name) {
        loads << name;
        if (name != QLatin1String("5.png"))
            return QImage();
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::green);
        return image;
    });
    const QVariant first = status.transformedValue(5);
    // 5.9 is cut to 5, so it asks for the same name and must not load again.
    const QVariant second = status.transformedValue(5.9);
    EXPECT_FALSE(first.value<QImage>().isNull());
    EXPECT_EQ(second.value<QImage>(), first.value<QImage>());
    // A missing image gives an invalid value, and the failure isn't remembered: the second call
    // asks the loader again, which is why "42.png" is in the list twice.
    EXPECT_FALSE(status.transformedValue(42).isValid());
    EXPECT_FALSE(status.transformedValue(42).isValid());
    EXPECT_EQ(loads, QStringList({"5.png", "42.png", "42.png"}));
    EXPECT_EQ(status.dictionary().keys(), QStringList({"5.png"}));
    EXPECT_EQ(status.transformedValueClass(), QMetaType::fromType<QImage>());
}

TEST(Transformers, ShippedStatusImagesIncludingTiff)
{
    // No loader is set on these two, so the images come from where the transformers look by
    // themselves.
    TQStatusToImageTransformer status;
    TQSecureToImageTransformer secure;
    for (int code = 0; code <= 8; ++code)
        EXPECT_FALSE(status.transformedValue(code).value<QImage>().isNull()) << code;
    EXPECT_FALSE(status.transformedValue(QVariant()).value<QImage>().isNull()); // nothing counts as 0
    for (int locked = 0; locked <= 1; ++locked)
        EXPECT_FALSE(secure.transformedValue(locked).value<QImage>().isNull()) << "lock" << locked << ".tiff";
    // There are images for 0 and 1 only; another state gives an invalid value, not a null image.
    EXPECT_FALSE(secure.transformedValue(2).isValid());
}

} // namespace transformers_test
