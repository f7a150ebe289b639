#pragma once
// One diagnostic line: "(file:line) [Class function] message".

#include <QObject>

void RBDebugLog(const QObject *object, const char *function, const char *file, long line, const char *format, ...)
    Q_ATTRIBUTE_FORMAT_PRINTF(5, 6);

// From inside a QObject member: RB_DEBUG_LOG("%d items", n).
#define RB_DEBUG_LOG(...) RBDebugLog(this, __func__, __FILE__, __LINE__, __VA_ARGS__)
