/*
 * Turns a transfer's attributes into the texts of the transfers window and passes the user's
 * commands to the agent's transfer. A change of the attributes comes in through the self-observer,
 * refreshes the window and may lead to a question about an existing file. That question needs an
 * earlier accept() and then status 2 with a request number not yet asked about. Without a
 * counterpart the commands do nothing.
 */
#include "gui/core/counterparts/ZVTransferUI.h"

#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/text/RBExtensions.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/counterparts/ZVCounterpart.h"

#include <QFileInfo>

namespace {

const QString Table = QStringLiteral("FileTransfers");

QString transferText(const char *key) { return ZVStringTables::localizedString(Table, QLatin1String(key)); }

QString format(const char *key, const QStringList &arguments)
{
    return ZVStringTables::localizedFormat(Table, QLatin1String(key), arguments);
}

QString size(const QVariant &bytes) { return RBExtensions::numberToSize(bytes.toULongLong()); }

} // namespace

ZVTransferUI::ZVTransferUI()
{
    observeSelf(QStringLiteral("attributes"), SDKVO::New,
                [this](RBObservable *, const RBChange &) { attributesDidChange(); });
}

void ZVTransferUI::attributesDidChange()
{
    refreshWindow();
    const QVariantMap existing = attributes().value(ExistingFileKey).toMap();
    // Any status but 2 ends the wait for the agent's answer, so a start that went through cannot
    // raise the question later.
    if (status() != 2) {
        m_startRequested = false;
        return;
    }
    const int request = existing.value(ExistingRequestKey).toInt();
    // The number tells a new request from a repeated notice: after request 1 was asked, changes
    // that still carry 1 are passed over and 2 is asked after the next accept(). A missing number
    // reads as 0, the initial value, and asks nothing.
    if (existing.isEmpty() || !m_startRequested || request == m_existingRequest)
        return;
    // Asked once per start the agent held back.
    m_startRequested = false;
    m_existingRequest = request;
    ZVTransferController::askAboutExistingFile(this);
}

ZVTransferUI::~ZVTransferUI() = default;

ZVTransferUI *ZVTransferUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVTransferUI *transfer = ZVCounterpart::forDictionary<ZVTransferUI>(dictionary);
    if (transfer)
        ZVCounterpart::setKeys(transfer, dictionary, {"attributes"});
    return transfer;
}

qint16 ZVTransferUI::status() const
{
    const QVariant value = attributes().value(StatusKey);
    // -1 keeps a missing status apart from 0, which smallDescription shows as complete.
    return value.isValid() ? qint16(value.toInt()) : qint16(-1);
}

bool ZVTransferUI::isActive() const
{
    const qint16 current = status();
    return current == 1 || current == 2;
}

QString ZVTransferUI::typeAsString() const
{
    const QVariantMap values = attributes();
    if (values.value(UploadKey).toBool())
        return transferText("UPLOAD");
    if (values.value(DownloadKey).toBool())
        return transferText("DOWNLOAD");
    return transferText("TRANSFER");
}

QString ZVTransferUI::bigDescription() const
{
    const QVariantMap values = attributes();
    // The whole name: its extension tells what the file is, and a name such
    // as ".bashrc" has nothing else.
    const QString file = QFileInfo(values.value(PathKey).toString()).fileName();
    const QString direction = values.value(UploadKey).toBool() ? transferText("SENT_TO") : transferText("SENT_BY");
    // The peer's nickname, as its person's identity carries it.
    const QString nickname = values.value(PersonKey)
                                 .toMap()
                                 .value(QStringLiteral("identityDictionary"))
                                 .toMap()
                                 .value(QStringLiteral("nickname"))
                                 .toString();
    // One arg call with all three texts fills the places in a single pass, so a file name that
    // contains "%2" stays as it is.
    return QStringLiteral("%1 (%2 %3)").arg(file, direction, nickname);
}

QString ZVTransferUI::smallDescription() const
{
    const QVariantMap values = attributes();
    switch (status()) {
    case 0:
        return format("TRANSFER_COMPLETE", {typeAsString(), size(values.value(FinalSizeKey))});
    case 1:
        // A negative speed is raised to 0 before the cast, as quint64 cannot hold it.
        return format("TRANSFER_STATUS", {size(values.value(TransferredSizeKey)), size(values.value(FinalSizeKey)),
                                          RBExtensions::numberToSize(quint64(qMax(0.0, values.value(SpeedKey).toDouble())))});
    case 2:
        return transferText("TRANSFER_WAITING");
    case 3:
        return format("TRANSFER_STOPPED", {typeAsString()});
    case 4:
        return format("TRANSFER_ERROR", {typeAsString().toLower()});
    default:
        return QString();
    }
}

void ZVTransferUI::setInfoDictionary(const QVariantMap &attributes)
{
    {
        // The blocker lasts only to the end of this inner block; signals flow again before the
        // refresh, which is called by hand here.
        const QSignalBlocker quiet(this);
        setAttributes(attributes);
    }
    refreshWindow();
}

void ZVTransferUI::refreshWindow()
{
    ZVTransferController::sharedInstance()->refresh();
    // The closure asks for the controller anew and captures nothing of this twin, which may be
    // deleted before the delay is over.
    ZVDelayScheduler::shared()->schedule(ZVTransferController::sharedInstance(), LateRefreshDelaySeconds,
                                         QStringLiteral("refreshTransfers"),
                                         [] { ZVTransferController::sharedInstance()->refresh(); });
}

void ZVTransferUI::accept()
{
    if (ZVIPCProxy *twin = counterpart()) {
        // Set before the call goes out, so that attributes arriving in answer find the request
        // noted. With no counterpart no answer can come, and the flag stays as it was.
        m_startRequested = true;
        twin->call("accept");
    }
}

void ZVTransferUI::acceptWithChoice(int choice)
{
    // Sends the user's choice without noting a new start, so this call does not by itself bring
    // the question up again.
    if (ZVIPCProxy *twin = counterpart())
        twin->call("acceptWithChoice:", {choice});
}

void ZVTransferUI::reject()
{
    if (ZVIPCProxy *twin = counterpart())
        twin->call("reject");
}

void ZVTransferUI::cancel()
{
    if (ZVIPCProxy *twin = counterpart())
        twin->call("cancel");
}

void ZVTransferUI::remove()
{
    if (ZVIPCProxy *twin = counterpart())
        twin->call("remove");
}

void ZVTransferUI::acceptByResumingIfPossible(bool resume)
{
    // Like acceptWithChoice, this notes no start of its own.
    if (ZVIPCProxy *twin = counterpart())
        twin->call("acceptByResumingIfPossible:", {resume});
}
