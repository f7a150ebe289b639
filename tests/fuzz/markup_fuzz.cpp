// The front end's check of a line's markup before the page takes it as HTML
// (a one-pass scanner): on short texts it agrees with the same grammar written
// as a regular expression plus the nesting count, and whatever it accepts
// holds no tag but the formatting spans and no character that could leave an
// attribute. Long texts only run the scanner (the expression gives up on them).

#include "FuzzSupport.h"

#include "gui/chatview/ZVAgentMarkup.h"
#include "support/AgentMarkupGrammar.h"

#include <QRegularExpression>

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
    if (text.size() <= 2000 && accepted != AgentMarkupGrammar::accepts(text))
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
