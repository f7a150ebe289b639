// Where the clone and its build are, for tests that read fixtures or start
// the built programs.
#pragma once

#include <QString>

QString zvSourceDir();
QString zvBinaryDir();
