/*
 * Returns two folder paths built in through macros at compile time.
 */
#include "support/TestPaths.h"

QString zvSourceDir()
{
    return QStringLiteral(ZV_SOURCE_DIR);
}

QString zvBinaryDir()
{
    return QStringLiteral(ZV_BINARY_DIR);
}
