// The log viewer on stores written by the store's own writer, without an
// agent (the viewer then opens on the file as it is): the lists and their
// order, network rows that neither clicks nor keys select, every line on
// the shipped style's page in date order and scrolled to the bottom,
// hostile names and lines shown as text, opening at one line, the exports,
// and no store at all.

#include "gui/chatview/PageHarness.h"
#include "support/ScriptedAlertPresenter.h"

#include "core/model/logs/RBLogStore.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/ZVTimestampController.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/windows/logs/ZVLogSourceList.h"
#include "gui/windows/logs/ZVRichLogWindow.h"
#include "gui/windows/logs/ZVRichLogModels.h"
#include "gui/windows/dialogs/ZVPrompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace rich_log_window_test {

using namespace PageHarness;

namespace {

// If this name were pasted into an SQL statement, its quote and bracket would end the string and
// the DROP TABLE would run. It has to come back from the store and out of the tree letter for
// letter.
const QString kHostileNetwork = QStringLiteral("x'); DROP TABLE LogLine;--");
// The closing tag would end a script element that held this text, and the failing image would then
// set window.pwned to 1. The tests look for both effects, a defined window.pwned and an img
// element on the page.
const QString kHostileLine = QStringLiteral("</script><img src=x onerror=window.pwned=1>");

// Counts from noon UTC on a fixed day, so the dates depend on neither the clock nor the zone of
// the machine. For example, at(1040) is 12:17:20.
QDateTime at(int seconds)
{
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(seconds);
}

// Builds the smallest line the tests need, an ordinary message. A caller wanting another kind
// overwrites "msgType" in the returned map, as the export forms test does for actions and notices.
QVariantMap record(const QString &text, const QString &nick = QStringLiteral("ann"))
{
    return {{QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), nick},
            {QStringLiteral("msgDescription"), text}};
}

// A file that cannot be opened gives empty bytes, just like an empty file, so callers compare or
// search the content rather than test for failure.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store the viewer finds: networks "Zeta" and the hostile one, the
// latter with #a (an older session of 150 lines and a newer one written
// out of date order) and a query "bob".
struct Fixture
{
    // These stay empty until write() has saved the store, because the identifiers are copied out
    // of the inserted objects at its end.
    QString olderSession, newerSession, chatA, query;
    QStringList newerOrder; // line identifiers by date
    QString olderTarget;    // a line near the top of the older session

    // Returns void because the ASSERT macros leave the function with a plain return. The store is
    // local, so it is gone again before a test creates its viewer.
    void write()
    {
        RBLogStore store;
        QString error;
        ASSERT_TRUE(store.open(&error)) << error.toStdString();
        // "Zeta" goes in before the hostile network, and below "bob" goes in before "#a". Both are
        // the reverse of the order the tests expect, so a list in insertion order would fail.
        store.insertChat(QStringLiteral("#z"), 1, store.insertNetwork(QStringLiteral("Zeta")));
        ZVLogNetwork network = store.insertNetwork(kHostileNetwork);
        ZVLogChat bob = store.insertChat(QStringLiteral("bob"), 2, network);
        ZVLogChat a = store.insertChat(QStringLiteral("#a"), 1, network);
        store.insertLine(record(QStringLiteral("hi bob")), at(5), QStringLiteral("Lbob"), store.insertSession(bob));
        ZVLogSession older = store.insertSession(a);
        // The explicit start dates, 0 here and 1000 for the other session, decide which one counts
        // as newest. The 150 lines run from second 10 to second 159, so they all end before the
        // newer session starts.
        older.setStartDate(at(0));
        for (int i = 0; i < 150; ++i)
            store.insertLine(record(QStringLiteral("old line %1").arg(i)), at(10 + i), QStringLiteral("Lold%1").arg(i),
                             older);
        ZVLogSession newer = store.insertSession(a);
        newer.setStartDate(at(1000));
        // Each pair is a second and a text, and the second also becomes part of the identifier:
        // {1040, "fourth"} is stored first but as "Lnew1040". Sorting by date gives 1010, 1020,
        // 1030, 1040, 1050, which is the order kept in newerOrder.
        const QList<std::pair<int, QString>> lines = {
            {1040, QStringLiteral("fourth")}, {1010, QStringLiteral("first")}, {1030, QStringLiteral("third")},
            {1020, QStringLiteral("second h\u00e9llo \u2713")}, {1050, kHostileLine}};
        for (const auto &[seconds, text] : lines)
            store.insertLine(record(text), at(seconds), QStringLiteral("Lnew%1").arg(seconds), newer);
        newerOrder = {"Lnew1010", "Lnew1020", "Lnew1030", "Lnew1040", "Lnew1050"};
        ASSERT_TRUE(store.save(&error)) << error.toStdString();
        olderSession = older.uniqueIdentifier();
        newerSession = newer.uniqueIdentifier();
        chatA = a.uniqueIdentifier();
        query = bob.uniqueIdentifier();
        olderTarget = QStringLiteral("Lold3");
    }
};

// Reads the identifiers in document order, so one comparison checks which lines are there and how
// they are sorted. They are the same strings that were given to insertLine. A node list has no map
// of its own, hence the borrowed Array method.
QStringList pageIDs(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message'),"
                                         "function(e){return e.dataset.id;})"))
        .toStringList();
}

// Goes by the selected row and not the current one, as the two can differ once the keyboard moves
// onto a network row. With nothing selected the result is an empty string.
QString selectedChat(ZVLogViewer *viewer)
{
    const QModelIndexList rows = viewer->logOutlineView()->selectionModel()->selectedRows();
    const ZVLogTreeItem *item = rows.isEmpty() ? nullptr : ZVLogTreeModel::itemForIndex(rows.first());
    return item ? item->uniqueIdentifier() : QString();
}

// Maps the selected table row back to its session through the model; an empty string means that no
// session is selected.
QString selectedSession(ZVLogViewer *viewer)
{
    const QModelIndexList rows = viewer->sessionTableView()->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : viewer->sessionModel()->sessionAt(rows.first().row()).uniqueIdentifier();
}

// Every test begins without a logs folder and writes the store it wants before it creates the
// viewer. The last test depends on this, as it starts with no store at all.
class LogViewer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        installShipped();
    }
    // Removes the whole folder, so neither a store nor any file beside it carries over from the
    // previous test.
    void SetUp() override { QDir(ZVStyleExtensions::logsFolder()).removeRecursively(); }
    // Destroys the viewer before the next SetUp deletes the folder it reads from.
    void TearDown() override { viewer.reset(); }

    // Opens the viewer (no agent: at once) and waits for the page of the
    // first chat's newest session.
    void open()
    {
        // The spy has to be in place before the viewer is shown, or a page filled early would go
        // uncounted and the wait below would run out.
        viewer = std::make_unique<ZVLogViewer>();
        QSignalSpy populated(viewer.get(), &ZVLogViewer::logPopulated);
        viewer->showLogViewer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isVisible(); }, 10000));
        // With an empty tree there is no session to fill a page from, so waiting for the signal
        // would only time out. The tests without a usable store come through here.
        if (viewer->treeModel()->rowCount() > 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return populated.count() > 0; }, 60000));
        }
    }

    // Polls because the page fills after the call that asked for it. The lists must match exactly,
    // so a missing, extra, repeated or misplaced line makes this false once 30 seconds are over.
    bool pageShows(const QStringList &ids)
    {
        return QTest::qWaitFor([&] { return pageIDs(viewer->logWebView()) == ids; }, 30000);
    }

    std::unique_ptr<ZVLogViewer> viewer;
};

TEST_F(LogViewer, ListsTheStoreAndShowsTheNewestSessionInDateOrder)
{
    Fixture fixture;
    fixture.write();
    open();
    ZVLogTreeModel *tree = viewer->treeModel();
    // Stops the test here if a network is missing, since the checks below index rows 0 and 1
    // directly.
    ASSERT_EQ(tree->rowCount(), 2);
    // Networks by name ignoring case (the hostile name sorts before "Zeta"),
    // shown as plain text; chats by type, then name.
    EXPECT_EQ(tree->index(0, 0).data().toString(), kHostileNetwork);
    EXPECT_EQ(tree->index(1, 0).data().toString(), QStringLiteral("Zeta"));
    const QModelIndex hostile = tree->index(0, 0);
    ASSERT_EQ(tree->rowCount(hostile), 2);
    EXPECT_EQ(tree->index(0, 0, hostile).data().toString(), QStringLiteral("#a"));
    EXPECT_EQ(tree->index(1, 0, hostile).data().toString(), QStringLiteral("bob"));
    EXPECT_TRUE(viewer->logOutlineView()->isExpanded(hostile));
    EXPECT_TRUE(viewer->logOutlineView()->isExpanded(tree->index(1, 0)));

    // Row 1 (the first chat) is chosen, with its newest session.
    EXPECT_EQ(selectedChat(viewer.get()), fixture.chatA);
    ASSERT_EQ(viewer->sessionModel()->rowCount(), 2);
    EXPECT_EQ(viewer->sessionModel()->sessionAt(0).uniqueIdentifier(), fixture.newerSession);
    EXPECT_EQ(viewer->sessionModel()->sessionAt(1).uniqueIdentifier(), fixture.olderSession);
    EXPECT_EQ(selectedSession(viewer.get()), fixture.newerSession);
    EXPECT_EQ(viewer->displayedSession(), fixture.newerSession);

    ZVBaseWebView *page = viewer->logWebView();
    ASSERT_TRUE(pageShows(fixture.newerOrder)) << pageIDs(page).join(' ').toStdString();
    // innerText is the text as rendered, so the hostile line can only be found whole if its tags
    // were escaped. Had they been parsed, the characters between the angle brackets would be gone.
    const QString text = eval(page, QStringLiteral("document.getElementById('lines').innerText")).toString();
    EXPECT_TRUE(text.contains(kHostileLine)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("second h\u00e9llo \u2713")));
    EXPECT_EQ(eval(page, QStringLiteral("typeof window.pwned")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(eval(page, QStringLiteral("document.querySelectorAll('#lines img').length")).toInt(), 0);
    EXPECT_EQ(eval(page, QStringLiteral("typeof window.zerovan")).toString(), QStringLiteral("undefined"));

    // The older, longer session ends scrolled to the bottom.
    QSignalSpy populated(viewer.get(), &ZVLogViewer::logPopulated);
    // Sessions are listed newest first, so row 1 is the older one. Selecting the row is enough to
    // load its page.
    viewer->sessionTableView()->selectRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return populated.count() > 0; }, 60000));
    QStringList olderOrder;
    for (int i = 0; i < 150; ++i)
        olderOrder << QStringLiteral("Lold%1").arg(i);
    ASSERT_TRUE(pageShows(olderOrder));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The first condition demands at least 100 pixels of overflow, since a page that fits
            // its view would count as being at the bottom without any scrolling. The second allows
            // 2 pixels for rounding: with a height of 3000 and a view of 600, a scrollTop of 2398
            // passes and 2397 does not.
            return eval(page, QStringLiteral("(function(){var e=document.scrollingElement;"
                                             "return e.scrollHeight>e.clientHeight+100&&"
                                             "e.scrollTop+e.clientHeight>=e.scrollHeight-2;})()"))
                .toBool();
        },
        10000));
}

TEST_F(LogViewer, NetworkRowsAreNeverSelectedByClickOrKey)
{
    Fixture fixture;
    fixture.write();
    open();
    ZVLogSourceList *list = viewer->logOutlineView();
    ASSERT_EQ(selectedChat(viewer.get()), fixture.chatA);
    const QModelIndex network = viewer->treeModel()->index(0, 0);
    const QModelIndex zeta = viewer->treeModel()->index(1, 0);
    // Tries the network that holds the selected chat and also the other one, as a click on either
    // must leave "#a" selected.
    for (const QModelIndex &row : {network, zeta}) {
        const QRect rect = list->visualRect(row);
        ASSERT_TRUE(rect.isValid());
        // visualRect answers in viewport coordinates, so the click goes to the viewport and not to
        // the list itself. Four pixels in from the right edge is still inside the row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 4, rect.center().y()));
        EXPECT_EQ(selectedChat(viewer.get()), fixture.chatA);
    }
    // Up from #a lands on its network: nothing changes; down again selects #a.
    list->setFocus();
    // Puts the keyboard position back on "#a", because the clicks above may have moved the current
    // row even though the selection stayed.
    list->setCurrentIndex(viewer->treeModel()->index(0, 0, network));
    ASSERT_EQ(selectedChat(viewer.get()), fixture.chatA);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(selectedChat(viewer.get()), fixture.chatA);
    // The rows run hostile network, "#a", "bob", "Zeta". Up has moved the keyboard to the network,
    // so the first Down returns to "#a" and the second reaches "bob".
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selectedChat(viewer.get()), fixture.query);
    // Down from the hostile network's last chat onto "Zeta": unchanged.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selectedChat(viewer.get()), fixture.query);
}

TEST_F(LogViewer, OpeningALineWhileHiddenSelectsItsChatAndSessionAndScrollsToIt)
{
    Fixture fixture;
    fixture.write();
    // Does not use open(), which would show the window on the newest session first. Here the
    // request for the line must itself bring up the hidden window.
    viewer = std::make_unique<ZVLogViewer>();
    QSignalSpy populated(viewer.get(), &ZVLogViewer::logPopulated);
    viewer->openLogLine(fixture.olderTarget);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isVisible() && populated.count() > 0; }, 60000));
    EXPECT_EQ(selectedChat(viewer.get()), fixture.chatA);
    EXPECT_EQ(selectedSession(viewer.get()), fixture.olderSession);
    EXPECT_EQ(viewer->displayedSession(), fixture.olderSession);
    ZVBaseWebView *page = viewer->logWebView();
    // The line's box lies inside the view once the page scrolled to it.
    auto inView = [&](const QString &id) {
        // A line counts as in view only if its whole box lies between the top and bottom edges of
        // the window. An element that is absent or has no height does not count.
        return eval(page, QStringLiteral("(function(){var e=document.querySelector('[data-id=\"%1\"]');if(!e)return false;"
                                         "var r=e.getBoundingClientRect();"
                                         "return r.height>0&&r.top>=0&&r.bottom<=window.innerHeight;})()")
                              .arg(id))
            .toBool();
    };
    // Polled, because the scrolling may come after the page has been filled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(fixture.olderTarget); }, 20000));
    // "Lold3" is the fourth of 150 lines and "Lold149" the last, so a page that had merely gone to
    // its bottom would show the wrong one.
    EXPECT_FALSE(inView(QStringLiteral("Lold149"))) << "the page is not simply at its bottom";

    // An unknown line selects nothing new; the window stays.
    viewer->doSelectLogLine(QStringLiteral("Lnothing"));
    EXPECT_EQ(selectedSession(viewer.get()), fixture.olderSession);
    EXPECT_TRUE(viewer->isVisible());
}

TEST_F(LogViewer, ExportsWriteThePlainTextOrTheArchiveAndNothingWhenCancelled)
{
    Fixture fixture;
    fixture.write();
    open();
    ASSERT_TRUE(pageShows(fixture.newerOrder));
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // The signal carries the path written, or an empty string when the panel was cancelled, so it
    // marks the end of an export in both cases.
    QSignalSpy finished(viewer.get(), &ZVLogViewer::exportFinished);

    {
        // The presenter must outlive the export, which is why the wait sits inside this block. The
        // block then ends it before the next one is set up.
        ScriptedAlertPresenter panels;
        panels.answers = {ScriptedAlertPresenter::Answer::choosing({out.filePath(QStringLiteral("log.txt"))})};
        viewer->exportLogAsText();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
    }
    EXPECT_EQ(finished.at(0).at(0).toString(), out.filePath(QStringLiteral("log.txt")));
    const QString text = QString::fromUtf8(fileBytes(out.filePath(QStringLiteral("log.txt"))));
    // Starting at -1 lets the first text match at position 0. Each later text must be found
    // further on than the one before, which proves the date order in the file.
    qsizetype last = -1;
    for (const QString &line : {QStringLiteral("first"), QStringLiteral("second h\u00e9llo \u2713"),
                                QStringLiteral("third"), QStringLiteral("fourth"), kHostileLine}) {
        // Inside this loop the name hides the at() helper that makes dates.
        const qsizetype at = text.indexOf(line);
        EXPECT_GT(at, last) << line.toStdString() << "\n" << text.toStdString();
        last = at;
    }
    // The hostile line rightly keeps its angle brackets in plain text, so the check looks for
    // pieces of the page's own markup instead of any tag.
    EXPECT_FALSE(text.contains(QStringLiteral("<div"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("class="))) << text.toStdString();

    // The archive: ".mhtml" added when missing, kept when there.
    struct Case
    {
        QString chosen, written;
    };
    const Case cases[] = {{out.filePath(QStringLiteral("log")), out.filePath(QStringLiteral("log.mhtml"))},
                          {out.filePath(QStringLiteral("a.mhtml")), out.filePath(QStringLiteral("a.mhtml"))}};
    // Each round clears the spy first, so a count of 1 means this export and not the one before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        finished.clear();
        ScriptedAlertPresenter panels;
        panels.answers = {ScriptedAlertPresenter::Answer::choosing({c.chosen})};
        viewer->exportLogAsHTML();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
        EXPECT_EQ(finished.at(0).at(0).toString(), c.written);
        const QByteArray archive = fileBytes(c.written);
        EXPECT_TRUE(archive.contains("MIME-Version")) << archive.left(200).toStdString();
        // Only plain words are searched for. The transfer encoding of an archive may write other
        // characters as escapes, for example "=C3=A9" for an accented e, so the two remaining
        // lines could be present and still not be found as typed.
        for (const char *word : {"first", "third", "fourth"})
            EXPECT_TRUE(archive.contains(word)) << word;
    }
    // The ending is compared with regard to case, so a name in capitals gets a second one.
    EXPECT_EQ(ZVLogViewer::archiveFileName(QStringLiteral("x.MHTML")), QStringLiteral("x.MHTML.mhtml"));

    // Cancelled panels write nothing.
    const QStringList before = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    // The first round cancels the text export, the second the archive. Both must still report that
    // they finished, with an empty path.
    for (int kind = 0; kind < 2; ++kind) {
        finished.clear();
        ScriptedAlertPresenter panels; // answers every panel with a cancel
        kind == 0 ? viewer->exportLogAsText() : viewer->exportLogAsHTML();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
        EXPECT_EQ(finished.at(0).at(0).toString(), QString());
        // The panel starts in the user's folders, not the working folder.
        ASSERT_EQ(panels.questions.size(), 1);
        // Canonical paths resolve links and dots, so two spellings of one folder compare equal.
        EXPECT_EQ(QFileInfo(panels.questions.first().panel.directory).canonicalFilePath(),
                  QFileInfo(ZVPrompter::startFolder({})).canonicalFilePath());
        EXPECT_TRUE(QFileInfo(panels.questions.first().panel.directory).isAbsolute());
    }
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// The text export writes each kind of line as text logs do, its times with
// plain spaces; both exports propose the chat's name and day, and the
// archive is titled with the chat's name.
TEST_F(LogViewer, ExportFormsOfActionsNoticesAndRepliesAndTheChatsName)
{
    ZVTimestampController *times = ZVTimestampController::shared();
    // Fixes the language and zone of the shared controller, so noon UTC reads "12:00 PM" on every
    // machine. The lines fall between seconds 10 and 13, all within that minute.
    times->setLocale(QStringLiteral("en_US"), QStringLiteral("UTC"));
    times->loadPreferences(times->defaults());
    struct Line
    {
        // The last column is the exact line expected in the file: angle brackets around the nick
        // for a message, a star for an action, dashes for a notice.
        const char *type, *nick, *text, *exported;
    } lines[] = {
        {"msgMessage", "ann", "hi there", "[12:00 PM] <ann> hi there"},
        {"msgAction", "ann", "waves", "[12:00 PM] * ann waves"},
        {"msgNotice", "bob", "a notice", "[12:00 PM] -bob- a notice"},
        {"msgNotice", "carol", "VERSION Foo 1.0", "[12:00 PM] -carol- VERSION Foo 1.0"},
    };
    QStringList ids;
    {
        RBLogStore store;
        QString error;
        ASSERT_TRUE(store.open(&error)) << error.toStdString();
        ZVLogSession session = store.insertSession(store.insertChat(QStringLiteral("#forms"), 1, store.insertNetwork(QStringLiteral("Net"))));
        session.setStartDate(at(0));
        int n = 0;
        for (const Line &line : lines) {
            QVariantMap r = record(QString::fromUtf8(line.text), QString::fromUtf8(line.nick));
            r.insert(QStringLiteral("msgType"), QString::fromUtf8(line.type));
            ids << QStringLiteral("Lform%1").arg(n);
            // The identifier was appended just before, so ids ends up in date order and can be
            // compared with the page as it is.
            store.insertLine(r, at(10 + n), ids.last(), session);
            ++n;
        }
        ASSERT_TRUE(store.save(&error)) << error.toStdString();
    }
    open();
    ASSERT_TRUE(pageShows(ids));
    QTemporaryDir out;
    QSignalSpy finished(viewer.get(), &ZVLogViewer::exportFinished);
    // The proposed name uses the local day. Noon UTC is already 2 March in a zone 13 hours ahead,
    // so a fixed "2026-03-01" would fail there.
    const QString day = at(0).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    {
        ScriptedAlertPresenter panels;
        panels.answers = {ScriptedAlertPresenter::Answer::choosing({out.filePath(QStringLiteral("forms.txt"))})};
        viewer->exportLogAsText();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
        ASSERT_EQ(panels.questions.size(), 1);
        EXPECT_EQ(panels.questions.at(0).panel.fileName, QStringLiteral("#forms %1.txt").arg(day));
    }
    const QString text = QString::fromUtf8(fileBytes(out.filePath(QStringLiteral("forms.txt"))));
    // Skipping empty parts drops the piece after a final line break. The size check that follows
    // also keeps the index into the expected lines within bounds.
    const QStringList written = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(written.size(), std::size(lines)) << text.toStdString();
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_EQ(written.at(i).trimmed(), QString::fromUtf8(lines[i].exported));
    // Locale data may put this narrow no-break space before "PM", where the expected lines have an
    // ordinary one.
    EXPECT_FALSE(text.contains(QChar(0x202F)));

    finished.clear();
    {
        ScriptedAlertPresenter panels;
        panels.answers = {ScriptedAlertPresenter::Answer::choosing({out.filePath(QStringLiteral("forms"))})};
        viewer->exportLogAsHTML();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
        ASSERT_EQ(panels.questions.size(), 1);
        EXPECT_EQ(panels.questions.at(0).panel.fileName, QStringLiteral("#forms %1.mhtml").arg(day));
    }
    const QByteArray archive = fileBytes(out.filePath(QStringLiteral("forms.mhtml")));
    // Accepts either line ending after the header, and by including it makes sure that nothing
    // follows the chat's name.
    EXPECT_TRUE(archive.contains("Subject: #forms\r\n") || archive.contains("Subject: #forms\n"))
        << archive.left(600).toStdString();
    EXPECT_TRUE(archive.contains("<title>#forms</title>")) << archive.left(600).toStdString();
    // Looks for the character both as raw UTF-8 bytes and in the escaped form an archive may use
    // for them.
    EXPECT_FALSE(archive.contains("\xE2\x80\xAF") || archive.contains("=E2=80=AF")) << "no narrow no-break space";
    // The controller is shared by the whole process, so the language and zone set at the top must
    // not stay for later tests.
    times->setLocale(QString(), QString());
    times->loadPreferences(times->defaults());
}

TEST_F(LogViewer, WithoutAUsableStoreTheListsAreEmptyAndNoFileIsMade)
{
    // No "Logs" folder.
    open();
    EXPECT_EQ(viewer->treeModel()->rowCount(), 0);
    EXPECT_EQ(viewer->sessionModel()->rowCount(), 0);
    // Opening the viewer only reads, so it must not create the folder either.
    EXPECT_FALSE(QFileInfo::exists(ZVStyleExtensions::logsFolder()));
    viewer->showLogViewer();
    // The same call that shows the window hides it when it is already visible. The call further
    // down therefore shows it again and reads the damaged file.
    EXPECT_FALSE(viewer->isVisible());

    // A damaged store stays where it is, as it was.
    ASSERT_TRUE(QDir().mkpath(ZVStyleExtensions::logsFolder()));
    // The length is given because the text contains a zero byte, at which a plain conversion would
    // stop. It is 15 for the header, 1 for the zero, 24 for the rest and 1 for the closing zero,
    // 41 in all.
    const QByteArray damaged("SQLite format 3\0this is no database page", 41);
    {
        QFile file(RBLogStore::defaultPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    viewer->showLogViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isVisible(); }, 10000));
    EXPECT_EQ(viewer->treeModel()->rowCount(), 0);
    // A store that could not be opened leaves a null pointer, so code using store() has to allow
    // for that.
    EXPECT_EQ(viewer->store(), nullptr);
    // Identical bytes show that the file was neither repaired nor replaced by a new one.
    EXPECT_EQ(fileBytes(RBLogStore::defaultPath()), damaged);
    // The store must be the only file in the folder, which rules out a journal or a renamed copy
    // left beside it.
    EXPECT_EQ(QDir(ZVStyleExtensions::logsFolder()).entryList(QDir::Files),
              QStringList{QFileInfo(RBLogStore::defaultPath()).fileName()});
}

} // namespace

} // namespace rich_log_window_test
