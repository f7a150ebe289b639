// The guard every front-end command line passes, the delay scheduler the
// counterparts wait through, and the recording window services.

#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/controllers/ZCWindowServices.h"

#include <QTest>
#include <gtest/gtest.h>

namespace line_guard_and_delays_test {

namespace {

// Checks three helpers that front-end code reaches through static calls. ZVLineGuard is driven
// with tables and single calls: it repairs free text, but one bad token makes it refuse the whole
// line. The delay scheduler and the window services both sit behind a shared() pointer, so these
// tests depend on which object is installed there. Declaring a ZVManualScheduler installs it, the
// loop test needs the ordinary one in place, and the window test puts the first instance back
// before its own goes out of scope.
TEST(LineGuard, MessageTextStaysOneLineAndTokensStayOneWord)
{
    struct Case
    {
        QString text;
        QString cleaned;
    };
    // CR and LF each turn into one space, so "a\r\nb" comes out with two spaces, while a NUL is
    // dropped and "nu", NUL, "l" closes up to "nul".
    const Case texts[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QStringLiteral("a\nQUIT :x"), QStringLiteral("a QUIT :x")},
        {QStringLiteral("nu") + QChar(0) + QStringLiteral("l"), QStringLiteral("nul")},
        {QString(), QString()},
    };
    for (const Case &c : texts)
        EXPECT_EQ(ZVLineGuard::messageText(c.text), c.cleaned) << c.text.toStdString();

    struct Token
    {
        QString token;
        bool accepted;
    };
    // A token must be one non-empty word: a space, comma, CR, LF or NUL refuses it, while brackets
    // and letters outside ASCII pass.
    const Token tokens[] = {
        {QStringLiteral("#t"), true},         {QStringLiteral("bob[1]"), true},   {QStringLiteral("ä"), true},
        {QString(), false},                   {QStringLiteral("a b"), false},     {QStringLiteral("#a,#b"), false},
        {QStringLiteral("k\r"), false},       {QStringLiteral("k\n"), false},     {QStringLiteral("k") + QChar(0), false},
    };
    for (const Token &t : tokens)
        EXPECT_EQ(ZVLineGuard::isToken(t.token), t.accepted) << t.token.toStdString();
}

TEST(LineGuard, LinesAreBuiltOrRefusedWhole)
{
    EXPECT_EQ(ZVLineGuard::line(QStringLiteral("MSG"), {QStringLiteral("#t")}, QStringLiteral("hi\nthere")),
              QStringLiteral("MSG #t hi there"));
    // The command itself may hold a space; only the listed tokens are held to one word. With no
    // text given, the line ends at its last token.
    EXPECT_EQ(ZVLineGuard::line(QStringLiteral("RAW MODE"), {QStringLiteral("#t"), QStringLiteral("+k"),
                                                             QStringLiteral("secret")}),
              QStringLiteral("RAW MODE #t +k secret"));
    // A text that is passed but empty still gets its separator, so this line ends in a space.
    EXPECT_EQ(ZVLineGuard::line(QStringLiteral("TOPIC"), {QStringLiteral("#t")}, QString()),
              QStringLiteral("TOPIC #t "));
    // One bad token and nothing goes: no smuggled second command, no empty key.
    EXPECT_EQ(ZVLineGuard::line(QStringLiteral("QUERY"), {QStringLiteral("bob\r\nQUIT")}), std::nullopt);
    EXPECT_EQ(ZVLineGuard::line(QStringLiteral("RAW MODE"), {QStringLiteral("#t"), QStringLiteral("-k"), QString()}),
              std::nullopt);
    EXPECT_EQ(ZVLineGuard::line(QStringLiteral("KICK"), {QStringLiteral("a,b")}), std::nullopt);
    EXPECT_TRUE(ZVLineGuard::isSingleLine(QStringLiteral("MSG #t a b")));
    EXPECT_FALSE(ZVLineGuard::isSingleLine(QStringLiteral("MSG #t a\nb")));
}

TEST(DelayScheduler, ManualSchedulerRunsWorkInDueOrderAndSkipsGoneContexts)
{
    // Must be declared before anything is scheduled, since it becomes the shared scheduler on
    // construction.
    ZVManualScheduler scheduler;
    ASSERT_EQ(ZVDelayScheduler::shared(), &scheduler);
    QObject owner;
    auto *dying = new QObject;
    QStringList ran;
    ZVDelayScheduler::shared()->schedule(&owner, 0.1, QStringLiteral("late"), [&] { ran << "late"; });
    ZVDelayScheduler::shared()->schedule(&owner, 0, QStringLiteral("next pass"), [&] {
        ran << "next pass";
        // Work scheduled by work within the step runs in that step.
        ZVDelayScheduler::shared()->schedule(&owner, 0, QStringLiteral("chained"), [&] { ran << "chained"; });
    });
    // Listed as pending while its context lives; deleting the context before the step keeps the
    // work from running or being counted.
    ZVDelayScheduler::shared()->schedule(dying, 0, QStringLiteral("gone"), [&] { ran << "gone"; });
    EXPECT_EQ(scheduler.pendingLabels(), QStringList({"late", "next pass", "gone"}));
    delete dying;

    // advance() returns how many pieces of work ran: "next pass" and the "chained" one it
    // scheduled make 2, while "late" is not due before 0.1.
    EXPECT_EQ(scheduler.advance(0), 2);
    EXPECT_EQ(ran, QStringList({"next pass", "chained"}));
    // Steps add up: after the first 0.05 nothing is due, after the second the clock stands at 0.1
    // and "late" runs.
    EXPECT_EQ(scheduler.advance(0.05), 0);
    EXPECT_EQ(scheduler.advance(0.05), 1);
    EXPECT_EQ(ran.last(), QStringLiteral("late"));
    EXPECT_TRUE(scheduler.pending().isEmpty());
}

TEST(DelayScheduler, TheLoopSchedulerWaitsForTheLoop)
{
    ASSERT_NE(dynamic_cast<ZVLoopScheduler *>(ZVDelayScheduler::shared()), nullptr);
    QObject owner;
    bool ran = false;
    ZVDelayScheduler::shared()->schedule(&owner, 0, QStringLiteral("pass"), [&] { ran = true; });
    // Even a delay of 0 must not run inside schedule(); the caller gets control back first.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
}

TEST(WindowServices, TheStandInRecordsWhatTheWindowsWouldDo)
{
    ZCWindowServices *standIn = ZCWindowServices::shared();
    // The instance is shared by the whole process, so calls recorded earlier are dropped before
    // the exact list is compared.
    standIn->clearCalls();
    standIn->showPreferencesPane(QStringLiteral("Identities"));
    standIn->selectIndexPath({1, 2});
    standIn->setListing(nullptr, true);
    // Each record is the method name and its arguments: the index path {1, 2} is joined with a
    // dot, a null object is written as "-" and true as "1".
    EXPECT_EQ(standIn->calls(), QStringList({"showPreferencesPane Identities", "selectIndexPath 1.2", "setListing - 1"}));

    ZCWindowServices installed;
    ZCWindowServices::setShared(&installed);
    EXPECT_EQ(ZCWindowServices::shared(), &installed);
    // Null brings back the built-in instance, not an empty pointer. Without this the shared
    // pointer would outlive the local object.
    ZCWindowServices::setShared(nullptr);
    EXPECT_EQ(ZCWindowServices::shared(), standIn);
}

} // namespace

} // namespace line_guard_and_delays_test
