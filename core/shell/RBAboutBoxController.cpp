/*
 * Builds the about dialog once in its constructor and refreshes its size, page and texts each time
 * it is shown from hidden. The newest dialog registers itself in a file-level pointer, through
 * which sharedController() hands it out without owning it.
 */
#include "core/shell/RBAboutBoxController.h"

#include "core/interface/windows/RBWindowPlacement.h"
#include "core/shell/HMApplication.h"
#include "core/shell/HMBundleInfo.h"
#include "core/shell/RBWhiteView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// A QPointer, so it turns null by itself when the dialog is destroyed.
QPointer<RBAboutBoxController> theController;
const QSize contentSize(315, 254);
} // namespace

RBAboutBoxController::RBAboutBoxController(QWidget *parent) : QDialog(parent)
{
    theController = this;
    setWindowTitle(QStringLiteral("About %1").arg(HMBundleInfo::bundleName()));

    m_page = new RBWhiteView;
    m_imageView = new QLabel;
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setPixmap(QGuiApplication::windowIcon().pixmap(QSize(96, 96)));
    m_nameTextField = new QLabel;
    m_nameTextField->setTextFormat(Qt::PlainText);
    m_nameTextField->setAlignment(Qt::AlignCenter);
    QFont nameFont = m_nameTextField->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    m_nameTextField->setFont(nameFont);
    m_textField = new QLabel;
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setAlignment(Qt::AlignCenter);
    for (QLabel *label : {m_imageView, m_nameTextField, m_textField}) {
        // Clicks go through to the page, which opens the web site.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The page is white whatever the theme, so the text is fixed to black; a dark theme's
        // light text would be unreadable on it.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->addStretch();
    pageLayout->addWidget(m_imageView);
    pageLayout->addWidget(m_nameTextField);
    pageLayout->addWidget(m_textField);
    pageLayout->addStretch();

    m_tabView = new QTabWidget;
    m_tabView->addTab(m_page, QStringLiteral("About"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabView);
}

RBAboutBoxController::~RBAboutBoxController() = default;

RBAboutBoxController *RBAboutBoxController::sharedController()
{
    return theController;
}

void RBAboutBoxController::showBox()
{
    // Leaves an open box on the page the user has chosen instead of jumping back to the first.
    if (isVisible())
        return;
    if (HMApplication *app = HMApplication::shared())
        app->activateIgnoringOtherApps(true);
    // Comes before the centring below, which would otherwise work from the old size.
    resize(contentSize);
    m_tabView->setCurrentIndex(0);
    m_nameTextField->setText(HMBundleInfo::bundleName());
    // Both values go into one arg() call, so a "%2" inside the version text is not replaced.
    // Version 2.1 with build 40 reads "Version 2.1/40".
    m_textField->setText(QStringLiteral("Version %1/%2").arg(HMBundleInfo::shortVersion(), HMBundleInfo::bundleVersion()));
    RBWindowPlacement::manage(this);
    RBWindowPlacement::centre(this);
    show();
    raise();
    activateWindow();
}
