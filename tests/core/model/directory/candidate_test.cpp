// Nick candidates and the identity list inside one process: equality,
// removal by equality, wire dictionaries, the direction flag and the list's
// wire operations.
#include "core/link/SDMethodRegistry.h"
#include "core/model/directory/ZVAbstractIdentityController.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Adds nothing but a class of its own, which is what the equality test needs: the same texts in a
// subclass. Q_OBJECT in a source file is why the .moc is included at the end.
class SubCandidate : public ZVAbstractNickCandidate
{
    Q_OBJECT
public:
    Q_INVOKABLE SubCandidate() = default;
};

// An identity list whose wire operations work: identities from dictionaries.
class EditableIdentityList : public ZVAbstractIdentityController
{
    Q_OBJECT
public:
    // Makes one new identity for each dictionary, in the same order, which the positions in the
    // list operations depend on. Only the username is read; a dictionary without one gives an
    // identity with an empty name. The result is always set, even when the list is empty.
    std::optional<QList<ZVAbstractSelfIdentity *>>
    replacementObjectsForIdentityDictionaries(const QVariantList &dictionaries) override
    {
        QList<ZVAbstractSelfIdentity *> out;
        for (const QVariant &value : dictionaries) {
            auto *identity = new ZVAbstractSelfIdentity;
            identity->setUsername(value.toMap().value(QStringLiteral("username")).toString());
            out.append(identity);
        }
        return out;
    }
};

// A null pointer gives a null QString, which means unset, while "" gives an empty text that counts
// as set. The equality cases rest on that difference. The caller receives a new object and must
// hand it on or delete it.
ZVAbstractNickCandidate *candidate(const char *nickname, const char *password)
{
    auto *c = new ZVAbstractNickCandidate;
    c->setNickname(nickname ? QString::fromUtf8(nickname) : QString());
    c->setNickserv(password ? QString::fromUtf8(password) : QString());
    return c;
}

// Gives the names in list order, so one comparison checks both who is listed and where.
QStringList usernames(const ZVAbstractIdentityController &list)
{
    QStringList out;
    for (ZVAbstractSelfIdentity *identity : list.identities())
        out.append(identity->username());
    return out;
}

} // namespace

// Runs each test in the Agent role and delivers what was posted before FrontEnd is put back, so
// that leftover events do not run in the other role or in a later test.
class Candidates : public ::testing::Test
{
protected:
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
};

TEST_F(Candidates, EqualityComparesSetTextsExactly)
{
    // One pair of candidates and the answer expected for it. A null text leaves that value unset.
    struct Case
    {
        const char *nickA, *passA, *nickB, *passB;
        bool equal;
    };
    const Case cases[] = {
        {"alice", "pw", "alice", "pw", true},
        {"alice", "pw", "alice", "other", false},
        {"alice", "pw", "Alice", "pw", false},
        {"alice", nullptr, "alice", nullptr, false}, // unset equals nothing, not even unset
        {"alice", "", "alice", "", true},            // an empty text is a set text
        {"alice", "", "alice", nullptr, false},
        {nullptr, "pw", nullptr, "pw", false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ZVAbstractNickCandidate> a(candidate(c.nickA, c.passA));
        std::unique_ptr<ZVAbstractNickCandidate> b(candidate(c.nickB, c.passB));
        EXPECT_EQ(a->isEqual(b.get()), c.equal) << (c.nickA ? c.nickA : "unset") << "/" << (c.passA ? c.passA : "unset")
                                                << " vs " << (c.nickB ? c.nickB : "unset") << "/"
                                                << (c.passB ? c.passB : "unset");
        // For two objects of the same class the answer must not depend on which one is asked.
        EXPECT_EQ(b->isEqual(a.get()), c.equal);
        EXPECT_TRUE(a->isEqual(a.get())); // every candidate equals itself
    }
    std::unique_ptr<ZVAbstractNickCandidate> base(candidate("alice", "pw"));
    SubCandidate sub;
    sub.setNickname(QStringLiteral("alice"));
    sub.setNickserv(QStringLiteral("pw"));
    EXPECT_TRUE(base->isEqual(&sub));  // a subclass of the receiver's class
    // The receiver's class decides: base is not a SubCandidate, so the same pair that was equal a
    // line above is unequal when asked the other way round.
    EXPECT_FALSE(sub.isEqual(base.get()));
    EXPECT_FALSE(base->isEqual(nullptr));
    ZVAbstractSelfIdentity other;
    // An object of an unrelated model class has to be answered with false, not treated as a
    // candidate.
    EXPECT_FALSE(base->isEqual(&other));
}

// Removal works through isEqual, so its reach depends on the password: without one a candidate
// equals only itself, with one it also equals any other candidate with the same texts.
TEST_F(Candidates, RemovalTakesTheObjectNotAPasswordlessNamesake)
{
    ZVAbstractSelfIdentity self;
    ZVAbstractNickCandidate *first = candidate("alice", nullptr);
    ZVAbstractNickCandidate *namesake = candidate("alice", nullptr);
    self.addCandidate(first);
    self.addCandidate(namesake);
    self.addCandidate(candidate("bob", nullptr));
    // Of first, namesake and bob only first goes, although namesake has the same nickname. That
    // leaves namesake at 0 and bob at 1.
    self.removeCandidate(first);
    ASSERT_EQ(self.candidates().size(), 2);
    EXPECT_EQ(self.candidates().at(0), namesake);

    // With equal passwords the namesakes are equal: both go.
    ZVAbstractNickCandidate *withPassword = candidate("carol", "pw");
    self.addCandidate(withPassword);
    self.addCandidate(candidate("carol", "pw"));
    // Only one carol is passed, but the list goes from four back to two, as the other carol is
    // equal to her. bob keeps place 1.
    self.removeCandidates({withPassword});
    ASSERT_EQ(self.candidates().size(), 2);
    EXPECT_EQ(self.candidates().at(1)->nickname(), QStringLiteral("bob"));

    // Nothing equal: nothing changes and nothing is announced.
    int announced = 0;
    // Observing starts only here, so the additions and removals above are not counted.
    self.addObserver(QStringLiteral("candidates"), [&](RBObservable *, const QString &, const RBChange &) { ++announced; });
    // Never added to the list, so the test keeps ownership of it.
    std::unique_ptr<ZVAbstractNickCandidate> stranger(candidate("zed", "pw"));
    self.removeCandidate(stranger.get());
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(self.candidates().size(), 2);
}

TEST_F(Candidates, WireDictionaryCarriesSetValuesOnly)
{
    std::unique_ptr<ZVAbstractNickCandidate> c(candidate("alice", nullptr));
    QVariantMap d = c->dictionary();
    EXPECT_EQ(d.value(QStringLiteral("description")).toString(), c->description());
    EXPECT_EQ(d.value(QStringLiteral("nickname")).toString(), QStringLiteral("alice"));
    // An unset value leaves its key out altogether; an empty text under the key would read as a
    // value that was set.
    EXPECT_FALSE(d.contains(QStringLiteral("nickserv")));
    c->setNickserv(QStringLiteral("pw"));
    EXPECT_EQ(c->dictionary().value(QStringLiteral("nickserv")).toString(), QStringLiteral("pw"));
    // A null text unsets the nickname again, and its key must disappear from the next dictionary.
    c->setNickname(QString());
    EXPECT_FALSE(c->dictionary().contains(QStringLiteral("nickname")));

    // A counterpart made from it in the front end.
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    std::unique_ptr<ZVAbstractNickCandidate> twin(ZVAbstractIPC::createWithUUID<ZVAbstractNickCandidate>(QStringLiteral("cand-twin")));
    twin->initWithDictionary({{QStringLiteral("nickname"), QStringLiteral("bob")}, {QStringLiteral("nickserv"), QStringLiteral("x")}});
    EXPECT_EQ(twin->nickname(), QStringLiteral("bob"));
    EXPECT_EQ(twin->nickserv(), QStringLiteral("x"));
    // Sends from both programs, whatever the flag holds.
    twin->setEnableInterProcessKVO(false);
    EXPECT_TRUE(twin->enableInterProcessKVO());
    // The second way of turning the flag off must have no more effect on the answer than the
    // setter had.
    twin->stopDirectingKVOCommunication();
    EXPECT_TRUE(twin->enableInterProcessKVO());
}

TEST_F(Candidates, IdentityListPropagatesOnlyItsList)
{
    EditableIdentityList list;
    EXPECT_EQ(list.description(), QStringLiteral("IdentityController"));
    // The list can be looked up without being registered by the test, under an ID with the same
    // text as its description.
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("IdentityController")), &list);
    EXPECT_TRUE(list.shouldPropagateValueChangesForKey(QStringLiteral("identities")));
    EXPECT_FALSE(list.shouldPropagateValueChangesForKey(QStringLiteral("description")));
    EXPECT_FALSE(list.shouldPropagateValueChangesForKey(QStringLiteral("objectName")));
    // Identities are objects of this process, so a change to them goes over the wire as
    // dictionaries and under a key of its own.
    EXPECT_EQ(list.replacementKeyForWiring(QStringLiteral("identities")), QStringLiteral("identityDictionaries"));
    // A change arriving under the wire key applies; other keys do not.
    EXPECT_TRUE(list.acceptsIncomingKey(QStringLiteral("identityDictionaries")));
    EXPECT_FALSE(list.acceptsIncomingKey(QStringLiteral("description")));
}

// Follows one list through the wire operations: set to a and c, b inserted between them, a
// removed, then c removed, which leaves b. The recorded kinds show that each effective change is
// announced once.
TEST_F(Candidates, IdentityListWireOperations)
{
    EditableIdentityList list;
    QList<int> kinds;
    list.addObserver(QStringLiteral("identities"),
                     [&](RBObservable *, const QString &, const RBChange &change) { kinds.append(change.kind); });
    const auto dict = [](const char *name) { return QVariantMap{{QStringLiteral("username"), QString::fromLatin1(name)}}; };

    list.setIdentityDictionaries({dict("a"), dict("c")});
    // Goes through the general call with the wire key, which has to reach the list's own
    // insertion. Place 1 of a, c gives a, b, c.
    list.insertValues(QStringLiteral("identityDictionaries"), {dict("b")}, RBIndexSet(1)); // as the receiver does
    EXPECT_EQ(usernames(list), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(list.identityDictionaries().size(), 3);
    EXPECT_EQ(list.identityDictionariesAtIndexes(RBIndexSet(2)).at(0).toMap().value(QStringLiteral("username")),
              QVariant(QStringLiteral("c")));

    // Taken before the removal, since afterwards the list no longer leads to this identity. The
    // QPointer shows when it is deleted.
    QPointer<ZVAbstractSelfIdentity> removed = list.identities().at(0);
    list.removeValues(QStringLiteral("identityDictionaries"), RBIndexSet(0));
    EXPECT_EQ(usernames(list), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // The deletion is put off, so the posted events must be delivered before the pointer can be
    // expected to be null.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(removed); // it left the list

    // removeIdentity: by equality; an identity not in the list changes nothing.
    ZVAbstractSelfIdentity outsider;
    outsider.setUsername(QStringLiteral("nobody"));
    list.removeIdentity(&outsider);
    EXPECT_EQ(list.identities().size(), 2);
    // Place 1 of b, c is c, passed as the list's own object, so it is certain to match.
    list.removeIdentity(list.identities().at(1));
    EXPECT_EQ(usernames(list), QStringList{QStringLiteral("b")});
    // Four entries for five calls that could change the list: removing the outsider announced
    // nothing.
    EXPECT_EQ(kinds, (QList<int>{RBChangeSetting, RBChangeInsertion, RBChangeRemoval, RBChangeRemoval}));

    // Positions that do not fit change nothing.
    list.insertIdentityDictionaries({dict("x")}, RBIndexSet(3));
    // Place 0 exists but 1 does not. The whole removal is refused rather than carried out in part,
    // so b stays.
    list.removeIdentityDictionariesAtIndexes(RBIndexSet{0, 1});
    EXPECT_EQ(usernames(list), QStringList{QStringLiteral("b")});

    // Only the list's own wire operations may be called by the twin.
    for (const char *selector :
         {"setIdentityDictionaries:", "insertIdentityDictionaries:atIndexes:", "removeIdentityDictionariesAtIndexes:"})
        EXPECT_NE(SDMethodRegistry::find(&list, selector), nullptr) << selector;
    // removeIdentity works when called in this process, as above, but it is not registered, so its
    // selector finds nothing.
    EXPECT_EQ(SDMethodRegistry::find(&list, "removeIdentity:"), nullptr);
}

// The base class leaves the conversion of dictionaries to its subclasses. Calling it must raise
// even for an empty list, so a subclass without the hook is noticed at its first use.
TEST_F(Candidates, BaseIdentityListHookRaises)
{
    ZVAbstractIdentityController list;
    try {
        list.setIdentityDictionaries({});
        // Reached only when the call returns normally; without it a missing exception would let
        // the test pass.
        ADD_FAILURE() << "no exception";
    } catch (const ZVIPCException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("Abstract method"));
        EXPECT_EQ(e.reason(),
                  QStringLiteral("Implement -replacementObjectsForIdentityDictionaries: in ZVAbstractIdentityController"));
    }
}

#include "candidate_test.moc"
