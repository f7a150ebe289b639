// ctest-labels: untrusted
#include "core/link/RBNull.h"
#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/observing/SDKVO.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A small model class: scalar keys, a computed key, a list key with indexed
// accessors (items) and one without (tags), and an object key.
class Sample : public RBObservable
{
    Q_OBJECT
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY firstNameChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY lastNameChanged)
    Q_PROPERTY(QString fullName READ fullName)
    Q_PROPERTY(int age READ age WRITE setAge NOTIFY ageChanged)
    Q_PROPERTY(QVariant extra READ extra WRITE setExtra NOTIFY extraChanged)
    Q_PROPERTY(QVariantList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(Sample *buddy READ buddy WRITE setBuddy NOTIFY buddyChanged)
    Q_PROPERTY(Sample *rival READ rival WRITE setRival NOTIFY rivalChanged)
    Q_CLASSINFO("RBDependentKey:fullName", "firstName lastName")

public:
    QString firstName() const { return m_first; }
    void setFirstName(const QString &v) { setKeyValue(m_first, v, &Sample::firstNameChanged); }
    QString lastName() const { return m_last; }
    void setLastName(const QString &v) { setKeyValue(m_last, v, &Sample::lastNameChanged); }
    // Computed on each read and without a signal of its own. Changes reach observers through the
    // class info above, which must list each key read here; a missing one would change the name
    // silently.
    QString fullName() const { return m_first + QLatin1Char(' ') + m_last; }
    int age() const { return m_age; }
    void setAge(int v) { setKeyValue(m_age, v, &Sample::ageChanged); }
    QVariant extra() const { return m_extra; }
    void setExtra(const QVariant &v) { setKeyValue(m_extra, v, &Sample::extraChanged); }
    QVariantList tags() const { return m_tags; }
    void setTags(const QVariantList &v) { setKeyValue(m_tags, v, &Sample::tagsChanged); }
    QVariantList items() const { return m_items; }
    Sample *buddy() const { return m_buddy; }
    void setBuddy(Sample *v) { setKeyValue(m_buddy, v, &Sample::buddyChanged); }
    Sample *rival() const { return m_rival; }
    void setRival(Sample *v) { setKeyValue(m_rival, v, &Sample::rivalChanged); }

    // The items key has no WRITE, so this group of accessors is the way to change it. Q_INVOKABLE
    // lets them be called by name through the meta-object; insertValues, removeValues and
    // replaceValues reach the list this way.
    Q_INVOKABLE int countOfItems() const { return int(m_items.size()); }
    // The indexes are positions in the finished list, and inserting in ascending order makes each
    // one right when its turn comes: "b" at {1} turns [a, c] into [a, b, c]. There must be a value
    // for each index, and no index may lie beyond the list's size at that moment.
    Q_INVOKABLE void insertItemsAtIndexes(const QVariantList &values, const RBIndexSet &indexes)
    {
        qsizetype next = 0;
        for (quint64 i : indexes.indexes())
            m_items.insert(qsizetype(i), values.at(next++));
        // Announced after the list has changed, so an observer that reads items() sees the
        // inserted values.
        didInsert(QStringLiteral("items"), indexes, values);
    }
    Q_INVOKABLE void removeItemsAtIndexes(const RBIndexSet &indexes)
    {
        // The values are collected before anything is removed, while the indexes still match the
        // list; the change has to carry them as its old value.
        QVariantList removed;
        for (quint64 i : indexes.indexes())
            removed.append(m_items.at(qsizetype(i)));
        const auto &all = indexes.indexes();
        // From the back, so that a removal does not shift the positions still to come. For {0, 2}
        // in [a, b, C], index 2 goes first and then 0, leaving [b]; the other way round, C would
        // have moved to 1 and index 2 would be out of range.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            m_items.removeAt(qsizetype(*it));
        didRemove(QStringLiteral("items"), indexes, removed);
    }
    Q_INVOKABLE void replaceItemsAtIndexes(const RBIndexSet &indexes, const QVariantList &values)
    {
        QVariantList old;
        qsizetype next = 0;
        for (quint64 i : indexes.indexes()) {
            // The old element must be copied before the next line overwrites it. The length stays
            // the same, so the order of the indexes matters only for pairing them with the values.
            old.append(m_items.at(qsizetype(i)));
            m_items[qsizetype(i)] = values.at(next++);
        }
        didReplace(QStringLiteral("items"), indexes, old, values);
    }

Q_SIGNALS:
    void firstNameChanged();
    void lastNameChanged();
    void ageChanged();
    void extraChanged();
    void tagsChanged();
    void itemsChanged();
    void buddyChanged();
    void rivalChanged();

private:
    QString m_first, m_last;
    int m_age = 0;
    QVariant m_extra;
    QVariantList m_tags, m_items;
    // Plain references that are not owned: no Sample deletes its buddy or rival, and tests may
    // destroy either side first.
    Sample *m_buddy = nullptr;
    Sample *m_rival = nullptr;
};

// Observes a key of its own from its constructor, before the subclass's
// keys exist: the hooks are completed class by class.
class ObservedAtBirth : public Sample
{
    Q_OBJECT
public:
    ObservedAtBirth()
    {
        // During this constructor the object's meta-object is still that of ObservedAtBirth, so
        // the signals of a class derived from it cannot be seen yet. They have to be hooked later,
        // without hooking ageChanged a second time.
        addObserver(QStringLiteral("age"), [this](RBObservable *, const QString &, const RBChange &) { ++agesHeard; });
    }
    int agesHeard = 0;
};

// Adds a key below the class that already observes itself, so a test can tell whether the later
// hooks cover rank and leave age alone.
class Ranked : public ObservedAtBirth
{
    Q_OBJECT
    Q_PROPERTY(int rank READ rank WRITE setRank NOTIFY rankChanged)
public:
    int rank() const { return m_rank; }
    void setRank(int v) { setKeyValue(m_rank, v, &Ranked::rankChanged); }
Q_SIGNALS:
    void rankChanged();

private:
    int m_rank = 0;
};

struct Recorded
{
    QString key;
    RBChange change;
};

struct Recorder
{
    QList<Recorded> changes;
    // The lambda points at this Recorder, which must therefore stay where it is while a change can
    // still arrive. One recorder may serve several keys, since the key is stored with each change.
    RBObservable::Observer observer()
    {
        return [this](RBObservable *, const QString &key, const RBChange &change) { changes.append({key, change}); };
    }
};

} // namespace

// NaN has to equal itself here, unlike with ==, or storing it again would look like a change. The
// row with -1 and the largest quint64 guards against comparing after a plain conversion, where -1
// would become that very number.
TEST(RBValuesEqual, ComparesNumbersByValueAndCollectionsDeeply)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        QVariant a, b;
        bool equal;
    } cases[] = {
        {"int and double", 1, 1.0, true},
        {"bool and int", true, 1, true},
        {"false and zero", false, 0.0, true},
        {"different numbers", 1, 2, false},
        {"int and unsigned 64", 5, QVariant::fromValue(quint64(5)), true},
        {"negative and huge unsigned", -1, QVariant::fromValue(std::numeric_limits<quint64>::max()), false},
        {"nan and nan", nan, nan, true},
        {"nil and null marker", QVariant(), RBNull::variant(), true},
        {"nil and empty string", QVariant(), QString(), false},
        {"string and number", QStringLiteral("1"), 1, false},
        {"string and data", QStringLiteral("a"), QByteArray("a"), false},
        {"nested lists", QVariantList{1, QVariantList{2.0, true}}, QVariantList{1.0, QVariantList{2, 1}}, true},
        {"lists of other length", QVariantList{1}, QVariantList{1, 1}, false},
        {"string list and list", QStringList{QStringLiteral("a")}, QVariantList{QStringLiteral("a")}, true},
        {"nested maps", QVariantMap{{"a", QVariantMap{{"b", 1}}}}, QVariantMap{{"a", QVariantMap{{"b", 1.0}}}}, true},
        {"maps differing deep", QVariantMap{{"a", QVariantList{1}}}, QVariantMap{{"a", QVariantList{2}}}, false},
        {"map and list", QVariantMap{}, QVariantList{}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RBValuesEqual(c.a, c.b), c.equal) << c.name;
        // Most rows mix two types in one order only, so the swapped call checks that the result
        // does not depend on which side is converted.
        EXPECT_EQ(RBValuesEqual(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

TEST(RBObservable, SetterThatChangesNothingEmitsNothing)
{
    Sample s;
    QSignalSpy age(&s, &Sample::ageChanged);
    QSignalSpy extra(&s, &Sample::extraChanged);
    s.setAge(3);
    s.setAge(3);
    // True means that the value was accepted, not that something changed: 3.0 becomes the int 3,
    // which is already stored, so the signal count stays at 1.
    EXPECT_TRUE(s.setValueForKey(QStringLiteral("age"), 3.0)); // converted, equal
    EXPECT_EQ(age.count(), 1);
    s.setExtra(QVariantList{1, QVariantMap{{"k", true}}});
    // Equal in depth although the types differ, 1.0 against 1 and 1 against true, so the extra key
    // counts one signal for both assignments.
    s.setValueForKey(QStringLiteral("extra"), QVariantList{1.0, QVariantMap{{"k", 1}}});
    EXPECT_EQ(extra.count(), 1);
    s.setValueForKey(QStringLiteral("extra"), RBNull::variant()); // null marker stores nil
    EXPECT_FALSE(s.extra().isValid());
    EXPECT_EQ(extra.count(), 2);
}

TEST(RBObservable, KeysByNameAndPath)
{
    Sample s, buddy;
    buddy.setFirstName(QStringLiteral("Bo"));
    // The pointer must be wrapped as a Sample *, the type of the property. A map for the same key
    // is refused below, as nothing converts it to an object.
    EXPECT_TRUE(s.setValueForKey(QStringLiteral("buddy"), QVariant::fromValue(&buddy)));
    EXPECT_EQ(s.valueForKeyPath(QStringLiteral("buddy.firstName")).toString(), QStringLiteral("Bo"));
    EXPECT_TRUE(s.setValueForKeyPath(QStringLiteral("buddy.age"), 7));
    EXPECT_EQ(buddy.age(), 7);

    EXPECT_FALSE(s.hasKey(QStringLiteral("objectName"))); // QObject's own property is no key
    EXPECT_FALSE(s.valueForKey(QStringLiteral("nope")).isValid());
    EXPECT_FALSE(s.setValueForKey(QStringLiteral("nope"), 1));
    EXPECT_FALSE(s.setValueForKey(QStringLiteral("fullName"), QStringLiteral("x"))); // read-only
    EXPECT_FALSE(s.setValueForKey(QStringLiteral("buddy"), QVariantMap{})); // no conversion
    // age is a number and has no keys of its own, so the path ends in an invalid value instead of
    // failing harder.
    EXPECT_FALSE(s.valueForKeyPath(QStringLiteral("age.more")).isValid());
    s.setBuddy(nullptr);
    // With no buddy there is no object to set the age on; the call reports false and does nothing.
    EXPECT_FALSE(s.setValueForKeyPath(QStringLiteral("buddy.age"), 1));
}

TEST(RBObservable, SettingChangesCarryOldAndNewAndDependentKeysFire)
{
    Sample s;
    s.setFirstName(QStringLiteral("Ann"));
    s.setLastName(QStringLiteral("Lee"));
    Recorder rec;
    s.addObserver(QStringLiteral("firstName"), rec.observer());
    s.addObserver(QStringLiteral("fullName"), rec.observer());
    // One setter call gives two changes, first the key itself and then the key computed from it.
    s.setFirstName(QStringLiteral("Eve"));
    ASSERT_EQ(rec.changes.size(), 2);
    EXPECT_EQ(rec.changes[0].key, QStringLiteral("firstName"));
    EXPECT_EQ(rec.changes[0].change.kind, RBChangeSetting);
    EXPECT_EQ(rec.changes[0].change.oldValue.toString(), QStringLiteral("Ann"));
    EXPECT_EQ(rec.changes[0].change.newValue.toString(), QStringLiteral("Eve"));
    EXPECT_EQ(rec.changes[1].key, QStringLiteral("fullName"));
    // When the signal arrives, fullName() already returns "Eve Lee". The old "Ann Lee" can only
    // come from a value kept since before the change.
    EXPECT_EQ(rec.changes[1].change.oldValue.toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(rec.changes[1].change.newValue.toString(), QStringLiteral("Eve Lee"));
    // Nobody observes lastName itself, yet its signal must still be listened to for the sake of
    // fullName.
    s.setLastName(QStringLiteral("Kim")); // only the dependent key is observed
    ASSERT_EQ(rec.changes.size(), 3);
    EXPECT_EQ(rec.changes[2].change.newValue.toString(), QStringLiteral("Eve Kim"));
    EXPECT_EQ(s.keysAffectedBy(QStringLiteral("lastName")), QStringList{QStringLiteral("fullName")});
}

TEST(RBObservable, ToManyChangesCarryKindIndexesAndObjects)
{
    Sample s;
    Recorder rec;
    s.addObserver(QStringLiteral("items"), rec.observer());
    // The object also emits this signal once for each indexed change, with the key as first
    // argument, independently of the observers.
    QSignalSpy explicitSignal(&s, &RBObservable::valuesChangedAtIndexes);

    // The list goes from empty to [a, c], then [a, b, c], then [a, b, C], and ends as [b]. Each
    // call reports its own kind of change and just the touched indexes, not the whole list.
    ASSERT_TRUE(s.insertValues(QStringLiteral("items"), {QStringLiteral("a"), QStringLiteral("c")}, RBIndexSet{0, 1}));
    ASSERT_TRUE(s.insertValues(QStringLiteral("items"), {QStringLiteral("b")}, RBIndexSet{1}));
    ASSERT_TRUE(s.replaceValues(QStringLiteral("items"), RBIndexSet{2}, {QStringLiteral("C")}));
    ASSERT_TRUE(s.removeValues(QStringLiteral("items"), RBIndexSet{0, 2}));
    EXPECT_EQ(s.items(), QVariantList{QStringLiteral("b")});

    struct Expected
    {
        int kind;
        RBIndexSet indexes;
        // An insertion has no old value and a removal no new one. The removal lists "C" and not
        // "c", since the replacement came before it.
        QVariant oldValue, newValue;
    } expected[] = {
        {RBChangeInsertion, {0, 1}, QVariant(), QVariantList{"a", "c"}},
        {RBChangeInsertion, {1}, QVariant(), QVariantList{"b"}},
        {RBChangeReplacement, {2}, QVariantList{"c"}, QVariantList{"C"}},
        {RBChangeRemoval, {0, 2}, QVariantList{"a", "C"}, QVariant()},
    };
    ASSERT_EQ(rec.changes.size(), 4);
    ASSERT_EQ(explicitSignal.count(), 4);
    for (int i = 0; i < 4; ++i) {
        const RBChange &c = rec.changes[i].change;
        EXPECT_EQ(c.kind, expected[i].kind) << i;
        EXPECT_EQ(c.indexes, expected[i].indexes) << i;
        EXPECT_TRUE(RBValuesEqual(c.oldValue, expected[i].oldValue)) << i;
        EXPECT_TRUE(RBValuesEqual(c.newValue, expected[i].newValue)) << i;
        EXPECT_EQ(explicitSignal.at(i).at(0).toString(), QStringLiteral("items"));
    }
    EXPECT_EQ(s.valuesAtIndexes(QStringLiteral("items"), RBIndexSet{0}), QVariantList{QStringLiteral("b")});
}

// Without accessors the whole list is read, edited and written back with setTags, so observers get
// a plain setting change with both complete lists. The steps run [1, 2], [1, 9, 2], [8, 9, 2], [8,
// 9].
TEST(RBObservable, ListWithoutAccessorsChangesThroughItsSetter)
{
    Sample s;
    // Set before the observer is added, so that this assignment is not among the recorded changes.
    s.setTags({1, 2});
    Recorder rec;
    s.addObserver(QStringLiteral("tags"), rec.observer());
    ASSERT_TRUE(s.insertValues(QStringLiteral("tags"), {9}, RBIndexSet{1}));
    ASSERT_TRUE(s.replaceValues(QStringLiteral("tags"), RBIndexSet{0}, {8}));
    ASSERT_TRUE(s.removeValues(QStringLiteral("tags"), RBIndexSet{2}));
    EXPECT_TRUE(RBValuesEqual(s.tags(), QVariantList{8, 9}));
    ASSERT_EQ(rec.changes.size(), 3);
    EXPECT_EQ(rec.changes[0].change.kind, RBChangeSetting);
    EXPECT_TRUE(RBValuesEqual(rec.changes[0].change.oldValue, QVariantList{1, 2}));
    EXPECT_TRUE(RBValuesEqual(rec.changes[0].change.newValue, QVariantList{1, 9, 2}));
}

// Index sets from the other program are checked before anything changes.
TEST(RBObservable, ToManyIndexesThatDoNotFitChangeNothing)
{
    Sample s;
    s.insertValues(QStringLiteral("items"), {1, 2}, RBIndexSet{0, 1});
    s.setTags({1, 2});
    const quint64 huge = std::numeric_limits<quint64>::max();
    // The same calls must fail alike on the list with accessors and on the one changed through its
    // setter. Both start as [1, 2], and the last check of the loop proves that no call changed
    // part of a list before failing.
    for (const QString &key : {QStringLiteral("items"), QStringLiteral("tags")}) {
        EXPECT_FALSE(s.insertValues(key, {7}, RBIndexSet{3})) << key.toStdString(); // past the end
        // Index 2 fits as an append and leaves three elements, but 4 is then beyond the end. The
        // set must be refused as a whole, before the 7 goes in.
        EXPECT_FALSE(s.insertValues(key, {7, 8}, RBIndexSet{2, 4})) << key.toStdString();
        EXPECT_FALSE(s.insertValues(key, {7, 8}, RBIndexSet{0})) << key.toStdString(); // counts differ
        // The accessors cast indexes to the signed qsizetype, where this number would turn
        // negative, so the range has to be checked while it is still unsigned.
        EXPECT_FALSE(s.insertValues(key, {7}, RBIndexSet{huge})) << key.toStdString();
        // Removing needs an existing element, so 2 is out of range here although the same index
        // would be valid for an insertion.
        EXPECT_FALSE(s.removeValues(key, RBIndexSet{2})) << key.toStdString();
        EXPECT_FALSE(s.removeValues(key, RBIndexSet{huge})) << key.toStdString();
        EXPECT_FALSE(s.replaceValues(key, RBIndexSet{0, 1}, {7})) << key.toStdString();
        EXPECT_FALSE(s.replaceValues(key, RBIndexSet{5}, {7})) << key.toStdString();
        EXPECT_TRUE(RBValuesEqual(s.valueForKey(key), QVariantList{1, 2})) << key.toStdString();
    }
    // 3 lies beyond the present size of 2, but is valid once the 7 stands at index 2; the check
    // has to count the values inserted before it.
    EXPECT_TRUE(s.insertValues(QStringLiteral("items"), {7, 8}, RBIndexSet{2, 3})); // appends
    EXPECT_FALSE(s.insertValues(QStringLiteral("firstName"), {1}, RBIndexSet{0})); // no list
    // An unknown key is refused even when the index set is empty and there would be nothing to do.
    EXPECT_FALSE(s.removeValues(QStringLiteral("nope"), RBIndexSet{}));
}

TEST(RBObservable, ObserverRemovedOrObjectDeletedDuringDispatch)
{
    Sample s;
    int second = 0;
    // The first observer captures this by reference, because the identifier exists only after the
    // second observer has been added.
    quint64 secondId = 0;
    s.addObserver(QStringLiteral("age"), [&](RBObservable *o, const QString &, const RBChange &) {
        o->removeObserver(secondId);
    });
    secondId = s.addObserver(QStringLiteral("age"), [&](RBObservable *, const QString &, const RBChange &) { ++second; });
    s.setAge(1);
    // The second observer was registered when the dispatch began, but an observer removed by an
    // earlier one must not be called any more.
    EXPECT_EQ(second, 0);

    auto *doomed = new Sample;
    int after = 0;
    // The object dies while its own setAge is still running. Neither the dispatch nor the setter
    // may touch it afterwards, and the observer added next must be skipped.
    doomed->addObserver(QStringLiteral("age"), [](RBObservable *o, const QString &, const RBChange &) { delete o; });
    doomed->addObserver(QStringLiteral("age"), [&](RBObservable *, const QString &, const RBChange &) { ++after; });
    doomed->setAge(5);
    EXPECT_EQ(after, 0);
}

TEST(RBObservable, ObserversComeAndGoAndHooksAreMadeOncePerSignal)
{
    Sample s;
    s.setAge(1);
    Recorder rec;
    // The change from 1 to 2 is recorded, the one from 2 to 3 goes unheard, and 3 to 4 is recorded
    // again. The second record must start from 3; a value left over from the first observer would
    // give 2.
    const quint64 first = s.addObserver(QStringLiteral("age"), rec.observer());
    s.setAge(2);
    s.removeObserver(first); // the last one: the object keeps no table
    s.setAge(3);
    const quint64 again = s.addObserver(QStringLiteral("age"), rec.observer());
    // Identifiers are not handed out again here, so the old one used below cannot hit the new
    // observer by accident.
    EXPECT_NE(again, first);
    s.removeObserver(first); // a stale identifier removes nothing
    s.setAge(4);
    ASSERT_EQ(rec.changes.size(), 2);
    EXPECT_EQ(rec.changes[0].change.oldValue.toInt(), 1);
    EXPECT_EQ(rec.changes[1].change.oldValue.toInt(), 3); // kept from the second addition on
    EXPECT_EQ(rec.changes[1].change.newValue.toInt(), 4);

    // Hooks made while the base class was being built are not made again
    // for the subclass: every change is heard once.
    Ranked r;
    Recorder ranks;
    r.addObserver(QStringLiteral("rank"), ranks.observer());
    r.setAge(5);
    r.setRank(6);
    // The signal alone counts as a change, even with age still at 5. Together with setAge(5) that
    // makes two calls; a second hook on the same signal would make four.
    Q_EMIT r.ageChanged(); // announced by hand
    EXPECT_EQ(r.agesHeard, 2);
    ASSERT_EQ(ranks.changes.size(), 1);
    EXPECT_EQ(ranks.changes[0].change.newValue.toInt(), 6);
}

TEST(RBObservable, ClassObservationsAreSharedAndEndWhenDetached)
{
    struct Heard
    {
        RBObservable *object;
        QString key;
        RBChange change;
    };
    QList<Heard> heard;
    RBClassObservations observations;
    const auto handler = [&heard](RBObservable *o, const QString &key, const RBChange &c) { heard.append({o, key, c}); };
    // Options belong to each entry: age asks for the old value and firstName does not, which shows
    // in the changes checked below.
    observations.add(QStringLiteral("age"), SDKVO::New | SDKVO::Old, handler);
    observations.add(QStringLiteral("firstName"), SDKVO::New, handler);

    // The third object shares the class but is never attached, so its setAge must not reach the
    // handler.
    Sample a, b, unattached;
    // Happens before the attachment and is not heard, but 7 must become the old value of the first
    // change that is.
    a.setAge(7);
    a.attachClassObservations(observations);
    b.attachClassObservations(observations);
    Recorder later;
    a.addObserver(QStringLiteral("age"), later.observer(), false);
    a.setAge(8);
    a.setFirstName(QStringLiteral("Ann"));
    b.setAge(1);
    unattached.setAge(2);
    // Two changes from the first object and one from the second, in the order of the setter calls.
    // Both objects report to one handler, which tells them apart by the object it is given.
    ASSERT_EQ(heard.size(), 3);
    EXPECT_EQ(heard[0].object, &a);
    EXPECT_EQ(heard[0].change.oldValue.toInt(), 7); // kept from the attachment on
    EXPECT_EQ(heard[0].change.newValue.toInt(), 8);
    EXPECT_EQ(heard[1].key, QStringLiteral("firstName"));
    EXPECT_FALSE(heard[1].change.oldValue.isValid()); // not asked for
    EXPECT_EQ(heard[1].change.newValue.toString(), QStringLiteral("Ann"));
    EXPECT_EQ(heard[2].object, &b);
    // The age had never been set, so the old value is the member's initial 0.
    EXPECT_EQ(heard[2].change.oldValue.toInt(), 0);
    ASSERT_EQ(later.changes.size(), 1); // after the class's handler, with the same change
    EXPECT_EQ(later.changes[0].change.oldValue.toInt(), 7);

    a.detachClassObservations();
    a.setAge(9);
    EXPECT_EQ(heard.size(), 3);
    EXPECT_EQ(later.changes.size(), 2); // the object's own observer stays

    // A handler may end the observations (the class's later handlers are
    // then not run) or delete the object.
    int calls = 0;
    const auto count = [&calls](RBObservable *, const QString &, const RBChange &) { ++calls; };
    RBClassObservations ending, deleting;
    // Detaches the object while the handlers for this very change are being run. The count handler
    // added after it must then be skipped, so calls goes to 1 and not to 2.
    ending.add(QStringLiteral("age"), SDKVO::New, [&calls](RBObservable *o, const QString &, const RBChange &) {
        ++calls;
        o->detachClassObservations();
    });
    ending.add(QStringLiteral("age"), SDKVO::New, count);
    // Here the object itself is gone after the first handler, so looking for the next one must not
    // go through it.
    deleting.add(QStringLiteral("age"), SDKVO::New, [&calls](RBObservable *o, const QString &, const RBChange &) {
        ++calls;
        delete o;
    });
    deleting.add(QStringLiteral("age"), SDKVO::New, count);
    Sample c;
    c.attachClassObservations(ending);
    c.setAge(1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(c.hasClassObservations());
    auto *doomed = new Sample;
    doomed->attachClassObservations(deleting);
    doomed->setAge(1);
    // The counter runs on from the previous case: one call there and one here.
    EXPECT_EQ(calls, 2);
}

TEST(RBObservable, ClassPathsHearWhatAnSDKVOOfThePathHears)
{
    // The same steps on two pairs of objects: one follows "buddy.age" through
    // the class's table, the other through SDKVO; both must hear alike.
    struct Heard
    {
        QString key;
        int kind;
        QVariant newValue;
        QVariant oldValue;
        // Lets both recordings be compared as whole lists, including their order.
        bool operator==(const Heard &) const = default;
    };
    QList<Heard> byClass, bySDKVO;
    RBClassObservations observations;
    // Records no values for this key, because they would be pointers to different buddies in the
    // two groups of objects and the lists could never be equal.
    observations.add(QStringLiteral("buddy"), SDKVO::New, [&byClass](RBObservable *, const QString &key, const RBChange &c) {
        byClass.append({key, c.kind, QVariant(), QVariant()});
    });
    observations.add(QStringLiteral("buddy.age"), SDKVO::New, [&byClass](RBObservable *, const QString &key, const RBChange &c) {
        byClass.append({key, c.kind, c.newValue, c.oldValue});
    });
    Sample a, b1, b2, x, y1, y2;
    a.setBuddy(&b1);
    x.setBuddy(&y1);
    a.attachClassObservations(observations);
    // Registered in the same order as the class entries, buddy before buddy.age, because the order
    // of the calls is compared too.
    std::unique_ptr<SDKVO> buddyObserver = SDKVO::observe(&x, QStringLiteral("buddy"), SDKVO::New,
                                                          [&bySDKVO](RBObservable *, const RBChange &c) {
                                                              bySDKVO.append({QStringLiteral("buddy"), c.kind, QVariant(), QVariant()});
                                                          });
    std::unique_ptr<SDKVO> path = SDKVO::observe(&x, QStringLiteral("buddy.age"), SDKVO::New,
                                                 [&bySDKVO](RBObservable *, const RBChange &c) {
                                                     bySDKVO.append({QStringLiteral("buddy.age"), c.kind, c.newValue, c.oldValue});
                                                 });
    // Observers the objects add later hear after the paths.
    a.addObserver(QStringLiteral("buddy"), [&byClass](RBObservable *, const QString &, const RBChange &c) {
        byClass.append({QStringLiteral("later"), c.kind, QVariant(), QVariant()});
    }, false);
    x.addObserver(QStringLiteral("buddy"), [&bySDKVO](RBObservable *, const QString &, const RBChange &c) {
        bySDKVO.append({QStringLiteral("later"), c.kind, QVariant(), QVariant()});
    }, false);
    // Runs one step on both groups, with the owner first and its two possible buddies after it, so
    // that the two sides cannot drift apart.
    const auto both = [&](auto step) {
        step(a, b1, b2);
        step(x, y1, y2);
    };
    both([](Sample &, Sample &first, Sample &) { first.setAge(3); });
    both([](Sample &, Sample &, Sample &second) { second.setAge(4); }); // not followed yet
    both([](Sample &owner, Sample &, Sample &second) { owner.setBuddy(&second); });
    both([](Sample &, Sample &first, Sample &) { first.setAge(5); }); // no longer followed
    both([](Sample &, Sample &, Sample &second) { second.setAge(6); });
    both([](Sample &owner, Sample &, Sample &) { owner.setBuddy(nullptr); });
    both([](Sample &, Sample &, Sample &second) { second.setAge(7); });
    // The new ages 3 and 6 give one entry each. Each change of buddy gives three: the buddy key,
    // the path and the later observer. Setting the age of an object not on the path gives none, so
    // the sum is 1 + 3 + 1 + 3 = 8.
    ASSERT_EQ(byClass.size(), 8);
    EXPECT_EQ(byClass, bySDKVO);
    EXPECT_EQ(byClass[0], (Heard{QStringLiteral("buddy.age"), RBChangeSetting, 3, QVariant()}));
    EXPECT_EQ(byClass[2], (Heard{QStringLiteral("buddy.age"), RBChangeSetting, 4, QVariant()})); // the new object's value
    EXPECT_EQ(byClass[3].key, QStringLiteral("later"));
    // Entry 6 is the path's report after the buddy was set to null: there is no age left to tell,
    // so the value is invalid and not 0.
    EXPECT_FALSE(byClass[6].newValue.isValid());

    // The followed object, or the follower, may go first; detaching ends the path.
    auto *doomedBuddy = new Sample;
    a.setBuddy(doomedBuddy);
    delete doomedBuddy;
    a.setBuddy(&b1); // must not touch the deleted object
    auto *doomedOwner = new Sample;
    doomedOwner->setBuddy(&b2);
    doomedOwner->attachClassObservations(observations);
    // Taken after the set-up, whose own reports are not of interest, so that the checks below
    // count from here.
    const qsizetype before = byClass.size();
    delete doomedOwner;
    // The second buddy outlives an owner that followed it. Its list of followers must have lost
    // that owner, or this change would call into a deleted object.
    b2.setAge(8);
    EXPECT_EQ(byClass.size(), before);
    b1.setAge(9);
    // The first buddy is followed by the remaining owner again, and its new age is one change of
    // the path; the buddy key itself did not change.
    EXPECT_EQ(byClass.size(), before + 1);
    a.detachClassObservations();
    b1.setAge(10);
    EXPECT_EQ(byClass.size(), before + 1);
}

TEST(RBObservable, ObjectsFollowedByManyOwnersThroughSeveralPathsTellThemInTheOrderTheyCame)
{
    // Owners follow one buddy and one rival; the first follower, a middle
    // one and the last leave in turns, by deletion, by a new buddy and by
    // detaching, and the others keep hearing, in the order they came.
    QStringList heard;
    RBClassObservations observations;
    for (const char *path : {"buddy.age", "rival.age"})
        observations.add(QLatin1String(path), SDKVO::New, [&heard](RBObservable *owner, const QString &key, const RBChange &c) {
            // The object handed over is the owner of the path, not the buddy or rival whose age
            // changed, so its name shows which follower was told.
            heard << QStringLiteral("%1:%2=%3").arg(owner->objectName(), key, c.newValue.toString());
        });
    Sample buddy, rival, other;
    std::vector<std::unique_ptr<Sample>> owners;
    for (const char *name : {"o1", "o2", "o3", "o4"}) {
        auto owner = std::make_unique<Sample>();
        owner->setObjectName(QLatin1String(name));
        owner->setBuddy(&buddy);
        owner->setRival(&rival);
        // Attached after buddy and rival are set, one owner at a time, which fixes the order o1 to
        // o4 that the checks expect.
        owner->attachClassObservations(observations);
        owners.push_back(std::move(owner));
    }
    // Clears the list first, so reports caused between two steps, such as those of setBuddy, do
    // not show up in the next result. Each step needs an age different from the stored one, as an
    // equal value is not announced.
    const auto step = [&heard](const std::function<void()> &change) {
        heard.clear();
        change();
        return heard.join(u' ');
    };
    EXPECT_EQ(step([&] { buddy.setAge(1); }), "o1:buddy.age=1 o2:buddy.age=1 o3:buddy.age=1 o4:buddy.age=1");
    // Deleting the first follower must leave the rest linked: rival still reaches the other three,
    // in their old order.
    owners[0].reset(); // the first follower goes
    EXPECT_EQ(step([&] { rival.setAge(2); }), "o2:rival.age=2 o3:rival.age=2 o4:rival.age=2");
    // Only the buddy path of this owner moves to the other object; its rival path stays, as the
    // step with rival age 6 shows.
    owners[2]->setBuddy(&other); // a middle one follows another buddy
    EXPECT_EQ(step([&] { buddy.setAge(3); }), "o2:buddy.age=3 o4:buddy.age=3");
    EXPECT_EQ(step([&] { other.setAge(4); }), "o3:buddy.age=4");
    // Ends both paths of this owner at once while the owner itself lives on, so it is missing from
    // the buddy step and from the rival step.
    owners[3]->detachClassObservations(); // the last one leaves
    EXPECT_EQ(step([&] { buddy.setAge(5); }), "o2:buddy.age=5");
    EXPECT_EQ(step([&] { rival.setAge(6); }), "o2:rival.age=6 o3:rival.age=6");
    // The same object is now a buddy for one owner and a rival for another. Each is told under its
    // own path, and the one that joined last is told last.
    owners[2]->setRival(&buddy); // comes back behind the others
    EXPECT_EQ(step([&] { buddy.setAge(7); }), "o2:buddy.age=7 o3:rival.age=7");
}

#include "observable_test.moc"
