/*
 * Keeps buddies as entries of the person list base class and translates persons and names into
 * them. Adding goes from a person to nickname and network, then to a new entry handed to the base
 * class. Removal and lookup go through the base class's name searches, where the last match wins.
 * One shared list reads its file on construction; an entry factory has to be set before the first
 * add that should use it.
 */
#include "agent/services/lists/ZVBuddyList.h"

#include "agent/engine/people/ZVBuddy.h"

#include "agent/engine/people/ZVFilter.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"

namespace {

// A function-local static exists from its first use, whatever the order in which other statics are
// initialised.
ZVBuddyList::EntryFactory &buddyFactorySlot()
{
    static ZVBuddyList::EntryFactory factory;
    return factory;
}

} // namespace

// The load belongs in this constructor's body: here this class's file name and root check are in
// effect, while in the base constructor the virtual calls would not reach them.
ZVBuddyList::ZVBuddyList(QObject *parent) : ZVPersonListController(StaticUUID, parent) { load(); }

ZVBuddyList *ZVBuddyList::sharedBuddyList()
{
    static ZVBuddyList *list = new ZVBuddyList();
    return list;
}

void ZVBuddyList::setEntryFactory(EntryFactory factory) { buddyFactorySlot() = std::move(factory); }

void ZVBuddyList::addPerson(ZVAbstractPerson *person)
{
    if (person)
        addPersonWithName(person->nickname(), person->network());
}

void ZVBuddyList::addPersonWithName(const QString &name, ZVAbstractNetwork *network)
{
    if (hasOnlineFriendWithName(name, network))
        return;
    ZVAbstractPseudoPerson *buddy = buddyFactorySlot() ? buddyFactorySlot()() : new ZVBuddy();
    buddy->initWithContentOnNetwork(name, network);
    addPseudoPerson(buddy);
    // The list may refuse the entry. A refused buddy has no holder, so it is released here.
    if (!pseudoPersons().contains(buddy))
        buddy->deleteLater();
}

void ZVBuddyList::removePerson(ZVAbstractPerson *person)
{
    if (!person)
        return;
    const QList<ZVAbstractPseudoPerson *> found = pseudoPersonsWithNameOnNetwork(person->nickname(), person->network());
    // One entry goes per call, even when several match.
    if (!found.isEmpty())
        removePseudoPerson(found.last());
}

bool ZVBuddyList::hasOnlineFriendWithName(const QString &name, ZVAbstractNetwork *network) const
{
    return onlineFriendWithName(name, network) != nullptr;
}

ZVAbstractPerson *ZVBuddyList::onlineFriendWithName(const QString &name, ZVAbstractNetwork *network) const
{
    const QList<ZVAbstractPerson *> persons = personsWithNameOnNetwork(name, network);
    return persons.isEmpty() ? nullptr : persons.last();
}

QList<ZVAbstractPseudoPerson *> ZVBuddyList::allBuddiesOnNetwork(const ZVAbstractNetwork *network) const
{
    return entriesOnNetwork(network);
}

// Case is ignored, and with duplicates the last one is returned; null when none matches.
ZVAbstractPseudoPerson *ZVBuddyList::buddyWithName(const QString &name, const ZVAbstractNetwork *network) const
{
    ZVAbstractPseudoPerson *found = nullptr;
    for (ZVAbstractPseudoPerson *buddy : allBuddiesOnNetwork(network))
        if (buddy->content().compare(name, Qt::CaseInsensitive) == 0)
            found = buddy;
    return found;
}

void ZVBuddyList::checkIntegrityForNetwork(ZVAbstractNetwork *network)
{
    // With no agent at hand nobody can be online, so the buddies are marked off as well.
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (agent && !agent->onlineConnectionsOnNetwork(network).isEmpty())
        return;
    for (ZVAbstractPseudoPerson *buddy : allBuddiesOnNetwork(network)) {
        // The agent's buddy class marks itself off (and drops its made-up person).
        if (auto *entry = qobject_cast<ZVPseudoPerson *>(buddy))
            entry->setIsOff();
        else
            buddy->unassignRealPerson();
    }
}

ZVStoredList::RootCheck ZVBuddyList::rootCheck() const
{
    return ZVStoredList::holdsOnly<ZVAbstractPseudoPerson, ZVFilter>();
}
