/*
 * Posts alerts to the default notification center, so that whoever raises one needs no notifier.
 * The name of the notification tells the observer which class to expect of the object, a
 * connection or a chat.
 */
#include "agent/services/alerts/ZVNotifierProxy.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/observing/RBNotificationCenter.h"

RB_SHARED_CLASS(ZVNotifierProxy);

ZVNotifierProxy *ZVNotifierProxy::shared()
{
    return sharedInstance<ZVNotifierProxy>();
}

void ZVNotifierProxy::notifyWithTitleConnection(const QString &title, const QString &description,
                                                ZVAbstractConnection *connection)
{
    // The object travels as a plain QObject pointer, the type the observer asks the variant for. A
    // null connection is posted too and arrives as null.
    RBNotificationCenter::defaultCenter().post(ConnectionNotification,
                                               QVariant::fromValue(static_cast<QObject *>(connection)),
                                               {{TitleKey, title}, {DescriptionKey, description}});
}

void ZVNotifierProxy::notifyWithTitleTarget(const QString &title, const QString &description, ZVAbstractChannel *chat)
{
    RBNotificationCenter::defaultCenter().post(ChannelNotification, QVariant::fromValue(static_cast<QObject *>(chat)),
                                               {{TitleKey, title}, {DescriptionKey, description}});
}
