/*
 * Keeps a set of texts and swaps an incoming text for the equal one already held, so that many
 * holders share one reference-counted buffer.
 */
#include "core/utilities/text/ZVSharedTexts.h"

#include "core/utilities/system/RBHeap.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

namespace ZVSharedTexts {

namespace {

QSet<QString> &pool()
{
    static QSet<QString> texts;
    return texts;
}

// The set has no lock, so both public functions ask this before they touch it.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

QString shared(const QString &text)
{
    if (text.isEmpty() || !onMainThread())
        return text;
    QSet<QString> &texts = pool();
    if (const auto found = texts.constFind(text); found != texts.cend())
        return *found;
    if (texts.isEmpty()) {
        static const int owner = 0;
        RBHeap::addReleaseHook(&owner, [](const void *) { pool() = QSet<QString>(); });
    } else if (texts.size() >= kMaxTexts) {
        // Texts handed out earlier stay valid: each QString holds its own reference.
        texts = QSet<QString>();
    }
    texts.insert(text);
    return text;
}

qsizetype count() { return onMainThread() ? pool().size() : 0; }

} // namespace ZVSharedTexts
