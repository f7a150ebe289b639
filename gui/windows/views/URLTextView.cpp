/*
 * Turns clicks on links into delayed opens. A press on a link stores it in m_pressedLink; while
 * that is set, moves and the release are kept from QTextBrowser, so no selection starts. The
 * release clears it and calls open() if the pointer is still on that link, and open() checks the
 * scheme before it schedules the opener.
 */
#include "gui/windows/views/URLTextView.h"

#include "gui/chatview/ZVWebViewDelegate.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/controllers/ZCController.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <utility>

Q_LOGGING_CATEGORY(lcLinkView, "zerovan.linkview")

namespace {

bool isAgentScheme(const QString &scheme)
{
    return scheme == QLatin1String("irc") || scheme == QLatin1String("ircs") || scheme == QLatin1String("zerovan")
        || scheme == QLatin1String("zerovans");
}

} // namespace

URLTextView::URLTextView(QWidget *parent) : QTextBrowser(parent)
{
    // Links are opened here, never followed inside the view.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    m_opener = [](const QUrl &url) {
        if (isAgentScheme(url.scheme().toLower()))
            ZCController::shared()->handleStringURL(url.toString());
        else
            QDesktopServices::openUrl(url);
    };
}

QString URLTextView::linkAt(const QPoint &viewportPoint) const
{
    if (document()->isEmpty())
        return {};
    return anchorAt(viewportPoint);
}

void URLTextView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons count as being on no link, so the base class handles them.
    const QString link = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
    if (link.isEmpty()) {
        QTextBrowser::mousePressEvent(event);
        return;
    }
    m_pressedLink = link;
    m_insideLink = true;
    event->accept();
}

void URLTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedLink.isEmpty()) {
        QTextBrowser::mouseMoveEvent(event);
        return;
    }
    m_insideLink = linkAt(event->position().toPoint()) == m_pressedLink;
    event->accept();
}

void URLTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressedLink.isEmpty()) {
        QTextBrowser::mouseReleaseEvent(event);
        return;
    }
    // Cleared before opening, so that later mouse events reach the base class again. Links are
    // compared by target: releasing on another anchor with the same target also counts.
    const QString link = std::exchange(m_pressedLink, QString());
    m_insideLink = linkAt(event->position().toPoint()) == link;
    if (m_insideLink)
        open(link);
    event->accept();
}

void URLTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a link is a second click on it, not a word selection.
    if (!linkAt(event->position().toPoint()).isEmpty()) {
        // Qt sends this event in place of the second press, so the press handler has to store the
        // link for the release that follows.
        mousePressEvent(event);
        return;
    }
    QTextBrowser::mouseDoubleClickEvent(event);
}

void URLTextView::open(const QString &link)
{
    const QUrl url = QUrl(link);
    if (!url.isValid() || !ZVWebViewDelegate::isOpenableScheme(url.scheme())) {
        qCWarning(lcLinkView) << "refused to open a link of scheme" << url.scheme();
        return;
    }
    // The view may be destroyed during the delay, hence the guarded pointer. The opener is looked
    // up when the delay ends, so one set meanwhile is used.
    QPointer<URLTextView> self(this);
    ZVDelayScheduler::shared()->schedule(this, OpenDelaySeconds, QStringLiteral("openLink"), [self, url] {
        if (self && self->m_opener)
            self->m_opener(url);
    });
}

void URLTextView::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                       || (!text.isEmpty() && (text.at(0) == QChar(3) || text.at(0) == QChar(13)));
    // With no handler set, Enter goes to the base class like other keys.
    if (enter && m_pressEnter) {
        m_pressEnter();
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}
