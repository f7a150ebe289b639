// ctest-labels: untrusted
// Pseudo persons (masks as IRC globs, network matching, wire and archive
// forms, flags), person lists (order, look-ups by name, wire operations) and
// the address-book helpers.
#include "tests/core/model/PersonWorld.h"

#include "core/model/buddies/ABAddressBookUtils.h"
#include "core/model/buddies/ZVAbstractPersonListController.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include <QPointer>

namespace pseudo_person_test {

namespace {

// One row of the glob table: a mask, the nick!user@host it is tried on, and the expected answer.
struct MaskCase
{
    const char *mask;
    const char *nuh;
    bool matches;
};

// A list whose wire operations work: entries from dictionaries.
class EditableList : public ZVAbstractPersonListController
{
public:
    int conversions = 0;
    // Makes one new entry for each dictionary, in the order given. A missing key reads as an empty
    // string, so even an empty dictionary yields an entry.
    std::optional<QList<ZVAbstractPseudoPerson *>>
    replacementObjectsForPseudoPersonDictionaries(const QVariantList &dictionaries) override
    {
        QList<ZVAbstractPseudoPerson *> out;
        for (const QVariant &d : dictionaries) {
            auto *entry = new ZVAbstractPseudoPerson();
            entry->setContent(d.toMap().value(QStringLiteral("content")).toString());
            entry->setNetworkUUID(d.toMap().value(QStringLiteral("networkUUID")).toString());
            out.append(entry);
            ++conversions;
        }
        return out;
    }
};

// Reduces entries to their masks in list order, so that one comparison checks both membership and
// order.
QStringList contents(const QList<ZVAbstractPseudoPerson *> &entries)
{
    QStringList out;
    for (const ZVAbstractPseudoPerson *e : entries)
        out.append(e->content());
    return out;
}

} // namespace

class PseudoPersonTest : public PersonWorld
{
};

// A mask may match any part of the nick!user@host, which is why "bob" is found in "bobby!u@h" and
// also in the user name of "x!bob@h".
TEST_F(PseudoPersonTest, MasksAreIrcGlobs)
{
    // Many masks come as a pair, one row that matches and one that does not, so a character
    // wrongly taken as a regex operator flips a result. An unescaped dot in "a.b" would match
    // "axb", and an unescaped bar in "a|b" would match "a" alone.
    const MaskCase cases[] = {
        {"*!*@*.isp.example", "a!b@dsl1.isp.example", true},
        {"*!*@*.isp.example", "a!b@dsl1xisp.example", false},
        {"*!*@*.isp.example", "a!b@isp.example", false},
        // A bare nickname matches anywhere, ignoring case.
        {"bob", "bobby!u@h", true},
        {"bob", "x!bob@h", true},
        {"bob", "BOB!u@h", true},
        {"bob", "rob!u@h", false},
        // Only "*" and "?" are wildcards; everything else stands for itself.
        {"nick[away]", "nick[away]!u@h", true},
        {"nick[away]", "nicka!u@h", false},
        {"(", "a(b!u@h", true},
        {"(", "ab!u@h", false},
        {"a?c", "abc!u@h", true},
        {"a?c", "ac!u@h", false},
        {"a.b", "a.b!u@h", true},
        {"a.b", "axb!u@h", false},
        {"x+y", "x+y!u@h", true},
        {"x+y", "xxy!u@h", false},
        {"a|b", "a!u@h", false},
        {"a|b", "a|b!u@h", true},
        {"^bob$", "^bob$!u@h", true},
        {"^bob$", "bob!u@h", false},
        {"a{2}", "aa!u@h", false},
        {"a{2}", "a{2}!u@h", true},
        {"a\\b", "a\\b!u@h", true},
        {"a\\b", "ab!u@h", false},
        {"*", "anyone!u@h", true},
    };
    ZVAbstractNetwork *net = network(QStringLiteral("Net"));
    for (const MaskCase &c : cases) {
        // The entry and the query use the same network, so only the mask decides the result.
        ZVAbstractPseudoPerson *filter = entry(QString::fromUtf8(c.mask), net);
        // A mask that failed to compile would match nothing, and the rows expecting false would
        // then pass for the wrong reason.
        ASSERT_TRUE(filter->regex().has_value()) << c.mask;
        EXPECT_EQ(filter->matchesNuhOnNetwork(QString::fromUtf8(c.nuh), net->networkUUID()), c.matches)
            << c.mask << " against " << c.nuh;
    }
    // Each star becomes ".*" and each dot is escaped. No anchors are added, so the pattern can be
    // found in the middle of a text.
    EXPECT_EQ(ZVAbstractPseudoPerson::patternForMask(QStringLiteral("*!*@*.isp.example")),
              QStringLiteral(".*!.*@.*\\.isp\\.example"));
}

// A person's network is reached through its connection and that connection's server, so the same
// three names can match on one network and not on another.
TEST_F(PseudoPersonTest, PersonsMatchOnTheEntrysNetworkOnly)
{
    ZVAbstractNetwork *home = network(QStringLiteral("Home"));
    ZVAbstractNetwork *away = network(QStringLiteral("Away"));
    ZVAbstractPseudoPerson *filter = entry(QStringLiteral("*!*@*.isp.example"), home);
    EXPECT_EQ(filter->networkUUID(), home->networkUUID());
    EXPECT_EQ(filter->network(), home);
    EXPECT_EQ(filter->networkName(), QStringLiteral("Home"));

    EXPECT_TRUE(filter->matchesPerson(person(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("dsl1.isp.example"), home)));
    EXPECT_FALSE(filter->matchesPerson(person(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("dsl1.isp.example"), away)));
    EXPECT_FALSE(filter->matchesPerson(person(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("dsl1.isp.example"), nullptr)));
    EXPECT_FALSE(filter->matchesPerson(nullptr));

    // Without user and host name the nick!user@host is "nick!*@*".
    ZVAbstractPseudoPerson *bob = entry(QStringLiteral("bob!"), home);
    // The mask needs the "!" right after the name, so it is found in "Bob!*@*" but would not be in
    // "Bobby!*@*".
    EXPECT_TRUE(bob->matchesPerson(person(QStringLiteral("Bob"), QString(), QString(), home)));

    // An entry without a network matches no one.
    ZVAbstractPseudoPerson *nowhere = entry(QStringLiteral("a"), nullptr);
    EXPECT_TRUE(nowhere->networkUUID().isEmpty());
    EXPECT_FALSE(nowhere->matchesPerson(person(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("h"), home)));
    // The mask "a" does fit "a!b@h", and the entry's identifier and the one passed in are both
    // empty. Two empty identifiers must still not count as the same network.
    EXPECT_FALSE(nowhere->matchesNuhOnNetwork(QStringLiteral("a!b@h"), QString()));
    EXPECT_EQ(nowhere->network(), nullptr);
    EXPECT_EQ(nowhere->networkName(), QString());
}

// Emptying the content does not clear the compiled pattern: the entry goes on matching what it
// matched before, until a mask that is not empty replaces it.
TEST_F(PseudoPersonTest, EmptyContentKeepsThePreviousPattern)
{
    ZVAbstractNetwork *net = network(QStringLiteral("Net"));
    // An entry that starts out empty has no earlier pattern to keep, so it has no regex and
    // matches no one.
    ZVAbstractPseudoPerson *e = entry(QString(), net);
    EXPECT_FALSE(e->regex().has_value());
    EXPECT_FALSE(e->matchesNuhOnNetwork(QStringLiteral("bob!u@h"), net->networkUUID()));
    e->setContent(QStringLiteral("bob"));
    e->setContent(QString(""));
    // The content is empty by now; the match comes from the pattern compiled for "bob".
    EXPECT_TRUE(e->matchesNuhOnNetwork(QStringLiteral("bob!u@h"), net->networkUUID()));
    e->setContent(QStringLiteral("carl"));
    EXPECT_FALSE(e->matchesNuhOnNetwork(QStringLiteral("bob!u@h"), net->networkUUID()));
    // Set by key (as a change from the twin) it recompiles too.
    EXPECT_TRUE(e->setValueForKey(QStringLiteral("content"), QStringLiteral("bob")));
    // The pattern before this was the one for "carl", so a match for bob proves that setting by
    // key compiled a new one.
    EXPECT_TRUE(e->matchesNuhOnNetwork(QStringLiteral("bob!u@h"), net->networkUUID()));
}

TEST_F(PseudoPersonTest, WireFormFlagsAndArchive)
{
    ZVAbstractNetwork *net = network(QStringLiteral("Net"));
    ZVAbstractPseudoPerson *e = entry(QStringLiteral("bob"), net);
    EXPECT_TRUE(e->enableInterProcessKVO());
    // The whole map is compared, so an extra key for an unset real person, card or flag would fail
    // here.
    EXPECT_EQ(e->dictionary(), (QVariantMap{{QStringLiteral("description"), e->description()},
                                            {QStringLiteral("content"), QStringLiteral("bob")},
                                            {QStringLiteral("networkUUID"), net->networkUUID()}}));
    ZVAbstractPerson *bob = person(QStringLiteral("bob"), QStringLiteral("u"), QStringLiteral("h"), net);
    e->assignRealPersonFromPerson(bob);
    e->setAddressBookID(QStringLiteral("card-1"));
    EXPECT_EQ(e->dictionary().value(QStringLiteral("realPersonDictionary")).toMap(), bob->dictionary());
    EXPECT_EQ(e->dictionary().value(QStringLiteral("addressBookID")), QStringLiteral("card-1"));
    // A pointer means nothing to the other process, so the real person travels under a key that
    // holds its dictionary instead.
    EXPECT_EQ(e->replacementKeyForWiring(QStringLiteral("realPerson")), QStringLiteral("realPersonDictionary"));
    e->unassignRealPerson();
    EXPECT_FALSE(e->dictionary().contains(QStringLiteral("realPersonDictionary")));
    EXPECT_FALSE(e->dictionary().contains(QStringLiteral("publicAllowed")));

    // What crosses: content, the flags and the real person; not the
    // address-book or network identifier.
    for (const QString &key : ZVAbstractPseudoPerson::FlagKeys + QStringList{QStringLiteral("content"),
                                                                               QStringLiteral("realPerson")})
        EXPECT_TRUE(e->shouldPropagateValueChangesForKey(key)) << key.toStdString();
    // Being in dictionary() and being propagated are separate matters: addressBookID and
    // networkUUID are part of the dictionary, yet a later change to them is not sent.
    for (const char *key : {"addressBookID", "networkUUID", "network", "representation"})
        EXPECT_FALSE(e->shouldPropagateValueChangesForKey(QString::fromLatin1(key))) << key;

    // Flags: unset, or a truth value; other kinds are refused.
    EXPECT_FALSE(e->ctcpAllowed().isValid());
    EXPECT_TRUE(e->setValueForKey(QStringLiteral("ctcpAllowed"), 1));
    EXPECT_EQ(e->ctcpAllowed(), QVariant(true));
    e->setCtcpAllowed(QStringLiteral("yes"));
    EXPECT_EQ(e->ctcpAllowed(), QVariant(true));
    e->setCtcpAllowed(false);
    EXPECT_EQ(e->ctcpAllowed(), QVariant(false));
    // An invalid QVariant takes the flag back to unset, a third state apart from true and false.
    e->setCtcpAllowed(QVariant());
    EXPECT_FALSE(e->ctcpAllowed().isValid());

    // Archive: content, network and card; a missing network stays unset.
    auto *noNetwork = entry(QStringLiteral("x*"), nullptr);
    QString error;
    // The archiver receives QVariants, so each entry is cast to its RBCoding base first; the cast
    // fixes the pointer type the variant holds.
    const QByteArray data = RBKeyedArchiver::archivedData(
        QVariantList{QVariant::fromValue(static_cast<RBCoding *>(e)), QVariant::fromValue(static_cast<RBCoding *>(noNetwork))},
        nullptr, &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    // The identifiers are copied now because the entries are deleted before the decoded ones are
    // compared with them.
    const QString id = e->description();
    const QString otherId = noNetwork->description();
    // The originals must go before decoding: the decoded entries take over the same identifiers,
    // and the directory look-up below has to find the new object. Deleting them also removes them
    // from m_owner, so they are not freed twice.
    delete e;
    delete noNetwork;
    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(data)) << reader.error().toStdString();
    const QList<ZVAbstractPseudoPerson *> decoded = reader.rootObjectsOfClass<ZVAbstractPseudoPerson>();
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded.at(0)->description(), id);
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(id), decoded.at(0));
    EXPECT_EQ(decoded.at(0)->content(), QStringLiteral("bob"));
    EXPECT_EQ(decoded.at(0)->networkUUID(), net->networkUUID());
    EXPECT_EQ(decoded.at(0)->addressBookID(), QStringLiteral("card-1"));
    // This match needs both the restored network and a pattern compiled again from the decoded
    // content.
    EXPECT_TRUE(decoded.at(0)->matchesPerson(bob));
    EXPECT_EQ(decoded.at(1)->description(), otherId);
    // isNull() is stricter than isEmpty(): a string that was never set must not come back as a set
    // but empty one.
    EXPECT_TRUE(decoded.at(1)->networkUUID().isNull());
    EXPECT_TRUE(decoded.at(1)->addressBookID().isNull());
    // The test frees the decoded objects itself.
    qDeleteAll(reader.decodedObjects());
}

TEST_F(PseudoPersonTest, ListKeepsOrderAndFindsByName)
{
    ZVAbstractNetwork *home = network(QStringLiteral("Home"));
    ZVAbstractNetwork *away = network(QStringLiteral("Away"));
    ZVAbstractPersonListController list;
    ZVAbstractPseudoPerson *first = entry(QStringLiteral("carl"), home);
    ZVAbstractPseudoPerson *second = entry(QStringLiteral("dave"), home);
    ZVAbstractPseudoPerson *third = entry(QStringLiteral("*!*@*.example"), home);
    ZVAbstractPseudoPerson *fourth = entry(QStringLiteral("Carl"), away);
    for (ZVAbstractPseudoPerson *e : {first, second, third, fourth})
        list.addPseudoPerson(e);
    // Adding an entry moves it from m_owner to the list, so it is deleted with the list at the end
    // of the test rather than with the fixture.
    EXPECT_EQ(first->parent(), &list);

    ZVAbstractPerson *carl = person(QStringLiteral("carl"), QStringLiteral("c"), QStringLiteral("host.example"), home);
    EXPECT_EQ(list.matchesForPerson(carl), (QList<ZVAbstractPseudoPerson *>{first, third}));
    EXPECT_TRUE(list.matchesForPerson(nullptr).isEmpty());

    ZVAbstractPerson *carlAway = person(QStringLiteral("CARL"), QStringLiteral("c"), QStringLiteral("h"), away);
    first->assignRealPersonFromPerson(carl);
    fourth->assignRealPersonFromPerson(carlAway);
    // Look-ups by name ignore case and, unlike the variant below, span all networks.
    EXPECT_EQ(list.pseudoPersonsWithName(QStringLiteral("Carl")), (QList<ZVAbstractPseudoPerson *>{first, fourth}));
    EXPECT_EQ(list.pseudoPersonsWithNameOnNetwork(QStringLiteral("carl"), away), QList<ZVAbstractPseudoPerson *>{fourth});
    // realPersons() keeps one slot for each entry, null where nobody is assigned, so its indexes
    // line up with the entries. The look-up by name below returns no nulls.
    EXPECT_EQ(list.realPersons(), (QList<ZVAbstractPerson *>{carl, nullptr, nullptr, carlAway}));
    EXPECT_EQ(list.realPersonsWithName(QStringLiteral("carl")), (QList<ZVAbstractPerson *>{carl, carlAway}));
    EXPECT_EQ(list.personsWithNameOnNetwork(QStringLiteral("carl"), home), QList<ZVAbstractPerson *>{carl});
    // There is an entry for dave, but no real person was assigned to it, so there is nobody to
    // return.
    EXPECT_TRUE(list.personsWithNameOnNetwork(QStringLiteral("dave"), home).isEmpty());

    // Removal takes the entry out and disposes of it later.
    QPointer<ZVAbstractPseudoPerson> gone(second);
    // The QPointer turns null once the entry is destroyed, so the later deletion can be checked
    // without touching freed memory.
    list.removePseudoPerson(second);
    EXPECT_EQ(contents(list.pseudoPersons()), (QStringList{QStringLiteral("carl"), QStringLiteral("*!*@*.example"), QStringLiteral("Carl")}));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(gone.isNull());
    list.removePseudoPersons({first, fourth});
    EXPECT_EQ(list.pseudoPersons(), QList<ZVAbstractPseudoPerson *>{third});
    // The base adds nothing for a mask.
    EXPECT_EQ(list.addPersonWithMaskOnNetworkWithUUID(QStringLiteral("x!*@*"), home->networkUUID()), QString());
}

TEST_F(PseudoPersonTest, WireOperationsOfTheList)
{
    ZVAbstractNetwork *net = network(QStringLiteral("Net"));
    EditableList list;
    EXPECT_EQ(list.replacementKeyForWiring(QStringLiteral("pseudoPersons")), QStringLiteral("pseudoPersonDictionaries"));
    list.addPseudoPerson(entry(QStringLiteral("a"), net));
    list.addPseudoPerson(entry(QStringLiteral("b"), net));

    // These dictionaries are a copy of the state a, b; they are written back further down, after
    // the list has changed.
    const QVariantList dictionaries = list.pseudoPersonDictionaries();
    ASSERT_EQ(dictionaries.size(), 2);
    EXPECT_EQ(dictionaries.at(1).toMap().value(QStringLiteral("content")), QStringLiteral("b"));
    EXPECT_EQ(list.pseudoPersonDictionariesAtIndexes(RBIndexSet{1}), QVariantList{dictionaries.at(1)});

    // Changes arriving under the wire key go through the replacement hook.
    EXPECT_TRUE(list.insertValues(QStringLiteral("pseudoPersonDictionaries"),
                                  {QVariantMap{{QStringLiteral("content"), QStringLiteral("c")}}}, RBIndexSet{1}));
    // Index 1 puts the new entry between the two old ones: a, b becomes a, c, b.
    EXPECT_EQ(contents(list.pseudoPersons()), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_TRUE(list.removeValues(QStringLiteral("pseudoPersonDictionaries"), RBIndexSet{0}));
    EXPECT_EQ(contents(list.pseudoPersons()), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    // Indexes that do not fit change nothing.
    list.insertPseudoPersonDictionaries({QVariantMap{}}, RBIndexSet{5});
    // The list holds two entries here. An insert at 5 lies beyond its end, and 2 is one past the
    // last index that can be removed.
    list.removePseudoPersonDictionariesAtIndexes(RBIndexSet{2});
    EXPECT_EQ(list.pseudoPersons().size(), 2);

    // Setting replaces the whole list: c and b go, and new entries for a and b are made from the
    // copy taken earlier.
    list.setPseudoPersonDictionaries(dictionaries);
    EXPECT_EQ(contents(list.pseudoPersons()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(list.pseudoPersons().at(0)->networkUUID(), net->networkUUID());

    // The base list makes no entries: nothing changes.
    ZVAbstractPersonListController plain;
    // These are the same dictionaries EditableList accepted, and indexes 0 and 1 would fit two
    // entries in an empty list, so only the replacement hook makes the difference.
    plain.setPseudoPersonDictionaries(dictionaries);
    plain.insertPseudoPersonDictionaries(dictionaries, RBIndexSet{0, 1});
    EXPECT_TRUE(plain.pseudoPersons().isEmpty());
    // Handles what the removals left pending before the lists go out of scope.
    QCoreApplication::sendPostedEvents();
}

TEST_F(PseudoPersonTest, AddressBookAnswersNothing)
{
    ZVAbstractNetwork *net = network(QStringLiteral("Net"));
    ZVAbstractPseudoPerson *e = entry(QStringLiteral("bob"), net);
    ABAddressBook *book = ABAddressBook::sharedAddressBook();
    EXPECT_FALSE(book->contactForPseudoPerson(e).has_value());
    e->setAddressBookID(QStringLiteral("card"));
    // An identifier alone is not enough: the shared book has no card for it.
    EXPECT_FALSE(book->contactForPseudoPerson(e).has_value());
    EXPECT_EQ(book->realnameForPseudoPerson(e), QStringLiteral(""));
    // Comparing with == treats a null and an empty string as equal, so this separate check is what
    // shows that the answer is empty but not null.
    EXPECT_FALSE(book->realnameForPseudoPerson(e).isNull());
    EXPECT_EQ(book->emailForPseudoPerson(e), QStringLiteral(""));
    EXPECT_TRUE(book->peopleFromUniqueIDs({QStringLiteral("card"), QString()}).isEmpty());

    // The card rules, with a book that holds cards.
    class OneCardBook : public ABAddressBook
    {
    protected:
        // The look-ups of the base class draw their cards from this hook, so overriding it is
        // enough to test them. "full" has both names and two addresses, "first" has a first name
        // only, and other identifiers have no card.
        std::optional<ABPersonCard> recordForUniqueID(const QString &identifier) const override
        {
            if (identifier == QLatin1String("full"))
                return ABPersonCard{identifier, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                    {QStringLiteral("a@x"), QStringLiteral("ann@lee")}, QStringLiteral("p"),
                                    {QStringLiteral("w"), QStringLiteral("p")}};
            if (identifier == QLatin1String("first"))
                return ABPersonCard{identifier, QStringLiteral("Ann"), QString(), {}, {}, {}};
            return std::nullopt;
        }
    } cards;
    // The entry still carries "card", which this book does not know either.
    EXPECT_EQ(cards.realnameForPseudoPerson(e), QStringLiteral(""));
    e->setAddressBookID(QStringLiteral("full"));
    EXPECT_EQ(cards.realnameForPseudoPerson(e), QStringLiteral("Ann Lee"));
    // The single "p" on the card equals the second item of its last list, so the second address is
    // the answer and not the first one.
    EXPECT_EQ(cards.emailForPseudoPerson(e), QStringLiteral("ann@lee"));
    e->setAddressBookID(QStringLiteral("first"));
    // With the last name missing the result is empty, not "Ann": a name needs both parts.
    EXPECT_EQ(cards.realnameForPseudoPerson(e), QStringLiteral(""));
    EXPECT_EQ(cards.emailForPseudoPerson(e), QStringLiteral(""));
    // "x" has no card and is skipped, so three identifiers give two cards.
    EXPECT_EQ(cards.peopleFromUniqueIDs({QStringLiteral("x"), QStringLiteral("first"), QStringLiteral("full")}).size(), 2);
}

} // namespace pseudo_person_test
