#pragma once
// Process-wide single instances. Controllers are reached by asking for their
// class's shared instance; the registry keeps one instance per class name
// until the process ends (never emptied, never replaced).
//
// Three bases:
// - RBSharedObject: registered after its constructor has returned. It must
//   not ask for its own class's instance while being built (directly or
//   through controllers it creates): that aborts naming the class.
// - RBNibLoadedSharedObject: registers itself at the start of its
//   construction (first registration wins), so requests made while it is
//   being built return the object under construction.
// - RBNibLoadingSharedObject: registers like the above, then builds the
//   interface named by nibName() in a second phase (loadInterface()).
//
// Every class used here needs its own Q_OBJECT: the registry key is the
// meta-object's class name. Use from the main thread only (look-ups of an
// existing instance are safe from any thread).

#include <QObject>
#include <QObjectList>
#include <QPointer>
#include <QString>
#include <atomic>
#include <concepts>
#include <functional>
#include <typeinfo>

class RBSharedObjectController
{
public:
    using Factory = QObject *(*)();

    // The instance registered for T; created with `new T()` on first request.
    // Null only when an interface-loading class failed to build its interface
    // on this request (the object stays registered for later requests).
    template<class T>
        requires std::derived_from<T, QObject>
    static T *sharedInstanceForClass()
    {
        // The registry never drops nor replaces an instance, so one found
        // there is kept here: the model asks for some controllers several
        // times per object it makes, and this skips the lock and the look-up.
        static std::atomic<T *> known{nullptr};
        if (T *cached = known.load(std::memory_order_acquire))
            return cached;
        const char *name = T::staticMetaObject.className();
        if (QObject *found = instanceForClassName(QLatin1StringView(name))) {
            known.store(static_cast<T *>(found), std::memory_order_release);
            return static_cast<T *>(found);
        }
        checkClassName(typeid(T), name);
        beginCreating(name);
        T *object = new T();
        return static_cast<T *>(finishCreating(name, object));
    }

    // By name: the registered instance, else one made through the class's
    // factory (RB_SHARED_CLASS), else null (not logged: callers decide).
    static QObject *sharedInstanceForClassName(const QString &className);

    // The registered instance, without creating one.
    static QObject *instanceForClassName(QLatin1StringView className);
    static QObject *instanceForClassName(const QString &className);

    // Registers `object` under its class name unless one is registered
    // already (the first registration wins; a later one is ignored).
    static void addNibLoadedSharedInstance(QObject *object);
    // The same under an explicit class name (used from base constructors,
    // where the object's own meta-object is not yet in effect).
    static void addNibLoadedSharedInstance(QObject *object, const char *className);

    static void registerFactory(const char *className, Factory factory);

private:
    static void checkClassName(const std::type_info &type, const char *className);
    static void beginCreating(const char *className);
    static QObject *finishCreating(const char *className, QObject *object);
};

template<class T>
T *sharedInstance()
{
    return RBSharedObjectController::sharedInstanceForClass<T>();
}

// In a .cpp file: lets the class be created by name
// (RBSharedObjectController::sharedInstanceForClassName). The registration
// only fills a table, so it is safe before QCoreApplication exists. In a
// static library the object file must be linked for it to run.
#define RB_SHARED_CLASS(T)                                                                        \
    static const bool rb_shared_class_registered_##T = [] {                                       \
        RBSharedObjectController::registerFactory(                                                \
            T::staticMetaObject.className(),                                                      \
            []() -> QObject * { return RBSharedObjectController::sharedInstanceForClass<T>(); }); \
        return true;                                                                              \
    }()

class RBSharedObject : public QObject
{
    Q_OBJECT
public:
    explicit RBSharedObject(QObject *parent = nullptr) : QObject(parent) {}
};

class RBNibLoadedSharedObject : public RBSharedObject
{
    Q_OBJECT
protected:
    // `cls` is the concrete class's staticMetaObject: each subclass passes its own.
    explicit RBNibLoadedSharedObject(const QMetaObject &cls, QObject *parent = nullptr);
};

class RBNibLoadingSharedObject : public RBSharedObject
{
    Q_OBJECT
public:
    // Builds the top-level objects of interface `name` for `owner` (typically
    // through a uic-generated Ui class's setupUi) into `topLevelObjects`.
    // False when the interface cannot be built.
    using InterfaceBuilder = std::function<bool(QObject *owner, QObjectList &topLevelObjects)>;

    ~RBNibLoadingSharedObject() override;

    // The interface to build; empty (the default): none.
    virtual QString nibName() const { return QString(); }

    // The objects the interface built, owned by this object: plain objects
    // are parented to it, widgets (which take only widget parents) are
    // deleted with it. Replacing the list deletes the objects it drops.
    QObjectList topLevelObjs() const;
    void setTopLevelObjs(const QObjectList &objects);

    // Second phase of construction: builds the interface named by nibName().
    // sharedInstanceForClass() calls it; code that creates such an object
    // itself calls it right after `new`. Logs "Warning! Could not load nib
    // file ..." and answers false on failure. Runs once.
    bool loadInterface();

    // Interfaces by name, the counterpart of interface files in a bundle.
    static void registerInterface(const QString &name, InterfaceBuilder builder);

protected:
    explicit RBNibLoadingSharedObject(const QMetaObject &cls, QObject *parent = nullptr);

private:
    QList<QPointer<QObject>> m_topLevelObjs;
    int m_loadState = 0; // 0 not tried, 1 built, -1 failed
};
