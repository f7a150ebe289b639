/*
 * Connects the agent's concrete classes to list and maker code that works through abstract bases,
 * partly by registering classes and partly by handing over factory functions.
 */
#include "agent/services/lists/ZVStoredListFactories.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/connection/ZVNetwork.h"
#include "agent/engine/people/ZVBuddy.h"
#include "agent/engine/people/ZVFilter.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "agent/services/lists/ZVFilterList.h"

void ZVStoredListFactories::registerAgentClasses()
{
    ZVNetwork::registerAgentClasses();
    ZVConnectionMaker::registerConnectionClass<TQConnection>();
    TQChannel::registerChatClasses();
    // The spelled-out return type makes the lambda yield the abstract base pointer rather than the
    // concrete one it would deduce.
    ZSIdentityController::setIdentityFactory([]() -> ZVAbstractSelfIdentity * { return new ZVSelfIdentity(); });
    // Buddy and filter factories return the same base type, so the compiler would not notice the
    // two being swapped.
    ZVBuddyList::setEntryFactory([]() -> ZVAbstractPseudoPerson * { return new ZVBuddy(); });
    ZVFilterList::setEntryFactory([]() -> ZVAbstractPseudoPerson * { return new ZVFilter(); });
}
