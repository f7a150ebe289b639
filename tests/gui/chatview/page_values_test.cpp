// What the program decides before anything reaches a page: the message
// array, the line-text check, timestamps, style and emoticon bundles on disk
// and how the style scheme maps addresses to files, the swipe rule and the
// names a page may join.

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVPageReadiness.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/chatview/ZVTimestampController.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace page_values_test {

namespace {

RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

// The path must contain a slash, because everything before the last one is made as the folder;
// left(-1) would return the whole string. A failed ASSERT here ends the helper and marks the test
// failed, but the test itself runs on.
void writeFile(const QString &path, const QByteArray &data = "<html><body>page</body></html>")
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

QString styleFolder(const QString &name)
{
    return ZVStyleExtensions::stylesFolder() + QLatin1Char('/') + name + QStringLiteral(".zvr2Style");
}

// Ends in a slash, so callers append a bare file name such as "index.html".
QString resources(const QString &style)
{
    return styleFolder(style) + QStringLiteral("/Contents/Resources/");
}

// The settings are shared by the whole process, so tests that change them use this fixture.
// Removing the keys afterwards lets the next test see the built-in values, which the "Whisper"
// check below depends on.
class Preferences : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const char *key : {"nickColoringEnabled", "embedMedia", "currentStyle", "currentVariant", "buffer"})
            defaults()->removeValue(QLatin1String(key));
    }
};

} // namespace

// ---- the message array ----------------------------------------------------------------------------

TEST_F(Preferences, MinimalRecordTakesEveryMissingValue)
{
    // Style 0 turns timestamps off. The record carries the current time, so with them on the array
    // would hold a text that changes from run to run.
    ZVTimestampController::shared()->loadPreferences({{QStringLiteral("styleTS"), 0}});
    const QVariantMap record{{QStringLiteral("msgID"), QStringLiteral("L1")},
                             {QStringLiteral("msgType"), QStringLiteral("msgJoin")},
                             {QStringLiteral("date"), QDateTime::currentDateTimeUtc()}};
    // The positions matter, since a page reads the array by index: 5 is the colour, 7 says whether
    // the line is current, 10 whether to embed and 12 is the image. With the keys missing these
    // come out as 0, true, false and an empty string.
    const QJsonArray expected{QStringLiteral("msgJoin"), QStringLiteral("L1"), QString(), QString(), QString(), 0,
                              QString(), true, false, false, false, false, QString(), QString(), QString(), false};
    EXPECT_EQ(ZVBaseWebView::arrayForContent(record), expected);
    // The controller is shared, so its own defaults are loaded again before another test uses it.
    ZVTimestampController::shared()->loadPreferences(ZVTimestampController::shared()->defaults());
}

TEST_F(Preferences, ColourEmbedImageAndCurrentFollowTheRulesAndSettings)
{
    // One record with the two settings it is read under, then the four array entries expected from
    // it.
    struct Case
    {
        const char *name;
        QVariantMap record;
        bool colouring, embedding;
        int colour;
        bool current, embed;
        QString image;
    };
    const QString http = QStringLiteral("https://example.org/a.png");
    // The colour arrives as text: "7" becomes the number 7, while "21", "red" or colouring turned
    // off give 0. Embedding needs msgEmbedded, the embedMedia setting and a line not marked as
    // history; a missing msgCurrent counts as current. An image address is kept for https, but
    // dropped for javascript: and file:.
    const QList<Case> cases = {
        {"colour from the agent's text", {{"msgColor", "7"}}, true, true, 7, true, false, {}},
        {"colour while colouring is off", {{"msgColor", "7"}}, false, true, 0, true, false, {}},
        {"colour out of range", {{"msgColor", "21"}}, true, true, 0, true, false, {}},
        {"colour that is no number", {{"msgColor", "red"}}, true, true, 0, true, false, {}},
        {"live embedded line", {{"msgEmbedded", true}, {"msgCurrent", true}, {"msgImage", http}}, true, true, 0, true, true, http},
        {"history embedded line", {{"msgEmbedded", true}, {"msgCurrent", false}}, true, true, 0, false, false, {}},
        {"embedded without msgCurrent", {{"msgEmbedded", true}}, true, true, 0, true, true, {}},
        {"embedding off", {{"msgEmbedded", true}, {"msgCurrent", true}}, true, false, 0, true, false, {}},
        {"image of another scheme", {{"msgImage", "javascript:alert(1)"}}, true, true, 0, true, false, {}},
        {"image from a file", {{"msgImage", "file:///etc/passwd"}}, true, true, 0, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written for every case, so none inherits a value from the case before
        // it.
        defaults()->setValue(QStringLiteral("nickColoringEnabled"), c.colouring);
        defaults()->setValue(QStringLiteral("embedMedia"), c.embedding);
        const QJsonArray array = ZVBaseWebView::arrayForContent(c.record);
        // Stops at a wrong length, because the index checks that follow would then compare shifted
        // entries.
        ASSERT_EQ(array.size(), 16);
        EXPECT_EQ(array.at(5), QJsonValue(c.colour));
        EXPECT_EQ(array.at(7), QJsonValue(c.current));
        EXPECT_EQ(array.at(10), QJsonValue(c.embed));
        EXPECT_EQ(array.at(12), QJsonValue(c.image));
    }
}

TEST(LineText, OnlyTheAgentsMarkupPasses)
{
    // Each pair is the input and the expected output. Known style spans and a few entities come
    // through unchanged. One unknown tag, an unacceptable colour or a span left open causes the
    // whole line to be escaped, including the parts that would pass alone. An unknown entity such
    // as &copy; has its ampersand escaped, so it shows as typed.
    const QList<std::pair<QString, QString>> cases = {
        {"plain words", "plain words"},
        {"a &amp; b &lt;i&gt; &quot;q&quot; &#39;s&#39; x&nbsp;y", "a &amp; b &lt;i&gt; &quot;q&quot; &#39;s&#39; x&nbsp;y"},
        {"<span style=\"font-weight:bold;display:inline\">bold</span>",
         "<span style=\"font-weight:bold;display:inline\">bold</span>"},
        {"<span style=\"color:red;background-color:navy;display:inline\">c</span>",
         "<span style=\"color:red;background-color:navy;display:inline\">c</span>"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"<span style=\"color:expression(x);display:inline\">c</span>",
         "&lt;span style=&quot;color:expression(x);display:inline&quot;&gt;c&lt;/span&gt;"},
        {"</span><script>x</script>", "&lt;/span&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"<span style=\"font-style:italic;display:inline\">open", "&lt;span style=&quot;font-style:italic;display:inline&quot;&gt;open"},
        {"it's \"raw\"", "it&#39;s &quot;raw&quot;"},
        {"&copy; entity", "&amp;copy; entity"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ZVBaseWebView::checkedDescription(in), out) << in.toStdString();
}

// ---- timestamps ----------------------------------------------------------------------------------

TEST(Timestamps, ModesAndStylesInEnglishAndUTC)
{
    // A controller of its own with a fixed locale and time zone, so the expected texts do not
    // depend on the machine running the test.
    ZVTimestampController timestamps;
    timestamps.setLocale(QStringLiteral("en_US"), QStringLiteral("UTC"));
    const QDateTime date(QDate(2024, 3, 5), QTime(7, 6, 5), QTimeZone::utc());
    // ICU's narrow no-break space before "AM" becomes a plain space.
    const QString nnbsp(QLatin1Char(' '));
    struct Case
    {
        int style, dateStyle, timeStyle;
        QString text;
    };
    // Style 0 gives no text whatever the other two numbers say. Styles 1 and 5 give the short time
    // and ignore them: 1 with 3 and 3 is still "7:06 AM". Style 2 builds the text from both, where
    // 0 leaves a part out: date 2 with time 1 gives "Mar 5, 2024, 7:06 AM", and 0 with 0 gives
    // nothing.
    const QList<Case> cases = {
        {0, 1, 1, ""},
        {1, 3, 3, "7:06" + nnbsp + "AM"},
        {5, 0, 0, "7:06" + nnbsp + "AM"},
        {2, 0, 0, ""},
        {2, 1, 0, "3/5/24"},
        {2, 0, 2, "7:06:05" + nnbsp + "AM"},
        {2, 2, 1, "Mar 5, 2024, 7:06" + nnbsp + "AM"},
    };
    for (const Case &c : cases) {
        timestamps.loadPreferences({{QStringLiteral("styleTS"), c.style},
                                    {QStringLiteral("dateStyle"), c.dateStyle},
                                    {QStringLiteral("timeStyle"), c.timeStyle}});
        EXPECT_EQ(timestamps.timestampWithDate(date), c.text) << c.style << c.dateStyle << c.timeStyle;
        EXPECT_EQ(timestamps.enabled(), c.style != 0);
        EXPECT_EQ(timestamps.custom(), c.style == 2);
        // The user defaults are expected to carry the custom flag too, in step with what custom()
        // answers.
        EXPECT_EQ(defaults()->boolValue(QStringLiteral("customTS")), c.style == 2);
    }
}

// ---- bundles on disk ------------------------------------------------------------------------------

TEST_F(Preferences, PagesFallBackAsTheBundleLayoutSays)
{
    // Each bundle has a different set of pages, so every step of the fallback is met once.
    // "Missing" is deliberately given no folder at all.
    writeFile(resources("OnlyIndex") + "index.html");
    writeFile(resources("Global") + "index.html");
    writeFile(resources("Global") + "global.html");
    writeFile(resources("Full") + "index.html");
    for (const char *page : {"console", "query", "logviewer", "global", "highlights", "stars"})
        writeFile(resources("Full") + page + ".html");
    writeFile(resources("NoIndex") + "console.html");

    const ZVStyle only(QStringLiteral("OnlyIndex")), global(QStringLiteral("Global")), full(QStringLiteral("Full")),
        noIndex(QStringLiteral("NoIndex")), missing(QStringLiteral("Missing"));
    const QString index = resources("OnlyIndex") + "index.html";
    for (const QString &path : {only.consolePath(), only.queryPath(), only.logViewerPath(), only.hsPath(), only.hPath(),
                                only.sPath()})
        EXPECT_EQ(path, index);
    // global.html takes the place of the highlights and stars pages, but not of the query page,
    // which goes back to index.html.
    EXPECT_EQ(global.hPath(), resources("Global") + "global.html");
    EXPECT_EQ(global.sPath(), resources("Global") + "global.html");
    EXPECT_EQ(global.queryPath(), resources("Global") + "index.html");
    // "Full" has both global.html and highlights.html, so this shows that a page of its own comes
    // before the global one.
    EXPECT_EQ(full.hPath(), resources("Full") + "highlights.html");
    EXPECT_EQ(full.consolePath(), resources("Full") + "console.html");
    EXPECT_TRUE(noIndex.consolePath().isEmpty()); // incomplete: nothing to show
    EXPECT_TRUE(missing.indexPath().isEmpty());
    // A name made of dots would lead to a folder above the styles folder, so it gives no bundle.
    EXPECT_TRUE(ZVStyle(QStringLiteral("..")).bundle().isEmpty());

    EXPECT_EQ(ZVStyleController::currentStyleName(), "Whisper");
    EXPECT_EQ(ZVStyleController::variantName(), "");
    defaults()->setValue(QStringLiteral("currentStyle"), QStringLiteral("Full"));
    EXPECT_EQ(ZVStyleController::currentStyle()->name(), "Full");
}

TEST(Bundles, VariantsAreReadOnEveryCall)
{
    // The object is made before any file exists and kept to the end. A list stored inside it would
    // show up as an outdated answer in one of the later checks.
    const ZVStyle style(QStringLiteral("Varied"));
    writeFile(resources("Varied") + "index.html");
    EXPECT_TRUE(style.variants().isEmpty());
    EXPECT_TRUE(style.defaultVariant().isEmpty());
    writeFile(resources("Varied") + "Variants.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ZVVariants</key><array><string>Normal</string>"
              "<string>Dusk</string></array><key>ZVDefaultVariant</key><string>Dusk</string></dict></plist>");
    EXPECT_EQ(style.variants(), QStringList({"Normal", "Dusk"}));
    EXPECT_EQ(style.defaultVariant(), "Dusk");
    // A list that can no longer be read gives no variants, rather than the two read a moment ago.
    writeFile(resources("Varied") + "Variants.plist", "not a property list");
    EXPECT_TRUE(style.variants().isEmpty());
}

TEST(Bundles, ListsFollowTheirFoldersWithoutRestart)
{
    ZVStyleController *styles = ZVStyleController::shared();
    ZVEmoticonsController *emoticons = ZVEmoticonsController::shared();
    writeFile(resources("Dropped") + "index.html");
    // A folder whose ending differs in case alone, which must not count as a style.
    QDir().mkpath(styleFolder("Shouting").replace(".zvr2Style", ".ZVR2STYLE"));
    QDir().mkpath(ZVStyleExtensions::stylesFolder() + "/Other.txt");
    // All three folders exist before this wait begins, so a list that has picked up "Dropped"
    // during it was read with the other two on disk. That gives the two negative checks below
    // their meaning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return styles->styleNames().contains("Dropped"); }, 20000));
    EXPECT_FALSE(styles->styleNames().contains("Shouting"));
    EXPECT_FALSE(styles->styleNames().contains("Other"));

    QDir(styleFolder("Dropped")).removeRecursively();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !styles->styleNames().contains("Dropped"); }, 20000));

    // The emoticons folder may come and go; the list follows it back.
    const QString sets = ZVStyleExtensions::emoticonsFolder();
    QDir(sets).removeRecursively();
    ASSERT_TRUE(QTest::qWaitFor([&] { return emoticons->setNames().isEmpty(); }, 20000));
    QDir().mkpath(sets);
    QTest::qWait(50); // let the watcher pick up the new folder before it fills
    QDir().mkpath(sets + "/Faces.zvr2Emoticons/Contents/Resources");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        emoticons->loadEmoticons(); // a change inside the new folder may race its watch
        return emoticons->setNames().contains("Faces");
    }, 20000));
}

TEST(Bundles, SchemeServesOnlyFilesInsideTheirBundle)
{
    writeFile(resources("Served") + "index.html");
    writeFile(resources("Served") + "img/dot.png", "png");
    // Lies in the styles folder itself, beside the bundles, where the climbing addresses and both
    // links below try to reach it.
    writeFile(ZVStyleExtensions::stylesFolder() + "/secret.txt", "secret");
    // The link's own path is inside the bundle while its target is not, so comparing the text of
    // the path would not be enough.
    QFile::link(ZVStyleExtensions::stylesFolder() + "/secret.txt", resources("Served") + "link.txt");
    QFile::link(ZVStyleExtensions::stylesFolder(), resources("Served") + "up");
    QDir().mkpath(ZVStyleExtensions::emoticonsFolder() + "/Faces.zvr2Emoticons/Contents/Resources");
    writeFile(ZVStyleExtensions::emoticonsFolder() + "/Faces.zvr2Emoticons/Contents/Resources/Emoticons.plist", "x");

    // Each address is paired with the file expected for it, where an empty string means refused.
    // The refused ones climb with plain or encoded dots, pass through a link, name a folder or a
    // missing style, or use another host or scheme.
    const QList<std::pair<QString, QString>> cases = {
        {"zvstyle://style/Served/index.html", resources("Served") + "index.html"},
        {"zvstyle://style/Served/img/dot.png", resources("Served") + "img/dot.png"},
        {"zvstyle://emoticons/Faces/Emoticons.plist",
         ZVStyleExtensions::emoticonsFolder() + "/Faces.zvr2Emoticons/Contents/Resources/Emoticons.plist"},
        {"zvstyle://app/welcome.html", ":/zerovan/pages/welcome.html"},
        {"zvstyle://style/Served/../../secret.txt", ""},
        {"zvstyle://style/Served/%2E%2E/%2E%2E/secret.txt", ""},
        {"zvstyle://style/Served/link.txt", ""},
        {"zvstyle://style/Served/up/secret.txt", ""},
        {"zvstyle://style/Served/img", ""},
        {"zvstyle://style/Missing/index.html", ""},
        {"zvstyle://style/../Styles/secret.txt", ""},
        {"zvstyle://other/Served/index.html", ""},
        {"zvstyle://app/../main.cpp", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto &[url, file] : cases) {
        const QString served = ZVWebEngine::fileForURL(QUrl(url));
        // Files on disk are compared by canonical path, since the folder for test data may itself
        // be reached through a link. A path starting with ":" is a Qt resource and is compared as
        // it stands, as is the empty answer.
        EXPECT_EQ(served, file.isEmpty() || file.startsWith(':') ? file : QFileInfo(file).canonicalFilePath())
            << url.toStdString();
    }
    // Its links lead out: the style itself is refused (no page of it loads)
    // until they are gone.
    EXPECT_EQ(ZVStyle(QStringLiteral("Served")).urlForPath(resources("Served") + "index.html"), QUrl());
    QFile::remove(resources("Served") + "link.txt");
    QFile::remove(resources("Served") + "up");
    EXPECT_EQ(ZVStyle(QStringLiteral("Served")).urlForPath(resources("Served") + "index.html"),
              QUrl("zvstyle://style/Served/index.html"));
}

// ---- small rules ---------------------------------------------------------------------------------

TEST(Rules, SwipeReadinessAndJoinableNames)
{
    EXPECT_EQ(ZVWebView::swipeDirection(0, 0), 0);
    // The direction is the sign of the larger movement: 2 against 1 gives 1, and -2 against 1
    // gives -1.
    EXPECT_EQ(ZVWebView::swipeDirection(2, 1), 1);
    EXPECT_EQ(ZVWebView::swipeDirection(0, 3), 1);
    EXPECT_EQ(ZVWebView::swipeDirection(-2, 1), -1);
    EXPECT_EQ(ZVWebView::swipeDirection(1, -1), -1); // equal sizes: the vertical one decides
    EXPECT_EQ(ZVWebView::swipeDirection(0, 0.0f), 0);

    // The limit itself counts as ready: 49 is too short and 50 is enough.
    EXPECT_FALSE(ZVPageReadiness::isReadyLength(49));
    EXPECT_TRUE(ZVPageReadiness::isReadyLength(50));

    for (const char *good : {"#other", "&local", "#caf\xc3\xa9", "#a.b-c"})
        EXPECT_TRUE(ZVChannelJSBridge::isJoinableName(QString::fromUtf8(good))) << good;
    // In an IRC line a space ends the name, a comma starts a second channel and a line break
    // starts a new command, so "#a\r\nQUIT" would send two lines. The empty name, NUL and the bell
    // character are refused as well.
    for (const QString &bad : {QString(), QStringLiteral("#a b"), QStringLiteral("#a,#b"), QStringLiteral("#a\r\nQUIT"),
                               QStringLiteral("#a\nx"), QString("#a") + QChar(0), QString("#a") + QChar(7)})
        EXPECT_FALSE(ZVChannelJSBridge::isJoinableName(bad)) << bad.toStdString();
}

} // namespace page_values_test
