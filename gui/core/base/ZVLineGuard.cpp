/*
 * Builds one command line from a command, checked tokens and optional free text. The two kinds of
 * input are treated differently: line() gives up at the first token isToken() refuses, but repairs
 * message text through messageText(). isSingleLine() tests a finished string without changing it.
 */
#include "gui/core/base/ZVLineGuard.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLineGuard, "zerovan.gui.lines")

namespace ZVLineGuard {

QString messageText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Each character is replaced by itself, so "a\r\nb" comes out with two blanks between a
        // and b.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            out += QLatin1Char(' ');
        else if (c != QChar(0))
            out += c;
    }
    return out;
}

bool isToken(const QString &token)
{
    if (token.isEmpty())
        return false;
    for (const QChar c : token)
        if (c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
            || c == QChar(0))
            return false;
    return true;
}

std::optional<QString> line(const QString &command, const QStringList &tokens, const std::optional<QString> &text)
{
    QString out = command;
    for (const QString &token : tokens) {
        if (!isToken(token)) {
            // The token itself may be a secret (a key): name only the command.
            qCWarning(lcLineGuard).noquote() << "A" << command << "line with an unusable word was not sent";
            return std::nullopt;
        }
        out += QLatin1Char(' ');
        out += token;
    }
    // An empty text still counts as given: MSG with #t and "" ends in a blank after #t.
    if (text) {
        out += QLatin1Char(' ');
        out += messageText(*text);
    }
    return out;
}

bool isSingleLine(const QString &line)
{
    for (const QChar c : line)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    return true;
}

} // namespace ZVLineGuard
