#include "gui/core/base/ZVStartupWarmup.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QSslSocket>
#include <QThread>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <memory>
#include <utility>

namespace ZVStartupWarmup {

namespace {
QPointer<QThread> &warmupThread()
{
    static QPointer<QThread> thread;
    return thread;
}
} // namespace

void start()
{
    static bool started = false;
    if (std::exchange(started, true) || !QCoreApplication::instance())
        return;
    QThread *thread = QThread::create([] {
        // Each is guarded by its library's own lock: the main thread asking at the
        // same time waits for this instead of loading them a second time.
        QImageReader::supportedImageFormats();
        QSslSocket::supportsSsl();
        // ICU's calendar and date format data for the locale, cached by ICU
        // for the timestamps' formatter.
        std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
            icu::DateFormat::kNone, icu::DateFormat::kShort, icu::Locale::getDefault()));
    });
    thread->setObjectName(QStringLiteral("start-up loading"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    warmupThread() = thread;
    thread->start();
}

void finish()
{
    if (QThread *thread = warmupThread())
        thread->wait();
}

} // namespace ZVStartupWarmup
