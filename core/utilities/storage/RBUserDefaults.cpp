/*
 * Keeps two maps behind one mutex, the user's values and the registered defaults, and answers a
 * read from the first that has the key. A write converts the value to a storable type, changes the
 * user map under the lock, then releases it before marking the store dirty and emitting
 * valueChanged. Marking dirty queues one synchronize() on the object's thread, which copies the
 * user map under the lock and does the encoding and file work outside it. The file is read once,
 * in the constructor.
 */
#include "core/utilities/storage/RBUserDefaults.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBPlist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <limits>

Q_LOGGING_CATEGORY(lcDefaults, "zerovan.defaults")

namespace {

RBUserDefaults *s_standard = nullptr;

// Runs while the application object is being destroyed, when a queued write can no longer count on
// an event loop, so it writes directly.
void flushStandard()
{
    if (s_standard)
        s_standard->synchronize();
}

} // namespace

QString RBUserDefaults::standardPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as unset: "conf" leads to .config in the home folder,
    // not to a path that depends on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    const QString file = ZVCoreLibrary::isAgent() ? QStringLiteral("zerovan-agent.plist")
                                                  : QStringLiteral("zerovan.plist");
    return QDir::cleanPath(base) + QLatin1Char('/') + file;
}

RBUserDefaults *RBUserDefaults::standardUserDefaults()
{
    static QMutex creation;
    QMutexLocker lock(&creation);
    if (!s_standard) {
        // Lives until exit; pending changes are written when the application object goes.
        s_standard = new RBUserDefaults(standardPath());
        // The first caller may be on any thread, but queued writes are delivered to the thread the
        // object lives in, so it moves to the application's.
        if (QCoreApplication *app = QCoreApplication::instance())
            s_standard->moveToThread(app->thread());
        qAddPostRoutine(flushStandard);
    }
    return s_standard;
}

RBUserDefaults::RBUserDefaults(const QString &path, QObject *parent) : QObject(parent), m_path(path)
{
    load();
}

RBUserDefaults::~RBUserDefaults()
{
    synchronize();
    // Clears the shared pointer so that flushStandard() cannot reach a deleted object.
    if (s_standard == this)
        s_standard = nullptr;
}

void RBUserDefaults::load()
{
    QString error;
    const std::optional<QByteArray> bytes = RBAtomicFile::read(m_path, &error);
    if (!bytes)
        return; // missing, or unreadable and already moved aside
    const QVariant root = RBPlist::read(*bytes);
    if (root.typeId() != QMetaType::QVariantMap) {
        // Moved aside before anything is saved, because the next synchronize() would otherwise
        // replace the file's contents with the new settings.
        const QString aside = RBAtomicFile::moveAside(m_path);
        qCWarning(lcDefaults).noquote() << "Settings file" << m_path << "is not a property list of settings;"
                                        << (aside.isEmpty() ? QStringLiteral("left in place") : "moved to " + aside)
                                        << "and starting with defaults";
        return;
    }
    m_user = root.toMap();
}

// Takes no lock itself: setValue() calls it with m_mutex already held, and a second lock of this
// non-recursive mutex would deadlock.
QVariant RBUserDefaults::effective(const QString &key) const
{
    const auto it = m_user.constFind(key);
    if (it != m_user.constEnd())
        return *it;
    return m_registered.value(key);
}

QVariant RBUserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return effective(key);
}

bool RBUserDefaults::hasUserValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_user.contains(key);
}

bool RBUserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        removeValue(key);
        return true;
    }
    const QVariant stored = storable(value);
    if (!stored.isValid()) {
        qCWarning(lcDefaults).noquote() << "Cannot store a value of type" << value.metaType().name()
                                        << "for the setting" << key;
        return false;
    }
    QVariant now;
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const QVariant before = effective(key);
        const auto it = m_user.constFind(key);
        // Compared with the user's own entry, not the effective value. With 5 registered and no
        // user entry, setting 5 is still stored and written, but emits nothing because the answer
        // stays 5.
        if (it != m_user.constEnd() && sameValue(*it, stored))
            return true;
        m_user.insert(key, stored);
        now = stored;
        changed = !sameValue(before, stored);
    }
    // Has to follow the unlock: markDirty() takes the same mutex, and directly connected slots may
    // read settings back.
    markDirty();
    if (changed)
        emit valueChanged(key, now);
    return true;
}

void RBUserDefaults::removeValue(const QString &key)
{
    QVariant now;
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_user.contains(key))
            return;
        const QVariant before = m_user.take(key);
        now = m_registered.value(key);
        // Removing a user's 7 over a registered 5 emits 5; removing a user's 5 over it changes the
        // file but emits nothing. Without a registered value the signal carries an invalid
        // QVariant.
        changed = !sameValue(before, now);
    }
    markDirty();
    if (changed)
        emit valueChanged(key, now);
}

bool RBUserDefaults::boolValue(const QString &key) const { return RBBoolValue(value(key)); }

qint64 RBUserDefaults::integerValue(const QString &key) const { return RBNumberValue::integerValue(value(key)); }
double RBUserDefaults::doubleValue(const QString &key) const { return RBNumberValue::doubleValue(value(key)); }

QString RBUserDefaults::stringValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Booleans are excluded, so a stored true answers an empty string, not "true".
    if (RBNumberValue::isNumber(v) && v.typeId() != QMetaType::Bool)
        return v.toString();
    return QString();
}

QVariantList RBUserDefaults::listValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap RBUserDefaults::mapValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray RBUserDefaults::dataValue(const QString &key) const
{
    const QVariant v = value(key);
    // The type check matters here because toByteArray() would also convert a string; a setting of
    // another type answers empty data.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantMap RBUserDefaults::registeredDefaults() const
{
    QMutexLocker lock(&m_mutex);
    return m_registered;
}

void RBUserDefaults::registerDefaults(const QVariantMap &values)
{
    QVariantMap merged = registeredDefaults();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    setRegisteredDefaults(merged);
}

void RBUserDefaults::setRegisteredDefaults(const QVariantMap &values)
{
    QVariantMap clean;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QVariant v = storable(it.value());
        if (v.isValid())
            clean.insert(it.key(), v);
        else
            qCWarning(lcDefaults).noquote() << "Cannot register a value of type" << it.value().metaType().name()
                                            << "for the setting" << it.key();
    }
    QList<std::pair<QString, QVariant>> changes;
    {
        QMutexLocker lock(&m_mutex);
        // Old and new keys together, so a dropped key is reported too. Going from {a: 1, b: 2} to
        // {b: 3} with no user values emits a with an invalid value and b with 3.
        QStringList keys = m_registered.keys() + clean.keys();
        keys.removeDuplicates();
        for (const QString &key : std::as_const(keys)) {
            // The user's value hides the registered one, so the answer for this key does not
            // change.
            if (m_user.contains(key))
                continue;
            if (!sameValue(m_registered.value(key), clean.value(key)))
                changes.append({key, clean.value(key)});
        }
        m_registered = clean;
    }
    // Emitted after the whole set is replaced and the lock released, so a slot that reads other
    // keys sees the new defaults.
    for (const auto &[key, v] : changes)
        emit valueChanged(key, v);
}

QVariantMap RBUserDefaults::userValues() const
{
    QMutexLocker lock(&m_mutex);
    return m_user;
}

QVariantMap RBUserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    QVariantMap all = m_registered;
    for (auto it = m_user.constBegin(); it != m_user.constEnd(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

void RBUserDefaults::markDirty()
{
    bool schedule = false;
    {
        QMutexLocker lock(&m_mutex);
        m_dirty = true;
        // The flag stays set until synchronize() runs, so a hundred changes in a row queue one
        // write. Without an application object nothing is queued, and the changes wait for an
        // explicit synchronize() or the destructor.
        if (!m_writeScheduled && QCoreApplication::instance()) {
            m_writeScheduled = true;
            schedule = true;
        }
    }
    if (schedule) {
        // Coalesce a burst of changes (start-up writes many keys) into one file write.
        QMetaObject::invokeMethod(this, [this] { synchronize(); }, Qt::QueuedConnection);
    }
}

bool RBUserDefaults::synchronize()
{
    QVariantMap snapshot;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared even when there is nothing to write, otherwise later changes would never queue a
        // write again.
        m_writeScheduled = false;
        if (!m_dirty)
            return true;
        // Cleared together with taking the snapshot, not after the write: a change made while the
        // file is being written sets it again and is saved by a later call.
        m_dirty = false;
        snapshot = m_user;
    }
    QString error;
    const QByteArray bytes = RBPlist::writeBinary(snapshot, &error);
    bool ok = !bytes.isEmpty();
    if (!ok)
        qCWarning(lcDefaults).noquote() << "Cannot encode the settings:" << error;
    if (ok) {
        // The configuration folder may not exist yet on a first run.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        ok = RBAtomicFile::write(m_path, bytes, &error);
    }
    if (!ok) {
        QMutexLocker lock(&m_mutex);
        m_dirty = true; // try again on the next change or synchronize()
    }
    return ok;
}

// Containers are converted recursively, and one element that cannot be stored refuses the whole
// container, so no partial list or map is saved.
QVariant RBUserDefaults::storable(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        // Widened to one type because sameValue() compares types first: an int 5 and a long long 5
        // have to count as the same setting.
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        // Stays unsigned only above 9223372036854775807, where qint64 would overflow; an unsigned
        // 5 becomes a qint64 5.
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(u);
        return QVariant(qint64(u));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QByteArray:
        return QVariant(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // The instant is kept but not the zone: 12:00 at UTC+2 is stored as 10:00 UTC.
        return date.isValid() ? QVariant(date.toUTC()) : QVariant();
    }
    // Turned into a variant list because listValue() accepts no other type.
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &item : value.toList()) {
            const QVariant v = storable(item);
            if (!v.isValid())
                return QVariant();
            list.append(v);
        }
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            const QVariant v = storable(it.value());
            if (!v.isValid())
                return QVariant();
            map.insert(it.key(), v);
        }
        return map;
    }
    default:
        return QVariant();
    }
}

bool RBUserDefaults::sameValue(const QVariant &a, const QVariant &b)
{
    // Checked first because QVariant's own comparison converts between numeric types and would
    // find 1 equal to 1.0.
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size())
            return false;
        // Both maps iterate in key order and have equal sizes, so one pass in step is enough; {a,
        // b} against {a, c} fails at the second pair.
        for (auto it = x.constBegin(), jt = y.constBegin(); it != x.constEnd(); ++it, ++jt)
            if (it.key() != jt.key() || !sameValue(it.value(), jt.value()))
                return false;
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // NaN is unequal to itself, so x != x detects it. Without this, storing NaN again would
        // count as a change each time.
        return x == y || (x != x && y != y);
    }
    default:
        return a == b;
    }
}
