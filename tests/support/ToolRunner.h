// Runs an outside tool as an independent oracle for a test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ToolResult
{
    int exitCode = -1; // -1 when it did not start, crashed or hung
    QByteArray out;    // its stdout
};

// Runs `program` with an argument vector (never a shell), feeding `input` on
// stdin; a tool that does not end within 30 s is killed.
ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input = {});
