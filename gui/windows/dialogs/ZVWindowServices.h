#pragma once
// The windows layer's answer to what the model counterparts ask of the
// windows (ZCWindowServices). Every window registers its own handler when
// the layer is installed; a call with no handler stays recorded only, as the
// stand-in does, so front-end tests without windows keep working.

#include "gui/core/controllers/ZCWindowServices.h"

#include <QHash>

#include <functional>

class ZVWindowServices : public ZCWindowServices
{
    Q_OBJECT
public:
    // Made and installed once (ZVWindowsLayer::install).
    static ZVWindowServices *installed();

    // --- handlers, set by the windows that answer them ---------------------------------
    std::function<void(ZVAbstractPerson *)> onStartWhois;
    std::function<void(const QList<ZVAbstractPerson *> &)> onSendFileToUsers;
    std::function<QList<QAction *>(ZVAbstractChannel *)> onDefaultChannelContextItems;
    std::function<QList<QAction *>(ZVAbstractChannel *)> onDefaultConsoleContextItems;
    std::function<void(ZVAbstractConnection *, bool)> onSetListing;
    std::function<void(ZVAbstractConnection *)> onFetchConnectionList;
    std::function<void(ZVAbstractConnection *, const QVariantList &)> onUpdateList;
    std::function<void(QObject *)> onInspect;
    std::function<void(ZVAbstractSelfIdentity *)> onInspectorPickIdentity;
    std::function<void(const QString &)> onOpenLogLine;
    std::function<void(QObject *)> onShowBuddyCard;

    // An editor opened by class name ("ZVNewConnectionEditor", "ZVNewChannelEditor",
    // "ZVProxyEditor", "ZVBanlistController", "ZVLogViewer", ...): how it opens on an
    // object (null: a new one) and which object it is editing (null when closed).
    struct Editor
    {
        std::function<void(QObject *)> open;
        std::function<QObject *()> edited;
    };
    void registerEditor(const QString &name, Editor editor);
    bool hasEditor(const QString &name) const { return m_editors.contains(name); }

    // --- ZCWindowServices ----------------------------------------------------------------
    void startWhois(ZVAbstractPerson *person) override;
    void sendFileToUsers(const QList<ZVAbstractPerson *> &people) override;
    QList<QAction *> defaultChannelContextItems(ZVAbstractChannel *chat) override;
    QList<QAction *> defaultConsoleContextItems(ZVAbstractChannel *console) override;
    void setListing(ZVAbstractConnection *connection, bool listing) override;
    void fetchConnectionList(ZVAbstractConnection *connection) override;
    void updateList(ZVAbstractConnection *connection, const QVariantList &channels) override;
    void inspect(QObject *object) override;
    void inspectorPickIdentity(ZVAbstractSelfIdentity *identity) override;
    void openEditor(const QString &editor, QObject *object) override;
    QObject *editedObject(const QString &editor) const override;
    void openLogLine(const QString &uniqueIdentifier) override;
    void showBuddyCard(QObject *buddy) override;

private:
    QHash<QString, Editor> m_editors;
};
