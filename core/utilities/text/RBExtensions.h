#pragma once
// Small collection, string and number helpers used in place of hand-written
// loops: bounds-safe access, case-insensitive tests and searches, duplicate
// removal, path checks, and time and size texts for the interface.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <Qt>

#include <algorithm>
#include <concepts>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

namespace RBExtensions {

// ---- strings -----------------------------------------------------------------

// Without leading and trailing blanks, tabs and other Unicode space
// separators; line breaks stay.
QString trimmedString(const QString &s);
// Without leading and trailing white space, line breaks included.
QString trimWhiteSpace(const QString &s);
// True for a null or empty string, or one that is empty after trimWhiteSpace.
bool stringIsEmpty(const QString &s);

// Case-insensitive comparisons (Unicode case folding). An empty argument
// gives false.
bool isCaseInsensitiveEqualToString(QStringView s, QStringView other);
bool hasCaseInsensitivePrefix(QStringView s, QStringView prefix);
bool hasCaseInsensitiveSuffix(QStringView s, QStringView suffix);
bool hasCaseInsensitiveSubstring(QStringView s, QStringView part);

// "(s)"; an empty string stays empty.
QString inParenthesis(const QString &s);
// 5 -> "05", 12 -> "12".
QString stringForOneOrTwoDigitsNumber(int n);
inline QString newline() { return QStringLiteral("\n"); }
// "/a/Plain.zvr2Style" -> "Plain", "archive.tar.gz" -> "archive.tar".
QString lastPathComponentMinusSuffix(const QString &path);

bool fileExists(const QString &path);
bool directoryExists(const QString &path);
// fileExists, else creates an empty file there and tells whether that worked.
bool fileExistsCreateIfNeeded(const QString &path);
// directoryExists, else creates it with its parents (false when a file is in
// the way).
bool directoryExistsCreateIfNeeded(const QString &path);

// The first n words (split at single blanks, CR and LF read as blanks) and
// "..." when the text has n words or more.
QString ellipsizeAfterNWords(const QString &s, int n);
// Text outside tags; each closed outermost tag becomes one blank.
QString stripHTML(const QString &s);
// 32 lower-case hex digits of the MD5 of the UTF-8 bytes.
QString stringHash(const QString &s);

// ---- numbers -----------------------------------------------------------------

// 59 -> "59s", 75 -> "1min 15s", 3725 -> "1hr 02min 05s".
QString secondsToTime(qint32 seconds);
// The string's integer value through secondsToTime(qint32).
QString secondsToTime(const QString &seconds);
// "1023 bytes", "1.50 KB", "1.00 MB", "2.00 GB"; GB is the largest unit.
QString numberToSize(quint64 bytes);
// As numberToSize with no decimals in any unit.
QString intNumberToSize(quint64 bytes);

// ---- modifier keys -----------------------------------------------------------
// Read live at the moment of the call, not from the event being handled.
// Qt's names: "command" is the Control key (Qt::ControlModifier), "control"
// the Meta key, "option" the Alt key.

using ModifierSource = std::function<Qt::KeyboardModifiers()>;
// Replaces the live source (tests); an empty function restores it.
void setModifierSource(ModifierSource source);
Qt::KeyboardModifiers currentModifiers();
inline bool isControlKeyDown() { return currentModifiers().testFlag(Qt::MetaModifier); }
inline bool isOptionKeyDown() { return currentModifiers().testFlag(Qt::AltModifier); }
inline bool isCommandKeyDown() { return currentModifiers().testFlag(Qt::ControlModifier); }
inline bool isShiftKeyDown() { return currentModifiers().testFlag(Qt::ShiftModifier); }

// ---- objects -----------------------------------------------------------------

// The object behind a display proxy; plain values are their own object.
template <typename T>
const T &unproxy(const T &object) { return object; }

// Case-insensitive equality for strings (also strings inside QVariants),
// plain equality for everything else.
namespace detail {
template <typename T>
constexpr bool isStringLike = !std::is_same_v<T, QVariant>
    && (std::is_constructible_v<QStringView, const T &> || std::is_convertible_v<const T &, QString>);

template <typename T>
QString asString(const T &v)
{
    if constexpr (std::is_constructible_v<QStringView, const T &>)
        return QStringView(v).toString();
    else
        return QString(v);
}

template <typename A, typename B>
bool looseEqual(const A &a, const B &b)
{
    if constexpr (isStringLike<A> && isStringLike<B>) {
        return QString::compare(asString(a), asString(b), Qt::CaseInsensitive) == 0;
    } else if constexpr (std::is_same_v<A, QVariant> || std::is_same_v<B, QVariant>) {
        const QVariant va(a), vb(b);
        if (va.typeId() == QMetaType::QString && vb.typeId() == QMetaType::QString)
            return QString::compare(va.toString(), vb.toString(), Qt::CaseInsensitive) == 0;
        return va == vb;
    } else {
        return a == b;
    }
}

template <typename C>
concept Appendable = requires(C c, typename C::value_type v) { c.append(v); };
} // namespace detail

// ---- collections -------------------------------------------------------------

// The element at `index`, or a default-constructed ("null") value when the
// index is negative or not below the count.
template <typename T>
T safeObjectAtIndex(const QList<T> &list, qsizetype index)
{
    return index >= 0 && index < list.size() ? list.at(index) : T{};
}
template <typename T>
T firstObject(const QList<T> &list)
{
    return safeObjectAtIndex(list, 0);
}

// Elements whose projection equals `value` (ignoring case for strings), in
// order. Works on QList and QSet.
template <typename Container, typename Value, typename Projection>
Container caseInsensitiveSearch(const Container &items, const Value &value, Projection &&projection)
{
    Container out;
    for (const auto &item : items) {
        if (detail::looseEqual(std::invoke(projection, item), value)) {
            if constexpr (detail::Appendable<Container>)
                out.append(item);
            else
                out.insert(item);
        }
    }
    return out;
}

// For each object of `objects` that `list` holds, the index of its first
// equal element; sorted, no repeats.
template <typename T>
QList<qsizetype> indexesOfObjects(const QList<T> &list, const QList<T> &objects)
{
    QList<qsizetype> out;
    for (const T &object : objects) {
        const qsizetype i = list.indexOf(object);
        if (i >= 0)
            out.append(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The first occurrence of each distinct element, order kept.
template <typename T>
QList<T> arrayByRemovingDuplicates(const QList<T> &list)
{
    QList<T> out;
    out.reserve(list.size());
    for (const T &item : list) {
        if (!out.contains(item))
            out.append(item);
    }
    return out;
}
template <typename T>
void removeDuplicates(QList<T> &list)
{
    list = arrayByRemovingDuplicates(list);
}

// True when every object of `objects` is in `list` (true when none given).
template <typename T>
bool containsObjects(const QList<T> &list, const QList<T> &objects)
{
    return std::all_of(objects.begin(), objects.end(), [&](const T &o) { return list.contains(o); });
}

// The elements of `list` (order and repeats kept) that `objects` lacks.
template <typename T>
QList<T> arrayByRemovingObjectsFromArray(const QList<T> &list, const QList<T> &objects)
{
    QList<T> out;
    for (const T &item : list) {
        if (!objects.contains(item))
            out.append(item);
    }
    return out;
}

template <typename T>
QList<T> reversedArray(const QList<T> &list)
{
    return QList<T>(list.crbegin(), list.crend());
}

// Qt containers are values: a copy is already deep.
template <typename T>
QList<T> deepCopy(const QList<T> &list)
{
    return list;
}

// Page `page` of `length` elements; the last page may be short, a page past
// the end is empty, and length 0 gives the whole list.
template <typename T>
QList<T> paginatedArrayAtIndex(const QList<T> &list, quint64 page, quint64 length)
{
    const quint64 start = length * page;
    const quint64 last = length * (page + 1) - 1; // wraps to the maximum for length 0
    const quint64 count = quint64(list.size());
    if (count > last)
        return list.mid(qsizetype(start), qsizetype(length));
    if (count > start)
        return list.mid(qsizetype(start));
    return {};
}

// Removes, in one pass, the first element equal to each object of `objects`.
template <typename T>
void removeObjectsInArrayAtomically(QList<T> &list, const QList<T> &objects)
{
    const QList<qsizetype> indexes = indexesOfObjects(list, objects);
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        list.removeAt(*it);
}

// ---- functional helpers ------------------------------------------------------

template <typename T, typename F>
auto map(const QList<T> &list, F &&f)
{
    QList<std::decay_t<std::invoke_result_t<F &, const T &>>> out;
    out.reserve(list.size());
    for (const T &item : list)
        out.append(std::invoke(f, item));
    return out;
}

template <typename T, typename F>
QList<T> filter(const QList<T> &list, F &&pred)
{
    QList<T> out;
    for (const T &item : list) {
        if (std::invoke(pred, item))
            out.append(item);
    }
    return out;
}

// The first element combined in order with each further one by f(running,
// next). The list must not be empty.
template <typename T, typename F>
T reduce(const QList<T> &list, F &&f)
{
    Q_ASSERT_X(!list.isEmpty(), "RBExtensions::reduce", "array is empty");
    if (list.isEmpty())
        return T{};
    T running = list.first();
    for (qsizetype i = 1; i < list.size(); ++i)
        running = std::invoke(f, running, list.at(i));
    return running;
}

} // namespace RBExtensions
