/*
 * Installs the agent's concrete classes where the connection maker, the identity controller and
 * the buddy and filter lists create their objects, so that code written against the abstract types
 * builds the agent's own.
 */
#include "agent/services/ZVStoredListFactories.h"

#include "agent/engine/TQChannel.h"
#include "agent/engine/TQConnection.h"
#include "agent/engine/ZVBuddy.h"
#include "agent/engine/ZVConnectionMaker.h"
#include "agent/engine/ZVFilter.h"
#include "agent/engine/ZVNetwork.h"
#include "agent/engine/ZVSelfIdentity.h"
#include "agent/services/ZSIdentityController.h"
#include "agent/services/ZVBuddyList.h"
#include "agent/services/ZVFilterList.h"

void ZVStoredListFactories::registerAgentClasses()
{
    ZVNetwork::registerAgentClasses();
    ZVConnectionMaker::registerConnectionClass<TQConnection>();
    TQChannel::registerChatClasses();
    // The factories capture nothing and return a new heap object at each call.
    ZSIdentityController::setIdentityFactory([]() -> ZVAbstractSelfIdentity * { return new ZVSelfIdentity(); });
    ZVBuddyList::setEntryFactory([]() -> ZVAbstractPseudoPerson * { return new ZVBuddy(); });
    ZVFilterList::setEntryFactory([]() -> ZVAbstractPseudoPerson * { return new ZVFilter(); });
}
