/*
 * Keeps ignore filters as entries of the person list base class, each made from a mask and a
 * network. Persons are added by their mask, but removed by whichever filter matches them, so the
 * two need not concern the same entry. The shared list is made, and its file read, on first use.
 */
#include "agent/services/lists/ZVFilterList.h"

#include "agent/engine/people/ZVFilter.h"

#include "agent/engine/people/ZVBuddy.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/utilities/text/TQRegex.h"

namespace {

ZVFilterList::EntryFactory &filterFactorySlot()
{
    static ZVFilterList::EntryFactory factory;
    return factory;
}

} // namespace

// Loading waits for this constructor because the file name and root check are overrides that the
// base constructor could not reach.
ZVFilterList::ZVFilterList(QObject *parent) : ZVPersonListController(StaticUUID, parent) { load(); }

ZVFilterList *ZVFilterList::sharedFilterList()
{
    static ZVFilterList *list = new ZVFilterList();
    return list;
}

void ZVFilterList::setEntryFactory(EntryFactory factory) { filterFactorySlot() = std::move(factory); }

void ZVFilterList::addPerson(ZVAbstractPerson *person)
{
    if (person)
        addPersonWithMaskOnNetwork(person->mask(), person->network());
}

QString ZVFilterList::addPersonWithMaskOnNetwork(const QString &mask, ZVAbstractNetwork *network)
{
    ZVAbstractPseudoPerson *filter = filterFactorySlot() ? filterFactorySlot()() : new ZVFilter();
    filter->initWithContentOnNetwork(mask, network);
    // Taken before the add, and returned whether or not the list accepts the filter.
    const QString identifier = filter->description();
    addPseudoPerson(filter);
    if (!pseudoPersons().contains(filter))
        filter->deleteLater();
    return identifier;
}

void ZVFilterList::removePerson(ZVAbstractPerson *person)
{
    const QList<ZVAbstractPseudoPerson *> matches = matchesForPerson(person);
    // Only the last matching filter goes; a person matched by several stays matched by the others.
    if (!matches.isEmpty())
        removePseudoPerson(matches.last());
}

QList<ZVAbstractPseudoPerson *> ZVFilterList::pseudoPersonsWithMask(const QString &pattern,
                                                                    const ZVAbstractNetwork *network) const
{
    QList<ZVAbstractPseudoPerson *> out;
    // Anchored: the whole content must match the pattern.
    const std::optional<TQRegex> regex = TQRegex::regexWithPattern(
        QStringLiteral("^(?:%1)$").arg(ZVAbstractPseudoPerson::patternForMask(pattern)), TQRegex::CaseInsensitive);
    // A pattern that does not compile matches nothing.
    if (!regex)
        return out;
    // With the pattern "bad*", the content "BadGuy" is taken and "toobad" is not, since the match
    // has to start at the first character.
    for (ZVAbstractPseudoPerson *entry : entriesOnNetwork(network))
        if (regex->findInString(entry->content()).has_value())
            out.append(entry);
    return out;
}

ZVStoredList::RootCheck ZVFilterList::rootCheck() const
{
    return ZVStoredList::holdsOnly<ZVAbstractPseudoPerson, ZVBuddy>();
}
