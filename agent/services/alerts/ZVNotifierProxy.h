#pragma once
// Raises an alert without depending on the notifier: posts one of the two
// agent-internal notifications that the notifier observes. Each carries the
// title and the text in its user info.

#include "core/utilities/observing/RBSharedObject.h"

#include <QString>

class ZVAbstractChannel;
class ZVAbstractConnection;

class ZVNotifierProxy : public RBSharedObject
{
    Q_OBJECT
public:
    static inline const QString ConnectionNotification = QStringLiteral("ZVConnectionNotificationNotification");
    static inline const QString ChannelNotification = QStringLiteral("ZVChannelNotificationNotification");
    static inline const QString TitleKey = QStringLiteral("ZVNotificationTitleKey");
    static inline const QString DescriptionKey = QStringLiteral("ZVNotificationDescriptionKey");

    Q_INVOKABLE explicit ZVNotifierProxy(QObject *parent = nullptr) : RBSharedObject(parent) {}
    static ZVNotifierProxy *shared();

    // An alert about a connection (shown in its best chat).
    void notifyWithTitleConnection(const QString &title, const QString &description, ZVAbstractConnection *connection);
    // An alert for a chat.
    void notifyWithTitleTarget(const QString &title, const QString &description, ZVAbstractChannel *chat);
};
