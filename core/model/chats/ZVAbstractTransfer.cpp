/*
 * Registers a transfer's actions by name, gives them empty bodies for subclasses to override, and
 * limits what is mirrored to one key.
 */
#include "core/model/chats/ZVAbstractTransfer.h"

#include "core/link/SDMethodRegistry.h"

SD_LINK_METHODS(ZVAbstractTransfer)
{
    SD_REGISTER(ZVAbstractTransfer, "cancel", cancel);
    SD_REGISTER(ZVAbstractTransfer, "remove", remove);
    SD_REGISTER(ZVAbstractTransfer, "reject", reject);
    SD_REGISTER(ZVAbstractTransfer, "accept", accept);
    SD_REGISTER(ZVAbstractTransfer, "acceptByResumingIfPossible:", acceptByResumingIfPossible);
    SD_REGISTER(ZVAbstractTransfer, "acceptWithChoice:", acceptWithChoice);
}

namespace {
// Used both to fill the dictionary and to filter changes, and equal to the property's name; the
// three have to stay the same.
const QString kAttributes = QStringLiteral("attributes");
}

ZVAbstractTransfer::ZVAbstractTransfer(QObject *parent) : ZVAbstractIPC(parent) {}

ZVAbstractTransfer::~ZVAbstractTransfer() = default;

void ZVAbstractTransfer::cancel() {}
void ZVAbstractTransfer::remove() {}
void ZVAbstractTransfer::reject() {}
void ZVAbstractTransfer::accept() {}
void ZVAbstractTransfer::acceptByResumingIfPossible(bool) {}
void ZVAbstractTransfer::acceptWithChoice(int) {}

QVariantMap ZVAbstractTransfer::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    // Goes through the virtual getter, so a subclass that computes its attributes is packed with
    // the computed ones.
    d.insert(kAttributes, attributes());
    return d;
}

bool ZVAbstractTransfer::shouldPropagateValueChangesForKey(const QString &key) const { return key == kAttributes; }
