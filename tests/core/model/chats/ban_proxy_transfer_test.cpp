// Bans, proxy settings and transfers: their wire dictionaries and which of
// their keys cross to the twin.
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractTransfer.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QDateTime>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace ban_proxy_transfer_test {

namespace {

// Records every key whose change is announced to the mirroring layer, and
// which of them the class lets cross.
template<class Base>
class Announcing : public Base
{
public:
    QStringList announced, crossing;

protected:
    // Both lists are filled before the base runs, and the base is still called so that the normal
    // announcement goes on. A key set twice is listed twice, and crossing is the part of announced
    // that the class lets through.
    void didChangeValueForKey(const QString &key) override
    {
        announced.append(key);
        // The class is asked at the moment of the change. The this-> is needed because Base is a
        // template parameter, so the name can be looked up only once the template is instantiated.
        if (this->shouldPropagateValueChangesForKey(key))
            crossing.append(key);
        Base::didChangeValueForKey(key);
    }
};

// A set leaves order out of the comparison, so a test can state which keys are present without
// sorting them.
QSet<QString> keysOf(const QVariantMap &map)
{
    const QStringList keys = map.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

} // namespace

class BanProxyTransfer : public ::testing::Test
{
protected:
    // The role is set through a static call and outlives the test object, so TearDown puts the
    // front end role back for whatever test runs next in the process.
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    void TearDown() override { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }
};

TEST_F(BanProxyTransfer, BanDateCrossesAsSecondsSince1970)
{
    std::unique_ptr<ZVAbstractBan> ban(ZVAbstractBan::banWithMask(QStringLiteral("*!*@bad.example"),
                                                                  QStringLiteral("op!o@host"), 0));
    // Zero seconds is a real date, midnight UTC on 1 January 1970, and must not be taken for a
    // missing one.
    EXPECT_EQ(ban->date(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    const QVariantMap wire = ban->dictionary();
    EXPECT_EQ(wire.value(QStringLiteral("date")).typeId(), QMetaType::Double);
    EXPECT_EQ(wire.value(QStringLiteral("date")).toDouble(), 0.0);
    EXPECT_EQ(wire.value(QStringLiteral("mask")).toString(), QStringLiteral("*!*@bad.example"));
    EXPECT_EQ(wire.value(QStringLiteral("banner")).toString(), QStringLiteral("op!o@host"));
    EXPECT_EQ(wire.value(QStringLiteral("description")).toString(), ban->description());

    // And back: the twin turns the seconds into the same date.
    for (double seconds : {0.0, 1234567890.5, -86400.0}) {
        // The three counts are the epoch itself, a fraction and a negative number. The half second
        // survives because QDateTime keeps milliseconds (.5 is 500 ms), and -86400 is exactly one
        // day before the epoch.
        std::unique_ptr<ZVAbstractBan> source(ZVAbstractBan::banWithMask(QStringLiteral("m"), QStringLiteral("b"), seconds));
        QVariantMap d = source->dictionary();
        // The source is still alive while its twin is built, so the twin is given the mask, banner
        // and date but not the source's own description.
        d.remove(QStringLiteral("description"));
        std::unique_ptr<ZVAbstractBan> twin(ZVAbstractIPC::createWithDictionary<ZVAbstractBan>(d));
        EXPECT_EQ(twin->date(), source->date()) << seconds;
        // The twin's own dictionary must give back the number the source started from, so the
        // conversion loses nothing in either direction.
        EXPECT_EQ(twin->dictionary().value(QStringLiteral("date")).toDouble(), seconds);
        EXPECT_EQ(twin->mask(), QStringLiteral("m"));
    }

    // A count no date can hold leaves the ban without one.
    std::unique_ptr<ZVAbstractBan> odd(ZVAbstractBan::banWithMask(QStringLiteral("m"), QStringLiteral("b"),
                                                                  std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(odd->date().isValid());
    // The key is left out altogether; a reader of the wire form never meets an invalid date under
    // it.
    EXPECT_FALSE(odd->dictionary().contains(QStringLiteral("date")));
}

TEST_F(BanProxyTransfer, FreshBanAndItsKeysStayHome)
{
    // A new ban is stamped with the current time. The two readings around the constructor bracket
    // that stamp, so the check does not depend on how fast the test runs.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    Announcing<ZVAbstractBan> ban;
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(ban.mask().isEmpty());
    EXPECT_TRUE(ban.banner().isEmpty());
    EXPECT_GE(ban.date(), before);
    EXPECT_LE(ban.date(), after);
    // An empty mask and an empty banner still have their keys, unlike an invalid date.
    EXPECT_EQ(keysOf(ban.dictionary()), (QSet<QString>{QStringLiteral("description"), QStringLiteral("mask"),
                                                       QStringLiteral("banner"), QStringLiteral("date")}));
    ban.setMask(QStringLiteral("*!*@x"));
    ban.setBanner(QStringLiteral("op"));
    // Both setters announce their change locally, in call order, yet neither key is let across.
    EXPECT_EQ(ban.announced, (QStringList{QStringLiteral("mask"), QStringLiteral("banner")}));
    EXPECT_TRUE(ban.crossing.isEmpty());
}

TEST_F(BanProxyTransfer, ProxyPresenceRulesAndAnnouncedKeys)
{
    Announcing<ZVAbstractProxy> proxy;
    const QSet<QString> always{QStringLiteral("description"), QStringLiteral("enabled"), QStringLiteral("systemwide"),
                               QStringLiteral("proxyType"), QStringLiteral("proxyPort")};
    const QVariantMap fresh = proxy.dictionary();
    // The three text keys are missing here because they have not been set; the flags and numbers
    // are written even at false and 0.
    EXPECT_EQ(keysOf(fresh), always);
    EXPECT_EQ(fresh.value(QStringLiteral("enabled")), QVariant(false));
    EXPECT_EQ(fresh.value(QStringLiteral("proxyType")).toUInt(), 0u);
    EXPECT_EQ(fresh.value(QStringLiteral("proxyPort")).toUInt(), 0u);

    // Each string key appears once it is set, an empty text included.
    const struct
    {
        // Each row pairs a wire key with the setter that should make it appear, so one loop can
        // run the same check on all three.
        const char *key;
        void (ZVAbstractProxy::*set)(const QString &);
    } strings[] = {
        {"proxyAddress", &ZVAbstractProxy::setProxyAddress},
        {"proxyUsername", &ZVAbstractProxy::setProxyUsername},
        {"proxyPassword", &ZVAbstractProxy::setProxyPassword},
    };
    // The expected set grows by one key per pass (5, then 6, 7 and 8), so each pass also shows
    // that the keys of later rows are still absent.
    QSet<QString> expected = always;
    for (const auto &row : strings) {
        (proxy.*row.set)(QStringLiteral(""));
        expected.insert(QString::fromLatin1(row.key));
        EXPECT_EQ(keysOf(proxy.dictionary()), expected) << row.key;
    }
    proxy.setProxyAddress(QStringLiteral("proxy.example"));
    // A null QString takes the key away, while the empty but non-null text set in the loop kept
    // it. The two must not be treated alike.
    proxy.setProxyAddress(QString()); // unset again
    EXPECT_FALSE(proxy.dictionary().contains(QStringLiteral("proxyAddress")));

    proxy.setEnabled(true);
    proxy.setSystemwide(true);
    proxy.setProxyType(ZVProxyTypeSOCKS5);
    proxy.setProxyPort(1080);
    const QStringList seven{QStringLiteral("proxyAddress"), QStringLiteral("proxyUsername"),
                            QStringLiteral("proxyPassword"), QStringLiteral("enabled"),
                            QStringLiteral("systemwide"), QStringLiteral("proxyType"), QStringLiteral("proxyPort")};
    // Membership is checked and not an exact list, because proxyAddress has been set three times
    // by now and may be recorded more than once.
    for (const QString &key : seven)
        EXPECT_TRUE(proxy.crossing.contains(key)) << key.toStdString();
    EXPECT_EQ(proxy.dictionary().value(QStringLiteral("proxyPort")).toUInt(), 1080u);
    // The enumerator set above crosses as the plain number 3, the highest of the known type codes.
    EXPECT_EQ(proxy.dictionary().value(QStringLiteral("proxyType")).toUInt(), 3u);

    // Type codes: 0-3 name a proxy, anything else none.
    for (quint16 type : {0, 1, 2, 3})
        EXPECT_TRUE(ZVAbstractProxy::isKnownType(type)) << type;
    // The values sit just above the last known code, in the middle, and at 65535, the largest a
    // quint16 can hold.
    for (quint16 type : {4, 255, 65535})
        EXPECT_FALSE(ZVAbstractProxy::isKnownType(type)) << type;
}

TEST_F(BanProxyTransfer, TransferPropagatesOnlyAttributes)
{
    Announcing<ZVAbstractTransfer> transfer;
    for (const char *key : {"description", "representation", "path", "status", ""})
        EXPECT_FALSE(transfer.shouldPropagateValueChangesForKey(QString::fromLatin1(key))) << key;
    // The two directions are separate questions: one decides what leaves this side, the other what
    // is taken in from the twin. Both admit attributes.
    EXPECT_TRUE(transfer.shouldPropagateValueChangesForKey(QStringLiteral("attributes")));
    EXPECT_TRUE(transfer.acceptsIncomingKey(QStringLiteral("attributes")));
    EXPECT_FALSE(transfer.acceptsIncomingKey(QStringLiteral("description")));

    // The size is 2 to the power 40, which does not fit in 32 bits, so it also shows that the map
    // keeps the 64-bit number whole.
    const QVariantMap attributes{{ZVAbstractTransfer::PathKey, QStringLiteral("/tmp/file")},
                                 {ZVAbstractTransfer::StatusKey, 2},
                                 {ZVAbstractTransfer::FinalSizeKey, quint64(1) << 40}};
    transfer.setAttributes(attributes);
    // One call gives exactly one crossing, however many attributes the map holds.
    EXPECT_EQ(transfer.crossing, QStringList{QStringLiteral("attributes")});
    EXPECT_EQ(transfer.dictionary(), (QVariantMap{{QStringLiteral("description"), transfer.description()},
                                                  {QStringLiteral("attributes"), attributes}}));
    // The actions are empty in the shared base.
    transfer.cancel();
    transfer.accept();
    transfer.acceptByResumingIfPossible(true);
    EXPECT_EQ(transfer.attributes(), attributes);
}

} // namespace ban_proxy_transfer_test
