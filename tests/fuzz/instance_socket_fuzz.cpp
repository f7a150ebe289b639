// What a later instance (or anything of the user's that reaches the local
// socket) sends the running one: the message is answered or dropped, and
// only URLs of the accepted schemes and absolute paths with an accepted
// extension come out, each a plain line of at most 2 KiB, at most 16 of each
// in one hand-over.
//
// Input: one byte giving the size of the pieces the socket hands on, then the
// bytes the peer writes before it closes. They go through the guard's own
// intake in this process: the socket around it carries them and adds nothing
// (its tests cover it).

#include "FuzzSupport.h"

#include "core/shell/HMInstanceGuard.h"

#include <QFileInfo>
#include <QUrl>

namespace {

HMInstanceGuard *guard()
{
    static HMInstanceGuard *g = [] {
        auto *made = new HMInstanceGuard(QStringLiteral("zerovan-fuzz"));
        made->setAcceptedSchemes({QStringLiteral("irc"), QStringLiteral("ircs")});
        made->setAcceptedExtensions({QStringLiteral("zvstyle"), QStringLiteral("zvscript")});
        return made;
    }();
    return g;
}

bool plain(const QString &text)
{
    if (text.isEmpty() || text.toUtf8().size() > HMInstanceGuard::kMaxURLBytes)
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    HMInstanceGuard *g = guard();
    QStringList urls, paths;
    int shows = 0;
    const auto a = QObject::connect(g, &HMInstanceGuard::urlsReceived, [&](const QStringList &u) { urls += u; });
    const auto b = QObject::connect(g, &HMInstanceGuard::pathsReceived, [&](const QStringList &p) { paths += p; });
    const auto c = QObject::connect(g, &HMInstanceGuard::showRequested, [&] { ++shows; });

    const qsizetype piece = data[0] + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray buffer;
    HMInstanceGuard::Intake intake = HMInstanceGuard::Intake::More;
    for (qsizetype at = 0; at < bytes.size() && intake == HMInstanceGuard::Intake::More; at += piece)
        intake = HMInstanceGuard::take(buffer, bytes.sliced(at, std::min(piece, bytes.size() - at)));
    if (intake == HMInstanceGuard::Intake::Complete)
        g->handle(buffer);

    zvfuzz::check(urls.size() <= HMInstanceGuard::kMaxURLs && paths.size() <= HMInstanceGuard::kMaxURLs,
                  "at most 16 of each");
    for (const QString &url : urls) {
        zvfuzz::check(plain(url), "a URL is a plain line of at most 2 KiB");
        const QString scheme = QUrl(url).scheme().toLower();
        zvfuzz::check(scheme == QLatin1String("irc") || scheme == QLatin1String("ircs"), "only accepted schemes");
    }
    for (const QString &path : paths) {
        zvfuzz::check(plain(path) && path.startsWith(QLatin1Char('/')), "a path is absolute and plain");
        const QString suffix = QFileInfo(path).suffix().toLower();
        zvfuzz::check(suffix == QLatin1String("zvstyle") || suffix == QLatin1String("zvscript"), "only accepted extensions");
    }
    QObject::disconnect(a);
    QObject::disconnect(b);
    QObject::disconnect(c);
    return 0;
}
