#pragma once
// Keyed coding of model objects: the interface archivable objects implement
// (RBCoding), the coder they write to and read from (RBCoder, implemented by
// RBKeyedArchiver and RBKeyedUnarchiver), the sink that keeps secrets out of
// archives (RBSecretSink) and the class-name factory registry.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class RBCoder;

// An object that can be stored in a keyed archive. Model classes (QObjects)
// implement it next to their QObject base.
class RBCoding
{
public:
    virtual ~RBCoding() = default;

    // The class name recorded in the archive ("$classname"); a factory must
    // be registered under it for reading (RB_CODING_CLASS).
    virtual QString className() const = 0;
    // "$classes": the class and its archived ancestors, most derived first.
    virtual QStringList classHierarchy() const { return {className(), QStringLiteral("NSObject")}; }

    virtual void encodeWithCoder(RBCoder &coder) const = 0;
    // Runs on an object made by the class's factory, after it has been
    // registered for its archive entry (so references back to it resolve
    // while its fields are read). Calls coder.failWithError() when the
    // object cannot be read; the whole archive then fails.
    virtual void initWithCoder(RBCoder &coder) = 0;

    // Keys whose values never go into the file: the archiver hands them to
    // the secret sink instead.
    virtual QStringList secretKeys() const { return {}; }
    // Names the object for the secret sink when it encodes no "UUID" string.
    virtual QString codingIdentifier() const { return {}; }
};
Q_DECLARE_METATYPE(RBCoding *)

// Receives the values of secret keys while an archive is written, and gives
// them back while one is read. An empty value means "no secret" (the store
// may drop what it holds).
class RBSecretSink
{
public:
    virtual ~RBSecretSink() = default;
    virtual void storeSecret(const QString &objectIdentifier, const QString &key, const QString &value) = 0;
    virtual std::optional<QString> secret(const QString &objectIdentifier, const QString &key) const
    {
        Q_UNUSED(objectIdentifier)
        Q_UNUSED(key)
        return std::nullopt;
    }
};

// The coder an object writes its fields to (encodeWithCoder) or reads them
// from (initWithCoder). Argument order follows the platform: value, then key.
//
// Values (encodeValue/decodeValue) are stored as archive objects: QString,
// numbers (bool, integers, double: a boxed number), QByteArray, QDateTime
// (a date record with "NS.time"), QVariantList/QStringList (an array record),
// QVariantMap (a dictionary record with string keys), RBCoding* or a QObject*
// that implements RBCoding (an archived object), and an invalid QVariant
// (nil). Inside lists and maps decoded objects come back as RBCoding*.
// encodeInt/Integer/Bool/Double store the number in the object's own record.
class RBCoder
{
public:
    virtual ~RBCoder() = default;

    virtual bool isEncoding() const = 0;

    virtual void encodeObject(const RBCoding *object, const QString &key);
    virtual void encodeValue(const QVariant &value, const QString &key);
    virtual void encodeInt(qint32 value, const QString &key);
    virtual void encodeInteger(qint64 value, const QString &key);
    virtual void encodeBool(bool value, const QString &key);
    virtual void encodeDouble(double value, const QString &key);

    virtual bool containsValue(const QString &key) const;
    // The archived object under `key`; null for nil, a missing key or a value
    // that is no archived object.
    virtual RBCoding *decodeObject(const QString &key);
    virtual QVariant decodeValue(const QString &key);
    virtual qint32 decodeInt(const QString &key);
    virtual qint64 decodeInteger(const QString &key);
    virtual bool decodeBool(const QString &key);
    virtual double decodeDouble(const QString &key);
    // A secret key: the value found in the file (written by an earlier
    // version), else the one the secret sink holds for this object.
    virtual QString decodeSecret(const QString &key);

    QString decodeString(const QString &key) { return decodeValue(key).toString(); }

    template<class T>
    T *decodeObjectOfClass(const QString &key)
    {
        RBCoding *object = decodeObject(key);
        T *typed = dynamic_cast<T *>(object);
        if (object && !typed)
            failWithError(QStringLiteral("\"%1\" holds a %2").arg(key, object->className()));
        return typed;
    }

    // A list of archived objects of class T (nil entries skipped); any other
    // element fails the archive.
    template<class T>
    QList<T *> decodeObjectsOfClass(const QString &key)
    {
        QList<T *> out;
        const QVariant list = decodeValue(key);
        if (!list.isValid())
            return out;
        if (list.typeId() != QMetaType::QVariantList) {
            failWithError(QStringLiteral("\"%1\" holds no list").arg(key));
            return out;
        }
        for (const QVariant &v : list.toList()) {
            if (!v.isValid())
                continue;
            T *typed = v.canConvert<RBCoding *>() ? dynamic_cast<T *>(v.value<RBCoding *>()) : nullptr;
            if (!typed) {
                failWithError(QStringLiteral("\"%1\" holds an unexpected element").arg(key));
                return {};
            }
            out.append(typed);
        }
        return out;
    }

    // Marks the archive as unusable (the first error is kept).
    void failWithError(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error.isEmpty() ? QStringLiteral("failed") : error;
    }
    bool hasFailed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

protected:
    void clearError() { m_error.clear(); }

private:
    QString m_error;
};

// Class-name factory registry for reading archives.
namespace RBCodingRegistry {
using Factory = RBCoding *(*)();
// Safe before QCoreApplication exists: only fills a plain table.
void registerClass(const char *className, Factory factory);
Factory factoryForClass(const QString &className);
} // namespace RBCodingRegistry

// In a .cpp file: archives may create T (default-constructible) by the
// given class name. In a static library the object file must be linked.
#define RB_CODING_CLASS_NAMED(T, NAME)                                                     \
    static const bool rb_coding_class_registered_##T = [] {                               \
        RBCodingRegistry::registerClass(NAME, []() -> RBCoding * { return new T(); });   \
        return true;                                                                       \
    }()
#define RB_CODING_CLASS(T) RB_CODING_CLASS_NAMED(T, #T)
