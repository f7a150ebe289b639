/*
 * Reads a DCC request into a Request and supplies the file name and address rules to apply to it.
 * parse() moves one cursor over the argument from left to right, so the order of the reads is the
 * grammar, and any malformed field it checks ends the whole parse with null. The name and peer
 * rules are separate calls: parse() returns the name as offered and does not judge the address or
 * port, so callers must apply those functions themselves. Nothing here keeps state between calls.
 */
#include "agent/services/dcc/DCCOffer.h"

#include <QStringList>

namespace DCCOffer {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// A cursor over the argument's words.
class Words
{
public:
    explicit Words(const QString &text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && isBlank(m_text.at(m_pos)))
            ++m_pos;
    }
    // Returns an empty string at the end of the text, which is how a missing trailing field
    // reaches number() and tokenWord().
    QString next()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !isBlank(m_text.at(m_pos)))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }
    // A word, or a text in double quotes when a closing quote follows; an
    // unclosed quote takes the rest of the text.
    QString name(bool *quoted)
    {
        skipBlanks();
        *quoted = false;
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('"')) {
            const qsizetype close = m_text.indexOf(QLatin1Char('"'), m_pos + 1);
            // indexOf() gives -1 without a closing quote. An empty pair of quotes passes and
            // yields an empty name.
            if (close > m_pos) {
                *quoted = true;
                const QString inside = m_text.mid(m_pos + 1, close - m_pos - 1);
                m_pos = close + 1;
                return inside;
            }
            // The opening quote stays part of the returned text, and nothing is left for the
            // fields that follow.
            const QString rest = m_text.mid(m_pos);
            m_pos = m_text.size();
            return rest;
        }
        return next();
    }
    QString rest()
    {
        skipBlanks();
        return m_text.mid(m_pos);
    }

private:
    // A reference, so the text must outlive the cursor.
    const QString &m_text;
    qsizetype m_pos = 0;
};

// Empty reads as 0; anything but digits (with a sign where allowed) fails.
template <class T> bool number(const QString &word, T *out, bool sign)
{
    if (word.isEmpty()) {
        *out = 0;
        return true;
    }
    bool ok = false;
    if (sign) {
        const qint64 v = word.toLongLong(&ok, 10);
        *out = T(v);
    } else {
        // Signs are refused here so that a size or token cannot be written as negative.
        if (word.startsWith(QLatin1Char('+')) || word.startsWith(QLatin1Char('-')))
            return false;
        const quint64 v = word.toULongLong(&ok, 10);
        *out = T(v);
    }
    return ok;
}

// The remainder keeps its sign: 65537 becomes 1, 65536 becomes 0 and -1 stays -1. A result of 0
// together with a token makes the request a passive offer.
bool port(const QString &word, qint64 *out)
{
    if (!number(word, out, true))
        return false;
    *out %= 65536;
    return true;
}

// A token, "T", or "<token>T" (SEND); a token alone for the others.
bool tokenWord(const QString &word, Request *r, bool turboAllowed)
{
    if (word.isEmpty())
        return true;
    if (turboAllowed && word == QLatin1String("T")) {
        r->turbo = true;
        return true;
    }
    // With turbo allowed, "123T" gives token 123 and turbo, while "12x" fails. With turbo not
    // allowed, the "T" stays in the word and makes the number fail.
    QString digits = word;
    if (turboAllowed && digits.endsWith(QLatin1Char('T'))) {
        digits.chop(1);
        r->turbo = true;
    }
    quint64 token = 0;
    if (digits.isEmpty() || !number(digits, &token, false))
        return false;
    r->token = token;
    return true;
}

} // namespace

bool Request::isChatName() const
{
    return name.compare(QLatin1String("chat"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("C H A T"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> addressFromWire(const QString &word)
{
    if (word.isEmpty())
        return std::nullopt;
    // Text with a dot or colon must be accepted by QHostAddress and comes back in that class's own
    // spelling.
    if (word.contains(QLatin1Char('.')) || word.contains(QLatin1Char(':'))) {
        QHostAddress a;
        if (!a.setAddress(word))
            return std::nullopt;
        return a.toString();
    }
    bool ok = false;
    const quint64 v = word.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull || word.startsWith(QLatin1Char('+')))
        return std::nullopt;
    // The highest byte comes first: 2130706433 is 0x7F000001 and gives 127.0.0.1.
    return QStringLiteral("%1.%2.%3.%4").arg((v >> 24) & 0xFF).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

std::optional<quint32> decimalIPv4(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v = address.toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<Request> parse(const QString &argument)
{
    Words words(argument);
    Request r;
    r.typeWord = words.next();
    const QString type = r.typeWord.toUpper();
    if (type == QLatin1String("SEND"))
        r.type = Type::Send;
    else if (type == QLatin1String("ACCEPT"))
        r.type = Type::Accept;
    else if (type == QLatin1String("RESUME"))
        r.type = Type::Resume;
    else if (type == QLatin1String("CHAT"))
        r.type = Type::Chat;
    else
        return std::nullopt;
    // Taken before the name is read; rest() skips blanks but consumes no word, so the name is
    // still next.
    r.arguments = words.rest();
    r.name = words.name(&r.quoted);

    switch (r.type) {
    case Type::Send:
    case Type::Chat: {
        const QString address = words.next();
        if (!address.isEmpty()) {
            const std::optional<QString> dotted = addressFromWire(address);
            if (!dotted)
                return std::nullopt;
            r.address = *dotted;
        }
        if (!port(words.next(), &r.port))
            return std::nullopt;
        if (r.type == Type::Send) {
            if (!number(words.next(), &r.size, false))
                return std::nullopt;
            // "[token] [T]" or "<token>T".
            const QString first = words.next();
            if (!tokenWord(first, &r, true))
                return std::nullopt;
            // A second word is read only after a plain token, as in "7 T". Anything else in that
            // place is ignored rather than refused.
            if (r.token && !r.turbo && words.next() == QLatin1String("T"))
                r.turbo = true;
        } else if (!tokenWord(words.next(), &r, false)) {
            return std::nullopt;
        }
        break;
    }
    case Type::Accept:
    case Type::Resume:
        // These two carry no address. Each call consumes a word, so the order of the conditions is
        // the field order: port, position, token.
        if (!port(words.next(), &r.port) || !number(words.next(), &r.size, false)
            || !tokenWord(words.next(), &r, false))
            return std::nullopt;
        break;
    }
    return r;
}

namespace {

// The longest beginning of `text` within `maxBytes` UTF-8 bytes, never
// splitting a surrogate pair; one pass (a lone surrogate counts as the
// three bytes of its replacement character).
QString truncatedUtf8(const QString &text, int maxBytes)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t c = text.at(i).unicode();
        qsizetype units = 1;
        int width = 3;
        if (c < 0x80)
            width = 1;
        else if (c < 0x800)
            width = 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // A pair is two UTF-16 units but four UTF-8 bytes, and both units are stepped over
            // together so that a cut cannot fall between them.
            units = 2;
            width = 4;
        }
        if (bytes + width > maxBytes)
            return text.left(i);
        bytes += width;
        i += units;
    }
    return text;
}

} // namespace

std::optional<QString> safeFileName(const QString &offered)
{
    QString name = offered;
    // The later of the two separators counts, so "a\b/c.txt" gives "c.txt". A name ending in a
    // separator becomes empty and is refused below.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (QChar c : std::as_const(name)) {
        if (c.unicode() == 0 || c.category() == QChar::Other_Control)
            continue;
        clean.append(c);
    }
    // Tested after the control characters are gone, since removing one can leave exactly "..".
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return std::nullopt;
    // Replaces one character by one, and only the first: "..rc" becomes "_.rc".
    if (clean.startsWith(QLatin1Char('.')))
        clean[0] = QLatin1Char('_');
    return truncatedUtf8(clean, 255);
}

QString numberedFileName(const QString &name, int n)
{
    const QString tag = QStringLiteral(" (%1)").arg(n);
    // A dot at position 0 starts no extension, so ".rc" is all stem; "a.tar.gz" with 2 becomes
    // "a.tar (2).gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // The stem gives way to the number and extension: " (2)" and ".txt" take 8 bytes, leaving 247.
    const int room = 255 - int((tag + ext).toUtf8().size());
    stem = truncatedUtf8(stem, std::max(room, 1));
    // Matters when the extension alone nearly fills the limit; the cut then falls on its end.
    return truncatedUtf8(stem + tag + ext, 255);
}

AddressKind addressKind(const QHostAddress &input)
{
    if (input.isNull())
        return AddressKind::Refused;
    bool mapped = false;
    const quint32 v4 = input.toIPv4Address(&mapped);
    if (mapped) {
        if (v4 == 0 || v4 == 0xFFFFFFFFu || (v4 >> 28) == 0xE)
            return AddressKind::Refused;
        if ((v4 >> 24) == 127)
            return AddressKind::Loopback;
        if ((v4 >> 24) == 10 || (v4 >> 20) == 0xAC1 || (v4 >> 16) == 0xC0A8)
            return AddressKind::Private;
        if ((v4 >> 16) == 0xA9FE)
            return AddressKind::LinkLocal;
        return AddressKind::Public;
    }
    if (input == QHostAddress(QHostAddress::AnyIPv6) || input.isMulticast())
        return AddressKind::Refused;
    if (input.isLoopback())
        return AddressKind::Loopback;
    if (input.isLinkLocal())
        return AddressKind::LinkLocal;
    if (input.isUniqueLocalUnicast() || input.isSiteLocal())
        return AddressKind::Private;
    return AddressKind::Public;
}

bool mayConnectUnasked(const QHostAddress &peer, const QHostAddress &server)
{
    const AddressKind kind = addressKind(peer);
    if (kind == AddressKind::Refused)
        return false;
    // A private peer passes when the server is private too, but not when the server is public. An
    // unusable server address matches no peer here, leaving public peers only.
    return kind == AddressKind::Public || kind == addressKind(server);
}

bool isRefusedPeer(const QHostAddress &peer, qint64 port)
{
    // The lower bound also catches port 0 of a passive offer and the negative ports that parse()
    // lets through.
    return port < 1024 || port > 65535 || addressKind(peer) == AddressKind::Refused;
}

} // namespace DCCOffer
