// Binary property lists: the tree reader, the parallel reader and the view
// give the same value (or all refuse the input), and what they read writes
// back to bytes that read as the same value, by both writers alike. The XML
// reader only has to survive.

#include "FuzzSupport.h"

#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBPlistView.h"
#include "support/SameVariant.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = zvfuzz::bytes(data, size);
    const QVariant tree = RBPlist::readBinary(input);
    zvfuzz::check(same(tree, RBPlist::readBinaryParallel(input, 3)), "the parallel reader agrees");

    RBPlistView view;
    QVariant viewed;
    if (view.open(input))
        viewed = view.toVariant(view.topObject());
    zvfuzz::check(same(tree, viewed), "the view agrees");

    if (tree.isValid()) {
        QString error;
        const QByteArray written = RBPlist::writeBinary(tree, &error);
        if (written.isEmpty())
            zvfuzz::fail(QStringLiteral("a value read does not write: ") + error);
        zvfuzz::check(same(RBPlist::readBinary(written), tree), "what was written reads back");
        zvfuzz::check(RBPlist::writeBinaryParallel(tree, 3) == written, "both writers write the same bytes");
    }
    RBPlist::read(input);
    return 0;
}
