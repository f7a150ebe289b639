#pragma once
// The front end's list of every file transfer the agent reported in its
// snapshot (the transfers window shows it).

#include "core/utilities/RBObservable.h"

#include <QList>
#include <QPointer>

class ZVAbstractTransfer;

class ZVTransferController : public RBObservable
{
    Q_OBJECT
    Q_PROPERTY(QVariantList transfers READ transfersValue NOTIFY transfersChanged)

public:
    static ZVTransferController *sharedInstance();

    QList<ZVAbstractTransfer *> transfers() const;
    QVariantList transfersValue() const;
    // One transfer counterpart per wire dictionary, in order.
    void setTransferDictionaries(const QVariantList &dictionaries);
    // A transfer's texts changed: the transfers window redraws its rows.
    void refresh() { emit refreshRequested(); }

Q_SIGNALS:
    void transfersChanged();
    void refreshRequested();

private:
    QList<QPointer<ZVAbstractTransfer>> m_transfers;
};
