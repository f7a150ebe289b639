#pragma once
// The settings of a front end that has been launched before: without them a
// front end started on fresh folders shows the splash page first and, once
// linked, opens the new-connection editor. Programs and tests that start the
// whole front end on fresh folders write them first; the tests of the first
// launch itself leave them out.

#include "core/utilities/storage/RBUserDefaults.h"

#include <QString>

// Writes "FirstRun" into the front end's settings under `configFolder` (its
// XDG_CONFIG_HOME).
inline void markFrontEndLaunchedBefore(const QString &configFolder)
{
    RBUserDefaults settings(configFolder + QStringLiteral("/zerovan.plist"));
    settings.setValue(QStringLiteral("FirstRun"), true);
    settings.synchronize();
}
