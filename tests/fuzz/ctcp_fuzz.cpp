// CTCP requests as a peer writes them, through the parts the agent reads and
// the answer it builds: a framed text splits into a word without a blank and
// an argument that is never empty; an answer exists only for the types the
// agent knows, and it is one NOTICE to the sender whose text is framed by
// U+0001 and holds no U+0001, CR, LF or NUL of the peer's own beyond the
// PING argument it echoes; the rate limit lets exactly its share through.
//
// Input: the first line is the sender's nickname, the rest the message text.

#include "FuzzSupport.h"

#include "agent/engine/lines/TQIncomingMessageLines.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/protocol/IRCParser.h"

#include <QObject>

namespace {

const QChar kDelimiter(0x01);

TQCTCPReplies::Environment environment()
{
    TQCTCPReplies::Environment e;
    e.bundleVersion = QStringLiteral("1.0");
    e.loginName = QStringLiteral("tester");
    e.siteAddress = QStringLiteral("https://zerovan.example/");
    e.now = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    e.gestalt = QStringLiteral("Machine type: x, CPU info: 1x@1 GHz, System version: y");
    return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(zvfuzz::bytes(data, size));
    const qsizetype newline = input.indexOf(QLatin1Char('\n'));
    const QString nick = newline < 0 ? QStringLiteral("peer") : input.left(newline);
    const QString text = newline < 0 ? input : input.mid(newline + 1);
    if (!IRCParser::isCTCPMessage(text))
        return 0;
    const IRCParser::CTCPParts parts = IRCParser::splitCTCP(text);
    const QString word = parts.word.toString();
    zvfuzz::check(!word.contains(QLatin1Char(' ')), "a CTCP word has no blank");
    zvfuzz::check(!parts.argument || !parts.argument->isEmpty(), "a CTCP argument is never empty");
    const QString argument = parts.argument ? parts.argument->toString() : QString();

    const bool known = !TQCTCPReplies::switchForType(word).isEmpty();
    (void)ZVCTCPController::shared()->answersRequest(word);
    const QString reply = TQCTCPReplies::replyText(word, argument, environment());
    if (!known) {
        zvfuzz::check(reply.isEmpty(), "no answer to an unknown type");
        return 0;
    }
    const bool ping = word.compare(QLatin1String("PING"), Qt::CaseInsensitive) == 0;
    if (ping)
        zvfuzz::check(reply == QStringLiteral("PING ") + argument, "PING echoes its argument");
    else
        zvfuzz::check(reply == TQCTCPReplies::replyText(word, QStringLiteral("other"), environment()),
                      "only PING answers with what the peer sent");
    const QString line = TQCTCPReplies::replyLine(nick, reply);
    zvfuzz::check(line == QStringLiteral("NOTICE %1 :").arg(nick) + kDelimiter + reply + kDelimiter,
                  "an answer is one NOTICE to the sender");
    if (!ping) {
        for (QChar c : reply)
            zvfuzz::check(c != kDelimiter && c != QLatin1Char('\r') && c != QLatin1Char('\n') && c.unicode() != 0,
                          "an answer of our own holds no framing or line end");
    }

    // The limiter: four answers per ten seconds, however many requests.
    static QObject connection;
    static double now = 0;
    TQCTCPReplyLimiter limiter;
    limiter.setClock([] { return now; });
    int allowed = 0;
    for (int i = 0; i < 20; ++i)
        allowed += limiter.allow(&connection);
    zvfuzz::check(allowed == TQCTCPReplyLimiter::Limit, "the limit lets exactly its share through");
    now += TQCTCPReplyLimiter::WindowSeconds;
    zvfuzz::check(limiter.allow(&connection), "a new window has room again");
    return 0;
}
