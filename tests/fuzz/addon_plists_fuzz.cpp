// The lists a downloaded style or emoticon set brings (Contents/Info.plist,
// Variants.plist, Emoticons.plist): each reader takes any bytes, and what it
// gives keeps its promises (strings only, image names that stay in the set,
// no text claimed twice).

#include "FuzzSupport.h"

#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = zvfuzz::bytes(data, size);
    ZVStyleExtensions::bundleVersionFromInfo(input);
    const QStringList variants = ZVStyleExtensions::styleVariants(input);
    zvfuzz::check(variants.size() <= input.size(), "no more variants than bytes");
    ZVStyleExtensions::styleDefaultVariant(input);

    QSet<QString> texts;
    for (const auto &[image, claimed] : ZVStyleExtensions::emoticonTable(input)) {
        zvfuzz::check(!image.isEmpty() && !image.startsWith(QLatin1Char('.')) && !image.contains(QLatin1Char('/'))
                          && !image.contains(QLatin1Char('\\')),
                      "an image name stays inside the set");
        zvfuzz::check(!claimed.isEmpty(), "an image stands for some text");
        for (const QString &text : claimed) {
            zvfuzz::check(!text.isEmpty(), "no empty text");
            zvfuzz::check(!texts.contains(text), "a text belongs to one image");
            texts.insert(text);
        }
    }
    return 0;
}
