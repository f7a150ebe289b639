// The committed FiSH/DH1080 known answers are what the independent Python
// oracle (pycryptodome's Blowfish, Python integers, hashlib) computes today.
#include "support/PythonOracle.h"
#include "tests/agent/engine/fish/FishVectors.h"

#include <gtest/gtest.h>
#include "support/TestPaths.h"

namespace fish_oracle_test {

// Runs the Python oracle script and compares the JSON it prints with the committed vectors, so a
// change to either side alone fails.
TEST(FishOracle, CommittedVectorsMatchOracle)
{
    // A missing module fails the test instead of skipping it.
    ASSERT_TRUE(PythonOracle::hasModule("Cryptodome.Cipher.Blowfish"))
        << "python3-pycryptodome is missing for " << PythonOracle::interpreter().toStdString();
    // Running the script as __main__ also executes code behind its main guard.
    const auto result =
        PythonOracle::run("import runpy, sys\nrunpy.run_path(sys.argv[1], run_name='__main__')", {},
                          {zvSourceDir() + QStringLiteral("/tests/agent/engine/fish/oracle.py")}, 120000);
    ASSERT_TRUE(result.ok()) << result.describe().toStdString();
    QJsonParseError error;
    const QJsonDocument produced = QJsonDocument::fromJson(result.output, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject committed = fishtest::vectors();
    // Two empty objects would compare equal and prove nothing.
    ASSERT_FALSE(committed.isEmpty());
    EXPECT_EQ(produced.object(), committed);
}

} // namespace fish_oracle_test
