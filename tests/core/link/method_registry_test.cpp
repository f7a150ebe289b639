// The registry of link methods: codes derived from C++ types, inheritance,
// protocols, the allowlist, and argument checks of the invokers.
#include "core/link/SDMethodRegistry.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

// Registers C++ member functions under selector strings, then looks them up by object, meta-object
// or class name and runs them through their invokers. Registration derives a code for the result
// and for each argument from the C++ signature, and the invoker converts a list of QVariants to
// those types. RegSub finds its base's entries through the superclass chain, while RegLinkObject
// finds those of RegProto by adopting it. The tests check the codes, the visibility of entries,
// the conversions and the refusals.
class RegBase : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    void connectNow() { calls << "connect"; }
    QVariant echo(const QVariant &value) { return value; }
    bool isBusy(int16_t kind) const { return kind > 0; }
    // One parameter for each numeric code, named after it. The joined text shows both the
    // converted values and their order.
    void setNumbers(int16_t s, int32_t i, int64_t q, bool c, uint32_t I, uint64_t Q)
    {
        calls << QStringLiteral("%1 %2 %3 %4 %5 %6").arg(s).arg(i).arg(q).arg(c).arg(I).arg(Q);
    }
    QString describe(const QString &name, const QVariantMap &info, const RBIndexSet &rows)
    {
        return QStringLiteral("%1/%2/%3").arg(name).arg(info.size()).arg(rows.count());
    }
    void takeNames(const QStringList &names) { calls << names.join(','); }
    // Registered for RegBase alone and overridden in RegSub, so calling it shows whether the
    // invoker dispatches virtually.
    virtual QString kind() { return QStringLiteral("base"); }
};

class RegSub : public RegBase
{
    Q_OBJECT
public:
    QString kind() override { return QStringLiteral("sub"); }
    int32_t count() { return 7; }
};

class RegNotRegistered : public QObject
{
    Q_OBJECT
};

// A protocol: a plain interface that link objects implement.
class RegProto
{
public:
    SD_PROTOCOL(RegProto)
    virtual ~RegProto() = default;
    virtual QVariant handshake(const QVariantMap &snapshot) = 0;
};

// Registers no methods of its own. RegProto is a second base next to QObject, so its part of the
// object lies at a different address and the invoker has to convert the target pointer properly.
class RegLinkObject : public QObject, public RegProto
{
    Q_OBJECT
public:
    QVariant handshake(const QVariantMap &snapshot) override { return snapshot.value("version"); }
};

SD_LINK_METHODS(RegBase)
{
    SD_REGISTER(RegBase, "connect", connectNow);
    SD_REGISTER(RegBase, "echo:", echo);
    SD_REGISTER(RegBase, "isBusy:", isBusy);
    SD_REGISTER(RegBase, "setS:i:q:c:I:Q:", setNumbers);
    SD_REGISTER(RegBase, "describe:info:rows:", describe);
    SD_REGISTER(RegBase, "takeNames:", takeNames);
    SD_REGISTER(RegBase, "kind", kind);
}

SD_LINK_METHODS(RegSub)
{
    SD_REGISTER(RegSub, "count", count);
}

SD_LINK_METHODS(RegProto)
{
    SD_REGISTER(RegProto, "handshakeFromAgent:", handshake);
    // RegProto has no meta-object and so is not in the superclass chain of RegLinkObject. Without
    // this adoption, a lookup on a link object would not find the handshake.
    SDMethodRegistry::adoptProtocol(&RegLinkObject::staticMetaObject, "RegProto");
}

} // namespace

TEST(MethodRegistry, CodesFollowTheCppTypes)
{
    // Strings, maps, lists, index sets and QVariant all share the code '@', while numbers and bool
    // have one each. There is one argument code for each colon: "setS:i:q:c:I:Q:" has six colons
    // and gives "siqcIQ".
    struct Case
    {
        const char *selector;
        char result;
        const char *arguments;
    } cases[] = {
        {"connect", 'v', ""},
        {"echo:", '@', "@"},
        {"isBusy:", 'c', "s"},
        {"setS:i:q:c:I:Q:", 'v', "siqcIQ"},
        {"describe:info:rows:", '@', "@@@"},
        {"takeNames:", 'v', "@"},
        {"kind", '@', ""},
    };
    for (const Case &c : cases) {
        // Looking up by meta-object needs no instance.
        const SDMethod *m = SDMethodRegistry::find(&RegBase::staticMetaObject, c.selector);
        ASSERT_NE(m, nullptr) << c.selector;
        EXPECT_EQ(m->resultCode, c.result) << c.selector;
        EXPECT_EQ(m->argumentCodes, QByteArray(c.arguments)) << c.selector;
        EXPECT_EQ(m->returnsObject(), c.result == '@') << c.selector;
    }
}

TEST(MethodRegistry, IsAnExactAllowlistInheritedBySubclasses)
{
    RegSub sub;
    // Inherited, own, and the exact text only.
    EXPECT_NE(SDMethodRegistry::find(&sub, "connect"), nullptr);
    EXPECT_NE(SDMethodRegistry::find(&sub, "count"), nullptr);
    EXPECT_EQ(SDMethodRegistry::find(&sub, "connect:"), nullptr);
    EXPECT_EQ(SDMethodRegistry::find(&sub, "Connect"), nullptr);
    EXPECT_EQ(SDMethodRegistry::find(&sub, "deleteLater"), nullptr); // a Qt slot is not on the list
    // A superclass does not see its subclass's entries; an unrelated class sees none.
    EXPECT_EQ(SDMethodRegistry::find(&RegBase::staticMetaObject, "count"), nullptr);
    RegNotRegistered other;
    EXPECT_EQ(SDMethodRegistry::find(&other, "connect"), nullptr);
    // By class name, with the superclass chain.
    EXPECT_NE(SDMethodRegistry::find(QByteArrayView("RegSub"), "echo:"), nullptr);
    EXPECT_EQ(SDMethodRegistry::find(QByteArrayView("NoSuchClass"), "echo:"), nullptr);
    // Unlike find, selectors lists just the entries of the class itself, so the inherited ones are
    // absent.
    EXPECT_EQ(SDMethodRegistry::selectors("RegSub"), QList<QByteArray>{"count"});
}

TEST(MethodRegistry, InvokersRunTheMemberWithConvertedArguments)
{
    RegSub sub;
    const SDMethod *kind = SDMethodRegistry::find(&sub, "kind");
    // The entry found is the one registered for RegBase, yet it runs the override in RegSub.
    EXPECT_EQ(kind->invoker(&sub, {}).toString(), "sub"); // virtual dispatch

    const SDMethod *numbers = SDMethodRegistry::find(&sub, "setS:i:q:c:I:Q:");
    // The values test width and sign: 4000000000 is above the signed 32-bit maximum of 2147483647,
    // and the last one does not fit a signed 64-bit integer. A conversion through a type that is
    // too narrow would change the text.
    numbers->invoker(&sub, {qint64(-5), qint64(-70000), qint64(INT64_MIN), true, quint64(4000000000u),
                            QVariant(quint64(UINT64_MAX))});
    EXPECT_EQ(sub.calls.last(), "-5 -70000 -9223372036854775808 1 4000000000 18446744073709551615");
    // Missing values (nil) are 0.
    numbers->invoker(&sub, {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    EXPECT_EQ(sub.calls.last(), "0 0 0 0 0 0");

    const SDMethod *describe = SDMethodRegistry::find(&sub, "describe:info:rows:");
    EXPECT_EQ(describe->invoker(&sub, {QString("n"), QVariantMap{{"a", 1}}, RBIndexSet{1, 2}.toVariant()}).toString(),
              "n/1/2");
    // Nil becomes an empty string, an empty map and an empty set, hence nothing before the first
    // slash and two zeros.
    EXPECT_EQ(describe->invoker(&sub, {QVariant(), QVariant(), QVariant()}).toString(), "/0/0");

    // The explicit QVariant keeps the list as one argument. A bare list inside the braces could be
    // taken for the argument list itself.
    SDMethodRegistry::find(&sub, "takeNames:")->invoker(&sub, {QVariant(QVariantList{"a", "b"})});
    EXPECT_EQ(sub.calls.last(), "a,b");
    EXPECT_EQ(SDMethodRegistry::find(&sub, "isBusy:")->invoker(&sub, {qint64(2)}).toBool(), true);
}

TEST(MethodRegistry, InvokersRefuseValuesOfAnotherKind)
{
    RegSub sub;
    RegNotRegistered other;
    const SDMethod *describe = SDMethodRegistry::find(&sub, "describe:info:rows:");
    const SDMethod *numbers = SDMethodRegistry::find(&sub, "setS:i:q:c:I:Q:");
    const SDMethod *names = SDMethodRegistry::find(&sub, "takeNames:");
    // Each case breaks one thing and keeps the rest acceptable, so a refusal can be put down to
    // that one value, count or target.
    struct Case
    {
        const char *what;
        std::function<void()> run;
    } cases[] = {
        {"map for a string", [&] { describe->invoker(&sub, {QVariantMap(), QVariantMap(), QVariant()}); }},
        {"string for an index set", [&] { describe->invoker(&sub, {QString(), QVariantMap(), QString("x")}); }},
        {"data for a number", [&] { numbers->invoker(&sub, {QByteArray("1"), 0, 0, 0, 0, 0}); }},
        {"number in a string list", [&] { names->invoker(&sub, {QVariant(QVariantList{"a", 1})}); }},
        {"too few arguments", [&] { describe->invoker(&sub, {QString()}); }},
        {"wrong target", [&] { describe->invoker(&other, {QString(), QVariantMap(), QVariant()}); }},
    };
    // The type matters: another exception, or none, fails the case. The text names the case in the
    // output.
    for (const Case &c : cases)
        EXPECT_THROW(c.run(), SDLinkException) << c.what;
}

TEST(MethodRegistry, ProtocolsAreNamesThatClassesAdopt)
{
    const SDMethod *byName = SDMethodRegistry::find(QByteArrayView("RegProto"), "handshakeFromAgent:");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->argumentCodes, "@");
    RegLinkObject link;
    const SDMethod *found = SDMethodRegistry::find(&link, "handshakeFromAgent:");
    // The same pointer, not just an equal entry: adopting a protocol shares its entries rather
    // than copying them.
    ASSERT_EQ(found, byName);
    EXPECT_EQ(found->invoker(&link, {QVariantMap{{"version", 3}}}).toInt(), 3);
}

TEST(MethodRegistry, RefusesSelectorsThatDoNotMatchTheirArguments)
{
    // The selector has two colons but "@" describes one argument, so the two do not match.
    EXPECT_FALSE(SDMethodRegistry::addSignature("RegCheck", "two:args:", 'v', "@"));
    // 'd' is refused both as a result code here and as an argument code in the next check,
    // although the number of arguments is right.
    EXPECT_FALSE(SDMethodRegistry::addSignature("RegCheck", "one:", 'd', "@"));
    EXPECT_FALSE(SDMethodRegistry::addSignature("RegCheck", "one:", 'v', "d"));
    EXPECT_TRUE(SDMethodRegistry::addSignature("RegCheck", "one:", 'v', "@"));
    // A refused registration leaves no entry behind.
    EXPECT_EQ(SDMethodRegistry::find(QByteArrayView("RegCheck"), "two:args:"), nullptr);
    // Re-registering replaces the entry in place.
    const SDMethod *before = SDMethodRegistry::find(QByteArrayView("RegCheck"), "one:");
    EXPECT_TRUE(SDMethodRegistry::addSignature("RegCheck", "one:", '@', "q"));
    // Callers may hold on to a pointer from find: it stays valid and shows the new signature, so
    // the old pointer now reads "q" where it read "@".
    EXPECT_EQ(SDMethodRegistry::find(QByteArrayView("RegCheck"), "one:"), before);
    EXPECT_EQ(before->argumentCodes, "q");
}

#include "method_registry_test.moc"
