/*
 * Holds the transfer twins made from the latest list of dictionaries and signals when that list is
 * replaced. It keeps guarded pointers, so a twin deleted elsewhere drops out of what readers get,
 * without a signal.
 */
#include "gui/core/ZVTransferController.h"

#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVTransferUI.h"

#include <QCoreApplication>

ZVTransferController *ZVTransferController::sharedInstance()
{
    static QPointer<ZVTransferController> shared;
    // The guarded pointer turns null if the instance is deleted; the next call then makes a new
    // one.
    if (!shared)
        shared = new ZVTransferController;
    return shared;
}

QList<ZVAbstractTransfer *> ZVTransferController::transfers() const
{
    QList<ZVAbstractTransfer *> out;
    for (const QPointer<ZVAbstractTransfer> &transfer : m_transfers)
        if (transfer)
            out.append(transfer);
    return out;
}

QVariantList ZVTransferController::transfersValue() const
{
    QVariantList out;
    for (ZVAbstractTransfer *transfer : transfers())
        out.append(QVariant::fromValue<QObject *>(transfer));
    return out;
}

void ZVTransferController::setTransferDictionaries(const QVariantList &dictionaries)
{
    QList<QPointer<ZVAbstractTransfer>> made;
    for (ZVAbstractTransfer *transfer :
         ZVCounterpart::twins<ZVAbstractTransfer>(dictionaries, &ZVTransferUI::createCounterpartFromDictionary)) {
        // A twin that already has a parent keeps it.
        if (!transfer->parent())
            transfer->setParent(this);
        made.append(transfer);
    }
    m_transfers = made;
    emit transfersChanged();
}
