// irc, ircs, zerovan and zerovans URLs as another program hands them over:
// one either asks for nothing or for a server (a host without a blank or
// line end) and at most one target, and the line it makes is "JOIN <name>"
// or "QUERY <name>" with a name that is a single token (no blank, CR, LF or
// NUL), a channel also without a comma or BEL and never "0".

#include "FuzzSupport.h"

#include "agent/services/control/ZVClientController.h"

namespace {

bool isSingleToken(const QString &text)
{
    for (QChar c : text)
        if (c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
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
    const QString text = QString::fromUtf8(zvfuzz::bytes(data, size));
    const std::optional<ZVIrcURL> url = ZVIrcURL::parse(text);
    if (!url)
        return 0;
    zvfuzz::check(url->scheme == QLatin1String("irc") || url->scheme == QLatin1String("ircs")
                      || url->scheme == QLatin1String("zerovan") || url->scheme == QLatin1String("zerovans"),
                  "one of the four schemes");
    zvfuzz::check(url->secure == url->scheme.endsWith(QLatin1Char('s')), "the s schemes are the secure ones");
    zvfuzz::check(isSingleToken(url->user) && isSingleToken(url->password), "user and password are single tokens");
    if (url->kind == ZVIrcURL::Join)
        zvfuzz::check(!url->host.isEmpty() && isSingleToken(url->host), "a server URL names a host");
    const QString line = url->line();
    if (url->target.isEmpty()) {
        zvfuzz::check(line.isEmpty(), "no target, no line");
        return 0;
    }
    zvfuzz::check(isSingleToken(url->target), "the target is a single token");
    zvfuzz::check(url->target != QLatin1String("0"), "never JOIN 0");
    if (url->kind == ZVIrcURL::Join) {
        zvfuzz::check(!url->target.contains(QLatin1Char(',')) && !url->target.contains(QChar(0x07)),
                      "a channel names one channel");
        zvfuzz::check(line == QStringLiteral("JOIN ") + url->target, "the join line");
    } else {
        zvfuzz::check(line == QStringLiteral("QUERY ") + url->target, "the query line");
    }
    return 0;
}
