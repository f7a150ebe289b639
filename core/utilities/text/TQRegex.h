#pragma once
// Regular expressions over PCRE2's 16-bit library, working directly on
// QString's UTF-16 data: every position taken or given is a UTF-16 index.
//
// Patterns are compiled for UTF (always) and JIT-compiled once. Searches run
// with a match limit and a depth limit: a search the engine gives up on (limit
// reached, invalid UTF-16 in the subject) counts as "no match" and logs one
// line, so outside text never throws. Range, index and name errors throw
// TQRegexException.

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

// A span of UTF-16 units; `location` is TQRange::NotFound for a group that did
// not take part.
struct TQRange
{
    static constexpr qsizetype NotFound = -1;
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool isFound() const { return location != NotFound; }
    bool operator==(const TQRange &) const = default;
    // "{location, length}"
    QString toString() const;
};

class TQRegexException : public std::exception
{
public:
    static inline const char *const RangeException = "NSRangeException";
    static inline const char *const InvalidArgumentException = "NSInvalidArgumentException";

    TQRegexException(const QString &name, const QString &reason);
    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

class TQRegexMatch;
class TQRegexMatchEnumerator;

// A compiled pattern. Copies share the compiled code; it is never changed by
// matching, so one expression may be used from several threads.
class TQRegex
{
public:
    enum Option {
        CaseInsensitive = 1, // letters match without regard to case
        DotAll = 2,          // "." also matches a line break
        Extended = 4,        // white space and "#" comments in the pattern are ignored
        Ungreedy = 8,        // quantifiers match as little as possible by default
        Multiline = 16,      // "^" and "$" also match at line breaks
    };

    // The empty pattern.
    TQRegex();
    // Nothing when the pattern does not compile. Option bits other than the
    // five above are ignored.
    static std::optional<TQRegex> regexWithPattern(const QString &pattern, int options = 0);
    // One case-insensitive expression per non-empty pattern that compiles, in
    // order.
    static QList<TQRegex> regexWithPatterns(const QStringList &patterns);

    QString pattern() const;
    int options() const;
    // Capturing groups plus one (group 0 is the whole match).
    int groupCount() const;
    // The number of a named group, or a negative value for an unknown name.
    int groupNumberForName(const QString &name) const;

    // The first match inside the range. Look-behind sees the text before the
    // range; "$" does not match at a range end before the string's end. A
    // range outside the string throws NSRangeException.
    std::optional<TQRegexMatch> findInString(const QString &string) const;
    std::optional<TQRegexMatch> findInString(const QString &string, TQRange range) const;
    // Whether findInString(string) finds a match, without making one.
    bool isFoundInString(const QString &string) const;
    QList<TQRegexMatch> findAllInString(const QString &string) const;
    QList<TQRegexMatch> findAllInString(const QString &string, TQRange range) const;
    TQRegexMatchEnumerator findEnumeratorInString(const QString &string) const;
    TQRegexMatchEnumerator findEnumeratorInString(const QString &string, TQRange range) const;

    // Replaces the first `limit` matches (all when limit <= 0) by the
    // template: $n, ${n}, $&, $name, ${name} insert groups ("$12" with one
    // group is group 1 then "2"); \U \L ... \E, \u, \l change case; a
    // backslash before any other character inserts that character. Unknown
    // references throw NSInvalidArgumentException (NSRangeException when
    // braced).
    QString replaceWithString(const QString &templ, const QString &subject, int limit = 0) const;
    // The text between the first `limit` matches (all when limit <= 0), with
    // the text of each capturing group that took part between them.
    QStringList splitString(const QString &string, int limit = 0) const;

    // "<TQRegex: 0x...>[pattern: ...]"
    QString description() const;

private:
    friend class TQRegexMatch;
    struct Data;
    explicit TQRegex(std::shared_ptr<const Data> d) : d(std::move(d)) {}
    std::shared_ptr<const Data> d;
};

// One match: the searched string, the expression and each group's range.
class TQRegexMatch
{
public:
    TQRegex regex() const { return m_regex; }
    QString string() const { return m_string; }
    // The expression's groupCount().
    int count() const { return int(m_ranges.size()); }

    QString group() const { return groupAtIndex(0); }
    // A null QString when the group did not take part; NSRangeException for
    // an index outside 0..count()-1.
    QString groupAtIndex(int index) const;
    // NSInvalidArgumentException "no group named ..." for an unknown name.
    QString groupNamed(const QString &name) const;

    TQRange range() const { return rangeAtIndex(0); }
    TQRange rangeAtIndex(int index) const;
    TQRange rangeNamed(const QString &name) const;

    QString description() const;

private:
    friend class TQRegex;
    TQRegexMatch(TQRegex regex, QString string, QList<TQRange> ranges)
        : m_regex(std::move(regex)), m_string(std::move(string)), m_ranges(std::move(ranges)) {}
    int indexForName(const QString &name) const;

    TQRegex m_regex;
    QString m_string;
    QList<TQRange> m_ranges;
};

// Walks the matches of a range: after each match the search goes on at its
// end (one character further after an empty match); an empty match at the
// very end of the range is not reported.
class TQRegexMatchEnumerator
{
public:
    TQRegexMatchEnumerator(TQRegex regex, QString string, TQRange range);

    std::optional<TQRegexMatch> nextObject();
    QList<TQRegexMatch> allObjects();

    TQRegex regex() const { return m_regex; }
    QString string() const { return m_string; }
    qsizetype end() const { return m_end; }

private:
    TQRegex m_regex;
    QString m_string;
    TQRange m_range;
    qsizetype m_end;
    bool m_done = false;
};
