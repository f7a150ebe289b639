/*
 * Runs a tool to its end with blocking waits, so no event loop is needed, and gathers its stdout
 * and exit code.
 */
#include "ToolRunner.h"

#include <QProcess>

ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess process;
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // End of file on stdin lets a tool that reads all its input finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}
