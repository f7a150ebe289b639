// ctest-labels: untrusted
// test-program: own (the leak checker unwinds its allocations fully, see below)
// SaslConn against a real Cyrus server context in the same process, with its
// users in a temporary sasldb.
#include "core/link/SaslConn.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sasl/sasl.h>

#include <cstring>
#include <vector>

// Cyrus SASL's plug-ins leave OpenSSL memory behind at exit, which
// tests/lsan.supp names. libcrypto has no frame pointers: only the full
// unwinder records the stacks the suppressions match. It is slow, so this
// program alone uses it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_SASL_TEST_ASAN
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZV_SASL_TEST_ASAN)
// Lets a SaslConn client authenticate against a Cyrus server context in the same process, with
// exchange() carrying the messages between them in memory. The fixture sets the path of a
// temporary user database, starts the server library and creates one user, in that order, since
// each step needs the one before. Each test then builds its own client, and a server context where
// it needs one. The tests compare the client's answers with the server's verdict, and check that
// credentials are dropped and that a negotiated integrity layer works both ways.
extern "C" const char *__lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace sasl_conn_test {

namespace {

// Global because the callback below is registered with a null context. The library receives a
// pointer to these bytes, so the value must be set before the server starts and stay unchanged
// while it runs.
QByteArray g_sasldbPath;

// The library calls this to read its configuration. It points the library to the temporary
// database and has passwords checked against it, not against the system's accounts. The strings
// returned stay owned by this program.
int serverOption(void *, const char *, const char *option, const char **result, unsigned *len)
{
    if (!option)
        return SASL_BADPARAM;
    const char *value = nullptr;
    if (strcmp(option, "sasldb_path") == 0)
        value = g_sasldbPath.constData();
    else if (strcmp(option, "auxprop_plugin") == 0)
        value = "sasldb";
    else if (strcmp(option, "pwcheck_method") == 0)
        value = "auxprop";
    // An option not set here is reported as a failure, which leaves the library to its own
    // default.
    if (!value)
        return SASL_FAIL;
    *result = value;
    // The caller may pass null if it does not want the length.
    if (len)
        *len = unsigned(strlen(value));
    return SASL_OK;
}

// The table stores callbacks under one generic function type, and the library converts each back
// before calling it. The step through void (*)() avoids a compiler warning about mismatched
// function types. The array is static because the library keeps using it after initialization, and
// the end marker is what stops its scan.
sasl_callback_t g_serverCallbacks[] = {
    {SASL_CB_GETOPT, reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(&serverOption)), nullptr},
    {SASL_CB_LIST_END, nullptr, nullptr},
};

constexpr char kServerName[] = "zerovan.test";

// Owns one server context and disposes it at the end of the scope. It is passed by reference,
// because a copy would dispose the same context twice.
struct ServerConn
{
    // The strength limits decide which security layers may be negotiated: 0 is none, 1 is
    // integrity alone, and higher values mean encryption. The defaults accept all of these.
    explicit ServerConn(sasl_ssf_t minSsf = 0, sasl_ssf_t maxSsf = 256, const char *serverName = kServerName)
    {
        // Users live in the realm kServerName whatever name the server has.
        EXPECT_EQ(sasl_server_new("irc", serverName, kServerName, "127.0.0.1;6667", "127.0.0.1;40000", nullptr, 0, &conn),
                  SASL_OK);
        // Zeroed first, so the flags and property lists that are not set below are empty.
        sasl_security_properties_t props {};
        props.min_ssf = minSsf;
        props.max_ssf = maxSsf;
        props.maxbufsize = 65536;
        EXPECT_EQ(sasl_setprop(conn, SASL_SEC_PROPS, &props), SASL_OK);
    }
    ~ServerConn() { sasl_dispose(&conn); }
    sasl_conn_t *conn = nullptr;
};

// Client answers along one exchange, and the server's verdict.
struct Outcome
{
    // One entry for each call into the client, in order, so the number of steps can be checked as
    // well as the result.
    std::vector<int> answers;
    // Stays a failure if the client gives up before the server is asked.
    int server = SASL_FAIL;
    QByteArray firstClientOut;
};

// Drives an exchange the way a protocol would: the client's message goes to
// the server, the server's reply back, until one side ends it. A server that
// refuses sends `refusal` as its last word (as SCRAM servers do).
Outcome exchange(SaslConn &client, ServerConn &server, const QString &mechanisms, const QByteArray &refusal = {})
{
    Outcome o;
    QByteArray out;
    o.answers.push_back(client.startWithMechanisms(mechanisms, &out));
    // Kept now, because the next step overwrites the buffer.
    o.firstClientOut = out;
    if (o.answers.back() == SaslConn::Failed)
        return o;
    const char *sout = nullptr;
    unsigned soutLength = 0;
    // The client may choose from several mechanisms, so the one to tell the server is known only
    // after the start.
    const QByteArray mech = client.mechanism().toUtf8();
    // A null pointer tells the server that there is no initial response, which differs from a
    // response of zero length.
    o.server = sasl_server_start(server.conn, mech.constData(), out.isNull() ? nullptr : out.constData(),
                                 unsigned(out.size()), &sout, &soutLength);
    // A mechanism that needs a single message, such as PLAIN, ends in the call above and skips
    // this loop.
    while (o.server == SASL_CONTINUE) {
        // The server's output belongs to the library and is reused by later calls, so it is copied
        // before it is handed on.
        o.answers.push_back(client.continueWithServerData(QByteArray(sout, soutLength), &out));
        if (o.answers.back() == SaslConn::Failed)
            return o;
        o.server = sasl_server_step(server.conn, out.constData(), unsigned(out.size()), &sout, &soutLength);
    }
    // The server may accept while the client still waits, for example for proof that the server
    // knows the password too. Its last data is then given to the client, which must judge it. A
    // client that has already answered Authenticated is not asked again.
    if (o.server == SASL_OK && o.answers.back() == SaslConn::Continue)
        o.answers.push_back(client.finishWithServerData(QByteArray(sout, soutLength)));
    else if (o.server != SASL_OK && !refusal.isNull() && o.answers.back() == SaslConn::Continue)
        o.answers.push_back(client.finishWithServerData(refusal));
    return o;
}

// The two addresses mirror those of ServerConn: what is local to one is remote to the other. Name
// and password are set before the exchange starts, because the mechanism asks for them during it.
// The result is null if creation fails, so callers check it first.
std::unique_ptr<SaslConn> makeClient(const QString &password, const char *serverName = kServerName)
{
    std::unique_ptr<SaslConn> client =
        SaslConn::create(QStringLiteral("irc"), QString::fromLatin1(serverName), QStringLiteral("127.0.0.1;40000"),
                         QStringLiteral("127.0.0.1;6667"), 0);
    if (client) {
        client->setAuthName(QStringLiteral("alice"));
        client->setPassword(password);
    }
    return client;
}

} // namespace

class SaslConnTest : public ::testing::Test
{
protected:
    // Runs once for all tests of the suite, as the library's server side is initialized for the
    // whole process.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        g_sasldbPath = QFile::encodeName(s_dir->filePath(QStringLiteral("sasldb2")));
        ASSERT_EQ(sasl_server_init(g_serverCallbacks, "zerovan-test"), SASL_OK);
        ServerConn server;
        const char password[] = "wonderland";
        // The user does not exist yet, so the create flag is needed. The account goes to the
        // context's realm, where the servers of the later tests look for it.
        ASSERT_EQ(sasl_setpass(server.conn, "alice", password, unsigned(strlen(password)), nullptr, 0, SASL_SET_CREATE),
                  SASL_OK)
            << sasl_errdetail(server.conn);
    }
    static void TearDownTestSuite()
    {
        // The library is shut down before the directory with its database is removed.
        sasl_server_done();
        delete s_dir;
        s_dir = nullptr;
    }
    static inline QTemporaryDir *s_dir = nullptr;
};

TEST_F(SaslConnTest, PlainAuthenticatesAtStartAndDropsCredentials)
{
    std::unique_ptr<SaslConn> client = makeClient(QStringLiteral("wonderland"));
    ASSERT_TRUE(client);
    ServerConn server;
    const Outcome o = exchange(*client, server, QStringLiteral("PLAIN"));
    EXPECT_EQ(o.answers, std::vector<int>({SaslConn::Authenticated}));
    EXPECT_EQ(o.server, SASL_OK) << sasl_errdetail(server.conn);
    // The message is an empty identity, the name and the password, separated by zero bytes: 1 + 5
    // + 1 + 10 = 17. The length is given because the text starts with a zero byte and would
    // otherwise count as empty.
    EXPECT_EQ(o.firstClientOut, QByteArray("\0alice\0wonderland", 17));
    EXPECT_EQ(client->mechanism(), QStringLiteral("PLAIN"));
    EXPECT_TRUE(client->authComponents().isEmpty());
    EXPECT_FALSE(client->lastError().has_value());
    // PLAIN negotiates no security layer, so later traffic goes out as it is.
    EXPECT_FALSE(client->needsToEncodeData());
}

TEST_F(SaslConnTest, StartWithoutOutputPlaceDefersTheFirstMessage)
{
    // No place for output: the library must not produce the initial response,
    // so the first message comes from the step on the server's empty data.
    std::unique_ptr<SaslConn> client = makeClient(QStringLiteral("wonderland"));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->startWithMechanisms(QStringLiteral("PLAIN"), nullptr), SaslConn::Continue);
    QByteArray out;
    EXPECT_EQ(client->continueWithServerData(QByteArray(), &out), SaslConn::Authenticated);
    EXPECT_EQ(out, QByteArray("\0alice\0wonderland", 17));
    ServerConn server;
    const char *sout = nullptr;
    unsigned soutLength = 0;
    // The server accepts the deferred message as its initial response, so it is complete and not
    // merely equal to the expected bytes.
    EXPECT_EQ(sasl_server_start(server.conn, "PLAIN", out.constData(), unsigned(out.size()), &sout, &soutLength), SASL_OK);
}

TEST_F(SaslConnTest, MultiStepMechanismsAnswerContinueThenAuthenticated)
{
    // These need at least one message from the server before the client can finish, unlike PLAIN.
    for (const char *mech : {"SCRAM-SHA-256", "SCRAM-SHA-1", "DIGEST-MD5"}) {
        std::unique_ptr<SaslConn> client = makeClient(QStringLiteral("wonderland"));
        ASSERT_TRUE(client);
        ServerConn server;
        const Outcome o = exchange(*client, server, QString::fromLatin1(mech));
        ASSERT_GE(o.answers.size(), 2u) << mech;
        EXPECT_EQ(o.answers.back(), SaslConn::Authenticated) << mech;
        // Each answer but the last must be Continue: with three answers, exactly two.
        EXPECT_EQ(std::count(o.answers.begin(), o.answers.end(), int(SaslConn::Continue)), qsizetype(o.answers.size() - 1))
            << mech;
        EXPECT_EQ(o.server, SASL_OK) << mech << ": " << sasl_errdetail(server.conn);
        EXPECT_EQ(client->mechanism(), QString::fromLatin1(mech));
        EXPECT_TRUE(client->authComponents().isEmpty()) << mech;
    }
}

TEST_F(SaslConnTest, LibraryPicksFromTheServersList)
{
    std::unique_ptr<SaslConn> client = makeClient(QStringLiteral("wonderland"));
    ASSERT_TRUE(client);
    ServerConn server;
    const char *list = nullptr;
    // Asks for the names separated by spaces, without prefix or suffix, which is the form the
    // client is given.
    ASSERT_EQ(sasl_listmech(server.conn, nullptr, "", " ", "", &list, nullptr, nullptr), SASL_OK);
    const Outcome o = exchange(*client, server, QString::fromLatin1(list));
    EXPECT_EQ(o.answers.back(), SaslConn::Authenticated) << list;
    EXPECT_EQ(o.server, SASL_OK) << client->mechanism().toStdString();
    // Splitting compares whole names. A plain text search would also find SCRAM-SHA-1 inside
    // SCRAM-SHA-1-PLUS.
    EXPECT_TRUE(QString::fromLatin1(list).split(QLatin1Char(' ')).contains(client->mechanism()));
}

TEST_F(SaslConnTest, IntegrityLayerRoundTrips)
{
    // A server name of its own: the library's DIGEST-MD5 client would
    // otherwise re-authenticate quickly from the earlier exchange with this
    // server, which it does not combine with a newly negotiated layer.
    std::unique_ptr<SaslConn> client = makeClient(QStringLiteral("wonderland"), "layer.zerovan.test");
    ASSERT_TRUE(client);
    // The minimum of 1 forces a layer; with 0 the two sides could agree on none and there would be
    // nothing to test.
    ServerConn server(1, 1, "layer.zerovan.test"); // integrity only
    const Outcome o = exchange(*client, server, QStringLiteral("DIGEST-MD5"));
    ASSERT_EQ(o.server, SASL_OK) << sasl_errdetail(server.conn);
    ASSERT_EQ(o.answers.back(), SaslConn::Authenticated);
    EXPECT_TRUE(client->needsToEncodeData());

    const QByteArray line("PRIVMSG #zerovan :hello\r\n");
    const std::optional<QByteArray> sealed = client->encodeData(line);
    ASSERT_TRUE(sealed);
    // Even without encryption the sealed bytes differ, as the layer adds a length and a checksum.
    EXPECT_NE(*sealed, line);
    const char *plain = nullptr;
    unsigned plainLength = 0;
    ASSERT_EQ(sasl_decode(server.conn, sealed->constData(), unsigned(sealed->size()), &plain, &plainLength), SASL_OK)
        << sasl_errdetail(server.conn) << " answers " << o.answers.size();
    EXPECT_EQ(QByteArray(plain, plainLength), line);

    const char *reply = nullptr;
    unsigned replyLength = 0;
    ASSERT_EQ(sasl_encode(server.conn, "PONG\r\n", 6, &reply, &replyLength), SASL_OK);
    // Copied because the next sasl_encode may reuse the library's buffer.
    const QByteArray replyBytes(reply, replyLength);
    EXPECT_EQ(client->decodeData(replyBytes), QByteArray("PONG\r\n"));

    // A forged frame fails the integrity check.
    ASSERT_EQ(sasl_encode(server.conn, "PONG\r\n", 6, &reply, &replyLength), SASL_OK);
    // Taken from a newly encoded reply, as the layer numbers its messages: the earlier one would
    // be refused as a repeat even if unchanged.
    QByteArray forged(reply, replyLength);
    // The first four bytes hold the length, so index 6 is the third letter of the text, and 'N'
    // becomes 'n'. The length stays right, which leaves the checksum as the reason for the
    // refusal.
    forged[6] = char(forged.at(6) ^ 0x20);
    EXPECT_FALSE(client->decodeData(forged).has_value());
    EXPECT_TRUE(client->lastError().has_value());
}

TEST_F(SaslConnTest, WrongPasswordAnswersFailedWithLastError)
{
    std::unique_ptr<SaslConn> client = makeClient(QStringLiteral("looking-glass"));
    ASSERT_TRUE(client);
    ServerConn server;
    // The server context reports a wrong proof through its return code. The text stands for the
    // error message that a SCRAM server sends, which the client must also take as a failure.
    const Outcome o = exchange(*client, server, QStringLiteral("SCRAM-SHA-256"), QByteArray("e=invalid-proof"));
    EXPECT_NE(o.server, SASL_OK);
    EXPECT_EQ(o.answers.back(), SaslConn::Failed);
    const std::optional<SaslError> error = client->lastError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("SaslErrorDomain"));
    // The code is the library's own, so anything but SASL_OK shows that the cause was recorded.
    EXPECT_NE(error->code, SASL_OK);
    EXPECT_FALSE(error->localizedDescription.isEmpty());
    // The credentials are dropped after a failure just as after a success.
    EXPECT_TRUE(client->authComponents().isEmpty());
}

TEST_F(SaslConnTest, UnsetPasswordIsAnsweredEmpty)
{
    std::unique_ptr<SaslConn> client = makeClient(QString());
    ASSERT_TRUE(client);
    QByteArray out;
    // Both results are accepted: the library may send an empty password or refuse to start. If it
    // sends one, the message is 1 + 5 + 1 = 7 bytes and ends right after the second zero byte.
    const int answer = client->startWithMechanisms(QStringLiteral("PLAIN"), &out);
    if (answer == SaslConn::Authenticated)
        EXPECT_EQ(out, QByteArray("\0alice\0", 7));
    else
        EXPECT_EQ(answer, SaslConn::Failed);
    EXPECT_TRUE(client->authComponents().isEmpty());
}

TEST_F(SaslConnTest, CreationFromSocketAndBadAddresses)
{
    // The system completes the connection without the listener accepting it, so the test needs no
    // event loop. The socket must be connected for both of its addresses to be known.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(socket.waitForConnected(5000));
    EXPECT_TRUE(SaslConn::create(QStringLiteral("irc"), QStringLiteral("localhost"), socket, 0));

    // Starts as success, so the check at the end shows that the failed creation stored a code
    // here.
    int error = SASL_OK;
    EXPECT_FALSE(SaslConn::create(QStringLiteral("irc"), QStringLiteral("localhost"), QStringLiteral("not an address"),
                                  QStringLiteral("127.0.0.1;1"), 0, &error));
    EXPECT_NE(error, SASL_OK);
}

} // namespace sasl_conn_test
