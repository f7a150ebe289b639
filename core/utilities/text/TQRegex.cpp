/*
 * Compiles patterns with PCRE2, searches QString text with them, and builds replacing and
 * splitting on top of the matches. The compiled pattern sits in a shared constant Data block,
 * while the scratch memory for matching belongs to the thread, so parallel searches don't
 * overwrite each other's results. findInString does a single search; the enumerator repeats it
 * over a shrinking range, and findAllInString, replaceWithString and splitString work on the
 * collected matches. Replacement templates are themselves read with a TQRegex.
 */
#include "core/utilities/text/TQRegex.h"

// Must be defined before pcre2.h is included, because the header uses it to decide what unsuffixed
// names such as pcre2_match refer to.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QLoggingCategory>
#include <QVarLengthArray>

#include <climits>
#include <new>

Q_LOGGING_CATEGORY(lcRegex, "zerovan.regex")

namespace {

// Enough for any sane expression on chat-sized text; catastrophic
// backtracking stops here instead of hanging the line path.
constexpr uint32_t MatchLimit = 1'000'000;
// Bounds nested backtracking in the interpreter; JIT-compiled code ignores it and is held by the
// match limit and its stack size.
constexpr uint32_t DepthLimit = 100'000;

PCRE2_SPTR16 units(const QString &s)
{
    // The text is handed over without a copy, so the pointer is good only while the string lives
    // unchanged, and the length has to travel separately.
    return reinterpret_cast<PCRE2_SPTR16>(s.constData());
}

QString engineError(int code)
{
    PCRE2_UCHAR16 buffer[256];
    // The size is counted in code units, not bytes, hence the division. A negative result means
    // there is no message to show, and the bare number is used.
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    return n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n)
                 : QStringLiteral("error %1").arg(code);
}

// Each thread gets its own JIT stack, grown up to 1 MiB as deep patterns need.
struct ThreadJitStack
{
    pcre2_jit_stack *stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    ~ThreadJitStack() { pcre2_jit_stack_free(stack); }
};

// PCRE2 calls this on the thread that is matching, which lets one context serve all threads while
// no JIT stack is used by two matches at once.
pcre2_jit_stack *jitStackForThread(void *)
{
    thread_local ThreadJitStack threadStack;
    return threadStack.stack;
}

// The match context every search shares (read-only while matching).
pcre2_match_context *sharedMatchContext()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // context is kept for the life of the process.
    static pcre2_match_context *context = [] {
        pcre2_match_context *c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, MatchLimit);
        pcre2_set_depth_limit(c, DepthLimit);
        pcre2_jit_stack_assign(c, jitStackForThread, nullptr);
        return c;
    }();
    return context;
}

// Per-thread match data, grown to the largest group count seen.
struct ThreadMatchData
{
    pcre2_match_data *data = nullptr;
    uint32_t pairs = 0;
    ~ThreadMatchData() { pcre2_match_data_free(data); }
    pcre2_match_data *forPairs(uint32_t needed)
    {
        // The block only grows: a pattern needing 3 pairs after one needing 10 reuses the 10, so
        // callers must loop to their own group count. A failed allocation sets pairs to 0, which
        // makes the next call try again.
        if (needed > pairs) {
            pcre2_match_data_free(data);
            data = pcre2_match_data_create(needed, nullptr);
            pairs = data ? needed : 0;
        }
        return data;
    }
};

pcre2_match_data *threadMatchData(uint32_t pairs)
{
    // The next search on this thread reuses the block, so offsets must be copied out before
    // another search starts.
    thread_local ThreadMatchData data;
    pcre2_match_data *matchData = data.forPairs(pairs);
    if (!matchData)
        throw std::bad_alloc();
    return matchData;
}

QString emptyIfNull(QString s)
{
    // Callers of groupAtIndex read null as "the group took no part", so text that is merely empty
    // must not leave as null.
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

// ---- TQRange / TQRegexException ---------------------------------------------

QString TQRange::toString() const
{
    return QStringLiteral("{%1, %2}").arg(location).arg(length);
}

// what() returns a pointer and may not throw, so its UTF-8 text is built here and kept, for
// example "NSRangeException: range {5, 2} out of bounds".
TQRegexException::TQRegexException(const QString &name, const QString &reason)
    : m_name(name), m_reason(reason), m_what((name + QStringLiteral(": ") + reason).toUtf8())
{
}

// ---- TQRegex ----------------------------------------------------------------

struct TQRegex::Data
{
    QString pattern;
    int options = 0;
    pcre2_code *code = nullptr;
    // PCRE2 counts only the capturing groups; with group 0 added this is both the number of offset
    // pairs needed and the bound for group indexes.
    int groupCount = 1;
    ~Data() { pcre2_code_free(code); }
};

std::optional<TQRegex> TQRegex::regexWithPattern(const QString &pattern, int options)
{
    // UTF mode treats a surrogate pair as one character and makes PCRE2 check validity, so a
    // pattern with a lone surrogate does not compile.
    uint32_t flags = PCRE2_UTF;
    if (options & CaseInsensitive)
        flags |= PCRE2_CASELESS;
    if (options & DotAll)
        flags |= PCRE2_DOTALL;
    if (options & Extended)
        flags |= PCRE2_EXTENDED;
    if (options & Ungreedy)
        flags |= PCRE2_UNGREEDY;
    if (options & Multiline)
        flags |= PCRE2_MULTILINE;

    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code *code = pcre2_compile(units(pattern), PCRE2_SIZE(pattern.size()), flags, &error, &errorOffset, nullptr);
    if (!code)
        return std::nullopt;
    auto d = std::make_shared<Data>();
    // From here the Data block owns the code, so the early return below frees it.
    d->code = code;
    d->pattern = pattern;
    d->options = options;
    uint32_t captures = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures) != 0)
        return std::nullopt;
    d->groupCount = int(captures) + 1;
    // Without JIT (not built for this machine, out of executable memory) the
    // interpreter runs the same pattern.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return TQRegex(std::shared_ptr<const Data>(std::move(d)));
}

TQRegex::TQRegex()
{
    // Compiled once and shared by default-constructed expressions, so d is set here too and the
    // methods can use it without a null check.
    static const std::shared_ptr<const Data> empty = regexWithPattern(QString())->d;
    d = empty;
}

QList<TQRegex> TQRegex::regexWithPatterns(const QStringList &patterns)
{
    QList<TQRegex> out;
    for (const QString &pattern : patterns) {
        // An empty pattern would compile and then match in any valid text.
        if (pattern.isEmpty())
            continue;
        if (auto regex = regexWithPattern(pattern, CaseInsensitive))
            out.append(*regex);
    }
    return out;
}

QString TQRegex::pattern() const
{
    return d->pattern;
}

int TQRegex::options() const
{
    return d->options;
}

int TQRegex::groupCount() const
{
    return d->groupCount;
}

int TQRegex::groupNumberForName(const QString &name) const
{
    if (name.isEmpty())
        return PCRE2_ERROR_NOSUBSTRING;
    // The lookup takes no length, so it needs the zero-terminated text that utf16() gives.
    return pcre2_substring_number_from_name(d->code, reinterpret_cast<PCRE2_SPTR16>(name.utf16()));
}

std::optional<TQRegexMatch> TQRegex::findInString(const QString &string) const
{
    return findInString(string, TQRange{0, string.size()});
}

std::optional<TQRegexMatch> TQRegex::findInString(const QString &string, TQRange range) const
{
    // Subtracting instead of adding location and length avoids overflow. An empty range at the
    // string's end passes, which the enumerator needs after a match that ends there.
    if (range.location < 0 || range.length < 0 || range.location > string.size()
        || range.length > string.size() - range.location)
        throw TQRegexException(QString::fromLatin1(TQRegexException::RangeException),
                               QStringLiteral("range %1 out of bounds").arg(range.toString()));

    pcre2_match_data *matchData = threadMatchData(uint32_t(d->groupCount));

    // The subject is cut at the range's end; text before the range stays
    // visible to look-behind.
    const qsizetype end = range.end();
    // A cut is not a real end of text: "a$" over {0, 1} of "ab" has end 1 < 2 and must not match.
    const uint32_t flags = end < string.size() ? PCRE2_NOTEOL : 0;
    // The subject starts at the string's beginning and location is only an offset, so results are
    // already positions in the whole string. A range that splits a surrogate pair is invalid
    // UTF-16 to the engine and ends as an abandoned search.
    const int rc = pcre2_match(d->code, units(string), PCRE2_SIZE(end), PCRE2_SIZE(range.location), flags,
                               matchData, sharedMatchContext());
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    if (rc < 0) {
        qCWarning(lcRegex).noquote() << "Search with pattern" << d->pattern << "abandoned:" << engineError(rc);
        return std::nullopt;
    }

    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(matchData);
    QList<TQRange> ranges;
    ranges.reserve(d->groupCount);
    for (int i = 0; i < d->groupCount; ++i) {
        // rc is one more than the highest group set. For "(a)|(b)" on "a" it is 2: group 1 becomes
        // {0, 1} and group 2 becomes NotFound.
        const PCRE2_SIZE start = ovector[2 * i], stop = ovector[2 * i + 1];
        if (start == PCRE2_UNSET || (i >= rc && rc > 0))
            ranges.append(TQRange{TQRange::NotFound, 0});
        else
            ranges.append(TQRange{qsizetype(start), stop > start ? qsizetype(stop - start) : 0});
    }
    return TQRegexMatch(*this, string, std::move(ranges));
}

bool TQRegex::isFoundInString(const QString &string) const
{
    pcre2_match_data *matchData = threadMatchData(uint32_t(d->groupCount));
    const int rc = pcre2_match(d->code, units(string), PCRE2_SIZE(string.size()), 0, 0, matchData,
                               sharedMatchContext());
    if (rc >= 0)
        return true;
    if (rc != PCRE2_ERROR_NOMATCH)
        qCWarning(lcRegex).noquote() << "Search with pattern" << d->pattern << "abandoned:" << engineError(rc);
    return false;
}

QList<TQRegexMatch> TQRegex::findAllInString(const QString &string) const
{
    return findEnumeratorInString(string).allObjects();
}

QList<TQRegexMatch> TQRegex::findAllInString(const QString &string, TQRange range) const
{
    return findEnumeratorInString(string, range).allObjects();
}

TQRegexMatchEnumerator TQRegex::findEnumeratorInString(const QString &string) const
{
    return TQRegexMatchEnumerator(*this, string, TQRange{0, string.size()});
}

TQRegexMatchEnumerator TQRegex::findEnumeratorInString(const QString &string, TQRange range) const
{
    return TQRegexMatchEnumerator(*this, string, range);
}

namespace {

// Decimal digits as an int, saturating instead of overflowing.
int saturatingValue(QStringView digits)
{
    // v is at most INT_MAX before each step, so the 64-bit product cannot overflow. "99999999999"
    // ends as INT_MAX and is then treated as a group that does not exist.
    qint64 v = 0;
    for (QChar c : digits)
        v = qMin<qint64>(v * 10 + (c.unicode() - u'0'), INT_MAX);
    return int(v);
}

// The closing brace is demanded only when group 1 matched the opening one; an unclosed "${name"
// matches nothing and stays text. A "$" right after a backslash is left to the escape branch, so
// "\$" inserts "$".
const TQRegex &templateTokens()
{
    // 1 opening brace, 2 group number or "&", 3 group name, 4 case modifier,
    // 5 any other escaped character.
    static const TQRegex tokens =
        *TQRegex::regexWithPattern(QStringLiteral(R"((?<!\\)\$(\{)?(?:(\d+|&)|(\w+))(?(1)\})|\\(?:([ULEul])|([^ULEul])))"));
    return tokens;
}

struct CaseModifier
{
    QChar letter;
    // Index into the piece built so far, not into the template, because inserted groups differ in
    // length from their tokens.
    qsizetype position;
};

void applyCaseModifiers(QString &piece, const QVarLengthArray<CaseModifier, 8> &modifiers)
{
    for (qsizetype m = 0; m < modifiers.size(); ++m) {
        const CaseModifier &mod = modifiers[m];
        const char16_t letter = mod.letter.unicode();
        if (letter == u'E')
            continue;
        qsizetype stop;
        if (letter == u'u' || letter == u'l') {
            stop = mod.position + 1;
        } else {
            stop = piece.size();
            for (qsizetype e = m + 1; e < modifiers.size(); ++e) {
                if (modifiers[e].letter == QLatin1Char('E')) {
                    stop = modifiers[e].position;
                    break;
                }
            }
        }
        if (mod.position > piece.size() || stop > piece.size() || stop < mod.position)
            continue;
        const QString covered = piece.mid(mod.position, stop - mod.position);
        const bool upper = letter == u'u' || letter == u'U';
        piece.replace(mod.position, stop - mod.position, upper ? covered.toUpper() : covered.toLower());
    }
}

} // namespace

// Builds one piece per match by walking the same template tokens, then joins the pieces with the
// untouched text between matches. An unknown reference throws only once there is a match to
// expand.
QString TQRegex::replaceWithString(const QString &templ, const QString &subject, int limit) const
{
    const QList<TQRegexMatch> matches = findAllInString(subject);
    const QList<TQRegexMatch> tokens = templateTokens().findAllInString(templ);

    QString result;
    qsizetype copied = 0;
    int replaced = 0;
    for (const TQRegexMatch &match : matches) {
        if (limit > 0 && replaced >= limit)
            break;
        ++replaced;

        QString piece;
        QVarLengthArray<CaseModifier, 8> modifiers;
        qsizetype templatePos = 0;
        for (const TQRegexMatch &token : tokens) {
            const TQRange tokenRange = token.range();
            piece += QStringView(templ).mid(templatePos, tokenRange.location - templatePos);
            qsizetype tokenLength = tokenRange.length;
            const bool braced = token.rangeAtIndex(1).isFound();

            if (token.rangeAtIndex(2).isFound()) {
                QString digits = token.groupAtIndex(2);
                int n = digits == QLatin1String("&") ? 0 : saturatingValue(digits);
                // "$12" with fewer groups reads as "$1" followed by "2".
                while (n >= match.count() && !braced) {
                    // Gives back one digit per round. "$12" with one group: 12 is too high, the
                    // length drops from 3 to 2, n becomes 1, and "2" stays text. At length 2 only
                    // "$" and one digit remain, so the search for a group has failed.
                    if (tokenLength < 3)
                        throw TQRegexException(QString::fromLatin1(TQRegexException::InvalidArgumentException),
                                               QStringLiteral("no such backreference %1 in pattern").arg(n));
                    digits.chop(1);
                    --tokenLength;
                    n = saturatingValue(digits);
                }
                // A braced number skips the loop, so one that is too high reaches groupAtIndex and
                // throws there. A group that took no part adds nothing.
                piece += match.groupAtIndex(n);
            } else if (token.rangeAtIndex(3).isFound()) {
                QString name = token.groupAtIndex(3);
                int n = groupNumberForName(name);
                while (n < 0 && !braced) {
                    // Names shrink the same way: with a group "first", "$firstly" inserts that
                    // group and leaves "ly" as text.
                    if (tokenLength < 3)
                        throw TQRegexException(QString::fromLatin1(TQRegexException::InvalidArgumentException),
                                               QStringLiteral("no backreference named %1 in pattern").arg(name));
                    name.chop(1);
                    --tokenLength;
                    n = groupNumberForName(name);
                }
                piece += match.groupAtIndex(n);
            } else if (token.rangeAtIndex(4).isFound()) {
                // Only recorded here, since the text a modifier covers has not been appended yet.
                modifiers.append(CaseModifier{token.groupAtIndex(4).at(0), piece.size()});
            } else {
                piece += token.groupAtIndex(5);
            }
            // Uses the shortened length, so characters given back above are copied as plain text.
            templatePos = tokenRange.location + tokenLength;
        }
        piece += QStringView(templ).mid(templatePos);
        applyCaseModifiers(piece, modifiers);

        const TQRange whole = match.range();
        result += QStringView(subject).mid(copied, whole.location - copied);
        result += piece;
        copied = whole.end();
    }
    result += QStringView(subject).mid(copied);
    return result;
}

QStringList TQRegex::splitString(const QString &string, int limit) const
{
    const QList<TQRegexMatch> matches = findAllInString(string);
    QStringList pieces;
    qsizetype copied = 0;
    int used = 0;
    for (const TQRegexMatch &match : matches) {
        if (limit > 0 && used >= limit)
            break;
        ++used;
        const TQRange whole = match.range();
        // Splitting "a1b2c" by "(\d)" gives a, 1, b, 2, c; with limit 1 it gives a, 1, b2c.
        pieces.append(emptyIfNull(string.mid(copied, whole.location - copied)));
        for (int g = 1; g < match.count(); ++g) {
            if (match.rangeAtIndex(g).isFound())
                pieces.append(match.groupAtIndex(g));
        }
        copied = whole.end();
    }
    // Added even when empty, so a string without matches comes back as the single element.
    pieces.append(emptyIfNull(string.mid(copied)));
    return pieces;
}

QString TQRegex::description() const
{
    // The pattern is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("<TQRegex: 0x%1>[pattern: %2]")
        .arg(quintptr(d.get()), 0, 16)
        .arg(d->pattern);
}

// ---- TQRegexMatch -----------------------------------------------------------

TQRange TQRegexMatch::rangeAtIndex(int index) const
{
    if (index < 0 || index >= m_ranges.size())
        throw TQRegexException(QString::fromLatin1(TQRegexException::RangeException),
                               QStringLiteral("index %1 out of bounds").arg(index));
    return m_ranges.at(index);
}

QString TQRegexMatch::groupAtIndex(int index) const
{
    const TQRange r = rangeAtIndex(index);
    if (!r.isFound())
        return QString();
    return emptyIfNull(m_string.mid(r.location, r.length));
}

int TQRegexMatch::indexForName(const QString &name) const
{
    const int n = m_regex.groupNumberForName(name);
    if (n < 0)
        throw TQRegexException(QString::fromLatin1(TQRegexException::InvalidArgumentException),
                               QStringLiteral("no group named %1").arg(name));
    return n;
}

QString TQRegexMatch::groupNamed(const QString &name) const
{
    return groupAtIndex(indexForName(name));
}

TQRange TQRegexMatch::rangeNamed(const QString &name) const
{
    return rangeAtIndex(indexForName(name));
}

QString TQRegexMatch::description() const
{
    QString out = QStringLiteral("<TQRegexMatch: 0x%1> {\n").arg(quintptr(this), 0, 16);
    for (int i = 0; i < count(); ++i) {
        const QString text = groupAtIndex(i);
        out += QStringLiteral("\t%1 %2 %3\n")
                   .arg(i)
                   .arg(m_ranges.at(i).toString(), text.isNull() ? QStringLiteral("(null)") : text);
    }
    out += QLatin1Char('}');
    return out;
}

// ---- TQRegexMatchEnumerator -------------------------------------------------

TQRegexMatchEnumerator::TQRegexMatchEnumerator(TQRegex regex, QString string, TQRange range)
    : m_regex(std::move(regex)), m_string(std::move(string)), m_range(range), m_end(range.end())
{
}

// Returns the next match and moves m_range behind it, keeping m_end fixed. The constructor does
// not check its range, so a bad one throws from the search here.
std::optional<TQRegexMatch> TQRegexMatchEnumerator::nextObject()
{
    if (m_done)
        return std::nullopt;
    std::optional<TQRegexMatch> match = m_regex.findInString(m_string, m_range);
    if (!match) {
        m_done = true;
        return std::nullopt;
    }
    const TQRange found = match->range();
    qsizetype next = found.end();
    if (found.length == 0) {
        // Step over one whole character so the next search never starts
        // inside a surrogate pair.
        next += 1;
        if (next < m_end && m_string.at(next - 1).isHighSurrogate() && m_string.at(next).isLowSurrogate())
            next += 1;
    }
    // Only the step after an empty match at m_end gets past the end. "x*" on "ab" yields {0, 0}
    // and {1, 0}; the match at 2 makes next 3 and is dropped.
    if (next > m_end) {
        m_done = true;
        return std::nullopt;
    }
    m_range = TQRange{next, m_end - next};
    return match;
}

// Takes what is left, so after earlier nextObject calls it returns only the remaining matches.
QList<TQRegexMatch> TQRegexMatchEnumerator::allObjects()
{
    QList<TQRegexMatch> out;
    while (std::optional<TQRegexMatch> match = nextObject())
        out.append(std::move(*match));
    return out;
}
