/*
 * Keeps the shared instances by class name in one registry behind one mutex. When
 * sharedInstanceForClass() finds no instance, it calls checkClassName(), beginCreating(), the
 * constructor and finishCreating(), in that order. The two nib base classes register from their
 * constructors, so nested requests already find the object; a plain one is registered in
 * finishCreating(). Interface builders sit in a separate table read by loadInterface(), which
 * finishCreating() calls once the object is registered.
 */
#include "core/utilities/observing/RBSharedObject.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

Q_LOGGING_CATEGORY(lcShared, "zerovan.shared")

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QString, QObject *> instances; // never emptied: instances live until exit
    QHash<QString, RBSharedObjectController::Factory> factories;
    // Names between beginCreating() and finishCreating(); beginning one of them again is fatal.
    QSet<QString> creating;
};

Registry &registry()
{
    // Leaked on purpose: shared instances outlive every static destructor.
    static Registry *r = new Registry;
    return *r;
}

// Has no lock, so register and build interfaces on the main thread only.
QHash<QString, RBNibLoadingSharedObject::InterfaceBuilder> &interfaces()
{
    static auto *table = new QHash<QString, RBNibLoadingSharedObject::InterfaceBuilder>;
    return *table;
}

void requireMainThread(const char *what, const char *className)
{
    // Before the application object exists there is no thread to compare with, so start-up calls
    // pass.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        qFatal("RBSharedObjectController: %s of %s off the main thread", what, className);
}

} // namespace

QObject *RBSharedObjectController::instanceForClassName(QLatin1StringView className)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.instances.value(QString(className));
}

QObject *RBSharedObjectController::instanceForClassName(const QString &className)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.instances.value(className);
}

QObject *RBSharedObjectController::sharedInstanceForClassName(const QString &className)
{
    Factory factory = nullptr;
    {
        // The lock ends with this block: a factory made by RB_SHARED_CLASS goes through
        // sharedInstanceForClass(), which takes the same non-recursive mutex and would deadlock.
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        if (QObject *found = r.instances.value(className))
            return found;
        factory = r.factories.value(className);
    }
    return factory ? factory() : nullptr;
}

void RBSharedObjectController::registerFactory(const char *className, Factory factory)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(QString::fromLatin1(className), factory);
}

void RBSharedObjectController::addNibLoadedSharedInstance(QObject *object)
{
    if (object)
        addNibLoadedSharedInstance(object, object->metaObject()->className());
}

void RBSharedObjectController::addNibLoadedSharedInstance(QObject *object, const char *className)
{
    if (!object || !className)
        return;
    requireMainThread("registration", className);
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const QString name = QString::fromLatin1(className);
    // A later object is neither stored nor deleted; it stays its creator's.
    if (!r.instances.contains(name))
        r.instances.insert(name, object);
}

// A class without Q_OBJECT inherits its base's staticMetaObject. If B derives from A that way,
// `className` is "A" while the demangled type is "B", and the mismatch aborts before a B can be
// stored under "A".
void RBSharedObjectController::checkClassName(const std::type_info &type, const char *className)
{
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free. When it fails, the check is skipped.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled)
        return;
    QString real = QString::fromLatin1(demangled.get());
    // The demangled name spells out an unnamed namespace, which the meta-object's class name does
    // not.
    real.remove(QStringLiteral("(anonymous namespace)::"));
    if (real != QLatin1StringView(className))
        qFatal("RBSharedObjectController: %s has no Q_OBJECT of its own (it would share %s's instance)",
               qPrintable(real), className);
}

void RBSharedObjectController::beginCreating(const char *className)
{
    requireMainThread("creation", className);
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const QString name = QString::fromLatin1(className);
    // A plain shared object is registered only after its constructor: asking
    // for it meanwhile would build instance after instance without end.
    if (r.creating.contains(name))
        qFatal("RBSharedObjectController: %s asked for its own shared instance while it is being created",
               className);
    r.creating.insert(name);
}

QObject *RBSharedObjectController::finishCreating(const char *className, QObject *object)
{
    Registry &r = registry();
    const QString name = QString::fromLatin1(className);
    const bool selfRegistering = object->inherits("RBNibLoadedSharedObject")
                                 || object->inherits("RBNibLoadingSharedObject");
    {
        QMutexLocker lock(&r.mutex);
        r.creating.remove(name);
        QObject *registered = r.instances.value(name);
        // A subclass that passed its base's meta-object is stored under that base's name, so the
        // look-up under its own name does not find it.
        if (selfRegistering && registered != object)
            qFatal("RBSharedObjectController: %s registered under another class name "
                   "(pass its own staticMetaObject to the base constructor)",
                   className);
        if (!registered)
            r.instances.insert(name, object);
    }
    // Runs after the lock is released, since a builder may ask for shared instances, including
    // this one, which is already registered.
    if (auto *loading = qobject_cast<RBNibLoadingSharedObject *>(object)) {
        if (!loading->loadInterface())
            return nullptr; // stays registered; later requests get it without interface
    }
    return object;
}

RBNibLoadedSharedObject::RBNibLoadedSharedObject(const QMetaObject &cls, QObject *parent)
    : RBSharedObject(parent)
{
    RBSharedObjectController::addNibLoadedSharedInstance(this, cls.className());
}

RBNibLoadingSharedObject::RBNibLoadingSharedObject(const QMetaObject &cls, QObject *parent)
    : RBSharedObject(parent)
{
    // The interface is not built here: nibName() is virtual, and a subclass's override is not yet
    // in effect during this constructor.
    RBSharedObjectController::addNibLoadedSharedInstance(this, cls.className());
}

RBNibLoadingSharedObject::~RBNibLoadingSharedObject()
{
    // Widgets are not children of this object, so ~QObject would leave them behind.
    setTopLevelObjs({});
}

QObjectList RBNibLoadingSharedObject::topLevelObjs() const
{
    QObjectList list;
    for (const QPointer<QObject> &object : m_topLevelObjs)
        if (object)
            list.append(object.data());
    return list;
}

void RBNibLoadingSharedObject::setTopLevelObjs(const QObjectList &objects)
{
    const QList<QPointer<QObject>> old = std::exchange(m_topLevelObjs, {});
    for (QObject *object : objects) {
        if (!object)
            continue;
        if (!object->isWidgetType() && object->parent() != this)
            object->setParent(this);
        m_topLevelObjs.append(object);
    }
    // The guarded pointers matter: deleting one object may also destroy another in the list that
    // it owns. Objects present in both lists are kept.
    for (const QPointer<QObject> &object : old)
        if (object && !objects.contains(object.data()))
            delete object.data();
}

void RBNibLoadingSharedObject::registerInterface(const QString &name, InterfaceBuilder builder)
{
    interfaces().insert(name, std::move(builder));
}

bool RBNibLoadingSharedObject::loadInterface()
{
    if (m_loadState != 0)
        return m_loadState > 0;
    // Set before building, so a builder that calls back in gets true instead of starting a second
    // build. It also stays 1 when there is no interface to build.
    m_loadState = 1;
    const QString name = nibName();
    if (name.isEmpty())
        return true;
    // Top-level objects set before this call are deleted before the builder runs.
    setTopLevelObjs({});
    const InterfaceBuilder builder = interfaces().value(name);
    QObjectList built;
    if (!builder || !builder(this, built)) {
        // Whatever a failed builder made is not kept (guarded: some may own others).
        const QList<QPointer<QObject>> guarded(built.cbegin(), built.cend());
        for (const QPointer<QObject> &object : guarded)
            delete object.data();
        qCWarning(lcShared).noquote() << QStringLiteral("Warning! Could not load nib file \"%1\"").arg(name);
        m_loadState = -1;
        return false;
    }
    setTopLevelObjs(built);
    return true;
}
