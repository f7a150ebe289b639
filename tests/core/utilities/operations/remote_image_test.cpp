// ctest-labels: untrusted
// Remote images and oEmbed look-ups against a small HTTP responder on 127.0.0.1.
#include "core/utilities/operations/HMOEmbedGrabber.h"
#include "core/utilities/operations/HMRemoteImage.h"
#include "support/HttpResponder.h"

#include <QBuffer>
#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a real PNG in memory, so the tests need no image file and know the exact size to expect.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

class ImageDelegate : public QObject
{
    Q_OBJECT
public:
    QList<QImage> received;
    // Invokable, so it can be called by name on a delegate known only as a QObject. The list keeps
    // each call, null images included, which lets a test count deliveries as well as look at them.
    Q_INVOKABLE void imageReady(const QImage &image) { received << image; }
};

class RemoteImage : public ::testing::Test
{
protected:
    // Runs before each test of the fixture. The responder is new each time, so its list of
    // requests starts empty, but the image queue is shared by the whole process and has to be
    // reset.
    void SetUp() override
    {
        ASSERT_TRUE(responder.listen());
        responder.answers.insert("/ok.png", {200, "image/png", pngBytes(3, 2)});
        responder.answers.insert("/text", {200, "text/plain", "hello, not an image"});
        // For the reset test, which needs a request that is still loading when the queue is reset.
        responder.answers.insert("/hang", {200, "", "", true});
        queue = sharedInstance<HMRemoteImageQueue>();
        queue->resetQueue();
    }

    HttpResponder responder;
    HMRemoteImageQueue *queue = nullptr;
};

TEST_F(RemoteImage, LoadsAndHandsTheImageOrNothingToItsDelegate)
{
    struct Case
    {
        // A default QSize is -1 by -1 and counts as empty, so the failing cases need no flag of
        // their own.
        QUrl url;
        QSize size; // empty: no image
    };
    // One success and three kinds of failure: a path with no answer registered, a reply that is
    // not an image, and a port where nobody listens.
    const Case cases[] = {
        {responder.url(QStringLiteral("/ok.png")), QSize(3, 2)},
        {responder.url(QStringLiteral("/missing")), QSize()},
        {responder.url(QStringLiteral("/text")), QSize()},
        {QUrl(QStringLiteral("http://127.0.0.1:%1/x.png").arg(closedPort())), QSize()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // Declared before the image, so it is destroyed after it and the image never outlives its
        // delegate.
        ImageDelegate delegate;
        HMRemoteImage image(c.url);
        image.setDelegate(&delegate);
        EXPECT_EQ(image.description(), QStringLiteral("[HMRemoteImage] ") + c.url.toString());
        queue->addImage(&image);
        ASSERT_TRUE(QTest::qWaitFor([&] { return image.isFinished(); }, 10000));
        ASSERT_EQ(delegate.received.size(), 1);
        // A failure is delivered too, as exactly one call with a null image, so a delegate can
        // always tell that loading has ended.
        EXPECT_EQ(delegate.received.first().isNull(), c.size.isEmpty());
        if (!c.size.isEmpty()) {
            EXPECT_EQ(delegate.received.first().size(), c.size);
        }
        EXPECT_EQ(image.image().isNull(), c.size.isEmpty());
    }
}

TEST_F(RemoteImage, MadeFromADictionaryOrAnObjectsKey)
{
    ImageDelegate owner;
    // A dynamic property: the key names the property that holds the URL, and the object that has
    // it also becomes the delegate.
    owner.setProperty("avatarURL", responder.url(QStringLiteral("/ok.png")).toString());
    std::unique_ptr<HMRemoteImage> byKey(HMRemoteImage::imageWithKey("avatarURL", &owner));
    EXPECT_EQ(byKey->delegate(), &owner);
    // The queue gets a plain pointer while the unique_ptr keeps ownership, so the image has to
    // live until its loading is over.
    queue->addImage(byKey.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.received.isEmpty(); }, 10000));
    EXPECT_EQ(owner.received.first().size(), QSize(3, 2));
    // Taken after the load, so any further request would show up as a higher count.
    const qsizetype requests = responder.targets.size();

    // Finished: adding it again loads nothing.
    queue->addImage(byKey.get());
    // Runs the event loop for a moment so that an unwanted request would have time to arrive
    // before the count is compared.
    QTest::qWait(50);
    EXPECT_EQ(responder.targets.size(), requests);
    EXPECT_EQ(owner.received.size(), 1);

    std::unique_ptr<HMRemoteImage> byDictionary(
        HMRemoteImage::imageWithURL({{QStringLiteral("url"), responder.url(QStringLiteral("/ok.png")).toString()}}));
    EXPECT_EQ(byDictionary->delegate(), nullptr);
    // With no delegate, the signal is the way to learn of the result. The spy is set up before the
    // image is queued so that it cannot miss it.
    QSignalSpy ready(byDictionary.get(), &HMRemoteImage::imageReady);
    queue->addImage(byDictionary.get());
    ASSERT_TRUE(ready.wait(10000));

    // No URL under the key: no delegate, and nothing is loaded.
    ImageDelegate plain;
    std::unique_ptr<HMRemoteImage> empty(HMRemoteImage::imageWithKey("avatarURL", &plain));
    EXPECT_EQ(empty->delegate(), nullptr);
    EXPECT_TRUE(empty->url().isEmpty());
    queue->addImage(empty.get());
    // Holds right after addImage(), with no event loop in between: an image without a URL is
    // finished on the spot and its object is not called.
    EXPECT_TRUE(empty->isFinished());
    EXPECT_TRUE(plain.received.isEmpty());
}

TEST_F(RemoteImage, ResettingTheQueueCancelsWhatIsLoading)
{
    ImageDelegate delegate;
    HMRemoteImage image(responder.url(QStringLiteral("/hang")));
    image.setDelegate(&delegate);
    queue->addImage(&image);
    // Waits until the responder has seen the request, so the reset hits a transfer under way and
    // not an image that has yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !responder.targets.isEmpty(); }, 10000));
    EXPECT_EQ(queue->images(), QList<HMRemoteImage *>{&image});
    queue->resetQueue();
    EXPECT_TRUE(image.isFinished());
    EXPECT_TRUE(queue->images().isEmpty());
    // Gives a late answer the chance to reach the delegate. A cancelled image must stay silent,
    // unlike a failed one, which delivers a null image.
    QTest::qWait(50);
    EXPECT_TRUE(delegate.received.isEmpty());
}

// A provider's grabber: takes links of its own site only.
class VideoGrabber : public HMOEmbedGrabber
{
public:
    VideoGrabber(const QString &link, int format) : HMOEmbedGrabber(link, format) {}
    // Static, so a link can be judged by type before any grabber exists. For a link it turns down,
    // create() returns null.
    static bool hasExpectedPrefix(const QString &link) { return link.startsWith(QStringLiteral("https://video.example/")); }
};

struct RecordingGrabberDelegate : HMOEmbedGrabberDelegate
{
    QList<QVariantMap> received;
    void grabberDidGrabData(const QVariantMap &data) override { received << data; }
};

TEST(OEmbed, GrabbersExistOnlyForTheirProvidersLinks)
{
    // The base class accepts no link by itself, not even one that VideoGrabber takes.
    EXPECT_EQ(HMOEmbedGrabber::create<HMOEmbedGrabber>(QStringLiteral("https://video.example/a")), nullptr);
    EXPECT_EQ(HMOEmbedGrabber::create<VideoGrabber>(QStringLiteral("https://elsewhere.example/a")), nullptr);
    auto grabber = HMOEmbedGrabber::create<VideoGrabber>(QStringLiteral("https://video.example/a"));
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(grabber->format(), 0);
    EXPECT_EQ(HMOEmbedGrabber::formatAsString(0), QStringLiteral("json"));
    EXPECT_EQ(HMOEmbedGrabber::formatAsString(1), QStringLiteral("xml"));
    // Numbers other than the two known ones are not rejected: 7 gives the same name as 1.
    EXPECT_EQ(HMOEmbedGrabber::formatAsString(7), QStringLiteral("xml"));
}

TEST(OEmbed, TheLinkArrivesEncodedAndTheServiceDecodesItWhole)
{
    HttpResponder responder;
    ASSERT_TRUE(responder.listen());
    // Registered by path alone, while the recorded request target also carries the query.
    responder.answers.insert("/oembed", {200, "application/json", R"({"type":"video","title":"A & B","width":640})"});

    // Each odd character would do harm if sent raw: & would end the parameter, # would start a
    // fragment, + would be read as a space, and %41 would be decoded to A. Only a fully encoded
    // link comes back unchanged.
    const QString link = QStringLiteral("https://video.example/watch?v=a1&list=b 2+c;d#t=30%41");
    auto grabber = HMOEmbedGrabber::create<VideoGrabber>(link);
    ASSERT_NE(grabber, nullptr);
    grabber->setApiEndpointURL(responder.url(QStringLiteral("/oembed")));
    RecordingGrabberDelegate delegate;
    grabber->setDelegate(&delegate);
    QSignalSpy done(grabber.get(), &HMOEmbedGrabber::didGrabData);
    grabber->grabData();
    ASSERT_TRUE(done.wait(10000));

    ASSERT_EQ(responder.targets.size(), 1);
    const QByteArray target = responder.targets.first();
    EXPECT_TRUE(target.contains("%26")) << target.toStdString();
    EXPECT_TRUE(target.contains("%23")) << target.toStdString();
    // Everything after a raw # would be a fragment and no longer part of the query.
    EXPECT_FALSE(target.contains('#'));
    EXPECT_TRUE(target.endsWith("&format=json")) << target.toStdString();

    // Python's query parser as an independent reader of what was sent.
    QProcess python;
    // Splits the target as a server would, decodes the query once and prints the url value, a line
    // break and the format. The expected output is therefore the original link followed by
    // "\njson".
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, urllib.parse as u; q = u.parse_qs(u.urlsplit(sys.argv[1]).query, "
                                 "keep_blank_values=True); sys.stdout.write(q['url'][0] + '\\n' + q['format'][0])"),
                  QString::fromLatin1(target)});
    ASSERT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()), link + QStringLiteral("\njson"));

    // The delegate is told as well as the signal's listeners, and just once.
    ASSERT_EQ(delegate.received.size(), 1);
    EXPECT_EQ(delegate.received.first().value(QStringLiteral("title")).toString(), QStringLiteral("A & B"));
    EXPECT_EQ(delegate.received.first().value(QStringLiteral("width")).toInt(), 640);
}

TEST(OEmbed, FailuresAnswerWithAnError)
{
    HttpResponder responder;
    ASSERT_TRUE(responder.listen());
    responder.answers.insert("/oembed", {200, "application/json", R"({"type":"photo"})"});
    responder.answers.insert("/html", {200, "text/html", "<html>busy</html>"});
    responder.answers.insert("/array", {200, "application/json", "[1, 2]"});

    struct Case
    {
        QUrl endpoint;
        int format;
        QString error; // empty: any error text
    };
    // In order: a good JSON reply requested as format 1, a body that is not JSON, valid JSON that
    // is an array, a path with no answer, and a closed port.
    const Case cases[] = {
        {responder.url(QStringLiteral("/oembed")), 1, QStringLiteral("The provider format you chose has no parser.")},
        {responder.url(QStringLiteral("/html")), 0, QString()},
        {responder.url(QStringLiteral("/array")), 0, QStringLiteral("The reply is not a JSON object.")},
        {responder.url(QStringLiteral("/missing")), 0, QString()},
        {QUrl(QStringLiteral("http://127.0.0.1:%1/oembed").arg(closedPort())), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endpoint.toString().toStdString());
        auto grabber = HMOEmbedGrabber::create<VideoGrabber>(QStringLiteral("https://video.example/a"), c.format);
        grabber->setApiEndpointURL(c.endpoint);
        RecordingGrabberDelegate delegate;
        grabber->setDelegate(&delegate);
        grabber->grabData();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.received.isEmpty(); }, 10000));
        ASSERT_EQ(delegate.received.size(), 1);
        const QVariantMap answer = delegate.received.first();
        // The error has to be the only key, so a caller can tell failure by its presence and never
        // gets it mixed with reply data.
        ASSERT_EQ(answer.keys(), QStringList{QStringLiteral("error")});
        EXPECT_FALSE(answer.value(QStringLiteral("error")).toString().isEmpty());
        // Where no text is given, the wording comes from the parser or the network layer, so only
        // its being non-empty is checked.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(answer.value(QStringLiteral("error")).toString(), c.error);
        }
    }
}

} // namespace

#include "remote_image_test.moc"
