// Network and chat names from IRC made single components of a log file's
// path: never empty, ".", ".." or hidden, no "/", NUL, control character or
// lone surrogate, at most 255 UTF-8 bytes, and a name that needs none of that
// stays as it is.
//
// Input: raw UTF-16 when the first byte is odd (lone surrogates too), else UTF-8.

#include "FuzzSupport.h"

#include "agent/services/control/ZSLogController.h"

namespace {

bool plain(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > 255)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control || c.unicode() == 0)
            return false;
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            if (QChar::category(QChar::surrogateToUcs4(c, name.at(i + 1))) == QChar::Other_Control)
                return false;
            ++i;
        } else if (c.isSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString name;
    if (size > 0 && data[0] % 2 == 1)
        name = QString(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
    else
        name = QString::fromUtf8(zvfuzz::bytes(data, size));
    const QString component = ZSLogController::safePathComponent(name);
    zvfuzz::check(!component.isEmpty(), "a component is never empty");
    zvfuzz::check(component != QLatin1String(".") && component != QLatin1String(".."), "a component is no folder link");
    zvfuzz::check(!component.startsWith(QLatin1Char('.')), "a component is not hidden");
    zvfuzz::check(component.toUtf8().size() <= 255, "a component fits 255 bytes");
    for (qsizetype i = 0; i < component.size(); ++i) {
        const QChar c = component.at(i);
        zvfuzz::check(c != QLatin1Char('/') && c.unicode() != 0 && c.category() != QChar::Other_Control,
                      "a component has no separator or control character");
        if (c.isHighSurrogate()) {
            zvfuzz::check(i + 1 < component.size() && component.at(i + 1).isLowSurrogate(), "no lone surrogate");
            ++i;
        } else {
            zvfuzz::check(!c.isLowSurrogate(), "no lone surrogate");
        }
    }
    if (plain(name))
        zvfuzz::check(component == name, "a plain name stays as it is");
    zvfuzz::check(ZSLogController::safePathComponent(component) == component, "a component is already safe");
    return 0;
}
