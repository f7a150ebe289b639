#include "gui/core/base/ZVStartupWarmup.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QImageReader>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace ZVStartupWarmup {

namespace {
std::array<QPointer<QThread>, 2> &warmupThreads()
{
    static std::array<QPointer<QThread>, 2> threads;
    return threads;
}

QThread *startThread(const QString &name, std::function<void()> work)
{
    QThread *thread = QThread::create(std::move(work));
    thread->setObjectName(name);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}
} // namespace

void start()
{
    static bool started = false;
    if (std::exchange(started, true) || !QCoreApplication::instance())
        return;
    // Two threads, each in the order the main thread comes to its work: the
    // window's first text needs the fonts while its first icon needs the image
    // plug-ins, and the link's socket follows both. Each is guarded by its
    // library's own lock: the main thread asking at the same time waits for
    // this instead of doing it a second time.
    warmupThreads()[0] = startThread(QStringLiteral("start-up fonts"), [] {
        // Fontconfig's configuration and the font list, read once for all threads.
        QFontDatabase::families();
        // The TLS backend and the cipher list every new socket's configuration
        // is copied from, made at the first socket.
        QSslSocket::supportsSsl();
        QSslConfiguration::defaultConfiguration();
    });
    warmupThreads()[1] = startThread(QStringLiteral("start-up images"), [] {
        QImageReader::supportedImageFormats();
        // ICU's calendar and date format data for the locale, cached by ICU
        // for the timestamps' formatter.
        std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
            icu::DateFormat::kNone, icu::DateFormat::kShort, icu::Locale::getDefault()));
    });
}

void finish()
{
    for (const QPointer<QThread> &thread : warmupThreads()) {
        if (thread)
            thread->wait();
    }
}

} // namespace ZVStartupWarmup
