// The formatting-code converter on escaped text, as the chat lines use it:
// the plain form holds no formatting code, the markup form is the plain form
// plus well-nested spans (each closing one it opened), and the escaping
// leaves no markup of the input's own.

#include "FuzzSupport.h"

#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVColorUtilities.h"

namespace {

bool isCode(QChar c)
{
    const char16_t u = c.unicode();
    // Every control character but the tab.
    return u < 0x20 && u != 0x09;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = IRCStringExtensions::escapedString(QString::fromUtf8(zvfuzz::bytes(data, size)));
    zvfuzz::check(!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>')), "escaping leaves no markup");

    const QString plain = ZVColorUtilities::strippedString(text);
    for (QChar c : plain)
        zvfuzz::check(!isCode(c), "the plain form holds no formatting code");

    const QString markup = ZVColorUtilities::coloredString(text);
    QString unmarked;
    int open = 0;
    for (qsizetype i = 0; i < markup.size();) {
        if (markup.at(i) != QLatin1Char('<')) {
            unmarked += markup.at(i++);
            continue;
        }
        const qsizetype end = markup.indexOf(QLatin1Char('>'), i);
        zvfuzz::check(end > i, "every tag ends");
        const QStringView tag = QStringView(markup).mid(i, end + 1 - i);
        if (tag == u"</span>") {
            zvfuzz::check(open > 0, "a span closes only after it opened");
            --open;
        } else {
            zvfuzz::check(tag.startsWith(u"<span style=\"") && tag.endsWith(u";display:inline\">"), "only spans are added");
            ++open;
        }
        i = end + 1;
    }
    zvfuzz::check(open == 0, "every span is closed");
    if (unmarked != plain)
        zvfuzz::fail(QStringLiteral("the markup form without its spans is not the plain form"));
    zvfuzz::check(ZVColorUtilities::strippedString(plain) == plain, "stripping twice changes nothing");
    return 0;
}
