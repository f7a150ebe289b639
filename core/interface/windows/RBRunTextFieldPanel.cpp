/*
 * Runs a modal one-line text prompt on a shared panel. The static calls pack their arguments into
 * a question for the current alert presenter; runQuestion() takes such a question to the shared
 * instance, whose runPanelWithSmallTextOnInstance() fills the widgets and blocks in exec(). The
 * buttons end that run through acceptModal() or cancelModal(), with code 1 or 0. The widgets are
 * held by QPointer, so without them the text getters answer an empty string and the text setters
 * do nothing.
 */
#include "core/interface/windows/RBRunTextFieldPanel.h"

#include "core/interface/windows/RBAlert.h"
#include "core/interface/windows/RBWindowPlacement.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

RB_SHARED_CLASS(RBRunTextFieldPanel);

Q_LOGGING_CATEGORY(lcTextPanel, "zerovan.interface.textpanel")

namespace {

// Builds the panel for its owner, which must be an RBRunTextFieldPanel; for another owner it fails
// before creating anything. The buttons are wired to the owner's slots, and awakeFromNib() hands
// it the widgets.
bool buildTextFieldPanel(QObject *owner, QObjectList &topLevelObjects)
{
    auto *prompt = qobject_cast<RBRunTextFieldPanel *>(owner);
    if (!prompt)
        return false;
    auto *panel = new QDialog;
    panel->setObjectName(QStringLiteral("TextFieldPanel"));
    panel->setWindowModality(Qt::ApplicationModal);
    auto *text = new QLabel(panel);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    auto *smallText = new QLabel(panel);
    smallText->setTextFormat(Qt::PlainText);
    smallText->setWordWrap(true);
    QFont small = smallText->font();
    // The explanation is set at 85 percent of the label's font size: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    smallText->setFont(small);
    auto *field = new QLineEdit(panel);
    field->setMinimumWidth(300);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, panel);
    auto *layout = new QVBoxLayout(panel);
    layout->addWidget(text);
    layout->addWidget(smallText);
    layout->addWidget(field);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, prompt, &RBRunTextFieldPanel::acceptModal);
    QObject::connect(buttons, &QDialogButtonBox::rejected, prompt, &RBRunTextFieldPanel::cancelModal);
    topLevelObjects.append(panel);
    prompt->awakeFromNib(panel, text, smallText, field);
    return true;
}

// Initialising this constant runs the registration during static initialisation, so the builder is
// known by name without an explicit call. The name must match nibName().
const bool runPanelRegistered = [] {
    RBNibLoadingSharedObject::registerInterface(QStringLiteral("TextFieldPanel"), buildTextFieldPanel);
    return true;
}();

} // namespace

RBRunTextFieldPanel::RBRunTextFieldPanel() : RBNibLoadingSharedObject(staticMetaObject) {}

RBRunTextFieldPanel::~RBRunTextFieldPanel() = default;

void RBRunTextFieldPanel::awakeFromNib(QDialog *panel, QLabel *text, QLabel *smallText, QLineEdit *field)
{
    m_panel = panel;
    m_text = text;
    m_smallText = smallText;
    m_field = field;
    // The mode may have been set before the field existed; setting it again carries it over to the
    // new field.
    setSecure(m_secure);
}

bool RBRunTextFieldPanel::runPanelWithSmallText(const QString &text, const QString &smallText,
                                                const QString &title, QString *result)
{
    // Asked through the alert presenter, so one scripted presenter answers
    // every question of a test.
    RBTextQuestion question{text, smallText, title, result ? *result : QString(), false};
    // The question takes over the secure mode set on the shared instance, since the static call
    // has no argument for it.
    if (auto *existing = qobject_cast<RBRunTextFieldPanel *>(
            RBSharedObjectController::instanceForClassName(QLatin1StringView("RBRunTextFieldPanel"))))
        question.secure = existing->isSecure();
    return RBAlertPresenter::current()->askText(question, result);
}

bool RBRunTextFieldPanel::runQuestion(const RBTextQuestion &question, QString *result)
{
    RBRunTextFieldPanel *prompt = sharedInstance<RBRunTextFieldPanel>();
    if (!prompt) {
        qCWarning(lcTextPanel) << "Warning! Could not load nib file.";
        return false;
    }
    // Both early returns leave *result untouched; it is overwritten once the panel has been run.
    if (!prompt->m_panel)
        return false;
    // The question's mode holds for one run. With a normal panel and a secure question the field
    // goes to password echo for the run and back to normal afterwards.
    const bool wasSecure = prompt->m_secure;
    prompt->setSecure(question.secure);
    // A local copy carries the starting value in and the typed text out, so a null result still
    // works and the question stays unchanged.
    QString text = question.value;
    const bool accepted =
        prompt->runPanelWithSmallTextOnInstance(question.text, question.smallText, question.title, &text);
    prompt->setSecure(wasSecure);
    if (result)
        *result = text;
    return accepted;
}

bool RBRunTextFieldPanel::runPanel(const QString &text, const QString &title, QString *result)
{
    return runPanelWithSmallText(text, QString(), title, result);
}

bool RBRunTextFieldPanel::runPanelWithSmallTextOnInstance(const QString &text, const QString &smallText,
                                                          const QString &title, QString *result)
{
    if (!m_panel)
        return false;
    setText(text);
    setSmallText(smallText);
    setTitle(title);
    setValue(result ? *result : QString());
    // This must follow the texts, because setSmallText() hides an empty explanation and so changes
    // the height needed. Centring in turn needs the final size.
    m_panel->adjustSize();
    RBWindowPlacement::manage(m_panel);
    RBWindowPlacement::centre(m_panel);
    if (m_field)
        m_field->setFocus();
    // exec() runs its own event loop until the dialog is done, so other events are handled during
    // this call and the caller's state may change meanwhile.
    const int code = m_panel->exec();
    if (result)
        *result = value();
    // Escape rejects a QDialog with code 0, so it counts as Cancel too.
    return code == 1;
}

QString RBRunTextFieldPanel::text() const
{
    return m_text ? m_text->text() : QString();
}

void RBRunTextFieldPanel::setText(const QString &text)
{
    if (m_text)
        m_text->setText(text);
}

QString RBRunTextFieldPanel::smallText() const
{
    return m_smallText ? m_smallText->text() : QString();
}

void RBRunTextFieldPanel::setSmallText(const QString &text)
{
    if (!m_smallText)
        return;
    m_smallText->setText(text);
    // Hiding the empty label takes it out of the layout, so no gap is left between the main text
    // and the field.
    m_smallText->setVisible(!text.isEmpty());
}

QString RBRunTextFieldPanel::title() const
{
    return m_panel ? m_panel->windowTitle() : QString();
}

void RBRunTextFieldPanel::setTitle(const QString &title)
{
    if (m_panel)
        m_panel->setWindowTitle(title);
}

QString RBRunTextFieldPanel::value() const
{
    return m_field ? m_field->text() : QString();
}

void RBRunTextFieldPanel::setValue(const QString &value)
{
    if (m_field)
        m_field->setText(value);
}

void RBRunTextFieldPanel::setSecure(bool secure)
{
    // The mode is remembered even without a field, and awakeFromNib() applies it later.
    m_secure = secure;
    if (m_field)
        m_field->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

void RBRunTextFieldPanel::acceptModal()
{
    if (m_panel)
        m_panel->done(1);
}

void RBRunTextFieldPanel::cancelModal()
{
    if (m_panel)
        m_panel->done(0);
}
