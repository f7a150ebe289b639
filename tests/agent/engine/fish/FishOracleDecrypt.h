#pragma once
// Python's Blowfish (Debian's python3-pycryptodome) as the independent
// decrypter of FiSH texts an IRC peer received; the FiSH text form is
// decoded in the snippet from its published description.

#include "tests/support/PythonOracle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

// Decrypts FiSH texts ("+OK ..." one per input line) with Python's Blowfish:
// the clear texts as UTF-8, or an error for any that is not FiSH or not UTF-8.
inline PythonOracle::Result decryptWithOracle(const QString &key, const QStringList &texts)
{
    static const QString code = QStringLiteral(R"(
import json, struct, sys
from Cryptodome.Cipher import Blowfish
ALPHABET = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
cipher = Blowfish.new(sys.argv[1].encode("utf-8"), Blowfish.MODE_ECB)
out = []
for text in sys.stdin.read().split("\n"):
    if not text:
        continue
    if not text.startswith("+OK "):
        raise SystemExit("not FiSH: " + text)
    body = text[4:]
    if len(body) % 12:
        raise SystemExit("not whole blocks: " + text)
    plain = b""
    for i in range(0, len(body), 12):
        words = []
        for part in (body[i:i + 6], body[i + 6:i + 12]):
            word = 0
            for j, c in enumerate(part):
                word |= ALPHABET.index(c) << (6 * j)
            words.append(word)
        right, left = words
        plain += cipher.decrypt(struct.pack(">II", left, right))
    out.append(plain.rstrip(b"\0").decode("utf-8"))
print(json.dumps(out))
)");
    return PythonOracle::run(code, texts.join(QLatin1Char('\n')).toUtf8(), {key});
}

inline QStringList decoded(const PythonOracle::Result &result)
{
    QStringList out;
    for (const QJsonValue &value : QJsonDocument::fromJson(result.output).array())
        out.append(value.toString());
    return out;
}
