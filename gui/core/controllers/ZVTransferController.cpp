/*
 * Keeps the list of file transfers and drives its window, toolbar and questions. The list model
 * has no rows of its own but reads the controller's list, so each change to that list has to
 * happen between the model's begin and end calls. Buttons act on the status number in a transfer's
 * attributes: validateToolbarItem() decides what they show, start() and deleteTransfer() what they
 * do, and both sides must agree on the numbers. The window, the file manager call and the
 * existing-file dialog go through replaceable functions.
 */
#include "gui/core/controllers/ZVTransferController.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/text/RBExtensions.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/counterparts/ZVTransferUI.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace {

// Held in a function so that it is constructed at first use, however early setWindowMaker() is
// called. It starts empty, and window() then gives null.
ZVTransferController::WindowMaker &windowMaker()
{
    static ZVTransferController::WindowMaker maker;
    return maker;
}

void revealInFileManager(const QString &path)
{
    // A relative path is ignored, because it would be resolved against this program's working
    // directory.
    const QFileInfo file(path);
    if (!file.isAbsolute())
        return;
    // The file manager selects the file; without one on the session bus,
    // the folder opens.
    if (file.exists()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
        // The call blocks the interface for up to 5000 ms. An error or a timeout is not a reply
        // message, so the code goes on and opens the folder.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    const QString folder = file.absolutePath();
    if (QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

ZVTransferController::Revealer &revealer()
{
    static ZVTransferController::Revealer current = revealInFileManager;
    return current;
}

QString text(const char *key) { return ZVStringTables::fileTransfers(QLatin1String(key)); }

void askWithDialog(ZVAbstractTransfer *, const ZVTransferController::ExistingFileQuestion &question,
                   std::function<void(int)> answer)
{
    // The box is opened without waiting, so this function returns before there is an answer. The
    // box deletes itself on closing, and its finished signal delivers the choice.
    auto *box = new QMessageBox(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                                ZVTransferController::sharedInstance()->existingWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(question.informativeText);
    QHash<QAbstractButton *, int> choices;
    for (qsizetype i = 0; i < question.choices.size(); ++i) {
        // Labels and choices are parallel lists joined by index; value() gives an empty label if
        // there are fewer labels than choices.
        QPushButton *button = box->addButton(question.labels.value(i), QMessageBox::AcceptRole);
        choices.insert(button, question.choices.at(i));
        // Enter picks Keep Both, the choice that leaves the existing file untouched.
        if (question.choices.at(i) == ZVAbstractTransfer::KeepExistingFile)
            box->setDefaultButton(button);
    }
    // Cancel is left out of the choices map, so it, Escape or no clicked button falls back to
    // AskAboutExistingFile, which askAboutExistingFile() takes as no decision.
    box->setEscapeButton(box->addButton(QMessageBox::Cancel));
    QObject::connect(box, &QMessageBox::finished, box, [box, choices, answer] {
        answer(choices.value(box->clickedButton(), ZVAbstractTransfer::AskAboutExistingFile));
    });
    box->open();
}

ZVTransferController::ExistingFileAsker &existingFileAsker()
{
    static ZVTransferController::ExistingFileAsker current = askWithDialog;
    return current;
}

QString typeOf(const ZVAbstractTransfer *transfer)
{
    // The cast also gives null for a null transfer, so the toolbar has a general word when nothing
    // is selected.
    if (auto *ui = qobject_cast<const ZVTransferUI *>(transfer))
        return ui->typeAsString();
    return text("TRANSFER");
}

bool isDownload(const ZVAbstractTransfer *transfer)
{
    // A missing key reads as false, so a transfer can be neither download nor upload; callers must
    // not take one as the opposite of the other.
    return transfer && transfer->attributes().value(ZVAbstractTransfer::DownloadKey).toBool();
}

bool isUpload(const ZVAbstractTransfer *transfer)
{
    return transfer && transfer->attributes().value(ZVAbstractTransfer::UploadKey).toBool();
}

} // namespace

// --- rows ------------------------------------------------------------------------------------

ZVTransferListModel::ZVTransferListModel(ZVTransferController *controller)
    : QAbstractListModel(controller), m_controller(controller)
{
}

int ZVTransferListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_controller->transfers().size());
}

QVariant ZVTransferListModel::data(const QModelIndex &index, int role) const
{
    // Rows follow the order of the controller's list; an index past its end gives an empty value.
    const QList<ZVAbstractTransfer *> all = m_controller->transfers();
    if (!index.isValid() || index.row() >= all.size())
        return {};
    ZVAbstractTransfer *transfer = all.at(index.row());
    if (role == RBModelObjectRole)
        return QVariant::fromValue<QObject *>(transfer);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        if (auto *ui = qobject_cast<ZVTransferUI *>(transfer))
            return ui->bigDescription();
    return {};
}

QString ZVTransferListModel::placeholderString() const { return m_controller->placeholderString(); }

// --- the list -------------------------------------------------------------------------------

ZVTransferController::ZVTransferController() : m_model(new ZVTransferListModel(this)) {}

ZVTransferController *ZVTransferController::sharedInstance()
{
    // The QPointer turns null if the controller is deleted, and the next call then makes a new
    // one.
    static QPointer<ZVTransferController> shared;
    if (!shared)
        shared = new ZVTransferController;
    return shared;
}

QList<ZVAbstractTransfer *> ZVTransferController::transfers() const { return m_transfers; }

QVariantList ZVTransferController::transfersValue() const
{
    QVariantList out;
    for (ZVAbstractTransfer *transfer : m_transfers)
        out.append(QVariant::fromValue<QObject *>(transfer));
    return out;
}

void ZVTransferController::setTransferDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractTransfer *> made;
    // Dictionaries become transfer objects here. One without a parent is given to this controller
    // so that it has an owner, and two dictionaries that lead to the same object give one row.
    for (ZVAbstractTransfer *transfer :
         ZVCounterpart::twins<ZVAbstractTransfer>(dictionaries, &ZVTransferUI::createCounterpartFromDictionary)) {
        if (!transfer->parent())
            transfer->setParent(this);
        if (!made.contains(transfer))
            made.append(transfer);
    }
    m_model->beginResetModel();
    // A transfer that stays in the list would otherwise be connected twice, since a lambda
    // connection cannot be made unique. One that leaves it must no longer call back here.
    for (ZVAbstractTransfer *transfer : std::as_const(m_transfers))
        disconnect(transfer, &QObject::destroyed, this, nullptr);
    m_transfers = made;
    for (ZVAbstractTransfer *transfer : std::as_const(m_transfers))
        connect(transfer, &QObject::destroyed, this,
                [this, transfer] { removeTransfer(transfer); });
    m_model->endResetModel();
    emit transfersChanged();
    if (!m_transfers.isEmpty())
        openUnfocused();
}

void ZVTransferController::addTransfer(ZVAbstractTransfer *transfer)
{
    if (!transfer || m_transfers.contains(transfer))
        return;
    // The new row is the old size: with three transfers in rows 0 to 2, the fourth goes into row
    // 3. The model has to be told before the list grows.
    const int row = int(m_transfers.size());
    m_model->beginInsertRows({}, row, row);
    m_transfers.append(transfer);
    connect(transfer, &QObject::destroyed, this, [this, transfer] { removeTransfer(transfer); });
    m_model->endInsertRows();
    emit transfersChanged();
    openUnfocused();
}

void ZVTransferController::removeTransfer(ZVAbstractTransfer *transfer)
{
    // Also called from the destroyed signal, when the transfer is already being torn down. It may
    // therefore only be compared by address and used as a QObject; reading its attributes here
    // would not be valid. A transfer that is not listed is ignored.
    const int row = int(m_transfers.indexOf(transfer));
    if (row < 0)
        return;
    m_model->beginRemoveRows({}, row, row);
    m_transfers.removeAt(row);
    // The transfer itself is not deleted here, so its later destruction must not lead back to this
    // controller.
    disconnect(transfer, &QObject::destroyed, this, nullptr);
    m_model->endRemoveRows();
    emit transfersChanged();
}

void ZVTransferController::refresh()
{
    // An empty list has no first or last index to report; with three transfers the range is rows 0
    // to 2.
    if (!m_transfers.isEmpty())
        emit m_model->dataChanged(m_model->index(0), m_model->index(int(m_transfers.size()) - 1));
    emit refreshRequested();
}

bool ZVTransferController::hasActivity() const
{
    for (ZVAbstractTransfer *transfer : m_transfers) {
        const qint16 status = statusOf(transfer);
        // 1 is a running transfer and 2 one that still waits; clear() spares the same two.
        if (status == 1 || status == 2)
            return true;
    }
    return false;
}

QString ZVTransferController::footerString() const
{
    const qsizetype count = m_transfers.size();
    if (count == 0)
        return QStringLiteral("No File Transfers");
    if (count == 1)
        return QStringLiteral("1 File Transfer");
    return QStringLiteral("%1 File Transfers").arg(count);
}

QString ZVTransferController::placeholderString() const { return text("NO_ACTIVE_TRANSFERS"); }

void ZVTransferController::loadPreferences(const QVariantMap &values)
{
    // The fallback for a missing value must match the one in defaults().
    setAutoOpenTransfers(RBBoolValue(values.value(AutoOpenKey, true)));
}

QVariantMap ZVTransferController::defaults() const { return {{AutoOpenKey, true}}; }

// --- the window -----------------------------------------------------------------------------

void ZVTransferController::setWindowMaker(WindowMaker maker) { windowMaker() = std::move(maker); }

QWidget *ZVTransferController::window()
{
    // The window is made when first needed. If the maker returns null, the next call asks it
    // again.
    if (!m_window && windowMaker())
        m_window = windowMaker()(this);
    return m_window;
}

void ZVTransferController::toggle()
{
    QWidget *shown = window();
    if (!shown)
        return;
    if (shown->isVisible()) {
        shown->hide();
        return;
    }
    // openUnfocused() may have left this attribute set on the same window; it is cleared because
    // the user asked for the window and it should take the focus.
    shown->setAttribute(Qt::WA_ShowWithoutActivating, false);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void ZVTransferController::openUnfocused()
{
    // This runs whenever transfers arrive, so the user's setting is tested here and not by the
    // callers.
    if (!m_autoOpenTransfers || m_transfers.isEmpty())
        return;
    QWidget *shown = window();
    if (!shown)
        return;
    // In front of the other windows, leaving the focus where it is.
    if (!shown->isVisible()) {
        // The attribute only works if it is set before show().
        shown->setAttribute(Qt::WA_ShowWithoutActivating, true);
        shown->show();
    }
    shown->raise();
}

// --- toolbar and actions --------------------------------------------------------------------

qint16 ZVTransferController::statusOf(const ZVAbstractTransfer *transfer)
{
    if (!transfer)
        return 0;
    // No transfer and no stored status both give 0, which the toolbar treats as nothing to start.
    const QVariant value = transfer->attributes().value(ZVAbstractTransfer::StatusKey);
    return value.isValid() ? qint16(value.toInt()) : qint16(0);
}

ZVTransferController::ItemState ZVTransferController::validateToolbarItem(const QString &identifier,
                                                                          const ZVAbstractTransfer *selected,
                                                                          const ItemState &current)
{
    // Starts from the item's present state, so whatever a case does not set stays as it was.
    ItemState state = current;
    if (identifier == DeleteItem || identifier == ClearItem) {
        // Delete and clear stay enabled without a selection, so deleteTransfer() has to accept
        // null.
        state.enabled = true;
        return state;
    }
    if (identifier != StartItem) {
        state.enabled = selected != nullptr;
        return state;
    }
    const qint16 status = statusOf(selected);
    // A stopped or waiting transfer shows the image of its direction.
    const auto directionImage = [&] {
        // When the direction is unknown, the item keeps its present image.
        if (isUpload(selected))
            state.image = QStringLiteral("Upload");
        else if (isDownload(selected))
            state.image = QStringLiteral("Download");
    };
    switch (selected ? status : 0) {
    case 0:
    case 4:
        state = {text("DOWNLOAD"), QStringLiteral("Download"), false};
        break;
    case 1:
        // While a transfer runs, the start button stops it, matching the cancel() in start().
        state = {QStringLiteral("%1 %2").arg(text("STOP"), typeOf(selected)), QStringLiteral("Cancel"), true};
        break;
    case 2:
        state.label = QStringLiteral("%1 %2").arg(text("START"), typeOf(selected));
        directionImage();
        // A waiting upload shows the start label with the upload image but stays disabled; only a
        // download can be accepted from here.
        state.enabled = isDownload(selected);
        break;
    case 3:
        // Only a download resumes; an upload's start does nothing.
        state.label = QStringLiteral("Resume %1").arg(typeOf(selected));
        directionImage();
        state.enabled = isDownload(selected);
        break;
    default:
        state.enabled = true;
        break;
    }
    return state;
}

void ZVTransferController::start(ZVAbstractTransfer *selected)
{
    // The same button starts, resumes or stops, depending on the status. statusOf() gives 0 for
    // null, so the cases that use the pointer are reached only with a transfer.
    switch (statusOf(selected)) {
    case 2:
    case 3:
        selected->accept();
        break;
    case 1:
        selected->cancel();
        break;
    default:
        break;
    }
}

void ZVTransferController::deleteTransfer(ZVAbstractTransfer *selected)
{
    if (!selected)
        return;
    // Only an offer that still waits can be refused; anything else stops.
    if (statusOf(selected) == 2 && isDownload(selected))
        selected->reject();
    else
        selected->cancel();
}

void ZVTransferController::reveal(ZVAbstractTransfer *selected)
{
    if (!selected)
        return;
    const QString path = selected->attributes().value(ZVAbstractTransfer::PathKey).toString();
    // Whether the file still exists is left to the revealer; the default one then falls back to
    // the folder.
    if (!path.isEmpty() && revealer())
        revealer()(path);
}

void ZVTransferController::clear()
{
    // Loops over a copy, because remove() can lead to removeTransfer(), which shortens m_transfers
    // during the loop.
    for (ZVAbstractTransfer *transfer : QList<ZVAbstractTransfer *>(m_transfers)) {
        const qint16 status = statusOf(transfer);
        if (status != 1 && status != 2)
            transfer->remove();
    }
    refresh();
}

void ZVTransferController::setRevealer(Revealer replacement)
{
    // An empty function restores the default, so reveal() does not lose its action.
    revealer() = replacement ? std::move(replacement) : Revealer(revealInFileManager);
}

ZVTransferController::ExistingFileQuestion ZVTransferController::existingFileQuestion(const ZVAbstractTransfer *transfer)
{
    // A null transfer gives empty values, and so a question with no file name and sizes of 0.
    const QVariantMap values = transfer ? transfer->attributes() : QVariantMap();
    const QString name = QFileInfo(values.value(ZVAbstractTransfer::PathKey).toString()).fileName();
    const QVariantMap found = values.value(ZVAbstractTransfer::ExistingFileKey).toMap();
    const quint64 existing = found.value(ZVAbstractTransfer::ExistingSizeKey).toULongLong();
    // Set when the name is taken in the folder finished downloads move to:
    // nothing there to resume.
    const QString finishedFolder = found.value(ZVAbstractTransfer::ExistingFolderKey).toString();
    const quint64 offered = values.value(ZVAbstractTransfer::FinalSizeKey).toULongLong();
    ExistingFileQuestion q;
    q.title = QStringLiteral("File Already Exists");
    q.text = finishedFolder.isEmpty()
                 ? QStringLiteral("A file named \u201C%1\u201D is already in the download folder.").arg(name)
                 : QStringLiteral("A file named \u201C%1\u201D is already in %2, where finished downloads are "
                                  "moved.")
                       .arg(name, QDir::toNativeSeparators(finishedFolder));
    const QString sizes = QStringLiteral("It holds %1; the offered file has %2.")
                              .arg(RBExtensions::numberToSize(existing), RBExtensions::numberToSize(offered));
    // Resume appends the missing rest, so the existing file must be shorter than the offered one.
    // With 400 of 1000 bytes there, Resume comes first; with 1000 of 1000 only Keep Both and
    // Replace remain. An unknown offered size reads as 0, and since no unsigned size is below 0,
    // Resume is then not offered.
    if (existing < offered && finishedFolder.isEmpty()) {
        q.informativeText = sizes + QStringLiteral(" Resume only if it is the start of this same file: the rest "
                                                   "is added to it. Replace overwrites it; Keep Both saves the "
                                                   "download under a new name.");
        q.choices << ZVAbstractTransfer::ResumeExistingFile;
        q.labels << QStringLiteral("Resume");
    } else {
        q.informativeText = sizes + QStringLiteral(" Replace overwrites it; Keep Both saves the download under a "
                                                   "new name.");
    }
    // The order here must match that of the labels on the next line, because the dialog joins the
    // two by index.
    q.choices << ZVAbstractTransfer::KeepExistingFile << ZVAbstractTransfer::ReplaceExistingFile;
    q.labels << QStringLiteral("Keep Both") << QStringLiteral("Replace");
    return q;
}

void ZVTransferController::askAboutExistingFile(ZVAbstractTransfer *transfer)
{
    if (!transfer)
        return;
    // The answer can come long after the question. The transfer may be gone by then, which the
    // QPointer shows, or may have been cancelled or started elsewhere, which the test for status 2
    // catches.
    QPointer<ZVAbstractTransfer> target(transfer);
    existingFileAsker()(transfer, existingFileQuestion(transfer), [target](int choice) {
        // Any choice other than AskAboutExistingFile is passed on as it is, so a replacement asker
        // has to answer with one of the question's own choices.
        if (target && choice != ZVAbstractTransfer::AskAboutExistingFile && statusOf(target) == 2)
            target->acceptWithChoice(choice);
    });
}

void ZVTransferController::setExistingFileAsker(ExistingFileAsker asker)
{
    // A replacement may answer at once or later; until it does, the transfer is left as it is. An
    // empty function brings the dialog back.
    existingFileAsker() = asker ? std::move(asker) : ExistingFileAsker(askWithDialog);
}
