#pragma once
// IRC vocabulary over strings: channel-name tests, typed-command formatting,
// nickname fallbacks and escaping for the chat page. Positions and lengths are
// UTF-16 units; comparisons are literal unless stated.

#include <QString>
#include <QStringView>

namespace IRCStringExtensions {

// Begins with "#", "!", "&" or "~".
bool isRestrictedChannelName(QStringView s);
// isRestrictedChannelName, or begins with "+".
bool isChannelName(QStringView s);
// A status-restricted target such as "@#chan": at least two characters, the
// first "@", "+" or "%", the rest a restricted channel name.
bool isStatusedChannelName(QStringView s);
// "" for "", the string itself for a channel name, else "#" + the string.
QString channelName(const QString &s);
// channelName with every "#" after the first character turned into "%23".
QString channelNameAsLink(const QString &s);

// Begins with "/".
bool isCommand(QStringView s);
// "/join #a b" -> "JOIN #a b": only the first word changes (leading "/"
// dropped, upper-cased); the rest, blanks included, stays as typed.
QString formattedCommand(const QString &s);
// The first word (up to the first blank), lower-cased; "" when the string is
// empty or begins with a blank.
QString mnemonic(const QString &s);
// Whether a typed text (one or more lines, with or without the leading "/")
// carries a secret: PASS, OPER, AUTHENTICATE; IDENTIFY, ID, REGISTER, GHOST,
// RELEASE, REGAIN, RECOVER or SET PASSWORD to NickServ, NS, NickOP, AuthServ or G, directly or by
// MSG/PRIVMSG/NOTICE (then also LOGIN and AUTH, to any target); JOIN with a
// key; SETKEY and BLOWFISH SET. A leading RAW or QUOTE is looked through.
// Such texts are kept out of the sent-line histories.
bool isSecretLine(QStringView text);
// What stands for a secret in what is kept (logs, saved lines).
inline const QString SecretMask = QStringLiteral("********");
// The text with the secret of every secret line (as isSecretLine finds it:
// the words after the verb, the key, the password) replaced by SecretMask.
QString maskedSecretLine(const QString &text);
// The secret of one secret line (its words from the secret on), else empty.
QString secretOfLine(const QString &line);
// "127.0.0.1" exactly, or "localhost" ignoring case.
bool isLocal(const QString &s);
// Strips leading and trailing characters of "*@+&%!~ ".
QString stringByRemovingPrivileges(const QString &s);

// The nickname to try after the server refused `nick`:
// "nick" -> "nick_" -> "nick-" -> "nick-_" -> ...; too short a nickname gives
// the login name.
QString alternativeNick(const QString &nick);
// The user's login name (passwd entry of the real user, else $USER).
QString loginName();

// HTML text for the chat page: "&" -> "&amp;", two blanks -> " &nbsp;",
// "<" -> "&lt;", ">" -> "&gt;", then '"' -> "&quot;" and "'" -> "&#39;" so
// the result is safe inside attribute values as well.
QString escapedString(const QString &s);
// Text for a quoted script literal: backslash and both quotes escaped, CR and
// LF dropped, U+2028/U+2029 and "</" escaped.
QString javascriptString(const QString &s);
// A literal text as pattern text: each of $ ( ) * + . ? [ \ ^ { | gets a
// backslash in front; everything else (] } - included) stays as it is.
QString escapedPattern(const QString &s);

} // namespace IRCStringExtensions

namespace IRCExtensions {

// In place: while the string ends with "_" and has more than one character,
// drop its last character ("nick__" -> "nick", "___" -> "_").
void removeUnderscores(QString &s);

} // namespace IRCExtensions
