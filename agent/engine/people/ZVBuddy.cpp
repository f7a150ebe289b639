/*
 * Keeps a buddy's linked person in step with its presence. setIsOn makes and links the person and
 * setIsOff undoes that; both test realPerson first, so a repeated call changes nothing.
 * Friend-list changes go to the agent and are dropped when there is none.
 */
#include "agent/engine/people/ZVBuddy.h"

#include "agent/engine/people/ZVPerson.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"

#include <QPointer>

ZVBuddy::ZVBuddy(QObject *parent) : ZVPseudoPerson(parent) {}

ZVBuddy::~ZVBuddy() = default;

void ZVBuddy::setIsOn()
{
    if (realPerson())
        return;
    ZVAbstractConnection *connection = nullptr;
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent()) {
        const QList<ZVAbstractConnection *> online = agent->onlineConnectionsOnNetwork(network());
        if (!online.isEmpty())
            connection = online.last();
    }
    // The buddy owns the person it made up; the person goes when the link ends.
    auto *person = new ZVPerson(this);
    person->initWithNicknameOnConnection(content(), connection);
    setRealPerson(person);
}

void ZVBuddy::setIsOff()
{
    ZVAbstractPerson *person = realPerson();
    if (!person)
        return;
    person->setAuthenticated(false);
    setRealPerson(nullptr);
    // A person with another parent is not the buddy's to delete. deleteLater waits for the event
    // loop, by which time the link is already cut.
    if (person->parent() == this)
        person->deleteLater();
}

void ZVBuddy::addToFriends()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->addPseudoPersonToFriends(this);
}

void ZVBuddy::removeFromFriends()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->removePseudoPersonFromFriends(this);
}

ZV_CODING_CLASS(ZVBuddy);
