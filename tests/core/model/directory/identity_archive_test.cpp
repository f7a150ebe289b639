// ctest-labels: untrusted
// Stored identities: the keyed archive of self identities and their
// candidates, read back by python3's plistlib as an independent check; NickServ
// passwords live in the credential store, never in the file.
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include "support/PythonOracle.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Writes identities to a keyed archive, inspects the bytes with python3's plistlib and decodes
// them again, with a credential store at hand or without. Helper classes produce records that the
// normal ones would not: a password in the file, or a self identity lacking some keys. Each test
// archives, deletes the originals, then decodes, so the objects read back stand alone under the
// stored ids. The fixture supplies the Agent role and a fresh in-memory store, and the store must
// be passed to both archiving and decoding for a password to make the round trip.
const QString Nickserv = QStringLiteral("nickserv");

// A candidate as an earlier version wrote it: the password in the file.
class LegacyCandidate : public ZVAbstractNickCandidate
{
    Q_OBJECT
public:
    // Borrows the base class's name, so the archive names the ordinary candidate class and
    // decoding does not bring back this helper.
    QString className() const override { return QStringLiteral("ZVAbstractNickCandidate"); }
    QStringList classHierarchy() const override
    {
        return {QStringLiteral("ZVAbstractNickCandidate"), QStringLiteral("ZVAbstractIPC"), QStringLiteral("NSObject")};
    }
    // With no key declared secret, the password is written as an ordinary value even when a store
    // is given.
    QStringList secretKeys() const override { return {}; }
};

// An agent-like self identity: one default candidate from creation. With
// `bare` it writes a record without "candidates" and "avatarData".
class DefaultingSelfIdentity : public ZVAbstractSelfIdentity
{
    Q_OBJECT
public:
    // The default candidate exists before any decoding starts, so a decoder that finds
    // "candidates" has to replace it, and one that does not has to leave it. Q_INVOKABLE makes the
    // constructor reachable through Qt's meta-object system.
    Q_INVOKABLE DefaultingSelfIdentity()
    {
        auto *login = new ZVAbstractNickCandidate;
        login->setNickname(QStringLiteral("login"));
        // The self identity takes the candidate over and deletes it with itself.
        addCandidate(login);
    }
    bool bare = false;
    void encodeWithCoder(RBCoder &coder) const override
    {
        if (!bare) {
            ZVAbstractSelfIdentity::encodeWithCoder(coder);
            return;
        }
        // Calls the grandparent's encoder on purpose, stepping over the one that writes the
        // candidates and the avatar; "isDefault" is then added by hand.
        ZVAbstractIdentity::encodeWithCoder(coder);
        coder.encodeBool(true, QStringLiteral("isDefault"));
    }
};

// Returns its argument so that creating and filling fit in one expression. A null password stands
// for none.
ZVAbstractNickCandidate *candidate(ZVAbstractNickCandidate *c, const QString &nickname, const QString &password)
{
    c->setNickname(nickname);
    c->setNickserv(password);
    return c;
}

// Builds the root list that the archiver takes. The variants hold bare RBCoding pointers, so the
// objects stay with the caller and must live until archiving is done.
QVariant root(const QList<ZVAbstractIPC *> &objects)
{
    QVariantList list;
    for (ZVAbstractIPC *object : objects)
        list.append(QVariant::fromValue<RBCoding *>(object));
    return list;
}

// What plistlib sees: every object record (class, its "$classes" and keys)
// and every string of the archive.
struct PlistView
{
    QJsonArray records;
    QStringList strings;
    // Gives the first record of that class in archive order, or an empty object, for which keysOf
    // returns an empty list. Where a class occurs more than once, walk the records instead.
    QJsonObject recordOf(const QString &className) const
    {
        for (const QJsonValue &r : records) {
            if (r.toObject().value(QStringLiteral("class")).toString() == className)
                return r.toObject();
        }
        return {};
    }
    // The script has sorted the keys and left out "$class", so expected lists must be in sorted
    // order too.
    QStringList keysOf(const QJsonObject &record) const
    {
        QStringList out;
        for (const QJsonValue &k : record.value(QStringLiteral("keys")).toArray())
            out.append(k.toString());
        return out;
    }
};

// The archive goes to the script on stdin. A record's "$class" is an index into "$objects", which
// the script follows to get the class name and hierarchy. If the run fails, the failure is
// recorded here and the returned view may be empty.
PlistView readWithPlistlib(const QByteArray &archive)
{
    const PythonOracle::Result result = PythonOracle::run(QStringLiteral(R"(
import json, plistlib, sys
top = plistlib.loads(sys.stdin.buffer.read())
assert top['$archiver'] == 'NSKeyedArchiver'
objects = top['$objects']
records = []
for o in objects:
    if isinstance(o, dict) and '$class' in o:
        cls = objects[o['$class'].data]
        records.append({'class': cls['$classname'], 'classes': cls['$classes'],
                        'keys': sorted(k for k in o if k != '$class')})
print(json.dumps({'records': records, 'strings': [o for o in objects if isinstance(o, str)]}))
)"), archive);
    EXPECT_TRUE(result.ok()) << result.describe().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(result.output).object();
    PlistView view;
    view.records = json.value(QStringLiteral("records")).toArray();
    for (const QJsonValue &s : json.value(QStringLiteral("strings")).toArray())
        view.strings.append(s.toString());
    return view;
}

// Decodes an archive; the caller owns the roots (a self identity owns its candidates).
template<class T>
QList<T *> decode(const QByteArray &data, RBSecretSink *secrets)
{
    RBKeyedUnarchiver unarchiver(secrets);
    // EXPECT and not ASSERT, because a gtest ASSERT can return only from a void function; callers
    // therefore check the number of roots before indexing.
    EXPECT_TRUE(unarchiver.decodeData(data)) << unarchiver.error().toStdString();
    return unarchiver.rootObjectsOfClass<T>();
}

} // namespace

ZV_CODING_CLASS(DefaultingSelfIdentity);

class IdentityArchives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        // Skipping in SetUp keeps the test body from running, but TearDown still runs and puts the
        // role back.
        if (!PythonOracle::hasModule(QStringLiteral("plistlib")))
            GTEST_SKIP() << "python3 plistlib is not available";
    }
    void TearDown() override
    {
        // Events still queued are delivered while the role is Agent, before it changes.
        QCoreApplication::sendPostedEvents();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    QByteArray archive(const QVariant &rootValue, RBSecretSink *secrets)
    {
        QString error;
        const QByteArray data = RBKeyedArchiver::archivedData(rootValue, secrets, &error);
        EXPECT_FALSE(data.isEmpty()) << error.toStdString();
        return data;
    }
    // Each test gets its own fixture object and so starts with an empty store.
    RBMemoryCredentialStore store;
};

TEST_F(IdentityArchives, PasswordsGoToTheStoreAndComeBackFromIt)
{
    auto *self = new ZVAbstractSelfIdentity;
    self->setUsername(QStringLiteral("me"));
    self->setRealname(QStringLiteral("Me Myself"));
    self->setIsDefault(true);
    self->setAvatarData(QByteArray("avatar-bytes"));
    ZVAbstractNickCandidate *alice = candidate(new ZVAbstractNickCandidate, QStringLiteral("alice"), QStringLiteral("s3cret"));
    ZVAbstractNickCandidate *bob = candidate(new ZVAbstractNickCandidate, QStringLiteral("bob"), QString());
    self->addCandidate(alice);
    self->addCandidate(bob);
    auto *person = new ZVAbstractIdentity; // a plain identity keeps its nickname, not its live data
    person->setNickname(QStringLiteral("nick"));
    person->setHostname(QStringLiteral("host.example"));
    // Hostname, status and away message are set to show below that none of them reaches the file.
    person->setStatus(6);
    person->setAwayMessage(QStringLiteral("away"));
    // The ids are copied now because the objects are deleted before the decoded ones are compared
    // with them.
    const QString selfId = self->description(), aliceId = alice->description(), bobId = bob->description();
    const QString personId = person->description();

    // bob has no password, so archiving must erase this entry and not just skip it; otherwise the
    // cleared password would return on the next read.
    store.setSecret(bobId, Nickserv, QStringLiteral("stale")); // a password the user cleared
    const QByteArray data = archive(root({self, person}), &store);
    EXPECT_EQ(store.secret(aliceId, Nickserv), QStringLiteral("s3cret"));
    EXPECT_FALSE(store.secret(bobId, Nickserv).has_value());

    const PlistView view = readWithPlistlib(data);
    EXPECT_FALSE(view.strings.contains(QStringLiteral("s3cret")));
    const QStringList candidateKeys{QStringLiteral("UUID"), QStringLiteral("nickname")};
    int candidates = 0;
    for (const QJsonValue &r : view.records) {
        const QJsonObject record = r.toObject();
        // Not even the key's name may be left in a record, whatever its class.
        EXPECT_FALSE(view.keysOf(record).contains(Nickserv));
        if (record.value(QStringLiteral("class")).toString() == QStringLiteral("ZVAbstractNickCandidate")) {
            ++candidates;
            EXPECT_EQ(view.keysOf(record), candidateKeys);
        }
    }
    // Makes sure that the check inside the loop really ran for both alice and bob.
    EXPECT_EQ(candidates, 2);
    const QJsonObject selfRecord = view.recordOf(QStringLiteral("ZVAbstractSelfIdentity"));
    // A self identity's record has no "nickname", unlike that of the plain identity below; its
    // nicknames are in the candidates.
    EXPECT_EQ(view.keysOf(selfRecord),
              (QStringList{QStringLiteral("UUID"), QStringLiteral("avatarData"), QStringLiteral("candidates"),
                           QStringLiteral("isDefault"), QStringLiteral("realname"), QStringLiteral("username")}));
    // The hierarchy runs from the object's own class up to the root class.
    EXPECT_EQ(selfRecord.value(QStringLiteral("classes")).toArray(),
              (QJsonArray{QStringLiteral("ZVAbstractSelfIdentity"), QStringLiteral("ZVAbstractIdentity"),
                          QStringLiteral("ZVAbstractIPC"), QStringLiteral("NSObject")}));
    EXPECT_EQ(view.keysOf(view.recordOf(QStringLiteral("ZVAbstractIdentity"))),
              (QStringList{QStringLiteral("UUID"), QStringLiteral("nickname"), QStringLiteral("realname"),
                           QStringLiteral("username")}));

    // Read back (the originals gone, as after a restart).
    delete self;
    delete person;
    // Decoded as the common base, since the roots are of two different classes.
    QList<ZVAbstractIPC *> roots = decode<ZVAbstractIPC>(data, &store);
    ASSERT_EQ(roots.size(), 2);
    auto *readSelf = qobject_cast<ZVAbstractSelfIdentity *>(roots.at(0));
    auto *readPerson = qobject_cast<ZVAbstractIdentity *>(roots.at(1));
    ASSERT_TRUE(readSelf && readPerson);
    EXPECT_EQ(readSelf->description(), selfId);
    // The decoded object is registered in the directory under its stored id.
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(selfId), readSelf);
    EXPECT_EQ(readSelf->username(), QStringLiteral("me"));
    EXPECT_EQ(readSelf->realname(), QStringLiteral("Me Myself"));
    EXPECT_TRUE(readSelf->isDefault());
    EXPECT_EQ(readSelf->avatarData(), QByteArray("avatar-bytes"));
    ASSERT_EQ(readSelf->candidates().size(), 2);
    EXPECT_EQ(readSelf->candidates().at(0)->description(), aliceId);
    EXPECT_EQ(readSelf->candidates().at(0)->nickname(), QStringLiteral("alice"));
    EXPECT_EQ(readSelf->candidates().at(0)->nickserv(), QStringLiteral("s3cret"));
    EXPECT_TRUE(readSelf->candidates().at(1)->nickserv().isNull());
    // The QObject parent is what makes deleting the roots enough to free the candidates.
    EXPECT_EQ(readSelf->candidates().at(0)->parent(), readSelf);
    EXPECT_EQ(readPerson->description(), personId);
    EXPECT_EQ(readPerson->nickname(), QStringLiteral("nick"));
    EXPECT_EQ(readPerson->hostname(), QStringLiteral(""));
    // 6 was set before archiving and 7 is read: the status is not among the written keys, so the
    // value does not come from the file.
    EXPECT_EQ(readPerson->status(), 7);
    // Freed before the second decode, which creates objects with the same ids again.
    qDeleteAll(roots);

    // Without the store the password stays unknown.
    roots = decode<ZVAbstractIPC>(data, nullptr);
    ASSERT_EQ(roots.size(), 2);
    auto *blind = qobject_cast<ZVAbstractSelfIdentity *>(roots.at(0));
    ASSERT_TRUE(blind && !blind->candidates().isEmpty());
    EXPECT_TRUE(blind->candidates().at(0)->nickserv().isNull());
    qDeleteAll(roots);
}

TEST_F(IdentityArchives, LegacyPasswordMovesToTheStoreOnResave)
{
    auto *self = new ZVAbstractSelfIdentity;
    self->setUsername(QStringLiteral("old"));
    ZVAbstractNickCandidate *legacy = candidate(new LegacyCandidate, QStringLiteral("alice"), QStringLiteral("old-pw"));
    self->addCandidate(legacy);
    const QString candidateId = legacy->description();
    // No store is given: the password stays in the file, as the check two lines down confirms.
    const QByteArray old = archive(root({self}), nullptr);
    delete self;
    ASSERT_TRUE(readWithPlistlib(old).strings.contains(QStringLiteral("old-pw"))); // the earlier format

    // The password comes from the file itself here, as the store is still empty.
    QList<ZVAbstractSelfIdentity *> roots = decode<ZVAbstractSelfIdentity>(old, &store);
    ASSERT_EQ(roots.size(), 1);
    ASSERT_EQ(roots.at(0)->candidates().size(), 1);
    EXPECT_EQ(roots.at(0)->candidates().at(0)->nickserv(), QStringLiteral("old-pw"));
    EXPECT_EQ(store.count(), 0); // reading moves nothing yet

    // The decoded candidate is of the ordinary class, whose password key is secret, so this save
    // puts the password in the store and leaves it out of the file.
    const QByteArray resaved = archive(root({roots.at(0)}), &store);
    EXPECT_EQ(store.secret(candidateId, Nickserv), QStringLiteral("old-pw"));
    const PlistView view = readWithPlistlib(resaved);
    EXPECT_FALSE(view.strings.contains(QStringLiteral("old-pw")));
    EXPECT_EQ(view.keysOf(view.recordOf(QStringLiteral("ZVAbstractNickCandidate"))),
              (QStringList{QStringLiteral("UUID"), QStringLiteral("nickname")}));
    qDeleteAll(roots);

    // The new file with the store gives the password back.
    roots = decode<ZVAbstractSelfIdentity>(resaved, &store);
    ASSERT_EQ(roots.size(), 1);
    // The file no longer holds the password, so this value can come only from the store.
    EXPECT_EQ(roots.at(0)->candidates().at(0)->nickserv(), QStringLiteral("old-pw"));
    qDeleteAll(roots);
}

TEST_F(IdentityArchives, MissingCandidatesAndAvatarKeepTheDefaults)
{
    auto *self = new DefaultingSelfIdentity;
    self->bare = true;
    self->setUsername(QStringLiteral("bare"));
    // Set so that the avatar read back would differ from the default if these bytes had reached
    // the file.
    self->setAvatarData(QByteArray("not written"));
    const QByteArray data = archive(root({self}), &store);
    delete self;
    const PlistView view = readWithPlistlib(data);
    // Confirms that the two keys are really absent, without which the checks on defaults below
    // would prove nothing.
    EXPECT_EQ(view.keysOf(view.recordOf(QStringLiteral("DefaultingSelfIdentity"))),
              (QStringList{QStringLiteral("UUID"), QStringLiteral("isDefault"), QStringLiteral("realname"),
                           QStringLiteral("username")}));

    QList<DefaultingSelfIdentity *> roots = decode<DefaultingSelfIdentity>(data, &store);
    ASSERT_EQ(roots.size(), 1);
    DefaultingSelfIdentity *read = roots.at(0);
    EXPECT_EQ(read->username(), QStringLiteral("bare"));
    EXPECT_TRUE(read->isDefault());
    EXPECT_EQ(read->avatarData(), ZVAbstractSelfIdentity::defaultAvatarData());
    // One candidate, the constructor's: a missing key neither empties the list nor adds a second
    // entry.
    ASSERT_EQ(read->candidates().size(), 1);
    EXPECT_EQ(read->candidates().at(0)->nickname(), QStringLiteral("login"));
    qDeleteAll(roots);
}

#include "identity_archive_test.moc"
