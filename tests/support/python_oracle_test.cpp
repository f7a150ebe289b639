// The python3 oracle: data through standard input and arguments arrive
// untouched, failures carry python's own message, and the Debian modules the
// tests lean on (plistlib, pycryptodome's Blowfish) answer known vectors.
#include "PythonOracle.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace python_oracle_test {

TEST(PythonOracle, PassesBytesAndArgumentsUntouched)
{
    QByteArray data;
    for (int i = 0; i < 70000; ++i)
        data += char(i * 7);
    const auto digest = PythonOracle::run(
        "import hashlib, sys\nsys.stdout.write(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())", data);
    ASSERT_TRUE(digest.ok()) << digest.describe().toStdString();
    EXPECT_EQ(digest.output, QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());

    // Shell syntax in arguments is plain text: no shell sees it.
    const QStringList arguments = {"$(touch /tmp/zv-oracle-pwned)", "a b;c", "'\"`|&",
                                   QString::fromUtf8("é")};
    const auto echoed =
        PythonOracle::run("import sys\nsys.stdout.write('\\n'.join(sys.argv[1:]))", {}, arguments);
    ASSERT_TRUE(echoed.ok()) << echoed.describe().toStdString();
    EXPECT_EQ(QString::fromUtf8(echoed.output), arguments.join('\n'));
}

TEST(PythonOracle, ReportsFailures)
{
    const auto failed = PythonOracle::run("import sys\nsys.stderr.write('broken oracle')\nsys.exit(3)");
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_TRUE(failed.describe().contains("broken oracle")) << failed.describe().toStdString();

    const auto raised = PythonOracle::run("raise ValueError('bad value')");
    EXPECT_FALSE(raised.ok());
    EXPECT_TRUE(raised.errors.contains("ValueError: bad value"));

    const auto slow = PythonOracle::run("import time\ntime.sleep(30)", {}, {}, 200);
    EXPECT_FALSE(slow.ok());
    EXPECT_TRUE(slow.errorString.contains("did not finish"));

    EXPECT_FALSE(PythonOracle::hasModule("no_such_module_zerovan"));
}

TEST(PythonOracle, DebianModulesAnswerKnownVectors)
{
    // plistlib: the binary list of the string "abc" is 45 bytes.
    const auto plist = PythonOracle::run(
        "import plistlib, sys\nsys.stdout.buffer.write(plistlib.dumps('abc', fmt=plistlib.FMT_BINARY))");
    ASSERT_TRUE(plist.ok()) << plist.describe().toStdString();
    EXPECT_EQ(plist.output.size(), 45);
    EXPECT_TRUE(plist.output.startsWith("bplist00"));

    // Blowfish through Debian's python3-pycryptodome (imported as Cryptodome):
    // the all-zero key and block give 4EF997456198DD78.
    ASSERT_TRUE(PythonOracle::hasModule("Cryptodome.Cipher.Blowfish"))
        << "python3-pycryptodome is missing for " << PythonOracle::interpreter().toStdString();
    const auto blowfish = PythonOracle::run("import sys\n"
                                            "from Cryptodome.Cipher import Blowfish\n"
                                            "key, block = sys.stdin.buffer.read().split(b'|')\n"
                                            "sys.stdout.write(Blowfish.new(key, Blowfish.MODE_ECB)"
                                            ".encrypt(block).hex())",
                                            QByteArray(8, '\0') + '|' + QByteArray(8, '\0'));
    ASSERT_TRUE(blowfish.ok()) << blowfish.describe().toStdString();
    EXPECT_EQ(blowfish.output, "4ef997456198dd78");
}

} // namespace python_oracle_test
