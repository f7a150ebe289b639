#pragma once
// The agent's line markup grammar written as a backtracking regular expression
// plus the nesting count: fine on short texts, an oracle for the one-pass
// check that the front end uses (its test and its fuzz target).

#include <QRegularExpression>
#include <QString>

namespace AgentMarkupGrammar {

inline bool accepts(const QString &html)
{
    static const QRegularExpression re([] {
        const QString colour = QStringLiteral(
            "(?:white|black|navy|green|red|brown|purple|orange|yellow|lime|teal|aqua|blue|fuchsia|gray|silver|#[0-9a-f]{6})");
        const QString spans = QStringLiteral("<span style=\"(?:font-weight:bold|font-style:italic|text-decoration:underline|"
                                             "text-decoration:line-through|font-family:monospace|"
                                             "color:white;background-color:black|color:(?:%1|inherit)(?:;background-color:%1)?)"
                                             ";display:inline\">|</span>")
                                  .arg(colour);
        return QStringLiteral("\\A(?:[^<>&\"']|&(?:amp|lt|gt|quot|#39|nbsp);|%1)*\\z").arg(spans);
    }());
    if (!re.match(html).hasMatch())
        return false;
    int depth = 0;
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0; i = html.indexOf(QLatin1Char('<'), i + 1)) {
        if (html.mid(i, 7) == QLatin1String("</span>")) {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return depth == 0;
}

} // namespace AgentMarkupGrammar
