// The transfers window without an agent: the toolbar's label, image and
// state for each status and direction, the command each status gets from
// Start and Remove (a recording transfer stands in for the agent's), the
// footer, Delete/Backspace, and the window command that shows and hides it.

#include "core/model/chats/ZVAbstractTransfer.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/counterparts/ZVTransferUI.h"
#include "gui/windows/transfers/ZVTransferListWindow.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace transfer_list_test {

namespace {

// The front end's transfer with its commands recorded instead of sent.
class RecordingTransfer : public ZVTransferUI
{
public:
    // Commands in the order received. The overrides do nothing else, so the status stays as the
    // test set it and a row does not vanish in response to a command.
    QStringList calls;
    void accept() override { calls << QStringLiteral("accept"); }
    void reject() override { calls << QStringLiteral("reject"); }
    void cancel() override { calls << QStringLiteral("cancel"); }
    void remove() override { calls << QStringLiteral("remove"); }
    // The flag becomes part of the entry, so a call through this route can never be mistaken for a
    // plain accept.
    void acceptByResumingIfPossible(bool resume) override
    {
        calls << QStringLiteral("acceptByResumingIfPossible:%1").arg(resume ? 1 : 0);
    }
};

// Neither leaves both the upload and the download flag false, to reach the label for a transfer
// without a direction.
enum Direction { Up, Down, Neither };

// The caller owns the result. Each one gets a fresh UUID and stands at 40 of 100 bytes; the final
// size of 100 also decides later whether an existing file counts as smaller.
RecordingTransfer *made(Direction direction, int status)
{
    auto *transfer = ZVAbstractIPC::createWithUUID<RecordingTransfer>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    transfer->setInfoDictionary({{ZVAbstractTransfer::PathKey, QStringLiteral("/tmp/notes.txt")},
                                 {ZVAbstractTransfer::UploadKey, direction == Up},
                                 {ZVAbstractTransfer::DownloadKey, direction == Down},
                                 {ZVAbstractTransfer::StatusKey, status},
                                 {ZVAbstractTransfer::FinalSizeKey, 100},
                                 {ZVAbstractTransfer::TransferredSizeKey, 40}});
    return transfer;
}

// install() comes first so that the controller has a window to hand out. EXPECT does not stop a
// test, so callers assert on the returned pointer before using it.
ZVTransferWindow *window()
{
    ZVTransferWindow::install();
    auto *shown = qobject_cast<ZVTransferWindow *>(ZVTransferController::sharedInstance()->window());
    EXPECT_TRUE(shown);
    return shown;
}

// The controller is shared by the tests in this process, so each one clears the list at its start
// and again when done.
void empty()
{
    ZVTransferController::sharedInstance()->setTransferDictionaries({});
}

} // namespace

TEST(TransfersWindow, StartItemFollowsStatusAndDirection)
{
    ZVTransferController *list = ZVTransferController::sharedInstance();
    // Turned off so that adding rows does not open the window while only the toolbar is under
    // test.
    list->setAutoOpenTransfers(false);
    ZVTransferWindow *w = window();
    ASSERT_TRUE(w);
    QAction *start = w->item(ZVTransferController::StartItem);
    QAction *remove = w->item(ZVTransferController::DeleteItem);
    QAction *reveal = w->item(ZVTransferController::RevealItem);
    QAction *clear = w->item(ZVTransferController::ClearItem);

    // Nothing selected: the start item is off, remove and clear stay on.
    empty();
    EXPECT_EQ(start->text(), QStringLiteral("Download"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_FALSE(reveal->isEnabled());

    // One row of expectations for a direction and status. A status without a label of its own,
    // such as 0 or 4, falls back to "Download" whatever the direction.
    struct Case
    {
        Direction direction;
        int status;
        const char *label;
        const char *image;
        bool enabled;
        // Holds even where the action is disabled: a waiting upload has its button off, yet
        // calling start() directly still records accept.
        const char *startCall;  // "" for none
        // Only a waiting download is rejected, as it is someone else's offer; the other rows are
        // cancelled.
        const char *removeCall;
    } cases[] = {
        {Down, 2, "Start Download", "Download", true, "accept", "reject"},
        {Up, 2, "Start Upload", "Upload", false, "accept", "cancel"},
        {Down, 1, "Stop Download", "Cancel", true, "cancel", "cancel"},
        {Up, 1, "Stop Upload", "Cancel", true, "cancel", "cancel"},
        {Down, 3, "Resume Download", "Download", true, "accept", "cancel"},
        {Up, 3, "Resume Upload", "Upload", false, "accept", "cancel"},
        {Neither, 3, "Resume Transfer", "Cancel", false, "accept", "cancel"},
        {Down, 0, "Download", "Download", false, "", "cancel"},
        {Up, 4, "Download", "Download", false, "", "cancel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " status " << c.status);
        RecordingTransfer *transfer = made(c.direction, c.status);
        list->addTransfer(transfer);
        // The previous row's state shows where this one leaves it unchanged.
        start->setProperty("imageName", QStringLiteral("Cancel"));
        // The image was preset to "Cancel" before this selection. The row with neither direction
        // expects to find it still there, while a row such as a finished download must replace it
        // with "Download".
        w->tableView()->selectRow(0);
        w->validateToolbarItems();
        EXPECT_EQ(start->text(), QLatin1String(c.label));
        EXPECT_EQ(start->property("imageName").toString(), QLatin1String(c.image));
        EXPECT_EQ(start->isEnabled(), c.enabled);
        EXPECT_TRUE(reveal->isEnabled());
        // Called on the window rather than through the action, which would do nothing while
        // disabled.
        w->start();
        EXPECT_EQ(transfer->calls.join(QLatin1Char(',')), QLatin1String(c.startCall));
        // Emptied so that the next check sees the Remove command alone.
        transfer->calls.clear();
        w->deleteSelected();
        EXPECT_EQ(transfer->calls, QStringList{QLatin1String(c.removeCall)});
        // Takes the row out while the transfer still exists; the test owns the object and deletes
        // it afterwards.
        empty();
        delete transfer;
    }
}

TEST(TransfersWindow, FooterClearAndKeys)
{
    ZVTransferController *list = ZVTransferController::sharedInstance();
    list->setAutoOpenTransfers(false);
    ZVTransferWindow *w = window();
    ASSERT_TRUE(w);
    empty();
    EXPECT_EQ(w->footer()->text(), QStringLiteral("No File Transfers"));
    EXPECT_EQ(list->model()->property("placeholderString").toString(), QStringLiteral("No Active Transfers"));

    // One transfer for each status from 0 to 4, so that Clear meets all of them in a single pass.
    std::unique_ptr<RecordingTransfer> running(made(Down, 1)), waiting(made(Up, 2)), done(made(Down, 0)),
        stopped(made(Up, 3)), failed(made(Down, 4));
    list->addTransfer(running.get());
    EXPECT_EQ(w->footer()->text(), QStringLiteral("1 File Transfer"));
    // running is passed a second time at the end; the count must be 5, not 6.
    for (RecordingTransfer *t : {waiting.get(), done.get(), stopped.get(), failed.get(), running.get()})
        list->addTransfer(t);
    EXPECT_EQ(w->footer()->text(), QStringLiteral("5 File Transfers")) << "a listed transfer is not added twice";
    EXPECT_TRUE(list->hasActivity());

    // Clear asks the agent to remove only what neither waits nor runs.
    w->clear();
    // A running or waiting transfer must receive no command at all, since removing it would drop
    // work that is not over.
    EXPECT_TRUE(running->calls.isEmpty());
    EXPECT_TRUE(waiting->calls.isEmpty());
    for (RecordingTransfer *t : {done.get(), stopped.get(), failed.get()})
        EXPECT_EQ(t->calls, QStringList{QStringLiteral("remove")});

    // Delete and Backspace run Remove on the selected row, in the table or the window.
    w->tableView()->selectRow(0);
    // Rows follow the order of adding, so row 0 is running and row 1 is waiting. The latter is an
    // upload, which is why Remove cancels it instead of rejecting it.
    QTest::keyClick(w->tableView(), Qt::Key_Backspace);
    EXPECT_EQ(running->calls, QStringList{QStringLiteral("cancel")});
    w->tableView()->selectRow(1);
    // Sent to the window itself this time, so the shortcut must work without the key going to the
    // table.
    QTest::keyClick(w, Qt::Key_Delete);
    EXPECT_EQ(waiting->calls, QStringList{QStringLiteral("cancel")});
    EXPECT_EQ(list->transfers().size(), 5) << "the row goes only when the agent drops the transfer";

    // A transfer that is deleted leaves the list.
    failed.reset();
    // Nothing asked the controller to remove the destroyed transfer; its row must go by itself, or
    // the list would keep a dangling pointer.
    EXPECT_EQ(list->transfers().size(), 4);
    EXPECT_EQ(w->footer()->text(), QStringLiteral("4 File Transfers"));
    list->removeTransfer(done.get());
    // Removing a transfer that is no longer listed must change nothing: the count falls from 4 to
    // 3 once, not twice.
    list->removeTransfer(done.get());
    EXPECT_EQ(list->transfers().size(), 3);
    EXPECT_EQ(list->model()->rowCount(), 3);
    empty();
}

TEST(TransfersWindow, RevealShowsTheSelectedFile)
{
    ZVTransferController *list = ZVTransferController::sharedInstance();
    list->setAutoOpenTransfers(false);
    ZVTransferWindow *w = window();
    ASSERT_TRUE(w);
    empty();
    QStringList revealed;
    // Records the path instead of opening a file manager. It captures a local list by reference,
    // so it is unset before the test ends.
    ZVTransferController::setRevealer([&](const QString &path) { revealed << path; });
    std::unique_ptr<RecordingTransfer> done(made(Down, 0)), unnamed(made(Down, 2));
    // Replaces the attributes with a set that has no path, to give Reveal a row it can do nothing
    // with.
    unnamed->setInfoDictionary({{ZVAbstractTransfer::StatusKey, 2}});
    list->addTransfer(done.get());
    list->addTransfer(unnamed.get());
    QAction *reveal = w->item(ZVTransferController::RevealItem);
    reveal->trigger();
    EXPECT_TRUE(revealed.isEmpty()) << "nothing selected";
    w->tableView()->selectRow(0);
    reveal->trigger();
    EXPECT_EQ(revealed, QStringList{QStringLiteral("/tmp/notes.txt")});
    w->tableView()->selectRow(1);
    reveal->trigger();
    EXPECT_EQ(revealed.size(), 1) << "a transfer without a path reveals nothing";
    ZVTransferController::setRevealer({});
    empty();
}

TEST(TransfersWindow, AddingOpensWithoutFocusAndTheCommandToggles)
{
    ZVTransferController *list = ZVTransferController::sharedInstance();
    ZVTransferWindow *w = window();
    ASSERT_TRUE(w);
    empty();
    w->hide();
    list->setAutoOpenTransfers(true);

    // An empty list from the handshake does not open the window; a list
    // with transfers and every new transfer do.
    list->setTransferDictionaries({});
    // The window was hidden and auto-open switched on beforehand, so any showing from here on is
    // caused by the call just made.
    EXPECT_FALSE(w->isVisible());
    std::unique_ptr<RecordingTransfer> first(made(Down, 2)), second(made(Down, 2));
    list->addTransfer(first.get());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    // Hidden again so that a removal which wrongly opened the window would be noticed.
    w->hide();
    list->removeTransfer(first.get());
    EXPECT_FALSE(w->isVisible()) << "a removal never opens the window";

    // The shape in which a whole list arrives: an identifier under "description" and the values
    // under "attributes". The controller builds the transfer from it, so the test has no object of
    // its own to free.
    list->setTransferDictionaries(
        {QVariantMap{{QStringLiteral("description"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                     {QStringLiteral("attributes"), QVariantMap{{ZVAbstractTransfer::StatusKey, 2}}}}});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(list->transfers().size(), 1);

    // The window command hides a visible window and shows a hidden one.
    ZCController::shared()->showTransfers();
    // The window was left visible by the list above, so the first call hides it and the second
    // brings it back.
    EXPECT_FALSE(w->isVisible());
    ZCController::shared()->showTransfers();
    EXPECT_TRUE(w->isVisible());

    w->hide();
    list->setAutoOpenTransfers(false);
    list->addTransfer(second.get());
    EXPECT_FALSE(w->isVisible());
    empty();
}

} // namespace transfer_list_test

namespace transfer_list_test {

// The question about a name already taken: in the download folder a
// smaller file may be resumed; in the folder finished downloads move to
// (named by the agent) there is nothing to resume, and the text says where.
TEST(TransfersWindow, TheExistingFileQuestionSaysWhereAndOffersOnlyWhatCanBeDone)
{
    const int resume = ZVAbstractTransfer::ResumeExistingFile, keep = ZVAbstractTransfer::KeepExistingFile,
              replace = ZVAbstractTransfer::ReplaceExistingFile;
    // The sizes are compared with the final size of 100 that made() sets: 40 is smaller and may be
    // resumed, 400 is not. In the third case 40 would be small enough, but the named folder rules
    // Resume out.
    const struct
    {
        quint64 existing;
        QString folder;
        QList<int> choices;
        QString where;
    } cases[] = {
        {40, QString(), {resume, keep, replace}, QStringLiteral("the download folder")},
        {400, QString(), {keep, replace}, QStringLiteral("the download folder")},
        {40, QStringLiteral("/home/u/Finished"), {keep, replace}, QStringLiteral("/home/u/Finished, where finished")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.existing);
        RecordingTransfer *transfer = made(Down, 2);
        QVariantMap existing{{ZVAbstractTransfer::ExistingSizeKey, c.existing}, {ZVAbstractTransfer::ExistingRequestKey, 1}};
        // The key is left out altogether when no folder is named, which is what selects the
        // wording about the download folder.
        if (!c.folder.isEmpty())
            existing.insert(ZVAbstractTransfer::ExistingFolderKey, c.folder);
        // Starts from a copy of the current attributes, because the question also needs the path
        // and the final size set by made().
        QVariantMap attributes = transfer->attributes();
        attributes.insert(ZVAbstractTransfer::ExistingFileKey, existing);
        transfer->setInfoDictionary(attributes);
        // Built from the transfer's attributes alone; the transfer is never added to the list and
        // no window is needed.
        const ZVTransferController::ExistingFileQuestion question = ZVTransferController::existingFileQuestion(transfer);
        EXPECT_EQ(question.choices, c.choices);
        // Labels and choices belong together by position, so their counts must agree.
        EXPECT_EQ(question.labels.size(), question.choices.size());
        // Only the file name appears, in curly quotes, not the full path /tmp/notes.txt.
        EXPECT_TRUE(question.text.contains(QStringLiteral("\u201Cnotes.txt\u201D"))) << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(c.where)) << question.text.toStdString();
        delete transfer;
    }
}

} // namespace transfer_list_test
