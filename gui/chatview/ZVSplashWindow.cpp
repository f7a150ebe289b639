/*
 * Shows the welcome page in a dialog and passes control on to the start-up exactly once when it
 * closes. The Continue button and the page's support request call stopSplash() directly, while
 * Escape reaches it through reject() and done(). m_stopped makes later calls do nothing, and
 * m_goToChat carries the page's request into the callback.
 */
#include "gui/chatview/ZVSplashWindow.h"

#include "core/interface/windows/RBWindowPlacement.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

ZVSplashWindow::ZVSplashWindow(std::function<void(bool)> continueStartUp, QWidget *parent)
    : QDialog(parent), m_continue(std::move(continueStartUp))
{
    setWindowTitle(QStringLiteral("Welcome to Zerovan"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    m_view = new ZVBaseWebView(this);
    m_view->setMinimumSize(520, 340);
    layout->addWidget(m_view, 1);
    auto *buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZVSplashWindow::stopSplash);
    layout->addWidget(buttons);
    // Escape closes it also while the page has the keyboard (the page keeps the key).
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QDialog::reject);

    m_bridge = new ZVSplashBridge(this);
    m_view->webPage()->setBridge(m_bridge);
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // Read when the load ends, so setSupportChatAvailable() has to be called before then to
        // take the offer off the page.
        if (ok && !m_chatAvailable)
            m_view->page()->runJavaScript(QStringLiteral("document.getElementById('support').remove();"));
    });
    connect(ZVPageRequests::shared(), &ZVPageRequests::supportChatRequested, this, [this] {
        if (!m_chatAvailable)
            return;
        // Must be set before stopSplash(), which copies it for the callback.
        m_goToChat = true;
        stopSplash();
    });
}

ZVSplashWindow::~ZVSplashWindow() = default;

void ZVSplashWindow::showSplash()
{
    m_view->loadAppPage(QStringLiteral("splash.html"));
    adjustSize();
    RBWindowPlacement::manage(this);
    RBWindowPlacement::centre(this);
    show();
    raise();
    activateWindow();
    QPointer<ZVSplashWindow> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self && self->isVisible() && !self->m_stopped) {
            // Qt applies a changed modality only when a window is shown, so the visible dialog is
            // hidden and shown again around the change.
            self->hide();
            self->setWindowModality(Qt::ApplicationModal);
            self->show();
        }
    });
}

void ZVSplashWindow::stopSplash()
{
    if (m_stopped)
        return;
    m_stopped = true;
    hide();
    const bool goToChat = m_goToChat;
    auto next = m_continue;
    // The callback and the flag are copied and the timer hangs on qApp, so the start-up continues
    // even if this window is deleted before the next pass of the event loop.
    QTimer::singleShot(0, qApp, [next, goToChat] {
        if (next)
            next(goToChat);
    });
}

void ZVSplashWindow::done(int result)
{
    // Does nothing if stopSplash() already ran; QDialog::done() still has to follow to set the
    // result and emit the dialog's signals.
    stopSplash();
    QDialog::done(result);
}

// With the window's class: only the program's tests ask for it.
ZVSplashWindow *ZCController::splashWindow() const
{
    return qobject_cast<ZVSplashWindow *>(m_splashWindow.data());
}
