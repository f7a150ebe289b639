// Mirrored objects in keyed archives: the identifier travels as "UUID" and
// a decoded object is registered under it.
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Archivable test object whose `written` member picks which form of the identifier goes into the
// record. One class can thus produce each kind of archive, while decoding takes the same path for
// all of them.
class Stored : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    enum class Identifier { UUID, DescriptionOnly, None };

    QString name() const { return m_name; }
    void setName(const QString &v) { setKeyValue(m_name, v, &Stored::nameChanged); }
    // Not archived itself: a decoded object has the default here, whichever form it was read from.
    Identifier written = Identifier::UUID;

    void encodeWithCoder(RBCoder &coder) const override
    {
        // With None neither branch runs, so the record holds the name and no identifier at all.
        // The name is written in all three cases, which lets decoding treat them alike.
        if (written == Identifier::UUID)
            ZVAbstractIPC::encodeWithCoder(coder);
        else if (written == Identifier::DescriptionOnly)
            coder.encodeValue(description(), QStringLiteral("description"));
        coder.encodeValue(m_name, QStringLiteral("name"));
    }
    void initWithCoder(RBCoder &coder) override
    {
        // The base class deals with the identifier, whichever form was written. The name then goes
        // through the setter rather than straight into the field, so decoding uses setKeyValue as
        // well.
        ZVAbstractIPC::initWithCoder(coder);
        setName(coder.decodeString(QStringLiteral("name")));
    }

Q_SIGNALS:
    void nameChanged();

private:
    QString m_name;
};

class StoredList : public ZVAbstractIPC
{
    Q_OBJECT
public:
    // The identifier is a fixed string, so two instances alive together would claim the same
    // directory entry.
    StoredList() : ZVAbstractIPC(QStringLiteral("StoredList"), nullptr) {}
};

} // namespace

ZV_CODING_CLASS(Stored);
ZV_CODING_CLASS(StoredList);

class MirroredArchives : public ::testing::Test
{
protected:
    // The role is set through a static call and outlasts a test, so TearDown puts FrontEnd back
    // even when a test has switched roles itself.
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    void TearDown() override { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    static QByteArray archive(RBCoding *object)
    {
        QString error;
        const QByteArray data = RBKeyedArchiver::archivedData(QVariant::fromValue(object), nullptr, &error);
        EXPECT_FALSE(data.isEmpty()) << error.toStdString();
        return data;
    }
    // Decodes one object; the caller owns it.
    template<class T>
    static std::unique_ptr<T> unarchive(const QByteArray &data)
    {
        // The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
        // returns a value. With no root, value(0) gives a null pointer, so callers assert the
        // result before using it.
        RBKeyedUnarchiver unarchiver;
        EXPECT_TRUE(unarchiver.decodeData(data)) << unarchiver.error().toStdString();
        const QList<T *> roots = unarchiver.rootObjectsOfClass<T>();
        EXPECT_EQ(roots.size(), 1);
        return std::unique_ptr<T>(roots.value(0));
    }
};

TEST_F(MirroredArchives, StoredIdentifierComesBackRegistered)
{
    // Declared outside the block so that they outlive the original. It must be destroyed before
    // decoding, or its identifier would still be taken.
    QByteArray data;
    QString id;
    {
        Stored original;
        original.setName(QStringLiteral("kept"));
        id = original.description();
        data = archive(&original);
    }
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(id), nullptr);
    // The same bytes are decoded once per role. Each decoded object dies at the end of its round,
    // which frees the identifier for the next one.
    for (ZVProcessRole role : {ZVProcessRole::Agent, ZVProcessRole::FrontEnd}) {
        ZVCoreLibrary::setRole(role);
        std::unique_ptr<Stored> decoded = unarchive<Stored>(data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->description(), id);
        EXPECT_EQ(decoded->name(), QStringLiteral("kept"));
        EXPECT_TRUE(decoded->isInDirectory());
        EXPECT_FALSE(decoded->isAwakingFromCoder());
        EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(id), decoded.get());
    }

    // Read by an independent property-list reader: the record carries the
    // identifier under "UUID" and the class chain.
    QProcess python;
    // References in a keyed archive are UIDs, and `.data` is their index into `$objects`. The
    // script follows root to the record, then the record's class and UUID entries the same way.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import plistlib,sys\n"
                                                       "a=plistlib.loads(sys.stdin.buffer.read())\n"
                                                       "o=a['$objects']\n"
                                                       "r=o[a['$top']['root'].data]\n"
                                                       "c=o[r['$class'].data]\n"
                                                       "print(o[r['UUID'].data], '/'.join(c['$classes']))\n")});
    ASSERT_TRUE(python.waitForStarted());
    python.write(data);
    // The script reads until end of input; without closing the channel it would wait until the
    // timeout below.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              id + QStringLiteral(" Stored/ZVAbstractIPC/NSObject"))
        << python.readAllStandardError().constData();
}

TEST_F(MirroredArchives, UUIDThenDescriptionThenAFreshIdentifier)
{
    struct Case
    {
        Stored::Identifier written;
        bool keepsIdentifier;
    } cases[] = {
        {Stored::Identifier::UUID, true},
        {Stored::Identifier::DescriptionOnly, true},
        {Stored::Identifier::None, false},
    };
    for (const Case &c : cases) {
        QByteArray data;
        QString id;
        {
            Stored original;
            original.written = c.written;
            id = original.description();
            data = archive(&original);
        }
        std::unique_ptr<Stored> decoded = unarchive<Stored>(data);
        ASSERT_TRUE(decoded);
        // Equality is compared with the flag, so the None case demands a different identifier, not
        // merely a valid one.
        EXPECT_EQ(decoded->description() == id, c.keepsIdentifier) << int(c.written);
        EXPECT_FALSE(decoded->description().isEmpty());
        EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(decoded->description()), decoded.get());
    }
}

TEST_F(MirroredArchives, LiveObjectsKeepTheirIdentifiers)
{
    Stored live;
    const QByteArray data = archive(&live);
    std::unique_ptr<Stored> copy = unarchive<Stored>(data);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->description(), live.description());
    // The copy has the same identifier but does not displace the object already registered.
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(live.description()), &live);
    // Destroying the unregistered copy must not remove the entry that belongs to `live`.
    copy.reset();
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(live.description()), &live);

    QByteArray listData;
    {
        // Ends before decoding, since a live list would keep the entry "StoredList" for itself.
        StoredList list;
        listData = archive(&list);
    }
    std::unique_ptr<StoredList> list = unarchive<StoredList>(listData);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->description(), QStringLiteral("StoredList"));
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("StoredList")), list.get());
}

#include "archive_test.moc"
