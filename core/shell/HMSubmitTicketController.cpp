/*
 * Builds the ticket form as a widget tree on first use, checks what was typed, posts it in one
 * blocking call and judges the outcome by the returned page. The widgets are the only store of the
 * entered text: setters, description() and reset() build the window first, while the plain getters
 * give empty values without one. The required-field check reads values by property name through
 * the Qt meta-object, so the names listed in submitTicket() must match the Q_PROPERTY
 * declarations. One controller is shared through a file-level pointer, which its destructor
 * clears.
 */
#include "core/shell/HMSubmitTicketController.h"

#include "core/interface/windows/RBAlert.h"
#include "core/interface/windows/RBWindowPlacement.h"
#include "core/shell/HMAPICall.h"
#include "core/shell/HMBundleInfo.h"
#include "core/shell/HMHTMLExporter.h"
#include "core/shell/NilTesting.h"
#include "core/utilities/system/RBUserAccount.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

Q_LOGGING_CATEGORY(lcTicket, "zerovan.shell.ticket")

const QString HMSubmitDescriptionPlaceholder =
    QStringLiteral("Describe your problem here. Please provide as much information as possible!");

namespace {

// Serves twice: submitTicket() looks for it in the service's reply to recognise success, then
// shows it as the alert's message. The match is exact and case-sensitive, so a wording changed on
// one side only turns accepted tickets into reported failures.
const QString kSent = QStringLiteral("Ticket submitted successfully. Thank You!");
// Has no QObject parent to delete it, so the controller lives until it is deleted explicitly; the
// next sharedController() call then makes a new one.
HMSubmitTicketController *s_sharedSubmitTicketController = nullptr;

void showAlert(RBAlert::Style style, const QString &message, const QString &informative)
{
    RBAlert alert;
    alert.style = style;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("OK")};
    alert.runModal();
}

} // namespace

bool HMSubmitTicketController::isConfigured()
{
    // Turned into text for the check below, because isNotNil() accepts only strings and lists: a
    // project number held as an integer would otherwise count as missing.
    const QVariant projectID = HMBundleInfo::objectForInfoDictionaryKey(HMProjectIDKey);
    const QUrl service(HMBundleInfo::stringForKey(QStringLiteral("HMTicketURL")), QUrl::StrictMode);
    return NilTesting::isNotNil(projectID.toString()) && service.isValid() && service.scheme() == QLatin1String("https")
        && !service.host().isEmpty();
}

HMSubmitTicketController *HMSubmitTicketController::sharedController()
{
    // The settings are checked only while no controller exists; one already made keeps the project
    // and address it was constructed with.
    if (s_sharedSubmitTicketController)
        return s_sharedSubmitTicketController;
    const QVariant projectID = HMBundleInfo::objectForInfoDictionaryKey(HMProjectIDKey);
    const QString ticketURL = HMBundleInfo::stringForKey(QStringLiteral("HMTicketURL"));
    // Without a project number or an https ticket service there is nowhere to send to.
    if (!isConfigured()) {
        qCWarning(lcTicket).noquote() << QStringLiteral("*** No Project ID detected - could not continue");
        const QString address = HMBundleInfo::stringForKey(QStringLiteral("HMSupportEmail"));
        showAlert(RBAlert::Style::Warning, QStringLiteral("An internal error occurred. Please try again."),
                  address.isEmpty()
                      ? QString()
                      : QStringLiteral("If the problem continues, please email us at %1 for assistance.").arg(address));
        return nullptr;
    }
    s_sharedSubmitTicketController = new HMSubmitTicketController(projectID, ticketURL);
    return s_sharedSubmitTicketController;
}

HMSubmitTicketController::HMSubmitTicketController(const QVariant &projectID, const QString &ticketURL)
    : m_projectID(projectID), m_ticketURL(ticketURL)
{
}

HMSubmitTicketController::~HMSubmitTicketController()
{
    // A top-level widget without a parent, so the controller has to delete it. The QPointer is
    // null when the window was never made or is already gone, and deleting null does nothing.
    delete m_window;
    if (s_sharedSubmitTicketController == this)
        s_sharedSubmitTicketController = nullptr;
}

QWidget *HMSubmitTicketController::window()
{
    if (m_window)
        return m_window;
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(windowNibName());
    window->setWindowTitle(QStringLiteral("Submit a Ticket"));
    m_name = new QLineEdit(window);
    m_email = new QLineEdit(window);
    m_summary = new QLineEdit(window);
    m_tags = new QLineEdit(window);
    m_description = new QTextEdit(window);
    // Formatting that is typed or pasted is kept, and reaches the ticket through the HTML export
    // in submitTicket().
    m_description->setAcceptRichText(true);
    m_progress = new QProgressBar(window);
    // A range of 0 to 0 makes Qt draw a busy indicator without a percentage, as the length of the
    // call is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setVisible(false);
    m_submit = new QPushButton(QStringLiteral("Submit"), window);
    m_submit->setDefault(true);
    connect(m_submit, &QPushButton::clicked, this, &HMSubmitTicketController::submitTicket);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Email:"), m_email);
    form->addRow(QStringLiteral("Summary:"), m_summary);
    form->addRow(QStringLiteral("Tags:"), m_tags);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_progress, 1);
    buttons->addStretch();
    buttons->addWidget(m_submit);
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(form);
    layout->addWidget(m_description, 1);
    layout->addLayout(buttons);
    window->resize(480, 420);
    // Must be set before reset(), which calls window() again: with m_window still null each call
    // would build another window and recurse without end.
    m_window = window;
    reset();
    return window;
}

void HMSubmitTicketController::showWindow()
{
    // An existing window keeps its text: only building it resets the form here, so a half-written
    // ticket is still there when the window is shown again.
    QWidget *w = window();
    RBWindowPlacement::manage(w);
    RBWindowPlacement::centre(w);
    w->show();
    w->raise();
    w->activateWindow();
}

QString HMSubmitTicketController::name() const { return m_name ? m_name->text() : QString(); }
void HMSubmitTicketController::setName(const QString &name)
{
    // The line edits exist only once the window has been built, so each setter builds it before
    // touching its field.
    window();
    m_name->setText(name);
}
QString HMSubmitTicketController::email() const { return m_email ? m_email->text() : QString(); }
void HMSubmitTicketController::setEmail(const QString &email)
{
    window();
    m_email->setText(email);
}
QString HMSubmitTicketController::summary() const { return m_summary ? m_summary->text() : QString(); }
void HMSubmitTicketController::setSummary(const QString &summary)
{
    window();
    m_summary->setText(summary);
}

QStringList HMSubmitTicketController::tags() const
{
    // Splits at commas, trims each part and drops blank ones: " ui, , Crash " gives "ui" and
    // "Crash". A tag that itself contains a comma therefore comes back from setTags() as two.
    QStringList out;
    if (!m_tags)
        return out;
    const QStringList parts = m_tags->text().split(u',');
    for (const QString &part : parts) {
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    }
    return out;
}

void HMSubmitTicketController::setTags(const QStringList &tags)
{
    window();
    m_tags->setText(tags.join(QStringLiteral(", ")));
}

QTextDocument *HMSubmitTicketController::description() const
{
    // The getter is const but may have to build the window, hence the cast. The returned document
    // belongs to the text edit; callers must not delete it.
    const_cast<HMSubmitTicketController *>(this)->window();
    return m_description->document();
}

void HMSubmitTicketController::reset()
{
    window();
    m_name->setText(RBUserAccount::fullName());
    m_email->clear();
    m_summary->clear();
    m_tags->clear();
    // Also clears the description's undo history, so the text of a sent ticket cannot be brought
    // back with Undo.
    m_description->setPlainText(HMSubmitDescriptionPlaceholder);
}

void HMSubmitTicketController::setBusy(bool busy)
{
    // Keeps busyChanged() to real changes. The widgets below are used without a check, which holds
    // because submitTicket() calls window() before it gets here.
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_progress->setVisible(busy);
    m_submit->setEnabled(!busy);
    Q_EMIT busyChanged(busy);
}

QVariant HMSubmitTicketController::valueForField(const QString &field) const
{
    // The description is not a declared property, so property() would not find it. Its plain text
    // is taken because the HTML form has markup even when nothing was typed.
    if (field == QLatin1String("description"))
        return description()->toPlainText();
    // A name that is no property gives an invalid QVariant, which isNotNil() treats as an empty
    // field.
    return property(field.toLatin1().constData());
}

bool HMSubmitTicketController::passNilTest(const QStringList &fields)
{
    QStringList missing;
    for (const QString &field : fields) {
        if (!NilTesting::isNotNil(valueForField(field)))
            missing << field;
    }
    if (missing.isEmpty())
        return true;
    // All missing fields go into one alert: email and summary give "Email" and "Summary" are
    // required, the email alone gives "Email" is required.
    showAlert(RBAlert::Style::Warning,
              QStringLiteral("%1 %2 required for ticket submissions.")
                  .arg(NilTesting::capitalizedJoinedComponents(missing),
                       missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")),
              QStringLiteral("Please fill in these fields then click \"Submit\" again."));
    return false;
}

void HMSubmitTicketController::submitTicket()
{
    // The button is disabled during a call, but this is a public slot that can also be invoked
    // directly, so the flag is tested as well.
    if (m_busy)
        return;
    QWidget *w = window();
    // Whatever has the focus gives up its text first.
    if (QWidget *focus = w->focusWidget())
        focus->clearFocus();
    // Checks run from missing to malformed and stop at the first failure, so the user sees one
    // alert per attempt. Tags are optional and not listed.
    if (!passNilTest({QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("summary"),
                      QStringLiteral("description")}))
        return;
    if (!NilTesting::isValidEmail(email())) {
        showAlert(RBAlert::Style::Warning, QStringLiteral("Please enter a valid email address."),
                  QStringLiteral("We may need to contact you for more information about this ticket."));
        return;
    }
    if (summary().size() < 3) {
        showAlert(RBAlert::Style::Warning, QStringLiteral("Please enter a valid ticket summary."),
                  QStringLiteral("The short summary should be at least 3 characters long."));
        return;
    }

    const HMFields fields{
        {QStringLiteral("ticket[created_by_email]"), email()},
        {QStringLiteral("ticket[created_by_name]"), name()},
        {QStringLiteral("ticket[priority]"), QStringLiteral("0")},
        {QStringLiteral("ticket[project_id]"), m_projectID},
        {QStringLiteral("ticket[body]"), HMHTMLExporter::exportAsHtml(*description())},
        {QStringLiteral("ticket[name]"), summary()},
        {QStringLiteral("ticket[tags]"), tags().join(u',')},
        {QStringLiteral("submitted"), QStringLiteral("submitted")},
    };
    // The service answers a page: only the exchange itself is graded.
    const auto call = HMAPICall::POSTCallWithURL<HMXMLAPICall>(m_ticketURL + QStringLiteral("/submit"), fields);
    // Every early return lies above this line, so a rejected form never leaves the button
    // disabled.
    setBusy(true);
    call->runSynchronously();
    setBusy(false);

    // An error page that happens to hold the sentence is still an error.
    const bool sent = call->status() == 4 && call->responseString().contains(kSent);
    // Only success clears and hides the form; after an error the window and its text stay, and the
    // user can submit again without retyping.
    if (sent) {
        showAlert(RBAlert::Style::Informational, kSent,
                  QStringLiteral("We will make every effort to resolve your issue as soon as possible."));
        reset();
        w->hide();
    } else {
        showAlert(RBAlert::Style::Warning, QStringLiteral("There was an error submitting your ticket."),
                  QStringLiteral("We're very sorry for the inconvenience, please try again later."));
    }
}
