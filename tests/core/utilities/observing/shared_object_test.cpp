/*
 * Checks a process-wide registry that hands out one shared object per class, made on the first
 * request. Small classes declared here get into it in different ways: through a plain request,
 * through their own base constructor, together with an interface, or by class name. Several
 * constructors make requests themselves, so the tests also pin down what a request yields while an
 * object is still being built. Registered objects outlast the test that made them, so the order of
 * requests within a test decides which object becomes the shared one.
 */
#include "core/utilities/observing/RBSharedObject.h"

#include "tests/core/utilities/log_capture.h"
#include "ui_shared_object_panel.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

// Each test uses classes of its own: the registry lives for the whole process.

class Plain : public RBSharedObject
{
    Q_OBJECT
public:
    // Counts subclass objects too, since their base part runs this constructor.
    Plain() { ++made; }
    static inline int made = 0;
};

class PlainSub : public Plain
{
    Q_OBJECT
};

// Without Q_OBJECT the inherited staticMetaObject is Plain's, so by meta-object this class cannot
// be told from Plain.
class NoOwnMetaObject : public Plain
{
};

TEST(SharedObject, SameClassIdenticalSubclassSeparate)
{
    Plain *a = sharedInstance<Plain>();
    Plain *b = RBSharedObjectController::sharedInstanceForClass<Plain>();
    PlainSub *sub = sharedInstance<PlainSub>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(static_cast<Plain *>(sub), a);
    EXPECT_EQ(sharedInstance<PlainSub>(), sub);
    EXPECT_EQ(Plain::made, 2); // one for Plain, one for PlainSub's base part
    EXPECT_EQ(RBSharedObjectController::instanceForClassName(QStringLiteral("PlainSub")), sub);
}

class Helper;

// Its constructor creates a helper that asks for it: both see this object.
class NibLoaded : public RBNibLoadedSharedObject
{
    Q_OBJECT
public:
    NibLoaded();
    NibLoaded *seenBySelf = nullptr;
    QObject *seenByHelper = nullptr;
};

class Helper : public RBSharedObject
{
    Q_OBJECT
public:
    // Runs inside NibLoaded's constructor, so the request is made while that object is only partly
    // built.
    Helper() { seen = sharedInstance<NibLoaded>(); }
    NibLoaded *seen = nullptr;
};

// The class's own staticMetaObject is passed up because the virtual metaObject() does not yet
// reach the derived class while the base constructor runs.
NibLoaded::NibLoaded() : RBNibLoadedSharedObject(staticMetaObject)
{
    // The base constructor and the member initialisers are done by now, so the null defaults
    // cannot overwrite these two assignments.
    seenBySelf = sharedInstance<NibLoaded>();
    // Only the first NibLoaded causes a Helper to be built. A later one gets the existing Helper,
    // whose seen still points to the first object.
    seenByHelper = sharedInstance<Helper>()->seen;
}

TEST(SharedObject, NibStyleRegistersAtConstructionAndFirstWins)
{
    // Not deleted by the test, because the registry goes on handing this object out.
    auto *first = new NibLoaded; // as an interface file would, before any request
    EXPECT_EQ(first->seenBySelf, first);
    EXPECT_EQ(first->seenByHelper, first);
    EXPECT_EQ(sharedInstance<NibLoaded>(), first);

    // The registry keeps the first object, so this one stays the test's to free.
    std::unique_ptr<NibLoaded> second(new NibLoaded);
    EXPECT_EQ(sharedInstance<NibLoaded>(), first);
    EXPECT_EQ(second->seenBySelf, first); // asked while the first was already shared
    // Neither an explicit second registration nor a null one may displace the first object.
    RBSharedObjectController::addNibLoadedSharedInstance(second.get());
    RBSharedObjectController::addNibLoadedSharedInstance(nullptr);
    EXPECT_EQ(sharedInstance<NibLoaded>(), first);
}

class NibLoadedLater : public RBNibLoadedSharedObject
{
    Q_OBJECT
public:
    NibLoadedLater() : RBNibLoadedSharedObject(staticMetaObject) {}
};

TEST(SharedObject, RequestBeforeInterfaceFileWins)
{
    // The reverse order of the test above: the request creates the object, and the one built
    // afterwards must not replace it.
    NibLoadedLater *shared = sharedInstance<NibLoadedLater>();
    std::unique_ptr<NibLoadedLater> fromFile(new NibLoadedLater);
    EXPECT_NE(fromFile.get(), shared);
    EXPECT_EQ(sharedInstance<NibLoadedLater>(), shared);
}

class SelfAsking : public RBSharedObject
{
    Q_OBJECT
public:
    SelfAsking() { sharedInstance<SelfAsking>(); }
};

class AsksForFirst;
// First and AsksForFirst request each other from their constructors, so the loop closes through a
// second class instead of directly.
class First : public RBSharedObject
{
    Q_OBJECT
public:
    First();
};
class AsksForFirst : public RBSharedObject
{
    Q_OBJECT
public:
    AsksForFirst() { sharedInstance<First>(); }
};
// Defined down here because the template call needs the complete AsksForFirst type.
First::First() { sharedInstance<AsksForFirst>(); }

TEST(SharedObjectDeathTest, PlainSelfRequestAborts)
{
    // In this style googletest runs the test program afresh for the death statement instead of
    // just forking, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(sharedInstance<SelfAsking>(), "SelfAsking asked for its own shared instance");
    EXPECT_DEATH(sharedInstance<First>(), "First asked for its own shared instance");
    // A class without Q_OBJECT would silently share its base's instance.
    EXPECT_DEATH(sharedInstance<NoOwnMetaObject>(), "NoOwnMetaObject has no Q_OBJECT");
}

class NoInterface : public RBNibLoadingSharedObject
{
    Q_OBJECT
public:
    // Leaves nibName() alone: the object must still be created, with no top-level objects.
    NoInterface() : RBNibLoadingSharedObject(staticMetaObject) {}
};

class MissingInterface : public RBNibLoadingSharedObject
{
    Q_OBJECT
public:
    MissingInterface() : RBNibLoadingSharedObject(staticMetaObject) {}
    QString nibName() const override { return QStringLiteral("NoSuchPanel"); }
};

class PanelOwner : public RBNibLoadingSharedObject
{
    Q_OBJECT
public:
    PanelOwner() : RBNibLoadingSharedObject(staticMetaObject) {}
    QString nibName() const override { return QStringLiteral("SharedObjectPanel"); }
    Ui::SharedObjectPanel ui;
    QObject *sharedDuringBuild = nullptr;
};

TEST(SharedObject, InterfaceLoading)
{
    LogCapture log;
    NoInterface *none = sharedInstance<NoInterface>();
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->topLevelObjs().isEmpty());

    // Missing: warned with the name, nothing this time, the registered object later.
    EXPECT_EQ(sharedInstance<MissingInterface>(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Warning! Could not load nib file \"NoSuchPanel\"")), 1);
    MissingInterface *later = sharedInstance<MissingInterface>();
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->topLevelObjs().isEmpty());

    // A uic-compiled interface; its builder sees the owner already shared.
    RBNibLoadingSharedObject::registerInterface(
        QStringLiteral("SharedObjectPanel"), [](QObject *owner, QObjectList &top) {
            // The cast holds only because PanelOwner is the one class here that gives this
            // interface name.
            auto *self = static_cast<PanelOwner *>(owner);
            auto *panel = new QWidget;
            self->ui.setupUi(panel);
            // Always yields the registered owner, so for the separate object built further down it
            // is not that object itself.
            self->sharedDuringBuild = sharedInstance<PanelOwner>();
            top << panel << new QObject;
            return true;
        });
    PanelOwner *owner = sharedInstance<PanelOwner>();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->sharedDuringBuild, owner);
    ASSERT_EQ(owner->topLevelObjs().size(), 2);
    EXPECT_EQ(owner->ui.label->text(), QStringLiteral("Hello"));
    // The builder made this object without a parent, so the parent must have been set by the
    // loading code.
    EXPECT_EQ(owner->topLevelObjs().at(1)->parent(), owner);

    // Objects made outside the registry own their interface and free it.
    std::unique_ptr<PanelOwner> separate(new PanelOwner);
    // Made with new and not through a request, so the interface is loaded by an explicit call.
    ASSERT_TRUE(separate->loadInterface());
    // A QPointer turns null when its object is deleted, which a raw pointer could not show.
    QPointer<QObject> panel = separate->topLevelObjs().value(0);
    ASSERT_TRUE(panel);
    EXPECT_NE(separate->topLevelObjs().value(0), owner->topLevelObjs().value(0));
    separate.reset();
    EXPECT_FALSE(panel);
}

class Named : public RBSharedObject
{
    Q_OBJECT
};
// Makes the class known by name, so that the test below can have it created before any typed
// request.
RB_SHARED_CLASS(Named);

TEST(SharedObject, CreatedByName)
{
    QObject *byName = RBSharedObjectController::sharedInstanceForClassName(QStringLiteral("Named"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, sharedInstance<Named>());
    EXPECT_EQ(RBSharedObjectController::sharedInstanceForClassName(QStringLiteral("Named")), byName);
    EXPECT_EQ(RBSharedObjectController::sharedInstanceForClassName(QStringLiteral("NotAClass")), nullptr);
}

#include "shared_object_test.moc"
