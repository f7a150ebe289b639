// Row values and the kit's tree of represented objects.
#include "core/interface/drawing/RBAttribute.h"
#include "core/interface/lists/RBRepresentedObject.h"
#include "core/interface/lists/RBRepresentedObjectModel.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/utilities/observing/RBRepresentation.h"
#include "core/utilities/observing/SDKVO.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace representation_test {

namespace {

// Tests the value shown in a list row, the tree of groups and leaves that produces such values,
// and the item model that presents the tree. A name or image set on an observing object leads to
// updateRepresentation, which stores a new representation; a real change is announced, and the
// model passes it on as dataChanged. The tests make objects through create or a group's add
// methods, which are expected to leave them observing. Images from filled are told apart by
// cacheKey, which stays the same as long as the data is shared.
QImage filled(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

TEST(Representation, DefaultsAreEmptyBlackAndZero)
{
    const RBRepresentation r = RBRepresentation::representation();
    EXPECT_EQ(r.color(), QColor(Qt::black));
    EXPECT_TRUE(r.string().isEmpty());
    EXPECT_TRUE(r.substring().isEmpty());
    EXPECT_TRUE(r.icon().isNull() && r.icon16().isNull() && r.icon24().isNull());
    EXPECT_TRUE(r.highlightedIcon16().isNull() && r.highlightedIcon24().isNull());
    EXPECT_EQ(r.primaryCount(), 0u);
    EXPECT_EQ(r.secondaryCount(), 0u);
    EXPECT_FALSE(r.important() || r.unread() || r.needsScaleDown());
    EXPECT_EQ(r.representedObject(), nullptr);
}

TEST(Representation, ScalesDownOnlyIconsTallerThanSixteen)
{
    // Only the height counts: 40 by 16 is left alone although it is wide, 10 by 32 is scaled, and
    // 16 is the largest height that is not. The empty size stands for a null icon.
    const struct
    {
        QSize size;
        bool scaleDown;
    } cases[] = {{{16, 16}, false}, {{40, 16}, false}, {{17, 17}, true}, {{10, 32}, true}, {{0, 0}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        RBRepresentation r;
        r.setIcon(c.size.isEmpty() ? QImage() : filled(c.size.width(), c.size.height()));
        EXPECT_EQ(r.needsScaleDown(), c.scaleDown);
    }
    // The first icon raises the flag and the null one must lower it, so the flag follows the
    // current icon and not an earlier one.
    RBRepresentation r;
    r.setIcon(filled(17, 17));
    r.setIcon(QImage());
    EXPECT_FALSE(r.needsScaleDown()) << "no icon, no scaling";
}

TEST(Representation, FittedCopiesAreMadeOnFirstReadAndKeptUntilANewIcon)
{
    RBRepresentation r;
    const QImage icon = filled(34, 17);
    r.setIcon(icon);
    const QImage small = r.icon16();
    const QImage medium = r.icon24();
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(medium.size(), QSize(24, 24));
    // 34 x 17 fitted into 16: a 16 x 8 picture centred vertically.
    EXPECT_EQ(qAlpha(small.pixel(8, 1)), 0);
    // The 8 rows of the picture leave 4 clear rows above and 4 below, so it covers rows 4 to 11:
    // row 1 is clear and row 8 is red.
    EXPECT_EQ(small.pixelColor(8, 8).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(r.icon16().cacheKey(), small.cacheKey()) << "the second read serves the same copy";

    // The same image is set again. A copy made anew would have another cacheKey, so equal keys
    // show that the fitted copies survived.
    r.setIcon(icon);
    EXPECT_EQ(r.icon16().cacheKey(), small.cacheKey()) << "the same icon keeps the copies";
    EXPECT_EQ(r.icon24().cacheKey(), medium.cacheKey());

    r.setIcon(filled(30, 30, Qt::blue));
    EXPECT_NE(r.icon16().cacheKey(), small.cacheKey()) << "a new icon drops the copies";
    EXPECT_EQ(r.icon16().pixelColor(8, 8).rgb(), QColor(Qt::blue).rgb());

    // The highlighted icon has copies of its own and leaves the flag alone.
    RBRepresentation h;
    // A height of 48 would raise the flag if this were the normal icon.
    h.setHighlightedIcon(filled(48, 48));
    EXPECT_FALSE(h.needsScaleDown());
    EXPECT_EQ(h.highlightedIcon16().size(), QSize(16, 16));
    EXPECT_EQ(h.highlightedIcon24().size(), QSize(24, 24));
    const qint64 key = h.highlightedIcon16().cacheKey();
    h.setHighlightedIcon(filled(20, 20));
    EXPECT_NE(h.highlightedIcon16().cacheKey(), key);
}

TEST(Representation, CopiesAreIndependentAndCopyLeavesTheObjectOut)
{
    QObject owner;
    RBRepresentation r;
    r.setRepresentedObject(&owner);
    r.setString(QStringLiteral("#zerovan"));
    r.setSubstring(QStringLiteral("topic"));
    r.setPrimaryCount(4);
    r.setSecondaryCount(1);
    r.setImportant(true);
    r.setUnread(true);
    r.setColor(Qt::darkGreen);
    r.setIcon(filled(20, 20));
    // Reading icon16 makes the fitted copy before copy() is called. Without this read there would
    // be nothing for the copy to take along.
    const qint64 fitted = r.icon16().cacheKey();

    const RBRepresentation copy = r.copy();
    EXPECT_EQ(copy.representedObject(), nullptr);
    EXPECT_EQ(r.representedObject(), &owner);
    // The two are equal although only r has a represented object, so the comparison leaves that
    // object out.
    EXPECT_EQ(copy, r);
    EXPECT_TRUE(copy.needsScaleDown());
    EXPECT_EQ(copy.icon16().cacheKey(), fitted) << "copies already made travel with the copy";

    RBRepresentation changed = copy;
    changed.setString(QStringLiteral("#other"));
    EXPECT_EQ(copy.string(), QStringLiteral("#zerovan"));
    EXPECT_FALSE(changed == copy);
    // "#other" sorts before "#zerovan", hence the negative result; equal values give 0.
    EXPECT_LT(changed.compare(copy), 0);
    EXPECT_EQ(copy.compare(r), 0);
}

TEST(Representation, RepresentedObjectIsWeak)
{
    RBRepresentation r;
    {
        // The owner is destroyed at the end of this block while r still refers to it, so r must
        // read as null afterwards and not keep a dangling pointer.
        QObject owner;
        r.setRepresentedObject(&owner);
    }
    EXPECT_EQ(r.representedObject(), nullptr);
}

// A subclass that counts its updates and what it saw.
class CountingObject : public RBRepresentedObject
{
public:
    int updates = 0;
    // One entry per update, telling whether the name was still null. It shows that the update at
    // creation comes before a name is set.
    QList<bool> sawNullName;

protected:
    void updateRepresentation() override
    {
        ++updates;
        sawNullName << name().isNull();
        // Works on a copy of the current representation and stores it back, so fields it does not
        // touch, such as the represented object, are kept.
        RBRepresentation r = representation();
        r.setString(name().toUpper());
        setRepresentation(r);
    }
};

// The name is set in the constructor, before the object can be observed, so the first update has
// to pick it up without a change notice.
class NamedLeaf : public RBLeaf
{
public:
    NamedLeaf() { setName(QStringLiteral("Named by its class")); }
};

// Adds nothing to its base; it differs only in type, so that the template form of addGroupWithName
// can be tried with a subclass.
class SpecialGroup : public RBGroup
{
};

TEST(RepresentedObject, UpdatesOnceAtCreationThenOnEveryNameOrImageChange)
{
    // The first update has to come after construction is complete, because a virtual call from the
    // base constructor would not reach the override in CountingObject. The counter then goes to 1
    // here, 2 with the name, 3 with the image and 4 on observing again.
    std::unique_ptr<CountingObject> object(RBRepresentedObject::create<CountingObject>());
    EXPECT_EQ(object->updates, 1);
    EXPECT_EQ(object->sawNullName, QList<bool>{true});
    EXPECT_TRUE(object->isObserving());
    EXPECT_EQ(object->representation().representedObject(), object.get());
    EXPECT_FALSE(object->uniqueIdentifier().isEmpty());

    QSignalSpy changes(object.get(), &RBRepresentedObject::representationChanged);
    object->setName(QStringLiteral("libera"));
    EXPECT_EQ(object->updates, 2);
    EXPECT_EQ(object->representedObject().string(), QStringLiteral("LIBERA"));
    EXPECT_EQ(changes.count(), 1);
    // The override uses only the name, so the new image runs it but the string is "LIBERA" again
    // and no second signal follows.
    object->setImage(filled(8, 8));
    EXPECT_EQ(object->updates, 3);
    EXPECT_EQ(changes.count(), 1) << "an update that changes nothing is not announced";

    // The return value tells whether anything changed: registering while already observing gives
    // false, and so does unregistering twice.
    EXPECT_FALSE(object->registerObservers());
    EXPECT_TRUE(object->unregisterObservers());
    EXPECT_FALSE(object->unregisterObservers());
    object->setName(QStringLiteral("ignored"));
    EXPECT_EQ(object->updates, 3);
    EXPECT_TRUE(object->registerObservers());
    EXPECT_EQ(object->updates, 4) << "observing again starts with an update";
    // This name was set while nobody observed, so it shows up only through the update made on
    // registering again.
    EXPECT_EQ(object->representedObject().string(), QStringLiteral("IGNORED"));

    std::unique_ptr<CountingObject> other(RBRepresentedObject::create<CountingObject>());
    EXPECT_NE(other->uniqueIdentifier(), object->uniqueIdentifier());
}

TEST(RepresentedObject, LeavesShowNameAndImageAndGroupsTheirName)
{
    std::unique_ptr<RBGroup> group(RBRepresentedObject::create<RBGroup>());
    group->setName(QStringLiteral("Networks"));
    group->setImage(filled(16, 16));
    EXPECT_EQ(group->representation().string(), QStringLiteral("Networks"));
    // A group leaves its image out of its representation, unlike the leaf below, which passes on
    // the very image it was given.
    EXPECT_TRUE(group->representation().icon().isNull());

    RBLeaf *leaf = group->addLeafWithName(QStringLiteral("Libera"));
    const QImage image = filled(32, 32);
    leaf->setImage(image);
    EXPECT_EQ(leaf->representation().string(), QStringLiteral("Libera"));
    EXPECT_EQ(leaf->representation().icon().cacheKey(), image.cacheKey());
    EXPECT_TRUE(leaf->representation().needsScaleDown());
    EXPECT_EQ(leaf->parent(), group.get());
    EXPECT_TRUE(leaf->children().isEmpty());
    EXPECT_EQ(leaf->countOfChildren(), 0);
}

TEST(RepresentedObject, ChildrenInsertionsAreAnnounced)
{
    std::unique_ptr<RBGroup> group(RBRepresentedObject::create<RBGroup>());
    QList<RBChange> changes;
    auto observation = SDKVO::observe(group.get(), QStringLiteral("children"), SDKVO::New,
                                      [&](RBObservable *, const RBChange &change) { changes << change; });
    group->addLeafWithName(QStringLiteral("a"));
    RBLeaf *second = group->addLeafWithName(QStringLiteral("b"));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[1].kind, RBChangeInsertion);
    // The second leaf is appended at index 1. The new value holds the inserted objects and not the
    // whole list, so its first entry is that leaf.
    EXPECT_EQ(changes[1].indexes, RBIndexSet(1));
    EXPECT_EQ(changes[1].newValue.toList().value(0).value<QObject *>(), second);
    EXPECT_EQ(group->countOfChildren(), 2);
    EXPECT_EQ(group->valueForKey(QStringLiteral("children")).toList().size(), 2);
}

TEST(RepresentedObject, LeafWithNameGivesTheLaterChild)
{
    std::unique_ptr<RBGroup> group(RBRepresentedObject::create<RBGroup>());
    group->addLeafWithName(QStringLiteral("twin"));
    group->addLeafWithName(QStringLiteral("other"));
    RBLeaf *later = group->addLeafWithName(QStringLiteral("twin"));
    // Names need not be unique within a group; of two equal ones the leaf added last is the
    // answer.
    EXPECT_EQ(group->leafWithName(QStringLiteral("twin")), later);
    EXPECT_EQ(group->leafWithName(QStringLiteral("missing")), nullptr);

    NamedLeaf *named = group->addLeafWithClass<NamedLeaf>();
    EXPECT_EQ(named->representation().string(), QStringLiteral("Named by its class"));
    EXPECT_EQ(group->leafWithName(QStringLiteral("Named by its class")), named);
}

TEST(RepresentedObject, TheLaterGroupOfANameIsRegistered)
{
    // Groups are registered for the whole process, so no other test may use this name, or the
    // first look-up would not be null.
    const QString name = QStringLiteral("registry-test");
    EXPECT_EQ(RBGroup::groupWithName(name), nullptr);
    RBGroup *first = RBGroup::addGroupWithName(name);
    SpecialGroup *second = RBGroup::addGroupWithName<SpecialGroup>(name);
    EXPECT_EQ(RBGroup::groupWithName(name), second);
    EXPECT_EQ(second->representation().string(), name);
    EXPECT_EQ(first->name(), name) << "the replaced group stays alive for its viewers";
}

TEST(RepresentedObjectModel, RowsFollowTheTree)
{
    std::unique_ptr<RBGroup> group(RBRepresentedObject::create<RBGroup>());
    group->setName(QStringLiteral("Chats"));
    RBLeaf *first = group->addLeafWithName(QStringLiteral("#a"));
    RBRepresentedObjectModel model;
    // The model is given a bare pointer. The group is declared before the model and so is
    // destroyed after it.
    model.setRootObjects({group.get()});
    ASSERT_EQ(model.rowCount(), 1);
    // This plain index is used again after the insertion below, which works because rows change
    // beneath it and not on its own level.
    const QModelIndex groupIndex = model.index(0, 0);
    EXPECT_EQ(model.rowCount(groupIndex), 1);
    EXPECT_EQ(groupIndex.data().toString(), QStringLiteral("Chats"));
    EXPECT_EQ(groupIndex.data(RBModelObjectRole).value<QObject *>(), group.get());

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    RBLeaf *second = group->addLeafWithName(QStringLiteral("#b"));
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row; "#a" holds row 0, so "#b" arrives at row 1.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(model.indexForObject(second), model.index(1, 0, groupIndex));
    EXPECT_EQ(RBRepresentedObjectModel::objectForIndex(model.index(0, 0, groupIndex)), first);

    first->setName(QStringLiteral("#renamed"));
    // The number of signals is left open, as adding "#b" may have caused some already; what
    // matters is that the last one names the renamed leaf.
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last()[0].value<QModelIndex>(), model.index(0, 0, groupIndex));
    EXPECT_EQ(model.index(0, 0, groupIndex).data(RBRepresentationRole).value<RBRepresentation>().string(),
              QStringLiteral("#renamed"));
}

TEST(Attribute, KeepsItsFourValues)
{
    const RBAttribute attribute = RBAttribute::attributeWithName(QStringLiteral("Nickname"), QStringLiteral("nick"),
                                                                 QStringLiteral("identity.nick"));
    EXPECT_EQ(attribute.tag(), 0);
    EXPECT_EQ(attribute.keyPath(), QStringLiteral("identity.nick"));
    // The tag is changed on a copy: the name stays, while the different tag alone makes the two
    // unequal.
    RBAttribute tagged = attribute;
    tagged.setTag(7);
    EXPECT_EQ(tagged.name(), QStringLiteral("Nickname"));
    EXPECT_FALSE(tagged == attribute);
}

} // namespace

} // namespace representation_test
