#pragma once
// Runs python3 snippets as an independent oracle (plistlib, Blowfish through
// Debian's python3-pycryptodome, ...). The snippet and its arguments go in an
// argument vector and the data through standard input: no shell, no quoting.

#include <QByteArray>
#include <QString>
#include <QStringList>

class PythonOracle
{
public:
    struct Result
    {
        bool started = false;
        int exitCode = -1;
        QByteArray output;   // standard output
        QByteArray errors;   // standard error
        QString errorString; // why it did not start or finish
        bool ok() const { return started && exitCode == 0 && errorString.isEmpty(); }
        // For test failure messages: exit code, standard error, reason.
        QString describe() const;
    };

    // Debian's interpreter (/usr/bin/python3) when present, since the first
    // python3 on PATH may not see Debian's python3-* modules.
    static QString interpreter();

    // Runs `code` (python3 -I -c code args...) with `input` on standard input.
    // In the snippet, sys.argv[1:] are `arguments`; read binary data with
    // sys.stdin.buffer.read() and write it with sys.stdout.buffer.write().
    static Result run(const QString &code, const QByteArray &input = QByteArray(),
                      const QStringList &arguments = QStringList(), int timeoutMs = 30000);

    // True when `module` imports (for example "plistlib" or "Cryptodome.Cipher.Blowfish").
    static bool hasModule(const QString &module);
};
