// Identities and self identities inside one process: masks, privileges,
// away message, status image, dependent keys, wire dictionaries and the
// self identity's candidate list.
#include "core/link/SDMethodRegistry.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/system/RBResources.h"
#include "core/utilities/observing/TQImageTransformers.h"
#include "core/utilities/text/ZVSharedTexts.h"
#include "core/utilities/text/ZVStringTables.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/log_capture.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Labels of a translation table, in lower case so that the capitalization shows.
// A default table of the test's own, so the labels' capitalization shows.
class OwnLabels
{
public:
    // Writes the table, points the resources at its folder and then resets the loaded tables, so
    // that the next label lookup reads this one. An object of this class changes the labels for
    // the whole process for as long as it lives.
    OwnLabels()
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("strings"));
        QFile table(m_folder.filePath(QStringLiteral("strings/Localizable.json")));
        table.open(QIODevice::WriteOnly);
        table.write(R"({"SERVER_OP": "iRC operator", "CHANNEL_OWNER": "owner", "CHANNEL_ADMIN": "administrator",
                        "CHANNEL_OP": "operator", "VOICED_USER": "voice", "REGULAR_USER": "regular user"})");
        table.close();
        RBResources::setResourcesPath(m_folder.path());
        ZVStringTables::reset();
    }
    // The body runs before the members are destroyed, so the path has left the temporary folder
    // and the tables are reset before QTemporaryDir deletes it. Later tests then get the program's
    // own labels again.
    ~OwnLabels()
    {
        RBResources::setResourcesPath(QString());
        ZVStringTables::reset();
    }

private:
    QTemporaryDir m_folder;
};

// Counts how often an icon is built, per status.
class CountingStatusTransformer : public TQStatusToImageTransformer
{
public:
    QHash<qint64, int> builds;
    // The image is one pixel high and status + 1 wide, so its width tells which status it was
    // built for: 7 gives 8 pixels, 6 gives 7. The added 1 keeps the image from being null for
    // status 0.
    QVariant transformedValue(const QVariant &value) override
    {
        ++builds[value.toLongLong()];
        QImage image(int(value.toLongLong()) + 1, 1, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
};

// A self identity whose wire operations work: candidates from dictionaries.
class EditableSelfIdentity : public ZVAbstractSelfIdentity
{
    Q_OBJECT
public:
    Q_INVOKABLE EditableSelfIdentity() = default;
    int conversions = 0;
    // Stands in for the hook that the base class answers with an exception. It makes one new
    // candidate per dictionary in the given order; no dictionaries give an empty list, which is
    // still a value and not an unset optional.
    std::optional<QList<ZVAbstractNickCandidate *>>
    replacementObjectsForCandidateDictionaries(const QVariantList &dictionaries) override
    {
        QList<ZVAbstractNickCandidate *> out;
        for (const QVariant &value : dictionaries) {
            QVariantMap d = value.toMap();
            // Takes out the sender's identifier, such as "remote-a", so that the new candidate is
            // made from the remaining keys and not under that identifier.
            d.remove(QStringLiteral("description"));
            out.append(ZVAbstractIPC::createWithDictionary<ZVAbstractNickCandidate>(d));
            ++conversions;
        }
        return out;
    }
};

ZVAbstractNickCandidate *candidate(const QString &nickname, const QString &password = QString())
{
    auto *c = new ZVAbstractNickCandidate;
    c->setNickname(nickname);
    c->setNickserv(password);
    return c;
}

QVariantMap candidateDictionary(const QString &nickname)
{
    return {{QStringLiteral("description"), QStringLiteral("remote-") + nickname},
            {QStringLiteral("nickname"), nickname}};
}

QStringList nicknames(const ZVAbstractSelfIdentity &identity)
{
    QStringList out;
    for (ZVAbstractNickCandidate *c : identity.candidates())
        out.append(c->nickname());
    return out;
}

} // namespace

// Runs each test in the agent role. The role is process-wide, so a test that switches it midway
// has to switch it back itself, as WireDictionaries does.
class Identities : public ::testing::Test
{
protected:
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    // Removed candidates are deleted through posted events. Delivering them here, while the role
    // is still Agent, keeps them from reaching into the next test.
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(); // candidates that left a list
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
};

TEST_F(Identities, MasksFollowTheHostShape)
{
    struct Case
    {
        // The three masks fall back to nick!*@* when a part they need is missing: mask and nuh
        // need both user name and host, banMask just the host. userhost needs both and is
        // otherwise empty, while userAtHost gives whichever part is set, so user "bob" with no
        // host gives "bob".
        const char *username, *hostname, *mask, *banMask, *nuh, *userhost, *userAtHost;
    };
    const Case cases[] = {
        {"bob", "10.0.0.7", "*!bob@10.0.0.*", "*!*@10.0.0.7", "nick!bob@10.0.0.7", "bob@10.0.0.7", "bob@10.0.0.7"},
        {"bob", "a.b.c", "*!bob@*.b.c", "*!*@a.b.c", "nick!bob@a.b.c", "bob@a.b.c", "bob@a.b.c"},
        // The last label reads as 0: the first label goes.
        {"bob", "10.0.0.0", "*!bob@*.0.0.0", "*!*@10.0.0.0", "nick!bob@10.0.0.0", "bob@10.0.0.0", "bob@10.0.0.0"},
        {"bob", "localhost", "*!bob@localhost", "*!*@localhost", "nick!bob@localhost", "bob@localhost", "bob@localhost"},
        {"", "a.b.c", "nick!*@*", "*!*@a.b.c", "nick!*@*", "", "a.b.c"},
        {"bob", "", "nick!*@*", "nick!*@*", "nick!*@*", "", "bob"},
        {"~bob", "gw.pool.isp", "*!~bob@*.pool.isp", "*!*@gw.pool.isp", "nick!~bob@gw.pool.isp", "~bob@gw.pool.isp",
         "~bob@gw.pool.isp"},
        // A label that starts with a number reads as that number.
        {"bob", "host.7up", "*!bob@host.*", "*!*@host.7up", "nick!bob@host.7up", "bob@host.7up", "bob@host.7up"},
        {"", "", "nick!*@*", "nick!*@*", "nick!*@*", "", ""},
    };
    for (const Case &c : cases) {
        ZVAbstractIdentity identity;
        identity.setNickname(QStringLiteral("nick"));
        identity.setUsername(QString::fromLatin1(c.username));
        identity.setHostname(QString::fromLatin1(c.hostname));
        SCOPED_TRACE(std::string(c.username) + "@" + c.hostname);
        EXPECT_EQ(identity.mask(), QString::fromLatin1(c.mask));
        EXPECT_EQ(identity.banMask(), QString::fromLatin1(c.banMask));
        EXPECT_EQ(identity.nuh(), QString::fromLatin1(c.nuh));
        EXPECT_EQ(identity.userhost(), QString::fromLatin1(c.userhost));
        EXPECT_EQ(identity.userAtHost(), QString::fromLatin1(c.userAtHost));
        EXPECT_EQ(identity.valueForKey(QStringLiteral("mask")).toString(), QString::fromLatin1(c.mask));
    }
}

// The level numbers used here are 1 voice, 2 half-operator, 3 channel operator, 5 channel admin, 6
// channel owner and 7 server operator. Level 4 adds no label: {4, 5} reads as plain "Channel
// Admin".
TEST_F(Identities, PrivilegesGivePrefixHighestAndLabels)
{
    struct Case
    {
        QVariantList levels;
        // Comes from the highest level that has a symbol. Server operator has none, so {1, 3, 7}
        // falls through to 3 and gives "@", and {7} alone gives an empty prefix.
        const char *prefix;
        qint16 highest;
        const char *shipped; // the program's own table
        const char *own;     // a table without "HALP_OP", capitalized
    };
    // Labels are joined from the highest level down, whatever order they were set in. In the own
    // table a missing label still keeps its place, so {2, 6} gives "Owner, " with nothing after
    // the separator. "iRC operator" becomes "Irc Operator": each word's first letter is raised and
    // the others lowered.
    const Case cases[] = {
        {{1, 3, 7}, "@", 7, "Server Operator, Channel Operator, Voiced", "Irc Operator, Operator, Voice"},
        {{5}, "!", 5, "Channel Admin", "Administrator"},
        {{}, "", 0, "Regular User", "Regular User"},
        {{4, 5}, "!", 5, "Channel Admin", "Administrator"},
        {{2, 6}, "~", 6, "Channel Owner, Half-operator", "Owner, "},
        {{qint64(3), 1u}, "@", 3, "Channel Operator, Voiced", "Operator, Voice"}, // numbers of any kind
        {{7}, "", 7, "Server Operator", "Irc Operator"},
    };
    for (const Case &c : cases) {
        ZVAbstractIdentity identity;
        identity.setPrivileges(c.levels);
        SCOPED_TRACE(c.shipped);
        EXPECT_EQ(identity.prefixablePrivileges(), QString::fromLatin1(c.prefix));
        EXPECT_EQ(identity.highestPrivilege(), c.highest);
        EXPECT_EQ(identity.readablePrivileges(), QString::fromLatin1(c.shipped));
    }
    {
        OwnLabels labels;
        for (const Case &c : cases) {
            ZVAbstractIdentity identity;
            identity.setPrivileges(c.levels);
            EXPECT_EQ(identity.readablePrivileges(), QString::fromLatin1(c.own)) << c.shipped;
        }
    }

    ZVAbstractIdentity identity;
    identity.setPrivileges({3, 1});
    // Each question asks about its own level alone: holding 3 makes an operator but not also a
    // half-operator, and voice is true here because 1 is in the list too.
    EXPECT_TRUE(identity.isChannelOp() && identity.isVoice());
    EXPECT_FALSE(identity.isServerOp() || identity.isChannelOwner() || identity.isChannelAdmin()
                 || identity.isChannelHalfop() || identity.isSpecial());
}

// Levels are kept compactly when they are what IRC gives; any list comes
// back as it was set (order, repeats, kind of value) and answers the same.
TEST_F(Identities, PrivilegesComeBackAsSetWhateverTheList)
{
    struct Case
    {
        const char *what;
        QVariantList levels;
        qint16 highest;
        QList<qint16> held;
    };
    // The cases vary what a small packed form may not hold: more than eight entries, 16 which
    // needs five bits, a negative level, a zero and a text. The answers must not depend on how the
    // list is kept.
    const Case cases[] = {
        {"a repeat and order", {3, 1, 3}, 3, {1, 3}},
        {"eight levels", {1, 2, 3, 4, 5, 6, 7, 1}, 7, {1, 2, 3, 4, 5, 6, 7}},
        {"nine levels", {1, 2, 3, 4, 5, 6, 7, 1, 2}, 7, {1, 2, 3, 4, 5, 6, 7}},
        {"a zero", {0, 3}, 3, {0, 3}},
        {"past four bits", {16, 1}, 16, {16, 1}},
        {"negative", {-1, 2}, 2, {-1, 2}},
        {"a text", {QStringLiteral("3"), 1}, 3, {3, 1}},
        {"none", {}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZVAbstractIdentity identity;
        identity.setPrivileges({6}); // from a compact list to this one and back
        identity.setPrivileges(c.levels);
        const QVariantList back = identity.privileges();
        ASSERT_EQ(back.size(), c.levels.size());
        for (qsizetype i = 0; i < back.size(); ++i)
            EXPECT_EQ(back.at(i).toString(), c.levels.at(i).toString()) << i;
        EXPECT_EQ(identity.highestPrivilege(), c.highest);
        for (qint16 level = -1; level <= 16; ++level)
            EXPECT_EQ(identity.hasPrivilege(level), c.held.contains(level)) << level;
        EXPECT_EQ(identity.dictionary().value(QStringLiteral("privileges")).toList().size(), c.levels.size());
        identity.setPrivileges({2});
        EXPECT_EQ(identity.privileges(), QVariantList{2});
        EXPECT_FALSE(identity.hasPrivilege(6));
    }

    // The same levels in other kinds of numbers are no change.
    ZVAbstractIdentity identity;
    // The comparison is by value and position: 3 and qint64(3) are the same level, but {1, 3}
    // after {3, 1} is a new order and announces a change, even though the same levels are held.
    identity.setPrivileges({3, 1});
    int changes = 0;
    QObject::connect(&identity, &ZVAbstractIdentity::privilegesChanged, [&changes] { ++changes; });
    identity.setPrivileges({qint64(3), 1u});
    EXPECT_EQ(changes, 0);
    identity.setPrivileges({1, 3});
    EXPECT_EQ(changes, 1);
    identity.nilify();
    EXPECT_TRUE(identity.privileges().isEmpty());
    EXPECT_EQ(identity.highestPrivilege(), 0);
}

TEST_F(Identities, AwayMessageShowsOnlyWhileAway)
{
    ZVAbstractIdentity identity;
    EXPECT_EQ(identity.status(), ZVAbstractIdentity::StatusAvailable);
    // The text is stored although the status is available; the getter hides it behind "" until the
    // status turns to 6, and status 8 hides it again. The dictionary follows the same rule, so a
    // peer does not receive the hidden text.
    identity.setAwayMessage(QStringLiteral("lunch"));
    EXPECT_EQ(identity.awayMessage(), QStringLiteral(""));
    EXPECT_EQ(identity.dictionary().value(QStringLiteral("awayMessage")), QVariant(QStringLiteral("")));
    identity.setStatus(6);
    EXPECT_EQ(identity.awayMessage(), QStringLiteral("lunch"));
    EXPECT_EQ(identity.dictionary().value(QStringLiteral("awayMessage")), QVariant(QStringLiteral("lunch")));
    identity.setStatus(8);
    EXPECT_EQ(identity.awayMessage(), QStringLiteral(""));
}

// Identities keep an away message only once there is one: "" is what each
// starts with, an unset message still differs from it, and dropping the live
// data unsets it.
TEST_F(Identities, AwayMessageStartsEmptyAndUnsetDiffers)
{
    ZVAbstractIdentity identity;
    int notices = 0;
    QObject::connect(&identity, &ZVAbstractIdentity::awayMessageChanged, &identity, [&notices] { ++notices; });
    // The status has to be away first: while available the getter answers "" whatever is stored,
    // and the null checks below could not see the difference.
    identity.setStatus(ZVAbstractIdentity::StatusAway);
    identity.setAwayMessage(QStringLiteral(""));
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(identity.awayMessage().isNull());
    // QString compares null and "" as equal, so the setter has to look at isNull() too; a plain
    // comparison would take this for no change and send no notice.
    identity.setAwayMessage(QString());
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(identity.awayMessage().isNull());
    identity.setAwayMessage(QStringLiteral("back soon"));
    EXPECT_EQ(identity.awayMessage(), QStringLiteral("back soon"));
    identity.nilify();
    EXPECT_TRUE(identity.awayMessage().isNull());
}

// A real name is "" at first, and "", null and a text stay apart through
// every change: in the value, in the notices and on the wire. The away
// message kept beside it is not disturbed.
TEST_F(Identities, RealnameKeepsEmptyNullAndTextApart)
{
    ZVAbstractIdentity identity;
    int notices = 0;
    QObject::connect(&identity, &ZVAbstractIdentity::realnameChanged, &identity, [&notices] { ++notices; });
    EXPECT_FALSE(identity.realname().isNull());
    EXPECT_EQ(identity.dictionary().value(QStringLiteral("realname")), QVariant(QStringLiteral("")));
    identity.setStatus(ZVAbstractIdentity::StatusAway);
    identity.setAwayMessage(QStringLiteral("out"));
    struct Step
    {
        QString value;
        int notices; // so far
    };
    // Nine steps give six notices. The first repeats the starting "", the third a null and the
    // fifth "Ann Smith", so those three leave the count as it was; a move between "" and null
    // counts in either direction.
    const Step steps[] = {
        {QStringLiteral(""), 0},     {QString(), 1},          {QString(), 1},      {QStringLiteral("Ann Smith"), 2},
        {QStringLiteral("Ann Smith"), 2}, {QStringLiteral(""), 3}, {QStringLiteral("B"), 4}, {QString(), 5},
        {QStringLiteral(""), 6},
    };
    for (const Step &step : steps) {
        identity.setRealname(step.value);
        const QString label = step.value.isNull() ? QStringLiteral("(null)") : QLatin1Char('"') + step.value + QLatin1Char('"');
        EXPECT_EQ(notices, step.notices) << qPrintable(label);
        EXPECT_EQ(identity.realname(), step.value) << qPrintable(label);
        // Needed beside the comparison above, which holds for null against "" as well.
        EXPECT_EQ(identity.realname().isNull(), step.value.isNull()) << qPrintable(label);
        const QVariantMap d = identity.dictionary();
        // This is how the difference crosses the wire: a null name leaves the key out, an empty
        // one sends it with "".
        EXPECT_EQ(d.contains(QStringLiteral("realname")), !step.value.isNull()) << qPrintable(label);
        if (!step.value.isNull()) {
            EXPECT_EQ(d.value(QStringLiteral("realname")).toString(), step.value) << qPrintable(label);
        }
        EXPECT_EQ(identity.awayMessage(), QStringLiteral("out")) << qPrintable(label);
    }
}

TEST_F(Identities, StatusImageIsBuiltOncePerStatus)
{
    ZVAbstractIdentity identity;
    EXPECT_TRUE(identity.statusImage().isNull()); // no transformer (the agent)

    auto *transformer = new CountingStatusTransformer; // owned by the registry
    RBValueTransformer::setValueTransformer(transformer, QStringLiteral("TQStatusToImageTransformer"));
    // This first read builds the image for status 7, the one a new identity has. The two reads
    // that follow, one of them by key, must be served from the kept image, so the count stays at
    // 1.
    const QImage available = identity.statusImage();
    EXPECT_EQ(available.width(), 8);
    identity.statusImage();
    identity.valueForKey(QStringLiteral("statusImage"));
    EXPECT_EQ(transformer->builds.value(7), 1);

    identity.setStatus(6);
    EXPECT_EQ(identity.statusImage().width(), 7);
    EXPECT_EQ(identity.statusImage().width(), 7);
    EXPECT_EQ(transformer->builds.value(6), 1);
    // The identity keeps just the image of its current status. Status 6 replaced the one for 7, so
    // coming back builds it anew and the count for 7 goes to 2.
    identity.setStatus(7);
    EXPECT_EQ(identity.statusImage().width(), 8);
    EXPECT_EQ(transformer->builds.value(7), 2);
    // Takes the registration away again, so that later tests start without a transformer, as this
    // one did. The counts are read before this, while the registry still holds the object.
    RBValueTransformer::setValueTransformer(nullptr, QStringLiteral("TQStatusToImageTransformer"));
}

TEST_F(Identities, DerivedKeysAnnounceWithTheirSourcesAndStayHome)
{
    ZVAbstractIdentity identity;
    identity.setAwayMessage(QStringLiteral("out"));
    struct Case
    {
        const char *derived;
        std::function<void()> change;
        QVariant expected;
    };
    const Case cases[] = {
        {"awayMessage", [&] { identity.setStatus(6); }, QStringLiteral("out")},
        {"prefixablePrivileges", [&] { identity.setPrivileges({1}); }, QStringLiteral("+")},
        {"highestPrivilege", [&] { identity.setPrivileges({1, 4}); }, 4},
        {"readablePrivileges", [&] { identity.setPrivileges({}); }, QStringLiteral("Regular User")},
        {"userAtHost", [&] { identity.setHostname(QStringLiteral("h.example")); }, QStringLiteral("h.example")},
        {"userAtHost", [&] { identity.setUsername(QStringLiteral("u")); }, QStringLiteral("u@h.example")},
    };
    for (const Case &c : cases) {
        QVariantList heard;
        const quint64 id = identity.addObserver(
            QString::fromLatin1(c.derived), [&](RBObservable *, const QString &, const RBChange &change) {
                heard.append(change.newValue);
            });
        c.change();
        // The observer refers to heard, which lives for one round of the loop, so it must be
        // removed before the round ends.
        identity.removeObserver(id);
        // A list of exactly one value: an announcement that is missing, doubled or sent with the
        // old value fails here.
        EXPECT_EQ(heard, QVariantList{c.expected}) << c.derived;
    }
    // The twin computes these itself; the stored keys cross.
    for (const char *key : {"mask", "nuh", "banMask", "userhost", "userAtHost", "statusImage", "highestPrivilege",
                            "readablePrivileges", "prefixablePrivileges"})
        EXPECT_FALSE(identity.shouldPropagateValueChangesForKey(QString::fromLatin1(key))) << key;
    for (const char *key : {"nickname", "username", "hostname", "realname", "status", "awayMessage", "privileges"})
        EXPECT_TRUE(identity.shouldPropagateValueChangesForKey(QString::fromLatin1(key))) << key;
}

TEST_F(Identities, WireDictionaries)
{
    ZVAbstractIdentity identity;
    QVariantMap d = identity.dictionary();
    EXPECT_EQ(d.value(QStringLiteral("description")).toString(), identity.description());
    EXPECT_FALSE(d.contains(QStringLiteral("nickname"))); // unset
    EXPECT_EQ(d.value(QStringLiteral("status")).toInt(), 7);
    EXPECT_EQ(d.value(QStringLiteral("username")), QVariant(QStringLiteral("")));
    EXPECT_TRUE(d.contains(QStringLiteral("privileges")));
    identity.setNickname(QStringLiteral("alice"));
    identity.setPrivileges({3});
    d = identity.dictionary();
    EXPECT_EQ(d.value(QStringLiteral("nickname")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(d.value(QStringLiteral("privileges")).toList(), QVariantList{3});

    // A twin built from it holds the same values.
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    QVariantMap copy = d;
    // Original and twin live in one process here, so the twin gets an identifier of its own, and
    // the copied dictionary has to name that one instead of the original's.
    copy[QStringLiteral("description")] = QStringLiteral("twin-of-alice");
    std::unique_ptr<ZVAbstractIdentity> twin(ZVAbstractIPC::createWithUUID<ZVAbstractIdentity>(QStringLiteral("twin-of-alice")));
    twin->initWithDictionary(copy);
    EXPECT_EQ(twin->nuh(), identity.nuh());
    EXPECT_EQ(twin->prefixablePrivileges(), QStringLiteral("@"));
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);

    EditableSelfIdentity self;
    LogCapture log;
    self.setUsername(QStringLiteral("me"));
    self.addCandidate(candidate(QStringLiteral("alice"), QStringLiteral("secret")));
    d = self.dictionary();
    EXPECT_FALSE(d.contains(QStringLiteral("nickname")));
    EXPECT_EQ(d.value(QStringLiteral("avatarData")).toByteArray(), ZVAbstractSelfIdentity::defaultAvatarData());
    const QVariantList candidates = d.value(QStringLiteral("candidateDictionaries")).toList();
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates.at(0).toMap().value(QStringLiteral("nickname")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(candidates.at(0).toMap().value(QStringLiteral("nickserv")).toString(), QStringLiteral("secret"));
    EXPECT_TRUE(log.text().isEmpty()) << log.text().toStdString(); // the dictionary never asks for the nickname
}

TEST_F(Identities, SelfIdentityHasNoNickname)
{
    ZVAbstractSelfIdentity self;
    LogCapture log;
    self.setNickname(QStringLiteral("someone"));
    EXPECT_TRUE(self.nickname().isNull());
    EXPECT_TRUE(log.text().contains(QStringLiteral("SelfIdentity can't set nickname")));
    EXPECT_TRUE(log.text().contains(QStringLiteral("SelfIdentity can't get nickname")));
}

TEST_F(Identities, DefaultAvatarIsA128PixelPicture)
{
    ZVAbstractSelfIdentity self;
    const QImage avatar = QImage::fromData(self.avatarData());
    EXPECT_EQ(avatar.size(), QSize(128, 128));
    EXPECT_TRUE(self.avatarData().startsWith("\x89PNG"));
    EXPECT_TRUE(self.candidates().isEmpty());
    EXPECT_FALSE(self.isDefault());
}

TEST_F(Identities, BaseHooksRaiseAbstractMethod)
{
    ZVAbstractSelfIdentity self;
    // Both wire edits need the conversion hook, which the base class leaves to subclasses. An
    // empty list reaches it too and raises as well. Position 0 fits an empty list, so the
    // insertion is not turned away for its position before it gets there.
    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { self.setCandidateDictionaries({}); },
             [&] { self.insertCandidateDictionaries({candidateDictionary(QStringLiteral("x"))}, RBIndexSet(0)); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const ZVIPCException &e) {
            EXPECT_EQ(e.name(), QStringLiteral("Abstract method"));
            EXPECT_EQ(e.reason(),
                      QStringLiteral("Implement -replacementObjectsForCandidateDictionaries: in ZVAbstractSelfIdentity"));
        }
    }
    EXPECT_TRUE(self.candidates().isEmpty());
}

TEST_F(Identities, CandidateListEditsAnnounceEachChange)
{
    EditableSelfIdentity self;
    QList<RBChange> changes;
    self.addObserver(QStringLiteral("candidates"),
                     [&](RBObservable *, const QString &, const RBChange &change) { changes.append(change); });
    EXPECT_EQ(self.replacementKeyForWiring(QStringLiteral("candidates")), QStringLiteral("candidateDictionaries"));

    self.setCandidateDictionaries({candidateDictionary(QStringLiteral("a")), candidateDictionary(QStringLiteral("c"))});
    self.insertCandidateDictionaries({candidateDictionary(QStringLiteral("b"))}, RBIndexSet(1));
    EXPECT_EQ(nicknames(self), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // A weak pointer: it turns null once the candidate is deleted, which is how the deferred
    // deletion is seen below.
    const QPointer<ZVAbstractNickCandidate> first = self.candidates().first();
    // The positions refer to the list as it stands before the removal: 0 and 2 take "a" and "c"
    // from a, b, c. Taking 0 out first would shift "c" to 1.
    self.removeCandidateDictionariesAtIndexes(RBIndexSet{0, 2});
    EXPECT_EQ(nicknames(self), QStringList{QStringLiteral("b")});
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(0).kind, RBChangeSetting);
    EXPECT_EQ(changes.at(1).kind, RBChangeInsertion);
    EXPECT_EQ(changes.at(1).indexes, RBIndexSet(1));
    EXPECT_EQ(changes.at(2).kind, RBChangeRemoval);
    EXPECT_EQ(changes.at(2).indexes, (RBIndexSet{0, 2}));

    // The wire key answers only the elements asked for.
    EXPECT_EQ(self.valuesAtIndexes(QStringLiteral("candidateDictionaries"), RBIndexSet(0)).size(), 1);
    EXPECT_EQ(self.candidateDictionariesAtIndexes(RBIndexSet(0)).at(0).toMap().value(QStringLiteral("nickname")),
              QVariant(QStringLiteral("b")));

    // Removed candidates are gone after the event-loop pass.
    ASSERT_TRUE(first);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(first);

    // Positions that do not fit (from a peer) change nothing and convert nothing.
    const int conversions = self.conversions;
    // The list holds one element, so 0 and 1 are the positions open to an insertion and 5 is past
    // them. The next call has two positions for one dictionary, and the removal names position 1,
    // where nothing stands.
    self.insertCandidateDictionaries({candidateDictionary(QStringLiteral("x"))}, RBIndexSet(5));
    self.insertCandidateDictionaries({candidateDictionary(QStringLiteral("x"))}, RBIndexSet{0, 1});
    self.removeCandidateDictionariesAtIndexes(RBIndexSet(1));
    // The positions are checked before the dictionaries are converted, so no candidate is made
    // that would then have no list to go to.
    EXPECT_EQ(self.conversions, conversions);
    EXPECT_EQ(nicknames(self), QStringList{QStringLiteral("b")});
    EXPECT_EQ(changes.size(), 3);
}

TEST_F(Identities, MovedCandidateSurvivesItsRemoval)
{
    ZVAbstractSelfIdentity self;
    self.addCandidate(candidate(QStringLiteral("a")));
    self.addCandidate(candidate(QStringLiteral("b")));
    QPointer<ZVAbstractNickCandidate> moved = self.candidates().first();
    // Removal puts the candidate up for deletion at the next delivery of posted events. Inserting
    // it again before that has to call the deletion off. Position 1 is the end of the list that is
    // left, so the order becomes "b", "a".
    self.removeCandidatesAtLocations(RBIndexSet(0));
    self.insertCandidates({moved.data()}, RBIndexSet(1));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(moved);
    EXPECT_EQ(nicknames(self), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(Identities, SelfIdentityEqualityAndDescription)
{
    ZVAbstractSelfIdentity a, b;
    for (ZVAbstractSelfIdentity *s : {&a, &b}) {
        s->setUsername(QStringLiteral("user"));
        s->setRealname(QStringLiteral("Real Name"));
    }
    ZVAbstractNickCandidate *shared = candidate(QStringLiteral("alice"));
    a.addCandidate(shared);
    b.addCandidate(candidate(QStringLiteral("alice"), QStringLiteral("pw")));
    EXPECT_FALSE(a.isEqual(&b)); // candidates differ
    b.removeCandidatesAtLocations(RBIndexSet(0));
    b.insertCandidates({candidate(QStringLiteral("alice"), QStringLiteral("pw"))}, RBIndexSet(0));
    a.removeCandidatesAtLocations(RBIndexSet(0));
    // The two lists hold separate objects with equal nickname and password, so equality goes by
    // content and not by object.
    a.insertCandidates({candidate(QStringLiteral("alice"), QStringLiteral("pw"))}, RBIndexSet(0));
    EXPECT_TRUE(a.isEqual(&b));
    b.setRealname(QStringLiteral("real name"));
    EXPECT_FALSE(a.isEqual(&b));

    ZVAbstractSelfIdentity unset;
    unset.setUsername(QString());
    ZVAbstractSelfIdentity unset2;
    unset2.setUsername(QString());
    EXPECT_FALSE(unset.isEqual(&unset2)); // an unset user name equals nothing
    // The same object equals itself even with an unset name, so that case has to be settled before
    // the names are compared.
    EXPECT_TRUE(unset.isEqual(&unset));
    ZVAbstractIdentity plain;
    EXPECT_FALSE(a.isEqual(&plain));
    EXPECT_FALSE(a.isEqual(nullptr));

    a.addCandidate(candidate(QStringLiteral("bob")));
    EXPECT_EQ(a.printableDescription(), QStringLiteral("user (Real Name), nicknames: (alice, bob)"));
}

TEST_F(Identities, TwinMethodsAreRegistered)
{
    struct Case
    {
        const QMetaObject *meta;
        const char *selector;
        char result;
    };
    const Case cases[] = {
        {&ZVAbstractSelfIdentity::staticMetaObject, "newCandidate", '@'},
        {&ZVAbstractSelfIdentity::staticMetaObject, "setCandidateDictionaries:", 'v'},
        {&ZVAbstractSelfIdentity::staticMetaObject, "insertCandidateDictionaries:atIndexes:", 'v'},
        {&ZVAbstractSelfIdentity::staticMetaObject, "removeCandidateDictionariesAtIndexes:", 'v'},
        {&EditableSelfIdentity::staticMetaObject, "newCandidate", '@'}, // inherited
    };
    for (const Case &c : cases) {
        const SDMethod *method = SDMethodRegistry::find(c.meta, c.selector);
        ASSERT_NE(method, nullptr) << c.selector;
        EXPECT_EQ(method->resultCode, c.result) << c.selector;
    }
    // These two exist in C++ but are not registered, so a peer cannot call them by selector.
    EXPECT_EQ(SDMethodRegistry::find(&ZVAbstractSelfIdentity::staticMetaObject, "setNickname:"), nullptr);
    EXPECT_EQ(SDMethodRegistry::find(&ZVAbstractSelfIdentity::staticMetaObject, "addCandidate:"), nullptr);
}

// Members that share a host share its text, whatever copy each was given; the
// values and the unset/empty difference stay as set. After a flood's release
// the pool holds nothing, the hosts set before keep their values, and a host
// set later is pooled afresh.
TEST_F(Identities, EqualHostsShareOneText)
{
    // Builds a new string buffer on each call, so two equal hosts do not share before they reach
    // the identity, and sharing seen afterwards is the pool's doing.
    const auto fresh = [](const char *text) { return text ? QString::fromLatin1(text) : QString(); };
    // Owns the identities until the test ends. The plain pointers handed out stay valid when the
    // vector grows, as just the unique_ptr elements move.
    std::vector<std::unique_ptr<ZVAbstractIdentity>> made;
    const auto identityWithHost = [&](const QString &host) {
        made.push_back(std::make_unique<ZVAbstractIdentity>());
        made.back()->setHostname(host);
        return made.back().get();
    };
    ZVAbstractIdentity *a = identityWithHost(fresh("cloak.example"));
    ZVAbstractIdentity *b = identityWithHost(fresh("cloak.example"));
    ZVAbstractIdentity *other = identityWithHost(fresh("other.example"));
    ZVAbstractIdentity *later = identityWithHost(fresh("first.example"));
    later->setHostname(fresh("cloak.example"));
    for (ZVAbstractIdentity *identity : {b, later}) {
        EXPECT_EQ(identity->hostname(), QStringLiteral("cloak.example"));
        EXPECT_TRUE(identity->hostname().isSharedWith(a->hostname()));
    }
    EXPECT_EQ(other->hostname(), QStringLiteral("other.example"));
    EXPECT_FALSE(other->hostname().isSharedWith(a->hostname()));

    ZVAbstractIdentity *empty = identityWithHost(QStringLiteral(""));
    ZVAbstractIdentity *unset = identityWithHost(QString());
    EXPECT_TRUE(empty->hostname().isEmpty() && !empty->hostname().isNull());
    EXPECT_TRUE(unset->hostname().isNull());

    // Reports as many items as a flood brings. The release it leads to is not expected at once, so
    // the test lets the event loop run until the pool is empty, for up to 5000 ms.
    RBHeap::itemsTaken(RBHeap::FloodItems);
    ASSERT_TRUE(QTest::qWaitFor([] { return ZVSharedTexts::count() == 0; }, 5000));
    EXPECT_EQ(a->hostname(), QStringLiteral("cloak.example"));
    EXPECT_EQ(b->hostname(), QStringLiteral("cloak.example"));
    ZVAbstractIdentity *c = identityWithHost(fresh("cloak.example"));
    ZVAbstractIdentity *d = identityWithHost(fresh("cloak.example"));
    EXPECT_TRUE(c->hostname().isSharedWith(d->hostname()));
    // The old buffer is no longer known to the pool, so the new identities share a new one with
    // each other and not with a.
    EXPECT_FALSE(c->hostname().isSharedWith(a->hostname()));
}

// A stream of hosts that never repeat (no flood, so no release) does not make
// the pool grow past its bound, and pooling goes on after it empties.
TEST_F(Identities, HostPoolStaysWithinItsBound)
{
    ZVAbstractIdentity identity;
    // Both ends count, so kMaxTexts + 11 different hosts go through, enough to pass the bound. The
    // check runs after each one, so an overshoot that is trimmed later would also show.
    for (qsizetype i = 0; i <= ZVSharedTexts::kMaxTexts + 10; ++i) {
        identity.setHostname(QStringLiteral("h%1.example").arg(i));
        ASSERT_LE(ZVSharedTexts::count(), ZVSharedTexts::kMaxTexts);
    }
    ZVAbstractIdentity same;
    // The same text as the last host of the loop, built anew, so sharing means that the pool still
    // takes and finds texts after passing its bound.
    same.setHostname(QStringLiteral("h%1.example").arg(ZVSharedTexts::kMaxTexts + 10));
    EXPECT_TRUE(same.hostname().isSharedWith(identity.hostname()));
}

#include "identity_test.moc"
