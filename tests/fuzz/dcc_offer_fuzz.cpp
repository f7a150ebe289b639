// DCC offers as a peer writes them: the CTCP "DCC" argument either is
// refused or reads as one of the four types with a port in range; an offered
// name becomes a safe base name (no folder separator, NUL or control
// character, not "." or "..", no leading dot, at most 255 UTF-8 bytes) or
// none, and numbered names stay within the same 255 bytes. Names tens of
// thousands of characters long cost one pass.

#include "FuzzSupport.h"

#include "agent/services/dcc/DCCOffer.h"

namespace {

int utf8Bytes(const QString &text) { return int(text.toUtf8().size()); }

void checkName(const QString &offered)
{
    const std::optional<QString> safe = DCCOffer::safeFileName(offered);
    if (!safe)
        return;
    zvfuzz::check(!safe->isEmpty(), "a safe name is not empty");
    zvfuzz::check(*safe != QLatin1String(".") && *safe != QLatin1String(".."), "a safe name is no folder link");
    zvfuzz::check(!safe->startsWith(QLatin1Char('.')), "a safe name is not hidden");
    for (QChar c : *safe) {
        zvfuzz::check(c != QLatin1Char('/') && c != QLatin1Char('\\'), "a safe name has no separator");
        zvfuzz::check(c.unicode() != 0 && c.category() != QChar::Other_Control, "a safe name has no control character");
    }
    zvfuzz::check(utf8Bytes(*safe) <= 255, "a safe name fits 255 bytes");
    zvfuzz::check(offered.contains(*safe) || safe->startsWith(QLatin1Char('_')) || safe->size() < offered.size(),
                  "a safe name comes from the offered one");
    for (int n : {1, 12, 999}) {
        const QString numbered = DCCOffer::numberedFileName(*safe, n);
        zvfuzz::check(utf8Bytes(numbered) <= 255, "a numbered name fits 255 bytes");
        zvfuzz::check(numbered.contains(QStringLiteral(" (%1)").arg(n)) || utf8Bytes(*safe) > 240,
                      "a numbered name carries its number");
    }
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
    checkName(text);
    const std::optional<DCCOffer::Request> r = DCCOffer::parse(text);
    if (!r)
        return 0;
    const QString type = r->typeWord.toUpper();
    zvfuzz::check(type == QLatin1String("SEND") || type == QLatin1String("ACCEPT") || type == QLatin1String("RESUME")
                      || type == QLatin1String("CHAT"),
                  "an offer is one of the four types");
    zvfuzz::check(r->port > -65536 && r->port < 65536, "a port is taken modulo 65536");
    if (!r->address.isEmpty())
        zvfuzz::check(!QHostAddress(r->address).isNull(), "an offered address is an address");
    checkName(r->name);
    if (!r->address.isEmpty()) {
        const QHostAddress peer(r->address);
        if (!DCCOffer::isRefusedPeer(peer, r->port))
            zvfuzz::check(DCCOffer::addressKind(peer) != DCCOffer::AddressKind::Refused, "a usable peer is not refused");
    }
    return 0;
}
