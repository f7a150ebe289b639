// Ignore rules: the eight questions, the last matching filter deciding, and
// the per-person cache (consulted once, emptied by list changes, rebuilt
// after a nickname change, left by persons that go away).
#include "tests/core/model/PersonWorld.h"

#include "core/model/buddies/ZVAbstractPersonListController.h"
#include "core/model/buddies/ZVAbstractRuleController.h"

namespace rules_test {

namespace {

// The rule controller of a process whose filter list is `filters`; counts
// how often it consults the list.
class CountingRules : public ZVAbstractRuleController
{
public:
    ZVAbstractPersonListController *filters = nullptr;
    int consulted = 0;
    QList<ZVAbstractPseudoPerson *> filtersMatchingPerson(const ZVAbstractPerson *person) override
    {
        ++consulted;
        return filters ? filters->matchesForPerson(person) : QList<ZVAbstractPseudoPerson *>{};
    }
};

class FilterList : public ZVAbstractPersonListController
{
public:
    ZVAbstractRuleController *rules = nullptr;
    ZVAbstractRuleController *ruleController() const override { return rules; }
};

using Question = bool (ZVAbstractRuleController::*)(const ZVAbstractPerson *);
struct QuestionFlag
{
    Question question;
    const char *flag;
};
const QuestionFlag kQuestions[] = {
    {&ZVAbstractRuleController::shouldIgnorePublicMessagesFromPerson, "publicAllowed"},
    {&ZVAbstractRuleController::shouldIgnorePrivateMessagesFromPerson, "privateAllowed"},
    {&ZVAbstractRuleController::shouldIgnoreOtherMessagesFromPerson, "otherAllowed"},
    {&ZVAbstractRuleController::shouldIgnoreJPQMessagesFromPerson, "jpqAllowed"},
    {&ZVAbstractRuleController::shouldIgnoreCTCPMessagesFromPerson, "ctcpAllowed"},
    {&ZVAbstractRuleController::shouldIgnoreDCCMessagesFromPerson, "dccAllowed"},
    {&ZVAbstractRuleController::shouldIgnoreHighlightsMessagesFromPerson, "highlightsAllowed"},
    {&ZVAbstractRuleController::shouldIgnoreEmbeddingMessagesFromPerson, "embeddingAllowed"},
};

} // namespace

class RulesTest : public PersonWorld
{
protected:
    void SetUp() override
    {
        PersonWorld::SetUp();
        net = network(QStringLiteral("Net"));
        list = std::make_unique<FilterList>();
        rules = std::make_unique<CountingRules>();
        rules->filters = list.get();
        list->rules = rules.get();
    }
    void TearDown() override
    {
        list.reset();
        rules.reset();
        PersonWorld::TearDown();
    }
    // A filter on the network allowing only the given kinds.
    TestFilter *filter(const QString &mask, const QStringList &allowed)
    {
        auto *f = entry<TestFilter>(mask, net);
        for (const QString &flag : ZVAbstractPseudoPerson::FlagKeys)
            f->setValueForKey(flag, allowed.contains(flag));
        return f;
    }
    QStringList ignoredKinds(const ZVAbstractPerson *p)
    {
        QStringList out;
        for (const QuestionFlag &q : kQuestions) {
            if ((rules.get()->*q.question)(p))
                out.append(QString::fromLatin1(q.flag));
        }
        return out;
    }

    ZVAbstractNetwork *net = nullptr;
    std::unique_ptr<FilterList> list;
    std::unique_ptr<CountingRules> rules;
};

TEST_F(RulesTest, EachQuestionReadsItsOwnFlag)
{
    ZVAbstractPerson *bob = person(QStringLiteral("bob"), QStringLiteral("u"), QStringLiteral("h"), net);
    // With no filters nothing is ignored, and the list is consulted once.
    EXPECT_TRUE(ignoredKinds(bob).isEmpty());
    EXPECT_EQ(rules->consulted, 1);
    EXPECT_EQ(rules->cachedPersonCount(), 1);
    EXPECT_EQ(rules->modesForPerson(bob), ZVAbstractRuleController::allAllowed());
    EXPECT_EQ(ZVAbstractRuleController::allAllowed().size(), 8);

    // A filter allowing exactly one kind: only that question answers false.
    for (const QuestionFlag &q : kQuestions) {
        list->removePseudoPersons(list->pseudoPersons());
        list->addPseudoPerson(filter(QStringLiteral("bob"), {QString::fromLatin1(q.flag)}));
        QStringList expected = ZVAbstractPseudoPerson::FlagKeys;
        expected.removeAll(QString::fromLatin1(q.flag));
        QStringList ignored = ignoredKinds(bob);
        ignored.sort();
        expected.sort();
        EXPECT_EQ(ignored, expected) << q.flag;
    }

    // A matching filter without flags ignores everything; a missing person
    // is never ignored and never cached.
    list->addPseudoPerson(entry(QStringLiteral("bob"), net));
    EXPECT_EQ(ignoredKinds(bob).size(), 8);
    rules->emptyRuleCache();
    EXPECT_TRUE(ignoredKinds(nullptr).isEmpty());
    EXPECT_EQ(rules->cachedPersonCount(), 0);
}

TEST_F(RulesTest, LastMatchingFilterDecides)
{
    ZVAbstractPerson *bob = person(QStringLiteral("bob"), QStringLiteral("u"), QStringLiteral("h.example"), net);
    TestFilter *allowsCtcp = filter(QStringLiteral("bob"), {QStringLiteral("ctcpAllowed")});
    TestFilter *refusesCtcp = filter(QStringLiteral("*.example"), {});
    TestFilter *other = filter(QStringLiteral("carl"), ZVAbstractPseudoPerson::FlagKeys);
    list->addPseudoPerson(allowsCtcp);
    list->addPseudoPerson(refusesCtcp);
    list->addPseudoPerson(other); // does not match: no say
    EXPECT_TRUE(rules->shouldIgnoreCTCPMessagesFromPerson(bob));

    // Reordered (a list change, so the cache is emptied): the other one decides.
    list->removePseudoPerson(allowsCtcp);
    list->addPseudoPerson(filter(QStringLiteral("bob"), {QStringLiteral("ctcpAllowed")}));
    EXPECT_FALSE(rules->shouldIgnoreCTCPMessagesFromPerson(bob));
    EXPECT_TRUE(rules->shouldIgnorePublicMessagesFromPerson(bob));
}

TEST_F(RulesTest, CacheIsConsultedOnceAndEmptiedByListChanges)
{
    ZVAbstractPerson *bob = person(QStringLiteral("bob"), QStringLiteral("u"), QStringLiteral("h"), net);
    ZVAbstractPerson *carl = person(QStringLiteral("carl"), QStringLiteral("u"), QStringLiteral("h"), net);
    for (int i = 0; i < 3; ++i) {
        ignoredKinds(bob);
        ignoredKinds(carl);
    }
    EXPECT_EQ(rules->consulted, 2);

    // Adding a filter empties the cache: the next question looks again.
    TestFilter *ignoreBob = filter(QStringLiteral("bob"), {});
    list->addPseudoPerson(ignoreBob);
    EXPECT_EQ(rules->cachedPersonCount(), 0);
    EXPECT_TRUE(rules->shouldIgnorePrivateMessagesFromPerson(bob));
    EXPECT_FALSE(rules->shouldIgnorePrivateMessagesFromPerson(carl));
    EXPECT_EQ(rules->consulted, 4);

    // A flag edit alone does not change a cached answer ...
    ignoreBob->setPrivateAllowed(true);
    EXPECT_TRUE(rules->shouldIgnorePrivateMessagesFromPerson(bob));
    // ... until the cache is emptied.
    rules->emptyRuleCache();
    EXPECT_FALSE(rules->shouldIgnorePrivateMessagesFromPerson(bob));

    // Every kind of list change empties it: removal, and changes arriving
    // under the wire key.
    ignoredKinds(bob);
    list->removePseudoPerson(ignoreBob);
    EXPECT_EQ(rules->cachedPersonCount(), 0);
    ignoredKinds(bob);
    list->setPseudoPersonDictionaries({}); // the base makes no entries: no change, no reset
    EXPECT_EQ(rules->cachedPersonCount(), 1);
    list->insertPseudoPersons({filter(QStringLiteral("x"), {})}, RBIndexSet{0});
    EXPECT_EQ(rules->cachedPersonCount(), 0);
    QCoreApplication::sendPostedEvents();
}

TEST_F(RulesTest, NicknameChangeRebuildsAndGonePersonsLeave)
{
    list->addPseudoPerson(filter(QStringLiteral("troll!"), {}));
    ZVAbstractPerson *someone = person(QStringLiteral("nice"), QStringLiteral("u"), QStringLiteral("h"), net);
    EXPECT_FALSE(rules->shouldIgnorePublicMessagesFromPerson(someone));
    EXPECT_EQ(rules->consulted, 1);

    // The same person under an ignored nickname is looked up afresh ...
    someone->identity()->setNickname(QStringLiteral("troll"));
    EXPECT_TRUE(rules->shouldIgnorePublicMessagesFromPerson(someone));
    EXPECT_EQ(rules->consulted, 2);
    // ... and an ignored user escapes no filter by changing nickname back and forth.
    someone->identity()->setNickname(QStringLiteral("nice"));
    EXPECT_FALSE(rules->shouldIgnorePublicMessagesFromPerson(someone));
    someone->identity()->setNickname(QStringLiteral("troll"));
    EXPECT_TRUE(rules->shouldIgnorePublicMessagesFromPerson(someone));
    EXPECT_EQ(rules->cachedPersonCount(), 1);

    // An invalidated person (no longer on any network) is answered afresh
    // and leaves the cache; a destroyed one leaves it too.
    ZVAbstractPerson *leaving = person(QStringLiteral("troll"), QStringLiteral("x"), QStringLiteral("y"), net);
    EXPECT_TRUE(rules->shouldIgnorePublicMessagesFromPerson(leaving));
    EXPECT_EQ(rules->cachedPersonCount(), 2);
    leaving->invalidate();
    EXPECT_FALSE(rules->shouldIgnorePublicMessagesFromPerson(leaving));
    EXPECT_EQ(rules->cachedPersonCount(), 1);
    m_persons.erase(m_persons.begin()); // `someone`
    EXPECT_EQ(rules->cachedPersonCount(), 0);
}

TEST(RuleControllerInstance, OnePerProcessUnderItsFixedIdentifier)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    class FrontRules : public ZVAbstractRuleController
    {
    };
    EXPECT_EQ(ZVAbstractRuleController::existingInstance(), nullptr);
    ZVAbstractRuleController *shared = ZVAbstractRuleController::sharedInstance<FrontRules>();
    EXPECT_NE(dynamic_cast<FrontRules *>(shared), nullptr);
    EXPECT_EQ(ZVAbstractRuleController::sharedInstance(), shared);
    EXPECT_EQ(shared->description(), QStringLiteral("RuleController"));
    EXPECT_FALSE(shared->shouldIgnoreDCCMessagesFromPerson(nullptr));
}

} // namespace rules_test
