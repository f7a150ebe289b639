// ctest-labels: network
// The transfers window against the real agent program and ngircd: a raw
// client offers files served from loopback sockets. Each offer adds a row
// and opens the window without focus (not when "autoOpenTransfers" is off);
// Start receives the file, resuming a partial one; an empty offer's bar stays
// indeterminate; Clear removes only what no longer waits or runs; Delete on
// a waiting offer refuses it.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/model/chats/ZVAbstractTransfer.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/windows/transfers/ZVTransferCell.h"
#include "gui/windows/transfers/ZVTransferListWindow.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace transfer_list_agent_test {

namespace {

// The same seed gives the same bytes, so a test can rebuild or compare a file without storing it,
// while different seeds give contents that can be told apart. bounded(256) yields 0 to 255, which
// covers each byte value.
QByteArray pattern(qint64 size, quint32 seed)
{
    // Qt::Uninitialized skips the fill, which is fine only because the loop below writes all of
    // the bytes.
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : out)
        byte = char(random.bounded(256));
    return out;
}

// An active DCC sender: listens on loopback and writes the file from the
// accepted position to whoever connects.
struct FileSender
{
    QTcpServer server;
    QByteArray data;
    // Offset of the first byte sent. Zero sends the whole file. After a resume it must be set
    // before the DCC ACCEPT goes out, because the bytes are chosen at the moment the receiver
    // connects.
    qint64 from = 0;
    // Owns the accepted sockets. QTcpServer also parents them, so this member has to stay below
    // the server: members are destroyed in reverse order, and each socket must be deleted before
    // its parent would delete it again.
    std::vector<std::unique_ptr<QTcpSocket>> peers;

    // listen() without a port lets the system pick a free one, so port() is usable as soon as the
    // object is built and several senders can run side by side. The lambda keeps this, so the
    // object must stay where it was constructed.
    explicit FileSender(QByteArray bytes) : data(std::move(bytes))
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                peers.emplace_back(socket);
                // write() only queues the data. It leaves through the event loop, which the tests
                // keep turning with QTest::qWaitFor.
                socket->write(data.mid(from));
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
};

QString offer(const QString &name, quint16 port, qint64 size)
{
    return QStringLiteral("\001DCC SEND %1 2130706433 %2 %3\001").arg(name).arg(port).arg(size);
}

// Text for failure messages: the path of each listed transfer with its status number.
QString listed()
{
    QStringList out;
    for (ZVAbstractTransfer *transfer : ZVTransferController::sharedInstance()->transfers())
        out << QStringLiteral("%1 (%2)").arg(transfer->attributes().value(ZVAbstractTransfer::PathKey).toString())
                   .arg(transfer->attributes().value(ZVAbstractTransfer::StatusKey).toInt());
    return out.join(QStringLiteral(", "));
}

// Compares only the last part of the path and returns the first match, or null. A download kept
// beside an existing file ends up under another name, so tests hold on to the pointer instead of
// looking it up again by the offered name.
ZVAbstractTransfer *transferNamed(const QString &name)
{
    for (ZVAbstractTransfer *transfer : ZVTransferController::sharedInstance()->transfers())
        if (QFileInfo(transfer->attributes().value(ZVAbstractTransfer::PathKey).toString()).fileName() == name)
            return transfer;
    return nullptr;
}

// Null gives -1, which is no status used here, so a wait on a transfer that is not listed simply
// goes on until its timeout.
int statusOf(const ZVAbstractTransfer *transfer)
{
    return transfer ? transfer->attributes().value(ZVAbstractTransfer::StatusKey).toInt() : -1;
}

// The marker text keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Relies on the table showing transfers in the order of the controller's list, so that a list
// index is also a row number.
void select(ZVTransferWindow *window, ZVAbstractTransfer *transfer)
{
    const int row = int(ZVTransferController::sharedInstance()->transfers().indexOf(transfer));
    window->tableView()->selectRow(row);
}

} // namespace

// One scene runs through the whole test, and later stages count on the rows left by earlier ones:
// report.bin, part.bin and empty.bin make the three transfers that Clear then reduces to one.
TEST(TransfersWindowWithTheAgent, OffersOpenTheWindowAndStartReceivesAndResumes)
{
    // Set before scene.start(), since a process receives the environment as it stands when it is
    // launched.
    qputenv("ZEROVAN_NATPMP_GATEWAY", "off");
    ZVTransferWindow::install();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVTransferController *list = ZVTransferController::sharedInstance();
    RBUserDefaults::standardUserDefaults()->setValue(ZVTransferController::AutoOpenKey, true);
    ZVPreferencesController::shared()->addObserver(list);
    ASSERT_TRUE(list->autoOpenTransfers());
    const QString me = scene.connection->nickname();

    RawIrcClient raw(QStringLiteral("sender"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    EXPECT_EQ(list->footerString(), QStringLiteral("No File Transfers"));

    // An offer: a row, and the window in front without the focus.
    FileSender whole(pattern(70000, 1));
    // The size in the offer has to equal the length of the sender's data, because the receiver
    // learns the length from this line alone.
    raw.sendLine(QStringLiteral("PRIVMSG %1 :%2").arg(me, offer(QStringLiteral("report.bin"), whole.port(), 70000)));
    // qWaitFor processes events between checks, so this wait also drives the sockets and the
    // window. A failure prints the agent's output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferNamed(QStringLiteral("report.bin")) != nullptr; }, 15000))
        << qPrintable(scene.agent.output());
    ZVTransferWindow *window = ZVTransferWindow::existing();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->footer()->text(), QStringLiteral("1 File Transfer"));
    ZVAbstractTransfer *report = transferNamed(QStringLiteral("report.bin"));
    // Status 2 is an offer still waiting; 0, awaited further down, is a finished transfer.
    EXPECT_EQ(statusOf(report), 2);

    // Start on the waiting download receives it whole.
    QAction *startItem = window->item(ZVTransferController::StartItem);
    EXPECT_FALSE(startItem->isEnabled()) << "nothing selected";
    select(window, report);
    EXPECT_EQ(startItem->text(), QStringLiteral("Start Download"));
    ASSERT_TRUE(startItem->isEnabled());
    startItem->trigger();
    // The pointer taken while the offer was waiting is used again here, so the same object must
    // carry the transfer from waiting to finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(report) == 0; }, 30000)) << qPrintable(scene.agent.output());
    // Read after the transfer has finished, so that it names the file as it finally lies on disk.
    const QString reportPath = report->attributes().value(ZVAbstractTransfer::PathKey).toString();
    EXPECT_EQ(contents(reportPath), whole.data);
    EXPECT_EQ(startItem->text(), QStringLiteral("Download"));
    EXPECT_FALSE(startItem->isEnabled());

    // A partial file of the same name in the download folder (not one of
    // ours) is resumed when the user says so.
    std::vector<ZVTransferController::ExistingFileQuestion> asked;
    // The asker answers at once, inside the call, where a user would take time. It captures a
    // local vector by reference and must therefore be unset before that vector goes away.
    ZVTransferController::setExistingFileAsker(
        [&](ZVAbstractTransfer *, const ZVTransferController::ExistingFileQuestion &question, std::function<void(int)> answer) {
            asked.push_back(question);
            answer(ZVAbstractTransfer::ResumeExistingFile);
        });
    // The folder is taken from the file just received, so the test needs no knowledge of where
    // downloads are configured to go.
    const QString folder = QFileInfo(reportPath).absolutePath();
    FileSender rest(pattern(50000, 2));
    {
        // The block closes the file, which flushes the 20000 bytes to disk before the offer is
        // made and the existing size is looked at.
        QFile partial(QDir(folder).filePath(QStringLiteral("part.bin")));
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write(rest.data.left(20000));
    }
    raw.sendLine(QStringLiteral("PRIVMSG %1 :%2").arg(me, offer(QStringLiteral("part.bin"), rest.port(), 50000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferNamed(QStringLiteral("part.bin")) != nullptr; }, 15000));
    ZVAbstractTransfer *part = transferNamed(QStringLiteral("part.bin"));
    select(window, part);
    startItem->trigger();
    // The RESUME must quote the port of the offer and the size of the partial file, 20000, as the
    // position to continue from.
    const auto resume = raw.waitForLine(
        QRegularExpression(QStringLiteral("PRIVMSG sender :\001DCC RESUME part.bin %1 20000\001").arg(rest.port())),
        15000);
    ASSERT_TRUE(resume) << raw.recentLines().toStdString();
    ASSERT_EQ(asked.size(), 1u);
    ZVTransferController::setExistingFileAsker(nullptr);
    // Moved before the ACCEPT is sent, as the receiver may connect right after it. The sender then
    // writes bytes 20000 to 49999, and 20000 old plus 30000 new bytes make the offered 50000.
    rest.from = 20000;
    raw.sendLine(QStringLiteral("PRIVMSG %1 :\001DCC ACCEPT part.bin %2 20000\001").arg(me).arg(rest.port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(part) == 0; }, 30000)) << qPrintable(scene.agent.output());
    EXPECT_EQ(contents(part->attributes().value(ZVAbstractTransfer::PathKey).toString()), rest.data);

    // An empty offer waits with an indeterminate bar.
    FileSender nothing{QByteArray()};
    raw.sendLine(QStringLiteral("PRIVMSG %1 :%2").arg(me, offer(QStringLiteral("empty.bin"), nothing.port(), 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferNamed(QStringLiteral("empty.bin")) != nullptr; }, 15000))
        << qPrintable(listed());
    ZVAbstractTransfer *empty = transferNamed(QStringLiteral("empty.bin"));
    EXPECT_EQ(statusOf(empty), 2);
    // With a size of zero there is nothing to divide by, so the fraction is NaN, and the cell is
    // expected to turn that into an indeterminate bar.
    EXPECT_TRUE(std::isnan(ZVTransferDelegate::fraction(empty)));
    {
        // The cell is prepared directly for this row with a made-up rectangle, so the check does
        // not depend on the window having been painted.
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 400, 48);
        const QModelIndex row = list->model()->index(int(list->transfers().indexOf(empty)));
        auto *cell = static_cast<ZVTransferCell *>(window->delegate()->preparedCell(option, row));
        EXPECT_TRUE(cell->progressCell()->isIndeterminate());
    }
    EXPECT_EQ(window->footer()->text(), QStringLiteral("3 File Transfers"));

    // Clear: the two received files go, the waiting offer stays.
    window->tableView()->clearSelection();
    QAction *clearItem = window->item(ZVTransferController::ClearItem);
    // The selection was dropped first to show that Clear acts on the list and needs no selected
    // row.
    ASSERT_TRUE(clearItem->isEnabled());
    clearItem->trigger();
    // The rows go some time after the click, so the size is waited for rather than read straight
    // away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->transfers().size() == 1; }, 15000)) << list->transfers().size();
    EXPECT_EQ(list->transfers().first(), empty);
    EXPECT_TRUE(QFileInfo::exists(reportPath)) << "clearing a row keeps its file";

    // Delete on the waiting offer refuses it; its row goes.
    select(window, empty);
    QTest::keyClick(window->tableView(), Qt::Key_Delete);
    // The dot is escaped, and the trailing space makes sure the file name ends there and more
    // fields follow.
    EXPECT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral("NOTICE sender :\001DCC REJECT SEND empty\\.bin ")),
                                15000))
        << raw.recentLines().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->transfers().isEmpty(); }, 15000));
    EXPECT_EQ(window->footer()->text(), QStringLiteral("No File Transfers"));

    // With "autoOpenTransfers" off a new offer adds its row only.
    window->hide();
    // The window was hidden first; otherwise it would still be visible from the earlier offers and
    // the last check could not tell whether this offer opened it.
    RBUserDefaults::standardUserDefaults()->setValue(ZVTransferController::AutoOpenKey, false);
    ASSERT_FALSE(list->autoOpenTransfers());
    // This offer is never started, so the port of the first sender can serve again without a
    // second connection.
    raw.sendLine(QStringLiteral("PRIVMSG %1 :%2").arg(me, offer(QStringLiteral("quiet.bin"), whole.port(), 70000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferNamed(QStringLiteral("quiet.bin")) != nullptr; }, 15000));
    EXPECT_FALSE(window->isVisible());
}

// A file of the offered name already in the download folder: Start asks
// (Resume only for a smaller file) and each answer does what it says, shown
// by the files' checksums; Cancel leaves the offer waiting and the file as
// it was, and the next Start asks again.
TEST(TransfersWindowWithTheAgent, AnExistingFileIsResumedReplacedOrKeptAsTheUserChooses)
{
    qputenv("ZEROVAN_NATPMP_GATEWAY", "off");
    ZVTransferWindow::install();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    const QString me = scene.connection->nickname();
    RawIrcClient raw(QStringLiteral("sender"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    // Sixteen hex digits of the SHA-256 are enough to tell the files apart and keep a failure
    // message short, where the raw contents would print tens of thousands of bytes.
    auto sum = [](const QByteArray &bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16).toStdString();
    };

    // A first file tells where downloads go.
    FileSender probe(pattern(1000, 9));
    raw.sendLine(QStringLiteral("PRIVMSG %1 :%2").arg(me, offer(QStringLiteral("probe.bin"), probe.port(), 1000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferNamed(QStringLiteral("probe.bin")) != nullptr; }, 15000));
    ZVTransferWindow *window = ZVTransferWindow::existing();
    ASSERT_TRUE(window);
    QAction *startItem = window->item(ZVTransferController::StartItem);
    select(window, transferNamed(QStringLiteral("probe.bin")));
    startItem->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(transferNamed(QStringLiteral("probe.bin"))) == 0; }, 30000));
    const QDir folder = QFileInfo(transferNamed(QStringLiteral("probe.bin"))->attributes().value(ZVAbstractTransfer::PathKey).toString()).absoluteDir();

    // Cancel maps to AskAboutExistingFile: the question stays open, which is why the next Start
    // has to ask again. The enum is unscoped so that its values pass as the plain int the answer
    // callback takes.
    enum Answer { Cancel = ZVAbstractTransfer::AskAboutExistingFile, Resume = ZVAbstractTransfer::ResumeExistingFile,
                  Replace = ZVAbstractTransfer::ReplaceExistingFile, Keep = ZVAbstractTransfer::KeepExistingFile };
    // Each offer is 50000 bytes, so the existing sizes cover smaller (20000), equal (50000) and
    // larger (80000). An equal file counts as not resumable.
    struct Case
    {
        const char *name;
        qint64 existing;
        Answer answer;
    } const cases[] = {
        {"small-resume.bin", 20000, Resume}, {"small-replace.bin", 20000, Replace}, {"small-keep.bin", 20000, Keep},
        {"equal-replace.bin", 50000, Replace}, {"large-keep.bin", 80000, Keep}, {"large-cancel.bin", 80000, Cancel},
    };
    // Raised twice in each pass, so the old file and the offered one never share contents: the
    // first case uses 101 and 102. Without that, the checksums could not show whose bytes were
    // written.
    quint32 seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QByteArray before = pattern(c.existing, ++seed);
        FileSender sender(pattern(50000, ++seed));
        {
            // Written before the offer arrives and closed at the end of the block, so the full
            // size is on disk when Start looks for the name.
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
        }
        std::vector<ZVTransferController::ExistingFileQuestion> asked;
        ZVTransferController::setExistingFileAsker(
            [&](ZVAbstractTransfer *, const ZVTransferController::ExistingFileQuestion &question,
                std::function<void(int)> answer) {
                asked.push_back(question);
                answer(c.answer);
            });
        raw.sendLine(QStringLiteral("PRIVMSG %1 :%2").arg(me, offer(name, sender.port(), 50000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return transferNamed(name) != nullptr; }, 15000));
        ZVAbstractTransfer *transfer = transferNamed(name);
        select(window, transfer);
        startItem->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, 15000));
        const ZVTransferController::ExistingFileQuestion &question = asked.front();
        EXPECT_TRUE(question.text.contains(name)) << question.text.toStdString();
        // The order of the choices is checked too. A 20000 byte file gives Resume, Keep, Replace;
        // 50000 and 80000 give Keep, Replace.
        const QList<int> offered = c.existing < 50000 ? QList<int>{Resume, Keep, Replace} : QList<int>{Keep, Replace};
        EXPECT_EQ(question.choices, offered);
        EXPECT_EQ(question.labels.size(), question.choices.size());

        if (c.answer == Cancel) {
            QTest::qWait(500); // nothing is to happen; the state below must still hold
            EXPECT_EQ(statusOf(transfer), 2);
            EXPECT_EQ(sum(contents(folder.filePath(name))), sum(before));
            // The second Start must lead to a second question, which the asker again answers with
            // Cancel.
            startItem->trigger();
            ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, 15000)) << "asked again";
            // The offer is still waiting and would never reach status 0, so it is deleted here and
            // the rest of the pass is skipped.
            select(window, transfer);
            QTest::keyClick(window->tableView(), Qt::Key_Delete);
            ASSERT_TRUE(QTest::qWaitFor([&] { return transferNamed(name) == nullptr; }, 15000));
            continue;
        }
        if (c.answer == Resume) {
            ASSERT_TRUE(raw.waitForLine(
                QRegularExpression(QStringLiteral("DCC RESUME %1 %2 %3").arg(QRegularExpression::escape(name)).arg(sender.port()).arg(c.existing)),
                15000))
                << raw.recentLines().toStdString();
            // As in the first test, the offset has to be in place before the ACCEPT lets the
            // receiver connect.
            sender.from = c.existing;
            raw.sendLine(QStringLiteral("PRIVMSG %1 :\001DCC ACCEPT %2 %3 %4\001").arg(me, name).arg(sender.port()).arg(c.existing));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(transfer) == 0; }, 30000)) << qPrintable(scene.agent.output());
        const QString written = transfer->attributes().value(ZVAbstractTransfer::PathKey).toString();
        switch (c.answer) {
        case Resume: // the user's word: the old start and the offer's rest
            EXPECT_EQ(written, folder.filePath(name));
            // The old file is deliberately not a true beginning of the offer, so a real resume
            // gives a mixture: 20000 old bytes followed by the offer's last 30000. A silent full
            // download would fail here.
            EXPECT_EQ(sum(contents(written)), sum(before + sender.data.mid(c.existing)));
            break;
        case Replace:
            EXPECT_EQ(written, folder.filePath(name));
            EXPECT_EQ(sum(contents(written)), sum(sender.data));
            break;
        // Both files must exist afterwards: the download under a new name in the same folder, and
        // the old file unchanged under its own.
        default: // Keep Both
            EXPECT_NE(written, folder.filePath(name));
            EXPECT_EQ(QFileInfo(written).absoluteDir(), folder);
            EXPECT_EQ(sum(contents(written)), sum(sender.data));
            EXPECT_EQ(sum(contents(folder.filePath(name))), sum(before));
            break;
        }
    }
    // The last asker still refers to locals of the finished loop, so it must not remain installed
    // for later tests.
    ZVTransferController::setExistingFileAsker(nullptr);
}

} // namespace transfer_list_agent_test
