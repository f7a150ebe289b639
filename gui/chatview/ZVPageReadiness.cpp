/*
 * Decides when a web page can be used by measuring its document after each awaited load.
 * beginLoad() arms the check, the page's loadStarted and loadFinished signals drive it, and it
 * ends in ready(), gaveUp() or another m_reload(). The script answer and the timers arrive later,
 * so each carries the generation it was made for and does nothing once m_generation has moved on.
 */
#include "gui/chatview/ZVPageReadiness.h"

#include "gui/chatview/ZVBaseWebView.h"

#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

ZVPageReadiness::ZVPageReadiness(QWebEnginePage *page, std::function<void()> reload, QObject *parent)
    : QObject(parent), m_page(page), m_reload(std::move(reload))
{
    connect(page, &QWebEnginePage::loadStarted, this, &ZVPageReadiness::loadStarted);
    connect(page, &QWebEnginePage::loadFinished, this, &ZVPageReadiness::loadFinished);
}

void ZVPageReadiness::beginLoad()
{
    m_retries = 0;
    m_ready = false;
    m_awaiting = true;
    ++m_generation;
}

void ZVPageReadiness::reset()
{
    m_ready = false;
    m_awaiting = false;
    m_started = false;
    // Makes answers and timers still under way stale, so none of them can announce a document that
    // is gone.
    ++m_generation;
}

void ZVPageReadiness::loadStarted()
{
    m_started = true;
}

void ZVPageReadiness::loadFinished(bool ok)
{
    if (!m_started)
        return;
    m_started = false;
    // Refused navigations end here, and so do loads nobody asked for.
    if (!ok || !m_awaiting)
        return;
    const quint64 generation = ++m_generation;
    QPointer<ZVPageReadiness> self(this);
    if (auto *page = qobject_cast<ZVWebPage *>(m_page); page && page->view())
        page->view()->sendHeldCalls();
    m_page->runJavaScript(
        QStringLiteral("document.documentElement ? document.documentElement.outerHTML.length : 0"),
        [self, generation](const QVariant &length) {
            if (!self || self->m_generation != generation)
                return; // another load began meanwhile
            if (isReadyLength(length.toLongLong())) {
                // The generation is compared again after the wait, since a new load or a reset()
                // may have come within the 200 ms.
                QTimer::singleShot(200, self, [self, generation] {
                    if (self && self->m_generation == generation) {
                        self->m_ready = true;
                        self->m_awaiting = false;
                        emit self->ready();
                    }
                });
            } else if (self->m_retries >= self->m_maximumRetries) {
                self->m_awaiting = false;
                emit self->gaveUp();
            } else {
                // The count goes up before the reload, so 20 retries mean 21 loads in all.
                // m_reload must not go through beginLoad(), which would set the count back to 0
                // and keep a short page loading without end.
                ++self->m_retries;
                QTimer::singleShot(100, self, [self, generation] {
                    if (self && self->m_generation == generation)
                        self->m_reload();
                });
            }
        });
}
