// ctest-labels: untrusted network
// The support ticket: the form's checks and their alerts, the description as
// HTML, and whole submissions to a local HTTPS ticket service.

#include "core/shell/HMBundleInfo.h"
#include "core/shell/HMHTMLExporter.h"
#include "core/shell/HMSubmitTicketController.h"
#include "core/shell/NilTesting.h"
#include "core/utilities/system/RBUserAccount.h"
#include "support/HttpResponder.h"
#include "support/ScriptedAlertPresenter.h"
#include "../utilities/log_capture.h"
#include "multipart_oracle.h"

#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

namespace ticket_test {

namespace {

// Serves both as the page text the fake service returns and as the alert text expected after a
// successful submission.
const QString kSent = QStringLiteral("Ticket submitted successfully. Thank You!");

TEST(NilTesting, FilledValuesNamesAndAddresses)
{
    EXPECT_TRUE(NilTesting::isNotNil(QStringLiteral("x")));
    // A list counts by its length: one holding a single null string is filled, though a null
    // string by itself is not.
    EXPECT_TRUE(NilTesting::isNotNil(QStringList{QString()}));
    // The number 5 is a valid QVariant and still does not count as filled, just like a null string
    // or an empty list.
    for (const QVariant &value : {QVariant(), QVariant(QString()), QVariant(QStringList()), QVariant(5)})
        EXPECT_FALSE(NilTesting::isNotNil(value));
    EXPECT_EQ(NilTesting::capitalizedJoinedComponents({}), QString());
    EXPECT_EQ(NilTesting::capitalizedJoinedComponents({QStringLiteral("email")}), QStringLiteral("\"Email\""));
    // Each word is quoted and recased, so "SUMMARY" becomes "Summary"; commas separate the words
    // except before the last, which gets "and".
    EXPECT_EQ(NilTesting::capitalizedJoinedComponents({QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("SUMMARY")}),
              QStringLiteral("\"Name\", \"Email\" and \"Summary\""));
    EXPECT_FALSE(NilTesting::isValidEmail(QStringLiteral("a@b.cd")));
    EXPECT_TRUE(NilTesting::isValidEmail(QStringLiteral("a@b.cde")));
    EXPECT_FALSE(NilTesting::isValidEmail(QStringLiteral("ab@cdefg")));
}

TEST(HTMLExporter, RunsAlignmentLinksAndImages)
{
    EXPECT_EQ(HMHTMLExporter::stringForAlignment(2), QStringLiteral("center"));
    EXPECT_EQ(HMHTMLExporter::stringForAlignment(4), QString());

    QTextDocument document;
    QFont font(QStringLiteral("Plain Sans"));
    font.setPointSize(12);
    document.setDefaultFont(font);
    // The tag expected around text that has no font of its own: family and size then come from the
    // document's default font.
    const QString open = QStringLiteral("<font style=\"font: Plain Sans; font-size: 12pt;\">");

    // The newline splits the text into two blocks. As both are aligned alike, they share one div
    // and one font tag, joined by a line break, and the markup characters come out as entities.
    document.setPlainText(QStringLiteral("first line\nsecond <line> & more"));
    EXPECT_EQ(HMHTMLExporter::exportAsHtml(document),
              QStringLiteral("<div>") + open + QStringLiteral("first line<br />\nsecond &lt;line&gt; &amp; more</font></div>"));

    // Centred text after left-aligned text; a link; bold by weight; an image.
    document.clear();
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("left"));
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // Starting a block with another alignment closes the open font and div. The break after "left"
    // therefore lands inside the first div, and the new div carries the align attribute.
    cursor.insertBlock(centred);
    QTextCharFormat link;
    link.setAnchor(true);
    // Quotes, an ampersand and angle brackets in the address check that attribute values are
    // escaped, not just the visible text.
    link.setAnchorHref(QStringLiteral("https://x.invalid/?a=\"1\"&b=<2>"));
    cursor.insertText(QStringLiteral("here"), link);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("B"), bold);
    QTextImageFormat image;
    // The name "picture" does not reach the output: the exporter numbers images itself, giving
    // "_img_1.png", and puts the tag outside any font tag.
    image.setName(QStringLiteral("picture"));
    cursor.insertImage(image);
    EXPECT_EQ(HMHTMLExporter::exportAsHtml(document),
              QStringLiteral("<div>") + open + QStringLiteral("left<br />\n</font></div><div align=\"center\">") + open
                  + QStringLiteral("<a href=\"https://x.invalid/?a=&quot;1&quot;&amp;b=&lt;2&gt;\">here</a></font>") + open
                  + QStringLiteral("<b>B</b></font><img src=\"_img_1.png\"/></div>"));

    // A family name that says bold, and one holding markup.
    document.clear();
    QTextCursor other(&document);
    QTextCharFormat named;
    // No weight is set here, so the expected <b> can come only from the word "Bold" in the family
    // name. The quote and bracket after it would end the style attribute if they were not escaped.
    named.setFontFamilies({QStringLiteral("Sans Bold\"><script>")});
    other.insertText(QStringLiteral("x"), named);
    EXPECT_EQ(HMHTMLExporter::exportAsHtml(document),
              QStringLiteral("<div><font style=\"font: Sans Bold&quot;&gt;&lt;script&gt;; font-size: 12pt;\"><b>x</b></font></div>"));
}

// Runs the shared ticket controller against a local TLS responder. The controller, the bundle
// dictionary and the system account override are global state, so SetUp fills in the latter two
// before a test first asks for the controller, and TearDown undoes all three.
class Ticket : public ::testing::Test
{
protected:
    // Done once, before the first test of the suite, so that HTTPS requests to the responder's
    // test certificate can succeed.
    static void SetUpTestSuite() { HttpResponder::trustTestAuthority(); }
    void SetUp() override
    {
        // Listening comes first because the ticket URL stored below is taken from the responder.
        ASSERT_TRUE(responder.listenTls());
        RBUserAccount::overrideSystemAccount(QStringLiteral("ann"), QStringLiteral("Ann Example"));
        HMBundleInfo::setInfoDictionary({{HMProjectIDKey, qint64(42)},
                                         {QStringLiteral("HMTicketURL"), responder.url(QStringLiteral("/t")).toString()},
                                         {QStringLiteral("HMSupportEmail"), QStringLiteral("help@zerovan.invalid")}});
    }
    void TearDown() override
    {
        // Without this the controller would outlive the fixture and carry its field values and old
        // settings into the next test. GoogleTest also runs TearDown after a failed assertion in
        // the test body.
        if (HMSubmitTicketController *controller = HMSubmitTicketController::sharedController())
            delete controller;
        HMBundleInfo::setInfoDictionary({});
        RBUserAccount::overrideSystemAccount(QString(), QString());
    }
    // Sets just the email and the summary, because the name is already filled in from the
    // overridden account. The result passes the form's checks, so a click on the submit button
    // sends it.
    HMSubmitTicketController *filledController()
    {
        HMSubmitTicketController *controller = HMSubmitTicketController::sharedController();
        controller->showWindow();
        controller->setEmail(QStringLiteral("ann@example.org"));
        controller->setSummary(QStringLiteral("Crash on start"));
        return controller;
    }

    HttpResponder responder;
    // Collects the alerts in the order they are raised; tests that loop over cases clear the list
    // between them.
    ScriptedAlertPresenter alerts;
};

TEST_F(Ticket, StartsFromTheAccountAndThePlaceholder)
{
    HMSubmitTicketController *controller = HMSubmitTicketController::sharedController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->window()->objectName(), QStringLiteral("TicketSubmit"));
    // The form takes the account's full name, not its login name "ann"; nothing supplies an
    // address, so that field starts empty.
    EXPECT_EQ(controller->name(), QStringLiteral("Ann Example"));
    EXPECT_EQ(controller->email(), QString());
    EXPECT_EQ(controller->description()->toPlainText(), HMSubmitDescriptionPlaceholder);
    EXPECT_EQ(controller->projectID(), QVariant(qint64(42)));
}

TEST_F(Ticket, FormChecksAlertAndSendNothing)
{
    HMSubmitTicketController *controller = HMSubmitTicketController::sharedController();
    controller->showWindow();
    // The checks run in the order of these cases: missing fields, then the address, then the
    // summary's length. The first case would fail all three, yet it must raise a single alert, so
    // the first failed check ends the submission.
    const struct
    {
        const char *name;
        QString email, summary, userName;
        QString message;
    } cases[] = {
        {"three missing", QString(), QString(), QString(),
         QStringLiteral("\"Name\", \"Email\" and \"Summary\" are required for ticket submissions.")},
        {"one missing", QString(), QStringLiteral("abc"), QStringLiteral("Ann"),
         QStringLiteral("\"Email\" is required for ticket submissions.")},
        {"6-character address", QStringLiteral("a@b.cd"), QStringLiteral("abc"), QStringLiteral("Ann"),
         QStringLiteral("Please enter a valid email address.")},
        {"2-character summary", QStringLiteral("a@b.cde"), QStringLiteral("ab"), QStringLiteral("Ann"),
         QStringLiteral("Please enter a valid ticket summary.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the second case would find two alerts, and first() would return the
        // one from the case before.
        alerts.alerts.clear();
        controller->setName(c.userName);
        controller->setEmail(c.email);
        controller->setSummary(c.summary);
        controller->submitButton()->click();
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts.first().messageText, c.message);
        EXPECT_EQ(controller->summary(), c.summary); // kept
    }
    // After the loop the list holds just the last case's alert, the one about the 2-character
    // summary.
    EXPECT_EQ(alerts.alerts.first().informativeText, QStringLiteral("The short summary should be at least 3 characters long."));
    // Counting connections rather than requests also rules out one that was opened and then
    // dropped without sending anything.
    EXPECT_EQ(responder.connections, 0);
}

TEST_F(Ticket, SentTicketPostsEightFieldsInOrderThenResetsAndHides)
{
    // The controller appends "/submit" to the configured ticket URL, so "/t" is answered at
    // "/t/submit".
    responder.answers.insert("/t/submit", {200, "text/html", "<p>" + kSent.toUtf8() + "</p>"});
    HMSubmitTicketController *controller = filledController();
    controller->setTags({QStringLiteral("crash"), QStringLiteral("start")});
    controller->description()->setPlainText(QStringLiteral("It <crashes>\nat once"));
    // Exported before the click, because a successful submission puts the placeholder back into
    // the description.
    const QString body = HMHTMLExporter::exportAsHtml(*controller->description());
    bool busyMeanwhile = false;
    // Runs while the ticket is under way, the one moment when the busy state and the disabled
    // button can be seen. It captures locals by reference, which works because the request arrives
    // before click() returns.
    responder.onRequest = [&](const HttpResponder::Request &) {
        busyMeanwhile = controller->isBusy() && !controller->submitButton()->isEnabled();
    };

    // The click returns after the answer has been handled, so the checks below need no waiting.
    controller->submitButton()->click();
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_FALSE(controller->isBusy());
    ASSERT_EQ(responder.requests.size(), 1);
    const HttpResponder::Request request = responder.requests.first();
    EXPECT_EQ(request.target, "/t/submit");
    const QJsonArray parts = parsedParts(request.headers.value("content-type"), request.body);
    // The list fixes the order as well as the values: the numeric project ID is sent as the text
    // "42", and the two tags are joined with a comma and no space.
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("ticket[created_by_email]"), QStringLiteral("ann@example.org")},
        {QStringLiteral("ticket[created_by_name]"), QStringLiteral("Ann Example")},
        {QStringLiteral("ticket[priority]"), QStringLiteral("0")},
        {QStringLiteral("ticket[project_id]"), QStringLiteral("42")},
        {QStringLiteral("ticket[body]"), body},
        {QStringLiteral("ticket[name]"), QStringLiteral("Crash on start")},
        {QStringLiteral("ticket[tags]"), QStringLiteral("crash,start")},
        {QStringLiteral("submitted"), QStringLiteral("submitted")},
    };
    // Must end the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(parts.size(), expected.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        EXPECT_EQ(part.value(QLatin1String("name")).toString(), expected.at(i).first);
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromHex(part.value(QLatin1String("hex")).toString().toLatin1())),
                  expected.at(i).second);
    }

    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().style, RBAlert::Style::Informational);
    EXPECT_EQ(alerts.alerts.first().messageText, kSent);
    EXPECT_EQ(alerts.alerts.first().informativeText,
              QStringLiteral("We will make every effort to resolve your issue as soon as possible."));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(controller->summary(), QString());
    EXPECT_TRUE(controller->tags().isEmpty());
    EXPECT_EQ(controller->description()->toPlainText(), HMSubmitDescriptionPlaceholder);
}

TEST_F(Ticket, FailuresKeepTheFormAndAlert)
{
    // Each answer has one half of a success: the first has status 200 without the expected
    // sentence, the second has the sentence under status 500. Both must count as failures, so
    // status and text are both required.
    responder.answers.insert("/t/submit", {200, "text/html", "<p>Sorry, not today</p>"});
    responder.answers.insert("/t2/submit", {500, "text/html", "<p>" + kSent.toUtf8() + "</p>"});
    for (const char *path : {"/t", "/t2"}) {
        SCOPED_TRACE(path);
        // The shared controller is deleted so that the next call builds a new one under the
        // settings for this path.
        delete HMSubmitTicketController::sharedController();
        // Here the project ID is a string instead of a number, and the ticket is still sent.
        HMBundleInfo::setInfoDictionary({{HMProjectIDKey, QStringLiteral("42")},
                                         {QStringLiteral("HMTicketURL"), responder.url(QLatin1String(path)).toString()}});
        alerts.alerts.clear();
        HMSubmitTicketController *controller = filledController();
        controller->submitButton()->click();
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts.first().style, RBAlert::Style::Warning);
        EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("There was an error submitting your ticket."));
        EXPECT_EQ(alerts.alerts.first().informativeText,
                  QStringLiteral("We're very sorry for the inconvenience, please try again later."));
        EXPECT_TRUE(controller->window()->isVisible());
        EXPECT_EQ(controller->summary(), QStringLiteral("Crash on start"));
        EXPECT_TRUE(controller->submitButton()->isEnabled());
    }
    // One request per path shows that both alerts came from the service's answers and not from the
    // form's own checks.
    EXPECT_EQ(responder.requests.size(), 2);
}

TEST_F(Ticket, NoProjectIDMeansNoWindowUntilThereIsOne)
{
    HMBundleInfo::setInfoDictionary({{QStringLiteral("HMTicketURL"), responder.url(QStringLiteral("/t")).toString()},
                                     {QStringLiteral("HMSupportEmail"), QStringLiteral("help@zerovan.invalid")}});
    LogCapture log;
    // Asking for the controller is what raises the log line and the alert; the null result means
    // callers must check it before use.
    EXPECT_EQ(HMSubmitTicketController::sharedController(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("*** No Project ID detected - could not continue")), 1);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("An internal error occurred. Please try again."));
    EXPECT_EQ(alerts.alerts.first().informativeText,
              QStringLiteral("If the problem continues, please email us at help@zerovan.invalid for assistance."));

    // The default build: no ticket service either.
    HMBundleInfo::setInfoDictionary({{HMProjectIDKey, qint64(42)}});
    EXPECT_EQ(HMSubmitTicketController::sharedController(), nullptr);
    EXPECT_EQ(alerts.alerts.size(), 2);

    // An earlier failure is not remembered: once both the project ID and the URL are there, the
    // next call builds the controller and the alert count stays at 2.
    HMBundleInfo::setInfoDictionary({{HMProjectIDKey, qint64(42)},
                                     {QStringLiteral("HMTicketURL"), responder.url(QStringLiteral("/t")).toString()}});
    EXPECT_NE(HMSubmitTicketController::sharedController(), nullptr);
    EXPECT_EQ(alerts.alerts.size(), 2);
}

} // namespace

} // namespace ticket_test
