// The IRC line parser: each line of the input, decoded as a connection decodes
// it, either is refused with the parser's exception or splits into a prefix,
// a command and parameters that, written back as a line, parse to the same
// parts. The CTCP and prefix helpers take whatever the parts hold.

#include "FuzzSupport.h"

#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/protocol/IRCParser.h"
#include "core/utilities/text/RBEncodingExtensions.h"

#include <QStringList>

namespace {

struct Parts
{
    std::optional<QString> prefix;
    QString command;
    QStringList params;
    bool operator==(const Parts &other) const = default;
};

std::optional<Parts> parse(QStringView line)
{
    IRCParser::LineView view;
    try {
        IRCParser::parseLine(line, view);
    } catch (const IRCException &) {
        return std::nullopt;
    }
    Parts parts;
    if (view.prefix)
        parts.prefix = view.prefix->toString();
    parts.command = view.command.toString();
    for (QStringView param : view.params)
        parts.params.append(param.toString());
    return parts;
}

// A word that cannot stand in the middle of a line goes last, behind ":".
bool needsColon(const QString &word)
{
    return word.isEmpty() || word.contains(QLatin1Char(' ')) || word.startsWith(QLatin1Char(':'));
}

QString written(const Parts &parts)
{
    QString line;
    if (parts.prefix)
        line += QLatin1Char(':') + *parts.prefix + QLatin1Char(' ');
    if (needsColon(parts.command)) {
        zvfuzz::check(parts.params.isEmpty(), "a command that took the rest of the line has no parameters");
        return line + QLatin1Char(':') + parts.command;
    }
    line += parts.command;
    for (qsizetype i = 0; i < parts.params.size(); ++i) {
        const QString &param = parts.params.at(i);
        if (needsColon(param)) {
            zvfuzz::check(i == parts.params.size() - 1, "only the last parameter holds blanks or is empty");
            line += QStringLiteral(" :") + param;
        } else {
            line += QLatin1Char(' ') + param;
        }
    }
    return line;
}

void checkLine(const QString &line)
{
    const std::optional<Parts> parts = parse(line);
    if (!parts)
        return;
    zvfuzz::check(!parts->prefix || !parts->prefix->contains(QLatin1Char(' ')), "a prefix has no blank");
    const QString again = written(*parts);
    const std::optional<Parts> reparsed = parse(again);
    if (!reparsed || !(*reparsed == *parts))
        zvfuzz::fail(QStringLiteral("\"%1\" written back as \"%2\" parses otherwise").arg(line, again));

    const QString nick = IRCParser::ExtractIRCNick(parts->prefix);
    const std::optional<QString> host = IRCParser::ExtractIRCHost(parts->prefix);
    if (parts->prefix && host)
        zvfuzz::check(nick + QLatin1Char('!') + *host == *parts->prefix, "nick and host make the prefix");
    for (const QString &param : parts->params) {
        if (!IRCParser::isCTCPMessage(param))
            continue;
        const IRCParser::CTCPParts ctcp = IRCParser::splitCTCP(param);
        zvfuzz::check(!ctcp.word.contains(QLatin1Char(' ')), "a CTCP word has no blank");
        zvfuzz::check(!ctcp.argument || !ctcp.argument->isEmpty(), "a CTCP argument is never empty");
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
    const QByteArray input = zvfuzz::bytes(data, size);
    for (const QByteArray &raw : input.split('\n')) {
        for (const QByteArray &piece : raw.split('\r')) {
            if (!piece.isEmpty())
                checkLine(RBEncodingExtensions::bestGuessString(piece, RBStringEncoding::UTF8));
        }
    }
    return 0;
}
