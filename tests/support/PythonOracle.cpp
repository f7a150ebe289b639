/*
 * Runs a Python snippet in a child process, feeds it the input and gathers exit code, output and
 * error text in one Result. The call blocks until the child ends or the time is up. A failed
 * start, a timeout and a crash set errorString and leave exitCode at -1, which makes ok() false.
 */
#include "PythonOracle.h"

#include <QFileInfo>
#include <QProcess>

QString PythonOracle::Result::describe() const
{
    QString text = QStringLiteral("exit code %1").arg(exitCode);
    if (!errorString.isEmpty())
        text += QStringLiteral(", ") + errorString;
    if (!errors.isEmpty())
        text += QStringLiteral(", stderr: ") + QString::fromUtf8(errors);
    return text;
}

QString PythonOracle::interpreter()
{
    const QString debian = QStringLiteral("/usr/bin/python3");
    return QFileInfo(debian).isExecutable() ? debian : QStringLiteral("python3");
}

PythonOracle::Result PythonOracle::run(const QString &code, const QByteArray &input,
                                       const QStringList &arguments, int timeoutMs)
{
    Result result;
    QProcess process;
    // -I: ignore PYTHON* variables and the user's site folder, so the oracle
    // is the same on every machine.
    process.start(interpreter(), QStringList{QStringLiteral("-I"), QStringLiteral("-c"), code} + arguments);
    if (!process.waitForStarted(10000)) {
        result.errorString = QStringLiteral("cannot start %1: %2").arg(interpreter(), process.errorString());
        return result;
    }
    result.started = true;
    process.write(input);
    // Gives the snippet its end of input; a read of all of stdin would otherwise wait until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        result.errorString = QStringLiteral("did not finish within %1 ms").arg(timeoutMs);
        process.kill();
        process.waitForFinished(1000);
    } else if (process.exitStatus() != QProcess::NormalExit) {
        result.errorString = QStringLiteral("crashed");
    } else {
        result.exitCode = process.exitCode();
    }
    // Read after a timeout or crash too, so partial output is kept.
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// The name travels as an argument, not as code. A failed import raises an exception, and Python
// then exits with code 1.
bool PythonOracle::hasModule(const QString &module)
{
    return run(QStringLiteral("import importlib, sys\nimportlib.import_module(sys.argv[1])"), QByteArray(),
               {module})
        .ok();
}
