#pragma once
// Every command line the front end builds passes here before it goes to the
// agent. Message text may not break the line: carriage returns and line
// feeds become blanks and NULs go. A token (nickname, channel, key, mode
// argument) must be one word: empty tokens and tokens holding a blank, comma,
// CR, LF or NUL are refused, and so is the whole line.

#include <QString>
#include <QStringList>

#include <optional>

namespace ZVLineGuard {

// The text with CR and LF turned into blanks and NUL dropped.
QString messageText(const QString &text);

// True for a non-empty token without blank, comma, CR, LF or NUL.
bool isToken(const QString &token);

// `command` followed by the tokens and, when given, the cleaned message text,
// one blank between each; nothing when a token is refused (logged).
// line("MSG", {"#t"}, "hi") is "MSG #t hi".
std::optional<QString> line(const QString &command, const QStringList &tokens,
                            const std::optional<QString> &text = std::nullopt);

// True when a finished line holds no CR, LF or NUL (the last check before
// a line leaves for the agent).
bool isSingleLine(const QString &line);

} // namespace ZVLineGuard
