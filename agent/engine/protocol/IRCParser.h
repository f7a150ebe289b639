#pragma once
// The IRC line parser: a cursor over one line (a QStringView that is consumed
// from the front as words are taken), so parsing copies nothing. Words are
// separated by blanks (U+0020) only: a no-break space or a tab is part of a
// word, as IRC defines it. A word that begins with ":" takes the rest of the
// line (the trailing parameter), also as the first parameter.

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>

namespace IRCParser {

inline bool isBlank(QChar c)
{
    return c == QLatin1Char(' ');
}

// Takes the prefix (without its ":") off the front of `line`; nothing when the
// line does not begin (after blanks) with ":". A lone ":" gives the empty
// prefix. When there is no prefix the line is left as it was, leading blanks
// included; when only blanks are left it becomes empty.
std::optional<QStringView> getIRCPrefix(QStringView &line);

// Takes the next word (a middle parameter, or the trailing parameter after a
// ":", which may be empty) off the front of `line`; nothing when none is left.
std::optional<QStringView> getNextIRCWord(QStringView &line);

// Exactly three characters, each of "0123456789".
bool isNumericCommand(QStringView command);

struct LineView
{
    std::optional<QStringView> prefix;
    QStringView command;
    QVarLengthArray<QStringView, 16> params;
};

// Splits one line. Raises IRCException ("[IRCObject lineReceived] Line ended
// prematurely." when nothing follows the prefix, "[IRCObject lineReceived:
// '%@'] Null command." when no command word is found); `line` then holds the
// unparsed rest.
void parseLine(QStringView &line, LineView &out);

// CTCP: a whole message text framed by U+0001, at least 4 characters.
constexpr QChar kCTCPDelimiter = QChar(0x0001);
bool isCTCPMessage(QStringView text);
struct CTCPParts
{
    QStringView word;                    // letter case kept
    std::optional<QStringView> argument; // none when no blank or nothing after it
};
// The delimiters stripped, the word and its argument (for a CTCP message).
CTCPParts splitCTCP(QStringView text);

// The text before the first "!" of a prefix (all of it without "!"); "" for
// no prefix.
QString ExtractIRCNick(const std::optional<QString> &prefix);
// The text after the first "!"; nothing without a "!"; "" for no prefix.
std::optional<QString> ExtractIRCHost(const std::optional<QString> &prefix);

// The integer value of the leading part of a text, as a C "int": blanks
// skipped, an optional sign, the digits that follow; 0 when there are none;
// out of range values are clamped.
int intValue(QStringView text);

} // namespace IRCParser
