/*
 * Joins the connection model to the IRC protocol code by answering the protocol's questions from
 * model objects: the server, the current identity, the proxy, the console. Values that the
 * protocol reports go the other way, through setters that update both sides. The nickname is kept
 * in the model alone, while the encoding exists twice and is read from the protocol's copy.
 * Closing and raw writing are passed on to the protocol's socket functions.
 */
#include "agent/engine/protocol/IRCObject.h"

#include "agent/engine/protocol/ZVProxy.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractIdentityController.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/text/RBEncodingExtensions.h"

IRCObject::IRCObject(QObject *parent) : ZVAbstractConnection(parent)
{
    // The socket thread reads the protocol's copy; the model's key is the
    // one the user (and the front end) changes.
    QObject::connect(this, &ZVAbstractConnection::encodingChanged, this,
                     [this] { IRCObjectCore::setEncoding(ZVAbstractConnection::encoding()); });
    setEncoding(RBStringEncoding::UTF8);
    setProxy(new ZVProxy());
}

IRCObject::~IRCObject()
{
    // Left to ~IRCObjectCore, this would run after this class's overrides are gone. The repeated
    // call from there returns at once.
    shutdown();
}

void IRCObject::nilify()
{
    shutdown();
    ZVAbstractConnection::nilify();
}

void IRCObject::setProxyDictionary(const QVariantMap &dictionary)
{
    if (!proxy())
        setProxy(new ZVProxy());
    ZVAbstractProxy *settings = proxy();
    // Keys missing from the dictionary keep their present values; "description" is passed over.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (it.key() != QLatin1String("description"))
            settings->setValueForKey(it.key(), it.value());
}

// ---- host fields -----------------------------------------------------------------

void IRCObject::setNickname(const QString &nickname)
{
    // The protocol calls this for every numeric reply with at least two parameters, so an
    // unchanged nickname must not count as a new change.
    if (isAcceptableNickname(nickname) && nickname != ZVAbstractConnection::nickname())
        ZVAbstractConnection::setNickname(nickname);
}

void IRCObject::setEncoding(quint64 encoding)
{
    // The protocol's copy comes first, so whoever reacts to the model's change already reads the
    // new value through encoding().
    IRCObjectCore::setEncoding(encoding);
    ZVAbstractConnection::setEncoding(encoding);
}

QString IRCObject::serverPassword() const
{
    // Without a server the password is empty, and postProcessConnected then sends no PASS line.
    ZVAbstractServer *server = ZVAbstractConnection::server();
    return server ? server->password() : QString();
}

QString IRCObject::username() const
{
    ZVAbstractSelfIdentity *identity = currentIdentity();
    return identity ? identity->username() : IRCObjectCore::username();
}

QString IRCObject::realname() const
{
    ZVAbstractSelfIdentity *identity = currentIdentity();
    return identity ? identity->realname() : IRCObjectCore::realname();
}

void IRCObject::setMaxTopicLength(qint16 length)
{
    // setProperty with an undeclared name would add a dynamic property to the network, hence the
    // look-up in the meta object below.
    IRCObjectCore::setMaxTopicLength(length);
    ZVAbstractServer *server = ZVAbstractConnection::server();
    ZVAbstractNetwork *network = server ? server->network() : nullptr;
    // The agent's network class declares the property; the model's does not.
    if (network && network->metaObject()->indexOfProperty("maxTopicLength") >= 0)
        network->setProperty("maxTopicLength", QVariant::fromValue(length));
}

// ---- hooks -------------------------------------------------------------------------

void IRCObject::echoInConsole(const QString &text)
{
    if (ZVAbstractChannel *channel = console())
        channel->echo(text);
}

void IRCObject::showInSelectedChannel(const QString &text)
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (ZVAbstractChannel *channel = agent ? agent->selectedChannel() : nullptr)
        channel->echo(text);
}

// Runs before registration and again after a disconnect. A next identity wins over the current
// one, and a default is looked for only when neither is left.
void IRCObject::assignCurrentIdentity()
{
    // Identities the list no longer holds are dropped; without one the
    // list's default identity (the last marked default, else the first) is used.
    auto *list = qobject_cast<ZVAbstractIdentityController *>(
        ZVDirectory::sharedInstance()->objectWithID(ZVAbstractIdentityController::StaticUUID));
    // Without the list neither identity can be checked, so both stay as they are.
    if (list) {
        if (currentIdentity() && !list->identities().contains(currentIdentity()))
            setCurrentIdentity(nullptr);
        if (nextIdentity() && !list->identities().contains(nextIdentity()))
            setNextIdentity(nullptr);
    }
    if (ZVAbstractSelfIdentity *next = nextIdentity())
        setCurrentIdentity(next);
    else if (!currentIdentity() && list && !list->identities().isEmpty()) {
        ZVAbstractSelfIdentity *chosen = list->identities().first();
        for (ZVAbstractSelfIdentity *identity : list->identities())
            if (identity->isDefault())
                chosen = identity;
        setCurrentIdentity(chosen);
    }
    // Both now name the same identity, so later runs keep it until another next identity is set or
    // the list drops it.
    setNextIdentity(currentIdentity());
}

void IRCObject::disconnectWithReason(qint32 reason)
{
    // The reason is recorded before the close is requested, so it is already there when the
    // connection goes offline.
    setDisconnectReason(reason);
    disconnectSocket(true);
}

void IRCObject::sendRawMessageWithComponents(const QVariantList &components)
{
    // An invalid first component drops the whole message, while an invalid later one merely adds
    // its empty text.
    if (components.isEmpty() || !components.first().isValid()) {
        qWarning("sendRawMessageWithComponents: the first component is missing");
        return;
    }
    QByteArray bytes;
    bytes.reserve(512);
    const quint32 textEncoding = quint32(encoding());
    for (const QVariant &component : components) {
        // Byte arrays skip the text conversion, so they may hold bytes that are no valid text.
        // Text that the connection's encoding cannot express goes out as UTF-8.
        if (component.metaType() == QMetaType::fromType<QByteArray>())
            bytes += component.toByteArray();
        else
            bytes += RBEncodingExtensions::bestGuessData(component.toString(), textEncoding)
                         .value_or(component.toString().toUtf8());
    }
    // The joined bytes travel in one call, so no other line can come between the components.
    // writeDataLowLevel neither asks the flood control nor counts the bytes.
    messageQueue().proxyForTarget(callTarget())->send([this, bytes] { writeDataLowLevel(bytes); },
                                                      "writeDataLowLevel:");
}
