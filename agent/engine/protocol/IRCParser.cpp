/*
 * Splits IRC text and reads small values out of it. parseLine() drives the splitting:
 * getIRCPrefix() takes the optional prefix, then getNextIRCWord() is called for the command and
 * again until no word is left. The view passed by reference is the shared position, so these steps
 * depend on their order. The views stored in LineView point into the caller's text, which must
 * outlive them. The CTCP, prefix and number helpers keep no state and work on their argument
 * alone.
 */
#include "agent/engine/protocol/IRCParser.h"

#include "agent/engine/protocol/IRCException.h"

#include <algorithm>
#include <limits>

namespace IRCParser {

namespace {

qsizetype skipBlanks(QStringView line, qsizetype from)
{
    while (from < line.size() && isBlank(line.at(from)))
        ++from;
    return from;
}

qsizetype wordEnd(QStringView line, qsizetype from)
{
    while (from < line.size() && !isBlank(line.at(from)))
        ++from;
    return from;
}

} // namespace

std::optional<QStringView> getIRCPrefix(QStringView &line)
{
    if (line.isEmpty()) {
        line = QStringView();
        return std::nullopt;
    }
    const qsizetype start = skipBlanks(line, 0);
    if (start == line.size()) {
        line = QStringView();
        return std::nullopt;
    }
    const qsizetype end = wordEnd(line, start);
    if (line.at(start) != QLatin1Char(':'))
        return std::nullopt;
    if (end - start == 1) {
        // The rest keeps its leading blank, which the next call skips. The returned prefix is
        // empty but present, so a caller can tell a lone ":" from no prefix.
        line = end == line.size() ? QStringView() : line.mid(end);
        return QStringView(u"");
    }
    const QStringView prefix = line.mid(start + 1, end - start - 1);
    line = end == line.size() ? QStringView() : line.mid(end);
    return prefix;
}

std::optional<QStringView> getNextIRCWord(QStringView &line)
{
    if (line.isEmpty()) {
        line = QStringView();
        return std::nullopt;
    }
    const qsizetype start = skipBlanks(line, 0);
    if (start == line.size()) {
        line = QStringView();
        return std::nullopt;
    }
    if (line.at(start) == QLatin1Char(':')) {
        // With nothing after the ":" the word is empty but present: "#a :" gives "#a" and then "".
        const QStringView word = start + 1 < line.size() ? line.mid(start + 1) : QStringView(u"");
        line = QStringView();
        return word;
    }
    const qsizetype end = wordEnd(line, start);
    const QStringView word = line.mid(start, end - start);
    line = end == line.size() ? QStringView() : line.mid(end);
    return word;
}

bool isNumericCommand(QStringView command)
{
    if (command.size() != 3)
        return false;
    for (QChar c : command) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

void parseLine(QStringView &line, LineView &out)
{
    out.prefix = getIRCPrefix(line);
    out.params.clear();
    // A line such as ":a " still holds a blank here, so it passes this test and fails below for
    // want of a command.
    if (line.isEmpty())
        throw IRCException(QStringLiteral("[IRCObject lineReceived] Line ended prematurely."));
    const std::optional<QStringView> command = getNextIRCWord(line);
    if (!command)
        throw IRCException(QStringLiteral("[IRCObject lineReceived: '%1'] Null command.").arg(line));
    out.command = *command;
    // The loop tests for presence, not length, so an empty trailing parameter is kept. A trailing
    // parameter empties the line, which ends the loop on the next call.
    while (const std::optional<QStringView> word = getNextIRCWord(line))
        out.params.append(*word);
}

bool isCTCPMessage(QStringView text)
{
    // The size test comes first because front() and back() need a non-empty view.
    return text.size() >= 4 && text.front() == kCTCPDelimiter && text.back() == kCTCPDelimiter;
}

CTCPParts splitCTCP(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == kCTCPDelimiter)
        ++from;
    // Stopping at `from` keeps the range valid when the text is all delimiters; the body is then
    // empty. For "PING 123" between two delimiters, the range is 1 to 9, the blank is at 4, and
    // the parts are "PING" and "123".
    while (to > from && text.at(to - 1) == kCTCPDelimiter)
        --to;
    const QStringView body = text.mid(from, to - from);
    CTCPParts parts;
    const qsizetype blank = body.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        parts.word = body;
        return parts;
    }
    parts.word = body.left(blank);
    if (blank + 1 < body.size())
        parts.argument = body.mid(blank + 1);
    return parts;
}

QString ExtractIRCNick(const std::optional<QString> &prefix)
{
    if (!prefix)
        return QString(QLatin1StringView(""));
    const qsizetype bang = prefix->indexOf(QLatin1Char('!'));
    return bang < 0 ? *prefix : prefix->left(bang);
}

std::optional<QString> ExtractIRCHost(const std::optional<QString> &prefix)
{
    if (!prefix)
        return QString(QLatin1StringView(""));
    const qsizetype bang = prefix->indexOf(QLatin1Char('!'));
    if (bang < 0)
        return std::nullopt;
    return prefix->mid(bang + 1);
}

int intValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        value = value * 10 + (text.at(i).unicode() - '0');
        // Holding the value at 2147483648 keeps the next multiplication within 64 bits however
        // many digits follow. The one extra above the int maximum lets "-2147483648" come out
        // exactly, while the positive form is clamped to 2147483647 at the end.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            value = qint64(std::numeric_limits<int>::max()) + 1;
        ++i;
    }
    if (negative)
        value = -value;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace IRCParser
