// The front end's check of a line's markup before the page takes it as HTML
// (a one-pass scanner): on short texts it agrees with the same grammar written
// as a regular expression plus the nesting count, and whatever it accepts
// holds no tag but the formatting spans and no character that could leave an
// attribute. Long texts only run the scanner (the expression gives up on them).

#include "FuzzSupport.h"

#include "gui/chatview/ZVAgentMarkup.h"

#include <QRegularExpression>

namespace {

bool grammarAccepts(const QString &html)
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Raw UTF-16 when the first byte is odd (lone surrogates too), else UTF-8.
    QString text;
    if (size > 0 && data[0] % 2 == 1)
        text = QString(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
    else
        text = QString::fromUtf8(zvfuzz::bytes(data, size));
    const bool accepted = ZVAgentMarkup::isAgentMarkup(text);
    if (text.size() <= 2000 && accepted != grammarAccepts(text))
        zvfuzz::fail(QStringLiteral("the scanner says %1 where the grammar does not").arg(accepted ? "yes" : "no"));
    if (!accepted)
        return 0;
    QString rest = text;
    rest.remove(QRegularExpression(QStringLiteral("<span style=\"[a-z0-9#:;-]+\">|</span>")));
    zvfuzz::check(!rest.contains(QLatin1Char('<')) && !rest.contains(QLatin1Char('>')) && !rest.contains(QLatin1Char('"'))
                      && !rest.contains(QLatin1Char('\'')),
                  "accepted text holds no tag but the spans");
    return 0;
}
