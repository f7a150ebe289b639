/*
 * Answers questions about IRC names and typed lines, and builds altered copies of them: channel
 * names, commands, nicknames, masked lines, and text escaped for HTML, scripts or patterns. Secret
 * handling rests on one scanner, secretStart, which walks a line word by word and returns the
 * index where the secret begins; isSecretLine, maskedSecretLine and secretOfLine turn that index
 * into their own answers, so a verb added there reaches all three. alternativeNick leans on
 * removeUnderscores and falls back to loginName.
 */
#include "core/utilities/text/IRCStringExtensions.h"

#include "core/utilities/text/RBExtensions.h"
#include "core/utilities/text/RBTextScan_p.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace IRCStringExtensions {

bool isRestrictedChannelName(QStringView s)
{
    if (s.isEmpty())
        return false;
    const char16_t c = s.front().unicode();
    return c == u'#' || c == u'!' || c == u'&' || c == u'~';
}

bool isChannelName(QStringView s)
{
    return isRestrictedChannelName(s) || s.startsWith(u'+');
}

bool isStatusedChannelName(QStringView s)
{
    if (s.size() < 2)
        return false;
    const char16_t c = s.front().unicode();
    return (c == u'@' || c == u'+' || c == u'%') && isRestrictedChannelName(s.mid(1));
}

QString channelName(const QString &s)
{
    if (s.isEmpty())
        return QStringLiteral("");
    if (isChannelName(s))
        return s;
    return QLatin1Char('#') + s;
}

QString channelNameAsLink(const QString &s)
{
    QString name = channelName(s);
    if (name.isEmpty())
        return name;
    // The first character is kept apart so the channel's own prefix survives: "#a#b" gives
    // "#a%23b" and "##c" gives "#%23c".
    QString out = name.left(1);
    out += QStringView(name).mid(1).toString().replace(QLatin1Char('#'), QLatin1String("%23"));
    return out;
}

bool isCommand(QStringView s)
{
    return s.startsWith(u'/');
}

QString formattedCommand(const QString &s)
{
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    // For "/join #a b" the blank is at 5, the word "/join" loses its slash, and the tail " #a b"
    // is added back with its blank. A line that begins with a blank has an empty first word and
    // comes back unchanged.
    QStringView first = blank < 0 ? QStringView(s) : QStringView(s).left(blank);
    if (isCommand(s))
        first = first.mid(1);
    QString out = first.toString().toUpper();
    if (blank >= 0)
        out += QStringView(s).mid(blank);
    return out;
}

namespace {

// The next blank-separated word from `at` (blanks before it skipped).
QStringView nextWord(QStringView s, qsizetype &at)
{
    // Afterwards `at` rests on the blank behind the word or at the end, so repeated calls walk the
    // line; an empty result means no word was left.
    while (at < s.size() && s.at(at) == QLatin1Char(' '))
        ++at;
    const qsizetype start = at;
    while (at < s.size() && s.at(at) != QLatin1Char(' '))
        ++at;
    return s.mid(start, at - start);
}

bool isAnyOf(QStringView word, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The start of the next word from `at` (blanks skipped), s.size() at the end.
qsizetype wordStart(QStringView s, qsizetype at)
{
    while (at < s.size() && s.at(at) == QLatin1Char(' '))
        ++at;
    return at;
}

// Where the words from `at` begin, or -1 when none follows.
qsizetype restIfAny(QStringView s, qsizetype at)
{
    at = wordStart(s, at);
    return at < s.size() ? at : -1;
}

// A service verb that carries a password, then at least one more word; where
// the words after the verb begin (the secret), or -1.
qsizetype secretServiceRequest(QStringView s, qsizetype at, bool anyLogin)
{
    // The ":" of a trailing parameter may come directly or after blanks, so it is looked for on
    // both sides of them; otherwise ":IDENTIFY" would not match the verb.
    if (at < s.size() && s.at(at) == QLatin1Char(':'))
        ++at;
    while (at < s.size() && s.at(at) == QLatin1Char(' '))
        ++at;
    if (at < s.size() && s.at(at) == QLatin1Char(':'))
        ++at;
    const QStringView verb = nextWord(s, at);
    if (isAnyOf(verb, {"SET"})) {
        if (!isAnyOf(nextWord(s, at), {"PASSWORD", "PASS"}))
            return -1;
    } else if (!isAnyOf(verb, {"IDENTIFY", "ID", "REGISTER", "GHOST", "RELEASE", "REGAIN", "RECOVER"})
               && !(anyLogin && isAnyOf(verb, {"LOGIN", "AUTH"}))) {
        return -1;
    }
    return restIfAny(s, at);
}

// Where the secret of a single line begins (its words from there on), or -1.
qsizetype secretStart(QStringView line)
{
    // In "/raw PRIVMSG NickServ :IDENTIFY pw" the slash is skipped, RAW gives way to the next
    // word, the target is passed over, and the result is the index of "pw".
    qsizetype at = 0;
    while (at < line.size() && line.at(at) == QLatin1Char(' '))
        ++at;
    if (at < line.size() && line.at(at) == QLatin1Char('/'))
        ++at;
    QStringView command = nextWord(line, at);
    if (isAnyOf(command, {"RAW", "QUOTE"}))
        command = nextWord(line, at);
    if (isAnyOf(command, {"PASS", "OPER", "AUTHENTICATE"}))
        return restIfAny(line, at);
    if (isAnyOf(command, {"NICKSERV", "NS", "NICKOP", "AUTHSERV", "G"}))
        return secretServiceRequest(line, at, false);
    if (isAnyOf(command, {"MSG", "SMSG", "PRIVMSG", "NOTICE"}))
        return nextWord(line, at).isEmpty() ? -1 : secretServiceRequest(line, at, true);
    if (isAnyOf(command, {"JOIN", "J"})) {
        // The channel list is one word, so what follows it is the key: "/join #a key" gives 9,
        // "/join #a" gives -1.
        nextWord(line, at); // the channels
        return restIfAny(line, at);
    }
    if (isAnyOf(command, {"SETKEY"}))
        return restIfAny(line, at);
    if (isAnyOf(command, {"BLOWFISH"}))
        return isAnyOf(nextWord(line, at), {"SET"}) ? restIfAny(line, at) : -1;
    return -1;
}

bool isSecretSingleLine(QStringView line)
{
    return secretStart(line) >= 0;
}

} // namespace

bool isSecretLine(QStringView text)
{
    qsizetype start = 0;
    // The bound includes the size so that the last line, or an empty text, still gets its turn. In
    // a CR LF pair the LF merely ends one more, empty line.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        if (isSecretSingleLine(text.mid(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

QString maskedSecretLine(const QString &text)
{
    QString out;
    qsizetype start = 0;
    bool masked = false;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        const QStringView line = QStringView(text).mid(start, end - start);
        const qsizetype secret = secretStart(line);
        if (secret >= 0) {
            // Everything from the secret to the end of the line collapses into one mask of fixed
            // length, which hides the secret's length too: "/join #a key" becomes "/join #a
            // ********".
            out += line.left(secret);
            out += SecretMask;
            masked = true;
        } else {
            out += line;
        }
        if (end < text.size())
            out += text.at(end);
        start = end + 1;
    }
    return masked ? out : text;
}

QString secretOfLine(const QString &line)
{
    // Nothing is split at line breaks here, so the caller has to pass one line; with more, the
    // result would run on to the end of the text.
    const qsizetype secret = secretStart(line);
    return secret >= 0 ? line.mid(secret) : QString();
}

QString mnemonic(const QString &s)
{
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    if (blank == 0 || s.isEmpty())
        return QStringLiteral("");
    return (blank < 0 ? s : s.left(blank)).toLower();
}

bool isLocal(const QString &s)
{
    return s == QLatin1String("127.0.0.1")
        || RBExtensions::isCaseInsensitiveEqualToString(s, QStringLiteral("localhost"));
}

// The set also holds "&", "!", "~" and "+", so those channel prefixes are stripped as well, while
// "#" stays: "@#chan" gives "#chan", but "&chan" gives "chan".
static bool isPrivilegeChar(QChar c)
{
    switch (c.unicode()) {
    case u'*': case u'@': case u'+': case u'&': case u'%': case u'!': case u'~': case u' ':
        return true;
    default:
        return false;
    }
}

QString stringByRemovingPrivileges(const QString &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isPrivilegeChar(s.at(begin)))
        ++begin;
    while (end > begin && isPrivilegeChar(s.at(end - 1)))
        --end;
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

QString loginName()
{
    // getpwuid returns a record in storage that a later call may overwrite, so the name is copied
    // out at once.
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString alternativeNick(const QString &nick)
{
    if (nick.size() < 2)
        return loginName();
    if (nick.size() >= 9)
        return nick.left(nick.size() - 1);
    if (nick.endsWith(QLatin1Char('_'))) {
        QString rest = nick;
        IRCExtensions::removeUnderscores(rest);
        // "nick__" comes down to "nick" and gives "nick-", while "___" comes down to "_", which is
        // too short to build on.
        if (rest.size() < 2)
            return loginName();
        return rest + QLatin1Char('-');
    }
    return nick + QLatin1Char('_');
}

QString escapedString(const QString &s)
{
    const char16_t *text = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();

    // Most lines need nothing: find the first character that changes.
    qsizetype first = 0;
    // The characters replaced below all lie under 0x40, so the scan can leap over letters. A lone
    // blank does not stop it, only the second of two.
    for (; (first = RBTextScan::firstBelow(text, first, n, 0x40)) < n; ++first) {
        const char16_t c = text[first];
        if (c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\''
            || (c == u' ' && first > 0 && text[first - 1] == u' '))
            break;
    }
    if (first == n)
        return s;
    // Pairing has to begin at the left end of the run: with two blanks between "a" and "b" the
    // scan stops at index 2 and restarts at 1, giving "a &nbsp;b".
    if (text[first] == u' ')
        --first; // restart at the first blank of the pair

    // Blanks pair up from the left of each run: the second of each pair
    // becomes "&nbsp;", exactly as a left-to-right replacement of two blanks
    // would.
    RBTextScan::ScratchWriter out;
    out.copy(text, first);
    // The unchecked writes below rely on this room; a longer entity would need a larger factor.
    out.ensure(size_t(n - first) * 6); // no character grows beyond six units
    bool pairOpen = false;
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = text[i];
        if (c >= 0x40) {
            pairOpen = false;
            out.putUnchecked(c);
            continue;
        }
        switch (c) {
        case u' ':
            pairOpen = !pairOpen;
            if (pairOpen)
                out.putUnchecked(c);
            else
                out.putUnchecked(u"&nbsp;");
            // Skips the reset after the switch, which would forget the open pair. Three blanks
            // give a blank, "&nbsp;" and a blank.
            continue;
        case u'&': out.putUnchecked(u"&amp;"); break;
        case u'<': out.putUnchecked(u"&lt;"); break;
        case u'>': out.putUnchecked(u"&gt;"); break;
        case u'"': out.putUnchecked(u"&quot;"); break;
        case u'\'': out.putUnchecked(u"&#39;"); break;
        default: out.putUnchecked(c); break;
        }
        pairOpen = false;
    }
    return out.result();
}

QString escapedPattern(const QString &s)
{
    static const QString special = QStringLiteral("$()*+.?[\\^{|");
    QString out;
    out.reserve(s.size() + 4);
    for (const QChar c : s) {
        if (special.contains(c))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

QString javascriptString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 8);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        switch (c) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'\r': case u'\n': break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        case u'<':
            out += QLatin1Char('<');
            // In an inline script "</script>" would end the element for the HTML parser, while
            // "<\/" has the same value inside the literal. The slash is consumed here so that it
            // is not written twice.
            if (i + 1 < n && s.at(i + 1) == QLatin1Char('/')) {
                out += QLatin1String("\\/");
                ++i;
            }
            break;
        default: out += QChar(c); break;
        }
    }
    return out;
}

} // namespace IRCStringExtensions

namespace IRCExtensions {

void removeUnderscores(QString &s)
{
    qsizetype n = s.size();
    // The bound of 1 leaves a lone "_" in place and makes the empty string a no-op.
    while (n > 1 && s.at(n - 1) == QLatin1Char('_'))
        --n;
    s.truncate(n);
}

} // namespace IRCExtensions
