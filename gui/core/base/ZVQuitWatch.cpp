#include "gui/core/base/ZVQuitWatch.h"

#include <QCoreApplication>
#include <QEvent>

ZVQuitWatch::ZVQuitWatch(QObject *application) : QObject(application)
{
    application->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_ranAtRequest)
            runAll();
        m_ended = true;
    });
}

ZVQuitWatch *ZVQuitWatch::forApplication()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    if (auto *watch = application->findChild<ZVQuitWatch *>(QString(), Qt::FindDirectChildrenOnly))
        return watch;
    return new ZVQuitWatch(application);
}

void ZVQuitWatch::whenQuitting(QObject *context, std::function<void()> work)
{
    if (ZVQuitWatch *watch = forApplication())
        watch->m_entries.push_back({context, std::move(work)});
}

bool ZVQuitWatch::eventFilter(QObject *watched, QEvent *event)
{
    // The request reaches the application before it closes the windows; a
    // window may still refuse to close, and a later request runs again.
    // Once the loop has ended, a quit request still queued finds the windows
    // closed: it must not overwrite what was saved for them.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_ended) {
        m_ranAtRequest = true;
        runAll();
    }
    return QObject::eventFilter(watched, event);
}

void ZVQuitWatch::runAll()
{
    std::erase_if(m_entries, [](const Entry &entry) { return !entry.context; });
    const std::vector<Entry> entries = m_entries;
    for (const Entry &entry : entries)
        if (entry.context)
            entry.work();
}
