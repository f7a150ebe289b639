// ctest-labels: untrusted threads network
// Web API calls against a local HTTPS responder: the form body as python3's
// e-mail parser reads it, the GET query, the grading of answers and failures,
// and where and when the delegate hears of it.

#include "core/shell/HMAPICall.h"
#include "core/shell/HMMultipart.h"
#include "support/HttpResponder.h"
#include "../utilities/log_capture.h"
#include "multipart_oracle.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace api_call_test {

namespace {

// Runs web API calls against a local TLS responder and checks both ends: what the responder
// received, and the status, response and delegate reports on the calling side. The recorder stores
// each delegate callback with the status and thread seen at that moment. As the tests use it,
// status 4 is success, 3 a readable answer that does not say success, 2 an unreadable answer, 1 a
// failed exchange or unsupported format, and 0 a call that was not carried out. Each test has its
// own responder, so request and connection counts start from nothing.
class Recorder : public HMAPICallDelegate
{
public:
    void callCompleted(HMAPICall *call) override { record(call, true); }
    void callFailed(HMAPICall *call) override { record(call, false); }
    struct Report
    {
        bool completed;
        int status;
        bool onMainThread;
    };
    QList<Report> reports;

private:
    void record(HMAPICall *call, bool completed)
    {
        // The status is copied during the callback, so a report shows what the delegate could see
        // then, not what the call holds later.
        reports << Report{completed, call->status(), QThread::currentThread() == qApp->thread()};
    }
};

// Asks for an output format that the call code rejects, to reach the branch that logs it and fails
// the call.
class UnknownFormatCall : public HMAPICall
{
public:
    using HMAPICall::HMAPICall;
    int expectedOutputFormat() const override { return 7; }
};

class APICall : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so that the TLS connections to the responder
    // can be verified.
    static void SetUpTestSuite() { HttpResponder::trustTestAuthority(); }
    void SetUp() override
    {
        // Without certificates the TLS listener cannot work, so the setup stops here with the
        // reason.
        ASSERT_TRUE(TestCertificates::shared().isValid()) << qPrintable(TestCertificates::shared().errorString());
        ASSERT_TRUE(responder.listenTls());
    }
    QString url(const char *path) const { return responder.url(QLatin1String(path)).toString(); }

    HttpResponder responder;
};

TEST_F(APICall, FormPartsReachTheServiceExactlyAsGiven)
{
    responder.answers.insert("/form", {200, "application/json", R"({"status":"success"})"});
    // The length is given because the data starts with a zero byte, which would end a plain C
    // string at once. Together with the boundary text added next, the value imitates a delimiter
    // line inside binary data, and its last two bytes are not valid UTF-8.
    QByteArray bytes("\x00\x01\r\n--", 6);
    bytes += HMStringBoundary.toLatin1() + QByteArray("\r\n\xff\xfe", 4);
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    // A text value that looks like a delimiter followed by a part header; a parser must still
    // return it as one value.
    const QString boundaryText = QStringLiteral("--") + HMStringBoundary + QStringLiteral("\r\nContent-Disposition: x");
    // Eleven fields give eleven parts, but not one for one: the two tags become two parts, while
    // the QPointF is dropped with a warning.
    const HMFields fields{
        {QStringLiteral("text"), QStringLiteral("héllo\r\nthere")},
        {QStringLiteral("fraction"), 2.9},
        {QStringLiteral("flag"), true},
        {QStringLiteral("big"), qint64(5000000000)},
        {QStringLiteral("tags"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("bytes"), bytes},
        {QStringLiteral("file"), QVariant::fromValue(HMAPIAttachment{QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "file body"})},
        {QStringLiteral("tricky"), boundaryText},
        {QStringLiteral("we\"ird\r\nname"), QStringLiteral("v")},
        {QStringLiteral("unknown"), QVariant::fromValue(QPointF(1, 2))},
        {QStringLiteral("picture"), image},
    };
    // Installed before the call runs, so that the warning for the unknown value is counted.
    LogCapture log;
    Recorder recorder;
    const auto call = HMAPICall::POSTCallWithURL(url("/form"), fields);
    call->setDelegate(&recorder);
    call->runSynchronously();
    ASSERT_EQ(call->status(), 4);
    EXPECT_EQ(log.count(QStringLiteral("*** WARNING: API did not recognize value")), 1);
    ASSERT_EQ(responder.requests.size(), 1);
    const HttpResponder::Request &request = responder.requests.first();
    EXPECT_EQ(request.method, "POST");
    const QByteArray contentType = request.headers.value("content-type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=" + HMStringBoundary.toLatin1()));
    // The boundary actually sent is the constant plus 32 more characters. That is why values
    // holding only the constant, like two of those above, do not split a part.
    EXPECT_EQ(contentType.size(), QByteArray("multipart/form-data; boundary=").size() + HMStringBoundary.size() + 32);
    // The first equals sign in the header is the one after "boundary", so the rest is the full
    // boundary. The body must end with it between two pairs of dashes and a line break.
    EXPECT_TRUE(request.body.endsWith("--" + contentType.mid(contentType.indexOf('=') + 1) + "--\r\n"));

    const QJsonArray parts = parsedParts(contentType, request.body);
    // The expected text forms: 2.9 is cut to 2, true becomes 1, a list repeats its name with
    // brackets added for each element, and quotes and line breaks in a name are percent-escaped so
    // that they cannot end the header.
    const struct
    {
        QString name;
        QByteArray content; // empty: checked below
        QString filename;
        QString type;
    } expected[] = {
        {QStringLiteral("text"), QStringLiteral("héllo\r\nthere").toUtf8(), {}, {}},
        {QStringLiteral("fraction"), "2", {}, {}},
        {QStringLiteral("flag"), "1", {}, {}},
        {QStringLiteral("big"), "5000000000", {}, {}},
        {QStringLiteral("tags[]"), "a", {}, {}},
        {QStringLiteral("tags[]"), "b", {}, {}},
        {QStringLiteral("bytes"), bytes, {}, {}},
        {QStringLiteral("file"), "file body", QStringLiteral("notes.txt"), QStringLiteral("text/plain")},
        {QStringLiteral("tricky"), boundaryText.toUtf8(), {}, {}},
        {QStringLiteral("we%22ird%0D%0Aname"), "v", {}, {}},
        {QStringLiteral("picture"), {}, QStringLiteral("picture.tiff"), QStringLiteral("image/tiff")},
    };
    // Also guards the loop, which indexes the expected array by the number of parsed parts.
    ASSERT_EQ(parts.size(), std::size(expected));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        SCOPED_TRACE(qPrintable(expected[i].name));
        EXPECT_EQ(part.value(QLatin1String("name")).toString(), expected[i].name);
        EXPECT_EQ(part.value(QLatin1String("filename")).toString(), expected[i].filename);
        if (!expected[i].type.isEmpty()) {
            EXPECT_EQ(part.value(QLatin1String("type")).toString(), expected[i].type);
        }
        // The parser hands the content back as hex, since JSON strings cannot carry arbitrary
        // bytes.
        const QByteArray content = QByteArray::fromHex(part.value(QLatin1String("hex")).toString().toLatin1());
        if (!expected[i].content.isEmpty()) {
            EXPECT_EQ(content, expected[i].content);
        } else {
            // Only the picture has no expected content. It is decoded and compared by size, so the
            // test does not depend on the exact bytes of the TIFF encoding.
            EXPECT_EQ(QImage::fromData(content, "TIFF").size(), QSize(3, 2));
        }
    }
}

TEST_F(APICall, NoFieldsSendTheFormTypeAndAnEmptyBody)
{
    responder.answers.insert("/empty", {200, "application/json", R"({"status":"success"})"});
    const auto call = HMAPICall::POSTCallWithURL(url("/empty"));
    call->runSynchronously();
    EXPECT_EQ(call->status(), 4);
    ASSERT_EQ(responder.requests.size(), 1);
    EXPECT_TRUE(responder.requests.first().headers.value("content-type").startsWith("multipart/form-data; boundary="));
    // With no fields not even a closing delimiter is sent, although the header still names a
    // boundary.
    EXPECT_TRUE(responder.requests.first().body.isEmpty());
}

TEST_F(APICall, GetValuesArriveDecodedAsGiven)
{
    responder.answers.insert("/q", {200, "text/plain", "ok"});
    const HMFields fields{{QStringLiteral("plus"), QStringLiteral("a+b")},
                          {QStringLiteral("amp"), QStringLiteral("&")},
                          {QStringLiteral("hash"), QStringLiteral("#")},
                          {QStringLiteral("accent"), QStringLiteral("é")},
                          {QStringLiteral("sp ace"), QStringLiteral("x y")},
                          {QStringLiteral("n"), 2.9}};
    // The HMXMLAPICall type accepts a plain text answer; the default type would try to read "ok"
    // as JSON.
    const auto call = HMAPICall::GETCallWithURL<HMXMLAPICall>(url("/q"), fields);
    call->runSynchronously();
    EXPECT_EQ(call->status(), 4);
    EXPECT_EQ(call->responseString(), QStringLiteral("ok"));
    ASSERT_EQ(responder.requests.size(), 1);
    EXPECT_EQ(responder.requests.first().method, "GET");
    const QByteArray target = responder.requests.first().target;
    ASSERT_TRUE(target.startsWith("/q?"));
    // Skips the three characters "/q?" to leave the bare query.
    const QUrlQuery query(QString::fromLatin1(target.mid(3)));
    // Full decoding turns %26 back into an ampersand but leaves a plus sign alone, so a space sent
    // as a plus would come back as "x+y" and fail.
    const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    // An unescaped ampersand or hash would split or cut the query and already show up in this
    // count.
    ASSERT_EQ(items.size(), fields.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items.at(i).first, fields.at(i).first);
        // Not all values are strings, so the comparison uses the text form of each; n is a double.
        EXPECT_EQ(items.at(i).second, HMMultipart::textForm(fields.at(i).second));
    }

    // No fields: the location as it is.
    HMAPICall::GETCallWithURL<HMXMLAPICall>(url("/q"))->runSynchronously();
    // No question mark is added when there is nothing to put behind it.
    EXPECT_EQ(responder.requests.last().target, "/q");
}

TEST_F(APICall, AnswersAreGradedByTheirFormat)
{
    responder.answers.insert("/success", {200, "application/json", R"({"status":"success","n":1})"});
    responder.answers.insert("/fail", {200, "application/json", R"({"status":"fail"})"});
    responder.answers.insert("/notjson", {200, "text/html", "<html>busy</html>"});
    // The body claims success on purpose: a 500 answer must be graded 1 whatever it says.
    responder.answers.insert("/error", {500, "application/json", R"({"status":"success"})"});
    responder.answers.insert("/array", {200, "application/json", "[1, 2]"});
    responder.answers.insert("/raw", {200, "text/plain", "  any text \r\n"});
    responder.answers.insert("/plist", {200, "application/xml",
                                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                        "<key>k</key><string>v</string></dict></plist>"});
    // One row pairs an answer with the call type that reads it, the status expected, and how many
    // malformed-response lines it should log.
    struct Case
    {
        const char *path;
        QSharedPointer<HMAPICall> call;
        int status;
        int malformedLines;
    };
    // The same path can be graded differently by type: the HTML page is unreadable as JSON or as a
    // property list. An array is valid JSON, so it gets 3 and logs nothing, while a property list
    // needs no status entry to reach 4.
    const Case cases[] = {
        {"/success", HMAPICall::call(), 4, 0},
        {"/fail", HMAPICall::call(), 3, 0},
        {"/notjson", HMAPICall::call(), 2, 1},
        {"/error", HMAPICall::call(), 1, 0},
        {"/array", HMAPICall::call(), 3, 0},
        {"/raw", HMAPICall::call<HMXMLAPICall>(), 4, 0},
        {"/error", HMAPICall::call<HMXMLAPICall>(), 1, 0},
        {"/plist", HMAPICall::call<HMPlistAPICall>(), 4, 0},
        {"/notjson", HMAPICall::call<HMPlistAPICall>(), 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        // Made anew for each row, so exactly one report is expected per call.
        Recorder recorder;
        c.call->setUrl(url(c.path));
        c.call->setDelegate(&recorder);
        c.call->runSynchronously();
        EXPECT_EQ(c.call->status(), c.status);
        EXPECT_EQ(log.count(QStringLiteral("Malformed response")), c.malformedLines);
        ASSERT_EQ(recorder.reports.size(), 1);
        // Only status 4 counts as completed; 1, 2 and 3 all arrive as failures.
        EXPECT_EQ(recorder.reports.first().completed, c.status == 4);
        EXPECT_EQ(c.call->isCompleted(), c.status == 4);
    }
    // These checks pick calls by their position in the table, so a row inserted above them shifts
    // the indexes.
    EXPECT_EQ(cases[0].call->responseDictionary().value(QStringLiteral("n")).toInt(), 1);
    // The body of a failed exchange stays readable.
    EXPECT_EQ(cases[3].call->responseString(), QStringLiteral(R"({"status":"success"})"));
    // The spaces and line break around the answer have been trimmed.
    EXPECT_EQ(cases[5].call->responseString(), QStringLiteral("any text"));
    EXPECT_EQ(cases[7].call->responseDictionary().value(QStringLiteral("k")).toString(), QStringLiteral("v"));
}

TEST_F(APICall, ExchangesThatFailAreStatusOne)
{
    // Presents a certificate for another name, so the exchange must fail during the TLS handshake.
    HttpResponder wrongName;
    ASSERT_TRUE(wrongName.listenTls(TestCertificates::WrongName));
    wrongName.answers.insert("/x", {200, "text/plain", "ok"});
    HttpResponder plain;
    ASSERT_TRUE(plain.listen());
    plain.answers.insert("/x", {200, "text/plain", "ok"});
    // This answer is held back, so the call can end only through its timeout.
    responder.answers.insert("/hang", {200, "", "", true});

    const struct
    {
        const char *name;
        QString url;
        int timeout;
    } cases[] = {
        {"unreachable", QStringLiteral("https://127.0.0.1:%1/x").arg(closedPort()), 30000},
        {"wrong name", wrongName.url(QStringLiteral("/x")).toString(), 30000},
        {"plain http", plain.url(QStringLiteral("/x")).toString(), 30000},
        {"silent", url("/hang"), 300},
        {"no location", QString(), 30000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const auto call = HMAPICall::call<HMXMLAPICall>();
        call->setUrl(c.url);
        call->setTimeout(c.timeout);
        call->setDelegate(&recorder);
        call->runSynchronously();
        EXPECT_EQ(call->status(), 1);
        ASSERT_EQ(recorder.reports.size(), 1);
        EXPECT_FALSE(recorder.reports.first().completed);
    }
    // The plain HTTP location is refused before a connection is opened, while the wrong name is
    // noticed before a request is sent.
    EXPECT_EQ(plain.connections, 0);
    EXPECT_TRUE(wrongName.requests.isEmpty());
}

TEST_F(APICall, QueuedCallsReportOnTheMainThread)
{
    responder.answers.insert("/success", {200, "application/json", R"({"status":"success"})"});
    responder.answers.insert("/fail", {200, "application/json", R"({"status":"fail"})"});
    Recorder recorder;
    const auto ok = HMAPICall::POSTCallWithURL(url("/success"), {{QStringLiteral("a"), 1}});
    const auto failing = HMAPICall::POSTCallWithURL(url("/fail"));
    for (const auto &call : {ok, failing}) {
        call->setDelegate(&recorder);
        // True means that the call was accepted for running; its result comes later through the
        // delegate.
        ASSERT_TRUE(call->runAsynchronously());
    }
    // The wait runs the main thread's event loop, which is needed for reports to be delivered
    // there. The order of the two does not matter, as only their number is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.reports.size() == 2; }, 30000));
    for (const auto &report : recorder.reports)
        EXPECT_TRUE(report.onMainThread);
    EXPECT_EQ(ok->status(), 4);
    EXPECT_EQ(failing->status(), 3);
    EXPECT_TRUE(ok->isCompleted());
}

TEST_F(APICall, CancelledOrUnfitCallsSendNothing)
{
    responder.answers.insert("/success", {200, "application/json", R"({"status":"success"})"});
    Recorder recorder;

    const auto cancelled = HMAPICall::POSTCallWithURL(url("/success"));
    cancelled->setDelegate(&recorder);
    // Cancelled before it starts: the asynchronous run is refused, the synchronous one returns
    // without effect, and the status stays 0 with no report.
    cancelled->cancel();
    EXPECT_FALSE(cancelled->runAsynchronously());
    cancelled->runSynchronously();
    EXPECT_EQ(cancelled->status(), 0);

    LogCapture log;
    const auto noDelegate = HMAPICall::POSTCallWithURL(url("/success"));
    // A queued call has no one to tell without a delegate, so it is refused; the synchronous calls
    // in other tests run without one.
    EXPECT_FALSE(noDelegate->runAsynchronously());
    EXPECT_EQ(log.count(QStringLiteral("No valid delegate found")), 1);

    const auto unknown = HMAPICall::POSTCallWithURL<UnknownFormatCall>(url("/success"));
    unknown->setDelegate(&recorder);
    unknown->runSynchronously();
    EXPECT_EQ(log.count(QStringLiteral("Output format 7 not supported for API call")), 1);
    // Unlike the cancelled call, this one is graded as a failure and reported, though it does not
    // reach the responder either.
    EXPECT_EQ(unknown->status(), 1);

    // Gives a stray connection or late report time to arrive before the counts are checked.
    QTest::qWait(100);
    EXPECT_EQ(responder.connections, 0);
    ASSERT_EQ(recorder.reports.size(), 1); // the unknown format's failure only
    EXPECT_FALSE(recorder.reports.first().completed);
}

TEST_F(APICall, DebugLinesNameFieldsButNeverValues)
{
    // The answer carries a secret too, so both directions are covered: the value sent and the
    // token received.
    responder.answers.insert("/success", {200, "application/json", R"({"status":"success","token":"s3cret-answer"})"});
    LogCapture log;
    const auto call = HMAPICall::POSTCallWithURL(url("/success"), {{QStringLiteral("password"), QStringLiteral("hunter2")}});
    call->setEnableDebug(true);
    call->runSynchronously();
    EXPECT_EQ(call->status(), 4);
    // The field name must appear, which also proves that debug output was on; otherwise the two
    // absence checks below would pass with an empty log.
    EXPECT_EQ(log.count(QStringLiteral("POST Args: password")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Status: 4")), 1);
    EXPECT_FALSE(log.text().contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(log.text().contains(QStringLiteral("s3cret-answer")));
}

} // namespace

} // namespace api_call_test
