#pragma once
// Which methods may cross the process link, and how: per class, the exact
// selector text (for example "processOutgoingLine:connection:") maps to the
// result's type code, the argument type codes and an invoker. A class inherits
// the entries of its superclasses (through the QMetaObject chain) and of the
// protocols it adopts. The registry is the allowlist of what a peer may call:
// a selector that is not registered for the receiving object is never run.
//
// Type codes: "@" an object (QVariant and the value types below), "s" int16_t,
// "i" int32_t, "q" int64_t, "c" bool, "I" uint32_t, "Q" uint64_t; the result
// code "v" means no result. Only a method whose result is "@" is answered with
// a reply; "c", "s", "i" and "I" results are answered 0 at once on the calling
// side; 64-bit integer results cannot cross the link and are refused at compile
// time, as are argument types without a code.
//
// Registering (derives every code from the C++ types):
//
//     SD_LINK_METHODS(ZVConnectionUI) {
//         SD_REGISTER(ZVConnectionUI, "connect", connect);
//         SD_REGISTER(ZVConnectionUI, "joinChannel:withKey:", joinChannel);
//     }
//
// SD_LINK_METHODS may stand at namespace scope in a .cpp: its body runs once,
// before the first look-up (nothing happens at static initialisation time but
// recording the function). SD_REGISTER may also be called directly at any time.
//
// Protocols (the interface of the peer's link object, for example
// "ClientProto") are plain names: a non-QObject interface class declares its
// name with SD_PROTOCOL(Name) and registers its pure virtual methods with
// SD_REGISTER; a QObject class that implements it calls
// SDMethodRegistry::adoptProtocol. Signature-only entries (no invoker) come
// from SDMethodRegistry::addSignature.

#include "core/link/RBIndexSet.h"
#include "core/link/SDLinkException.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

// Runs a registered method on `target` (an instance of the registered class or
// of a subclass) with arguments already decoded by the frame reader. Gives the
// result ("@" results as the value, narrow ones as a number, none as an invalid
// QVariant). Throws SDLinkException when the target or an argument is of the
// wrong kind.
using SDInvoker = std::function<QVariant(QObject *target, const QVariantList &arguments)>;

struct SDMethod
{
    QByteArray selector;
    char resultCode = 'v';
    QByteArray argumentCodes; // one code per explicit argument
    SDInvoker invoker;        // empty for a protocol signature

    bool returnsObject() const { return resultCode == '@'; }
    qsizetype argumentCount() const { return argumentCodes.size(); }
};

namespace SDTypeCodes {

template <class T, class = void>
struct Code
{
    static constexpr char value = 0;
};
template <> struct Code<int16_t> { static constexpr char value = 's'; };
template <> struct Code<int32_t> { static constexpr char value = 'i'; };
template <> struct Code<long> { static constexpr char value = 'q'; };
template <> struct Code<long long> { static constexpr char value = 'q'; };
template <> struct Code<bool> { static constexpr char value = 'c'; };
template <> struct Code<uint32_t> { static constexpr char value = 'I'; };
template <> struct Code<unsigned long> { static constexpr char value = 'Q'; };
template <> struct Code<unsigned long long> { static constexpr char value = 'Q'; };
template <> struct Code<QVariant> { static constexpr char value = '@'; };
template <> struct Code<QString> { static constexpr char value = '@'; };
template <> struct Code<QByteArray> { static constexpr char value = '@'; };
template <> struct Code<QVariantMap> { static constexpr char value = '@'; };
template <> struct Code<QVariantList> { static constexpr char value = '@'; };
template <> struct Code<QStringList> { static constexpr char value = '@'; };
template <> struct Code<QDateTime> { static constexpr char value = '@'; };
template <> struct Code<RBIndexSet> { static constexpr char value = '@'; };

template <class T>
constexpr char codeOf = Code<std::remove_cvref_t<T>>::value;

// Argument conversion from the decoded wire value (throws SDLinkException).
QVariant checkedObject(const QVariant &value, QMetaType expected, int index);
qint64 signedValue(const QVariant &value, int index);
quint64 unsignedValue(const QVariant &value, int index);

template <class T>
T fromWire(const QVariant &value, int index)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, QVariant>) {
        return value;
    } else if constexpr (std::is_same_v<U, bool>) {
        return signedValue(value, index) != 0;
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        return static_cast<U>(signedValue(value, index));
    } else if constexpr (std::is_integral_v<U>) {
        return static_cast<U>(unsignedValue(value, index));
    } else if constexpr (std::is_same_v<U, QStringList>) {
        const QVariant list = checkedObject(value, QMetaType::fromType<QVariantList>(), index);
        QStringList out;
        for (const QVariant &item : list.toList()) {
            if (item.metaType() != QMetaType::fromType<QString>())
                throw SDLinkException(QStringLiteral("Unknown argument format"),
                                      QStringLiteral("Argument %1 is not a list of strings").arg(index));
            out.append(item.toString());
        }
        return out;
    } else {
        return checkedObject(value, QMetaType::fromType<U>(), index).template value<U>();
    }
}

template <class R>
QVariant toWire(R &&value)
{
    using U = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<U, QVariant>)
        return std::forward<R>(value);
    else if constexpr (std::is_same_v<U, QStringList>)
        return QVariant(QVariantList(value.cbegin(), value.cend()));
    else
        return QVariant::fromValue(std::forward<R>(value));
}

} // namespace SDTypeCodes

// Declares the registry name of a non-QObject protocol class.
#define SD_PROTOCOL(Name) \
    static constexpr const char *sdProtocolName() { return #Name; }

class SDMethodRegistry
{
public:
    // Adds or replaces the entry `method.selector` of class `className`.
    // `meta` links the name to its QMetaObject (superclass look-ups).
    // A selector whose number of colons differs from the argument count is refused.
    static bool add(const QByteArray &className, SDMethod method, const QMetaObject *meta = nullptr);

    // A signature without invoker (a protocol method the peer implements).
    static bool addSignature(const QByteArray &className, const QByteArray &selector, char resultCode,
                             const QByteArray &argumentCodes);

    // Entries of `protocol` are found for `meta` and its subclasses after the
    // class's own entries and before those of its superclass.
    static void adoptProtocol(const QMetaObject *meta, const QByteArray &protocol);

    // The entry for `selector` of the class (walking superclasses and adopted
    // protocols), or null.
    static const SDMethod *find(const QMetaObject *meta, QByteArrayView selector);
    static const SDMethod *find(const QObject *object, QByteArrayView selector)
    {
        return object ? find(object->metaObject(), selector) : nullptr;
    }
    // By registered class or protocol name.
    static const SDMethod *find(QByteArrayView className, QByteArrayView selector);

    // The selectors registered for the class itself (not inherited), sorted.
    static QList<QByteArray> selectors(QByteArrayView className);

    // Records a function run once before the first look-up (SD_LINK_METHODS).
    static bool addRegistrar(void (*registrar)());

    // Registers `member` of class C under `selector`, with codes derived from
    // its C++ types.
    template <class C, class M>
    static bool add(const char *selector, M member)
    {
        return addMember<C>(selector, member);
    }

private:
    template <class C>
    static QByteArray classKey()
    {
        if constexpr (std::is_base_of_v<QObject, C>) {
            static_assert(QtPrivate::HasQ_OBJECT_Macro<C>::Value,
                          "a class with link methods needs Q_OBJECT (its own QMetaObject)");
            return QByteArray(C::staticMetaObject.className());
        } else {
            return QByteArray(C::sdProtocolName());
        }
    }
    template <class C>
    static const QMetaObject *classMeta()
    {
        if constexpr (std::is_base_of_v<QObject, C>)
            return &C::staticMetaObject;
        else
            return nullptr;
    }

    template <class C, class R, class... A>
    static SDMethod makeMethod(const char *selector)
    {
        static_assert(((SDTypeCodes::codeOf<A> != 0) && ...),
                      "an argument type has no link type code (use int16_t, int32_t, int64_t, bool, "
                      "uint32_t, uint64_t, QVariant or a property-list value type)");
        constexpr bool voidResult = std::is_void_v<R>;
        if constexpr (!voidResult) {
            constexpr char rc = SDTypeCodes::codeOf<R>;
            static_assert(rc != 0, "the result type has no link type code");
            static_assert(rc != 'q' && rc != 'Q', "a 64-bit integer result cannot cross the link");
        }
        SDMethod method;
        method.selector = QByteArray(selector);
        if constexpr (voidResult)
            method.resultCode = 'v';
        else
            method.resultCode = SDTypeCodes::codeOf<R>;
        const char codes[] = {SDTypeCodes::codeOf<A>..., 0};
        method.argumentCodes = QByteArray(codes, qsizetype(sizeof...(A)));
        return method;
    }

    template <class C, class Call, class R, class... A, std::size_t... I>
    static QVariant invoke(QObject *target, const QVariantList &args, const Call &call, std::index_sequence<I...>)
    {
        C *object = dynamic_cast<C *>(target);
        if (!object)
            throw SDLinkException(QStringLiteral("Wrong target"),
                                  QStringLiteral("%1 is no %2")
                                      .arg(QString::fromLatin1(target ? target->metaObject()->className() : "null"),
                                           QString::fromLatin1(classKey<C>())));
        if (args.size() != qsizetype(sizeof...(A)))
            throw SDLinkException(QStringLiteral("Wrong number of arguments"),
                                  QStringLiteral("Got %1 arguments, expected %2").arg(args.size()).arg(sizeof...(A)));
        if constexpr (std::is_void_v<R>) {
            call(object, SDTypeCodes::fromWire<std::remove_cvref_t<A>>(args[I], int(I))...);
            return QVariant();
        } else {
            return SDTypeCodes::toWire(call(object, SDTypeCodes::fromWire<std::remove_cvref_t<A>>(args[I], int(I))...));
        }
    }

    template <class C, class B, class R, class... A>
    static bool addMember(const char *selector, R (B::*member)(A...))
    {
        static_assert(std::is_base_of_v<B, C>, "the member is not one of the class");
        SDMethod method = makeMethod<C, R, A...>(selector);
        auto call = [member](C *object, auto &&...values) -> R {
            return (object->*member)(std::forward<decltype(values)>(values)...);
        };
        method.invoker = [call](QObject *target, const QVariantList &args) {
            return invoke<C, decltype(call), R, A...>(target, args, call, std::index_sequence_for<A...>());
        };
        return add(classKey<C>(), std::move(method), classMeta<C>());
    }
    template <class C, class B, class R, class... A>
    static bool addMember(const char *selector, R (B::*member)(A...) const)
    {
        static_assert(std::is_base_of_v<B, C>, "the member is not one of the class");
        SDMethod method = makeMethod<C, R, A...>(selector);
        auto call = [member](C *object, auto &&...values) -> R {
            return (object->*member)(std::forward<decltype(values)>(values)...);
        };
        method.invoker = [call](QObject *target, const QVariantList &args) {
            return invoke<C, decltype(call), R, A...>(target, args, call, std::index_sequence_for<A...>());
        };
        return add(classKey<C>(), std::move(method), classMeta<C>());
    }
};

#define SD_REGISTER(Class, selectorText, member) \
    ::SDMethodRegistry::add<Class>(selectorText, &Class::member)

#define SD_LINK_METHODS_CONCAT2(a, b) a##b
#define SD_LINK_METHODS_CONCAT(a, b) SD_LINK_METHODS_CONCAT2(a, b)
#define SD_LINK_METHODS(Class) \
    static void SD_LINK_METHODS_CONCAT(sdRegisterLinkMethods_, Class)(); \
    [[maybe_unused]] static const bool SD_LINK_METHODS_CONCAT(sdLinkMethodsRecorded_, Class) = \
        ::SDMethodRegistry::addRegistrar(&SD_LINK_METHODS_CONCAT(sdRegisterLinkMethods_, Class)); \
    static void SD_LINK_METHODS_CONCAT(sdRegisterLinkMethods_, Class)()
