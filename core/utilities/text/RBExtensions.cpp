/*
 * Trims and compares strings, derives file names, checks or creates paths, and turns durations and
 * byte counts into display text. Both trimming functions run one shared scan and differ only in
 * the character test they pass to it, and the time and size overloads likewise end in one
 * formatter each. These helpers keep no state between calls. The exception is the modifier-key
 * part, where a replaceable source function sits behind a mutex and is consulted before the live
 * keyboard.
 */
#include "core/utilities/text/RBExtensions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>

#include <climits>
#include <cstdio>

namespace RBExtensions {

namespace {

bool isSpaceSeparatorOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isWhiteSpaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    // Tab, LF to CR and U+0085 are control characters in Unicode, not separators, so the category
    // test below would miss them.
    if (u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85)
        return true;
    const QChar::Category cat = c.category();
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// Narrows a half-open range [begin, end) from both sides. For text made up wholly of matching
// characters the first loop runs to the end, the second does nothing, and the result is empty.
template <typename Pred>
QString trimBy(const QString &s, Pred pred)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && pred(s.at(begin)))
        ++begin;
    while (end > begin && pred(s.at(end - 1)))
        --end;
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

} // namespace

QString trimmedString(const QString &s)
{
    return trimBy(s, isSpaceSeparatorOrTab);
}

QString trimWhiteSpace(const QString &s)
{
    return trimBy(s, isWhiteSpaceOrNewline);
}

bool stringIsEmpty(const QString &s)
{
    return s.isEmpty() || trimWhiteSpace(s).isEmpty();
}

bool isCaseInsensitiveEqualToString(QStringView s, QStringView other)
{
    return !other.isEmpty() && s.compare(other, Qt::CaseInsensitive) == 0;
}

bool hasCaseInsensitivePrefix(QStringView s, QStringView prefix)
{
    // Qt counts an empty prefix as matching every string, so the emptiness test is what makes the
    // answer false here.
    return !prefix.isEmpty() && s.startsWith(prefix, Qt::CaseInsensitive);
}

bool hasCaseInsensitiveSuffix(QStringView s, QStringView suffix)
{
    return !suffix.isEmpty() && s.endsWith(suffix, Qt::CaseInsensitive);
}

bool hasCaseInsensitiveSubstring(QStringView s, QStringView part)
{
    return !part.isEmpty() && s.contains(part, Qt::CaseInsensitive);
}

QString inParenthesis(const QString &s)
{
    if (s.isEmpty())
        return s;
    return QLatin1Char('(') + s + QLatin1Char(')');
}

QString stringForOneOrTwoDigitsNumber(int n)
{
    return n < 10 ? QLatin1Char('0') + QString::number(n) : QString::number(n);
}

QString lastPathComponentMinusSuffix(const QString &path)
{
    QStringView p(path);
    // Trailing slashes go first, so "/a/b/" gives "b" and not an empty name. The size test leaves
    // one slash, so "/" stays "/".
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    QStringView component = (slash >= 0 && p.size() > 1) ? p.mid(slash + 1) : p;
    const qsizetype dot = component.lastIndexOf(u'.');
    // A dot at position 0 starts a hidden file's name and not a suffix, so ".profile" is kept
    // whole.
    if (dot > 0)
        component = component.left(dot);
    return component.toString();
}

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool directoryExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool fileExistsCreateIfNeeded(const QString &path)
{
    if (fileExists(path))
        return true;
    QFile file(path);
    // NewOnly makes the open fail if the file has appeared since the check above, so existing
    // content is never truncated. Missing parent directories are not created.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

bool directoryExistsCreateIfNeeded(const QString &path)
{
    if (directoryExists(path))
        return true;
    if (path.isEmpty() || QFileInfo::exists(path))
        return false;
    return QDir().mkpath(path);
}

QString ellipsizeAfterNWords(const QString &s, int n)
{
    QString copy = s;
    copy.replace(QLatin1Char('\r'), QLatin1Char(' '));
    copy.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QStringList words = copy.split(QLatin1Char(' '));
    // Neighbouring blanks produce empty words that count towards n, and so does a CR LF pair. With
    // n = 2, "a b c" becomes "a b...".
    if (words.size() < n)
        return copy;
    return words.mid(0, qMax(n, 0)).join(QLatin1Char(' ')) + QLatin1String("...");
}

QString stripHTML(const QString &s)
{
    QString out;
    out.reserve(s.size());
    int depth = 0;
    for (QChar c : s) {
        if (c == QLatin1Char('<')) {
            ++depth;
        } else if (c == QLatin1Char('>')) {
            // Only the outermost closing bracket brings the depth back to 0, so "a<b<c>d>e" gives
            // "a e".
            if (--depth == 0)
                out += QLatin1Char(' ');
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

QString stringHash(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString secondsToTime(qint32 s)
{
    // Negative values also take this branch, so -5 gives "-5s".
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1min %2s").arg(s / 60).arg(stringForOneOrTwoDigitsNumber(s % 60));
    const int rest = s % 3600;
    return QStringLiteral("%1hr %2min %3s")
        .arg(s / 3600)
        .arg(stringForOneOrTwoDigitsNumber(rest / 60), stringForOneOrTwoDigitsNumber(rest % 60));
}

QString secondsToTime(const QString &seconds)
{
    // The string's leading integer, as a 32-bit value (clamped), like the
    // platform's intValue.
    QStringView v = QStringView(seconds).trimmed();
    bool negative = false;
    if (!v.isEmpty() && (v.front() == u'-' || v.front() == u'+')) {
        negative = v.front() == u'-';
        v = v.mid(1);
    }
    qint64 n = 0;
    for (QChar c : v) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Capping at 2147483648, one above INT_MAX, keeps the multiplication from overflowing
        // however many digits follow, and still lets the negated value reach INT_MIN exactly.
        n = qMin<qint64>(n * 10 + (c.unicode() - u'0'), qint64(INT_MAX) + 1);
    }
    if (negative)
        n = -n;
    return secondsToTime(qint32(qBound(qint64(INT_MIN), n, qint64(INT_MAX))));
}

// The unit is chosen before rounding, so 1048575 bytes is still below M and reads "1024.00 KB".
// Without decimals, 2560 bytes is 2.5 KB and reads "2 KB".
static QString sizeText(quint64 bytes, bool decimals)
{
    // The C library's formatting: exact ties round to even, as "%.0f" does.
    const double v = double(bytes);
    constexpr double K = 1024.0, M = K * K, G = M * K;
    char buf[64];
    const char *format = decimals ? "%.2f %s" : "%.0f %s";
    if (v < K)
        std::snprintf(buf, sizeof buf, "%.0f %s", v, "bytes");
    else if (v < M)
        std::snprintf(buf, sizeof buf, format, v / K, "KB");
    else if (v < G)
        std::snprintf(buf, sizeof buf, format, v / M, "MB");
    else
        std::snprintf(buf, sizeof buf, format, v / G, "GB");
    return QString::fromLatin1(buf);
}

QString numberToSize(quint64 bytes)
{
    return sizeText(bytes, true);
}

QString intNumberToSize(quint64 bytes)
{
    return sizeText(bytes, false);
}

namespace {
// Guards modifierSource, since a std::function must not be copied while another thread assigns it.
QMutex modifierMutex;
ModifierSource modifierSource;
} // namespace

void setModifierSource(ModifierSource source)
{
    QMutexLocker lock(&modifierMutex);
    modifierSource = std::move(source);
}

Qt::KeyboardModifiers currentModifiers()
{
    // The source is copied under the lock and called after its release. Called inside, a source
    // that itself used setModifierSource would deadlock, as QMutex is not recursive.
    ModifierSource source;
    {
        QMutexLocker lock(&modifierMutex);
        source = modifierSource;
    }
    if (source)
        return source();
    // Only a GUI application has a keyboard to ask.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::queryKeyboardModifiers();
    // Reached in a console program, and also before any application object exists, because the
    // cast of a null instance is null.
    return Qt::NoModifier;
}

} // namespace RBExtensions
