/*
 * Tests observations of a single key and of a dotted path through a small linked model class. A
 * setter stores the value and emits its signal through setKeyValue, the observation turns that
 * into a handler call, and Calls records the observee and the change side by side for the test to
 * inspect. An observation hears changes while the object returned by observe() is held, so each
 * test keeps it in a local. The tests also end observations midway, swap links of a path and
 * delete observed objects first.
 */
#include "core/utilities/observing/SDKVO.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Node : public RBObservable
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(Node *next READ next WRITE setNext NOTIFY nextChanged)

public:
    explicit Node(const QString &name = QString()) : m_name(name) {}
    QString name() const { return m_name; }
    // The member, the new value and the signal go in together because setKeyValue both stores the
    // value and announces it; assigning m_name directly would leave observers uninformed.
    void setName(const QString &v) { setKeyValue(m_name, v, &Node::nameChanged); }
    Node *next() const { return m_next; }
    void setNext(Node *v) { setKeyValue(m_next, v, &Node::nextChanged); }

Q_SIGNALS:
    void nameChanged();
    void nextChanged();

private:
    QString m_name;
    Node *m_next = nullptr;
};

struct Calls
{
    QList<RBChange> changes;
    QList<RBObservable *> observees;
    // The lambda captures this, so the Calls object must stay in place and outlive the
    // observation. The tests declare it before the observation, which is then destroyed first.
    SDKVO::Handler handler()
    {
        return [this](RBObservable *observee, const RBChange &change) {
            observees.append(observee);
            changes.append(change);
        };
    }
};

} // namespace

TEST(SDKVO, OptionsDecideWhatTheHandlerReceives)
{
    struct Case
    {
        int options;
        int callsBeforeChange; // the initial call
        // These apply to the initial call as well as to the change: with Initial | New the initial
        // call carries "a" and the later one "b".
        bool hasOld, hasNew;
    } cases[] = {
        {0, 0, false, false},
        {SDKVO::New | SDKVO::Old, 0, true, true},
        {SDKVO::Initial, 1, false, false},
        {SDKVO::Initial | SDKVO::New, 1, false, true},
        {SDKVO::Prior | SDKVO::New, 0, false, true}, // accepted, no prior notice
    };
    for (const Case &c : cases) {
        // A fresh node for each row, so that the value starts at "a" again and no earlier
        // observation is listening.
        Node node(QStringLiteral("a"));
        Calls calls;
        auto kvo = SDKVO::observe(&node, QStringLiteral("name"), c.options, calls.handler());
        EXPECT_EQ(calls.changes.size(), c.callsBeforeChange) << c.options;
        if (c.callsBeforeChange) {
            EXPECT_EQ(calls.changes[0].newValue.isValid(), c.hasNew) << c.options;
            EXPECT_FALSE(calls.changes[0].oldValue.isValid()) << c.options;
        }
        node.setName(QStringLiteral("b"));
        // One call comes on top of the initial one, even with options 0: the options decide what a
        // change carries, not whether it is reported. ASSERT stops here because last() needs a
        // non-empty list.
        ASSERT_EQ(calls.changes.size(), c.callsBeforeChange + 1) << c.options;
        const RBChange &last = calls.changes.last();
        EXPECT_EQ(last.kind, RBChangeSetting);
        EXPECT_EQ(last.oldValue.isValid(), c.hasOld) << c.options;
        EXPECT_EQ(last.newValue.isValid(), c.hasNew) << c.options;
        if (c.hasOld) {
            EXPECT_EQ(last.oldValue.toString(), QStringLiteral("a"));
        }
        if (c.hasNew) {
            EXPECT_EQ(last.newValue.toString(), QStringLiteral("b"));
        }
        EXPECT_EQ(calls.observees.last(), &node);
    }
}

TEST(SDKVO, LifetimeIsTheObservationsLifetime)
{
    Node node;
    Calls first, second, released;
    auto a = node.observeKeyPath(QStringLiteral("name"), SDKVO::New, first.handler());
    auto b = SDKVO::observe(&node, QStringLiteral("name"), SDKVO::New, second.handler());
    auto c = SDKVO::observe(&node, QStringLiteral("name"), SDKVO::New, released.handler());
    EXPECT_EQ(c->observee(), &node);
    EXPECT_EQ(c->keyPath(), QStringLiteral("name"));
    // Destroying the observation is what unregisters it; the two others on the same key must go on
    // hearing.
    c.reset();
    node.setName(QStringLiteral("x"));
    EXPECT_EQ(first.changes.size(), 1);
    EXPECT_EQ(second.changes.size(), 1);
    EXPECT_EQ(released.changes.size(), 0);

    // A handler that ends its own observation while running.
    std::unique_ptr<SDKVO> self;
    int selfCalls = 0;
    // The handler destroys the observation that is calling it. It counts first, so it uses none of
    // its captures after the reset.
    self = SDKVO::observe(&node, QStringLiteral("name"), 0, [&](RBObservable *, const RBChange &) {
        ++selfCalls;
        self.reset();
    });
    node.setName(QStringLiteral("y"));
    node.setName(QStringLiteral("z"));
    EXPECT_EQ(selfCalls, 1);
    // The changes to x, y and z: the observation that ended itself during y did not disturb its
    // neighbour.
    EXPECT_EQ(first.changes.size(), 3);
}

TEST(SDKVO, DottedPathFollowsAReplacedIntermediate)
{
    Node root, first(QStringLiteral("one")), second(QStringLiteral("two"));
    root.setNext(&first);
    Calls calls;
    auto kvo = SDKVO::observe(&root, QStringLiteral("next.name"), SDKVO::New | SDKVO::Old, calls.handler());

    first.setName(QStringLiteral("uno"));
    ASSERT_EQ(calls.changes.size(), 1);
    EXPECT_EQ(calls.changes[0].oldValue.toString(), QStringLiteral("one"));
    EXPECT_EQ(calls.changes[0].newValue.toString(), QStringLiteral("uno"));

    // Swapping the link changes the value at the end of the path, so it is reported as "uno" to
    // "two" although neither node was renamed. The observee handed over is still root, where the
    // path starts.
    root.setNext(&second);
    ASSERT_EQ(calls.changes.size(), 2);
    EXPECT_EQ(calls.changes[1].oldValue.toString(), QStringLiteral("uno"));
    EXPECT_EQ(calls.changes[1].newValue.toString(), QStringLiteral("two"));
    EXPECT_EQ(calls.observees[1], &root);

    first.setName(QStringLiteral("gone")); // no longer on the path
    EXPECT_EQ(calls.changes.size(), 2);
    second.setName(QStringLiteral("dos"));
    ASSERT_EQ(calls.changes.size(), 3);
    EXPECT_EQ(calls.changes[2].oldValue.toString(), QStringLiteral("two"));
    EXPECT_EQ(calls.changes[2].newValue.toString(), QStringLiteral("dos"));

    root.setNext(nullptr);
    ASSERT_EQ(calls.changes.size(), 4);
    // With no next node the path has no value, which arrives as an invalid QVariant, not as an
    // empty string.
    EXPECT_FALSE(calls.changes[3].newValue.isValid());
    second.setName(QStringLiteral("tres"));
    EXPECT_EQ(calls.changes.size(), 4);
}

// Run under ASan: the observation outlives what it observes.
TEST(SDKVO, ObserveeDestroyedFirstIsHarmless)
{
    Calls calls;
    auto *root = new Node;
    auto *middle = new Node;
    root->setNext(middle);
    auto direct = SDKVO::observe(root, QStringLiteral("name"), SDKVO::New, calls.handler());
    auto dotted = SDKVO::observe(root, QStringLiteral("next.name"), SDKVO::New | SDKVO::Old, calls.handler());
    // root still stores the pointer to the deleted node, so the path observation must let go of it
    // by itself. No call is expected for the loss.
    delete middle; // an intermediate goes first
    root->setName(QStringLiteral("still"));
    EXPECT_EQ(calls.changes.size(), 1);
    delete root;
    EXPECT_EQ(direct->observee(), nullptr);
    direct.reset();
    dotted.reset();
    EXPECT_EQ(calls.changes.size(), 1);

    auto none = SDKVO::observe(nullptr, QStringLiteral("name"), SDKVO::Initial, calls.handler());
    EXPECT_EQ(calls.changes.size(), 1);
}

#include "kvo_test.moc"
