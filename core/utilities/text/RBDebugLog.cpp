/*
 * Formats a printf-style message and logs it at info level in the "zerovan.debug" category, behind
 * its source position.
 */
#include "core/utilities/text/RBDebugLog.h"

#include <QLoggingCategory>
#include <QString>
#include <cstdarg>

Q_LOGGING_CATEGORY(lcDebugLog, "zerovan.debug")

void RBDebugLog(const QObject *object, const char *function, const char *file, long line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString message = QString::vasprintf(format, args);
    va_end(args);
    // metaObject() is virtual, so a line logged from a base-class member names the object's own
    // class.
    const char *className = object ? object->metaObject()->className() : "(null)";
    qCInfo(lcDebugLog).noquote() << QString::asprintf("(%s:%ld) [%s %s] ", file, line, className,
                                                      function ? function : "(null)")
                                        + message;
}
