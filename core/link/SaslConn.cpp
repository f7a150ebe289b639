/*
 * Runs the client side of a SASL log-in through the Cyrus library, which is loaded at run time.
 * create makes the library's connection, startWithMechanisms opens the exchange, and
 * continueWithServerData answers the server until the result is no longer Continue. Both steps
 * repeat their call while the library asks for credentials, and both end in finishCall, which
 * turns the library's code into a Result. Afterwards encodeData and decodeData pass traffic
 * through the negotiated security layer. m_lastError carries the code of the latest step for
 * lastError.
 */
#include "core/link/SaslConn.h"

#include "core/utilities/system/RBLazyLibrary.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QLocale>
#include <QLoggingCategory>

#include <openssl/crypto.h>
#include <sasl/sasl.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSasl, "zerovan.sasl")

namespace {

// Cyrus SASL is opened with the first SASL log-in (the front end never
// needs it).
struct Sasl
{
    RB_LAZY_FUNCTION(sasl_client_init);
    RB_LAZY_FUNCTION(sasl_client_done);
    RB_LAZY_FUNCTION(sasl_errstring);
    RB_LAZY_FUNCTION(sasl_client_new);
    RB_LAZY_FUNCTION(sasl_setprop);
    RB_LAZY_FUNCTION(sasl_dispose);
    RB_LAZY_FUNCTION(sasl_errdetail);
    RB_LAZY_FUNCTION(sasl_client_start);
    RB_LAZY_FUNCTION(sasl_client_step);
    RB_LAZY_FUNCTION(sasl_encode);
    RB_LAZY_FUNCTION(sasl_decode);
    RB_LAZY_FUNCTION(sasl_getprop);
};

// One function that cannot be bound makes the whole binding fail. Calls through the result
// elsewhere do not test it for null: they rely on create, which goes on only after
// initializeLibrary has.
const Sasl *saslLibrary()
{
    return RBLazyLibrary::bind<Sasl>("libsasl2.so.2", [](RBLazyLibrary &lib, Sasl &f) {
        return RB_LAZY_BIND(lib, f, sasl_client_init) && RB_LAZY_BIND(lib, f, sasl_client_done) &&
               RB_LAZY_BIND(lib, f, sasl_errstring) && RB_LAZY_BIND(lib, f, sasl_client_new) &&
               RB_LAZY_BIND(lib, f, sasl_setprop) && RB_LAZY_BIND(lib, f, sasl_dispose) &&
               RB_LAZY_BIND(lib, f, sasl_errdetail) && RB_LAZY_BIND(lib, f, sasl_client_start) &&
               RB_LAZY_BIND(lib, f, sasl_client_step) && RB_LAZY_BIND(lib, f, sasl_encode) &&
               RB_LAZY_BIND(lib, f, sasl_decode) && RB_LAZY_BIND(lib, f, sasl_getprop);
    });
}

// Client callbacks without procedures: the library then asks through prompts,
// which fillPrompts() answers.
sasl_callback_t kCallbacks[] = {
    {SASL_CB_GETREALM, nullptr, nullptr},
    {SASL_CB_USER, nullptr, nullptr},
    {SASL_CB_AUTHNAME, nullptr, nullptr},
    {SASL_CB_PASS, nullptr, nullptr},
    {SASL_CB_GETOPT, nullptr, nullptr},
    {SASL_CB_CANON_USER, nullptr, nullptr},
    {SASL_CB_LIST_END, nullptr, nullptr},
};

// Runs once per process, and other threads wait for the first to finish. The outcome is kept, so
// after a failure later calls fail too without another try; a library that cannot be loaded leaves
// the initial SASL_FAIL.
bool initializeLibrary()
{
    static std::once_flag once;
    static int result = SASL_FAIL;
    std::call_once(once, [] {
        if (!saslLibrary())
            return;
        result = saslLibrary()->sasl_client_init(kCallbacks);
        // Registered only after a successful start, so that shutdown is not called on a library
        // that was not started.
        if (result == SASL_OK)
            std::atexit([] { saslLibrary()->sasl_client_done(); });
        else
            qCWarning(lcSasl, "sasl error: %d: %s", result,
                      saslLibrary()->sasl_errstring(result, nullptr, nullptr));
    });
    return result == SASL_OK;
}

// Maps the class's flags to the library's bits one by one, so the two sets may differ in value;
// bits without a mapping are dropped. FlagNeedHttp with FlagSuccessData gives 0x10 | 0x04 = 0x14.
unsigned libraryFlags(unsigned flags)
{
    unsigned out = 0;
    if (flags & SaslConn::FlagReserved)
        out |= 0x01;
    if (flags & SaslConn::FlagNeedHttp)
        out |= 0x10;
    if (flags & SaslConn::FlagSuccessData)
        out |= 0x04;
    if (flags & SaslConn::FlagNeedProxy)
        out |= 0x08;
    return out;
}

// The languages of the system in order of preference, joined by commas as sasl_errstring expects
// them.
QByteArray languages()
{
    return QLocale::system().uiLanguages().join(QLatin1Char(',')).toUtf8();
}

// Clears credential bytes before they are freed. A buffer still shared with a
// caller's copy is theirs to keep and is left alone.
void wipeUnshared(QByteArray &bytes)
{
    // The test for sharing must come before data(): on a shared array data() makes a copy, and the
    // copy would be wiped instead. OPENSSL_cleanse is used because a plain memset just before a
    // free may be optimized away.
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

} // namespace

// Gives a connection or null, and in both cases stores the code in `error` if that is set. An
// empty address is passed to the library as null, meaning unknown.
std::unique_ptr<SaslConn> SaslConn::create(const QString &service, const QString &server, const QString &localIp,
                                           const QString &remoteIp, unsigned flags, int *error)
{
    int code = SASL_FAIL;
    if (initializeLibrary()) {
        std::unique_ptr<SaslConn> conn(new SaslConn);
        const QByteArray serviceBytes = service.toUtf8();
        const QByteArray serverBytes = server.toUtf8();
        const QByteArray localBytes = localIp.toUtf8();
        const QByteArray remoteBytes = remoteIp.toUtf8();
        code = saslLibrary()->sasl_client_new(serviceBytes.constData(), serverBytes.constData(),
                                              localIp.isEmpty() ? nullptr : localBytes.constData(),
                                              remoteIp.isEmpty() ? nullptr : remoteBytes.constData(), nullptr,
                                              libraryFlags(flags), &conn->m_conn);
        if (code == SASL_OK) {
            // The library's default allows no security layer at all; let the
            // mechanism negotiate one when the server offers it.
            sasl_security_properties_t props {};
            // A minimum of 0 still accepts a mechanism without a layer, and the maximum lets a
            // strong one be chosen. The fields not set here stay zero.
            props.min_ssf = 0;
            props.max_ssf = 256;
            props.maxbufsize = 65536;
            code = saslLibrary()->sasl_setprop(conn->m_conn, SASL_SEC_PROPS, &props);
        }
        conn->m_lastError = code;
        if (code == SASL_OK) {
            if (error)
                *error = code;
            return conn;
        }
        // sasl_dispose sets the pointer to null, so the destructor that runs when `conn` goes out
        // of scope does not dispose of it again.
        if (conn->m_conn)
            saslLibrary()->sasl_dispose(&conn->m_conn);
        qCWarning(lcSasl, "sasl error: %d: %s", code, saslLibrary()->sasl_errstring(code, nullptr, nullptr));
    }
    if (error)
        *error = code;
    return nullptr;
}

// Cyrus SASL takes an address as IP text and port joined by a semicolon. The socket is read here
// and not kept, so it must be connected by now.
std::unique_ptr<SaslConn> SaslConn::create(const QString &service, const QString &server, const QAbstractSocket &socket,
                                           unsigned flags, int *error)
{
    const QString local = QStringLiteral("%1;%2").arg(socket.localAddress().toString()).arg(socket.localPort());
    const QString remote = QStringLiteral("%1;%2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
    return create(service, server, local, remote, flags, error);
}

SaslConn::~SaslConn()
{
    // The library's connection goes first, since it may still point into the stored credentials.
    // The wipe matters for an exchange given up halfway, where finishCall has not done it.
    if (m_conn)
        saslLibrary()->sasl_dispose(&m_conn);
    dropAuthComponents();
}

// The returned array shares its bytes with the stored one. A caller must let go of it before
// dropAuthComponents runs, or the bytes count as shared and are not wiped.
QByteArray SaslConn::storeAuthComponent(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    m_authComponents.append(bytes);
    return bytes;
}

void SaslConn::dropAuthComponents()
{
    for (QByteArray &bytes : m_authComponents)
        wipeUnshared(bytes);
    m_authComponents.clear();
}

// Answers the library's open questions from the members. The prompts point to bytes held by
// m_authComponents, so that list may not be cleared before the library is done with them. A
// question of another kind throws std::logic_error out of the log-in step.
void SaslConn::fillPrompts(sasl_interact *prompts)
{
    for (sasl_interact_t *p = prompts; p && p->id != SASL_CB_LIST_END; ++p) {
        const QString *value = nullptr;
        switch (p->id) {
        case SASL_CB_USER:
            value = &m_user;
            break;
        case SASL_CB_AUTHNAME:
            value = &m_authName;
            break;
        case SASL_CB_PASS:
            value = &m_password;
            break;
        case SASL_CB_GETREALM:
            value = &m_realm;
            break;
        default:
            throw std::logic_error(QStringLiteral("Error: unknown callback code %1").arg(p->id, 0, 16).toStdString());
        }
        // A null string is a value that was not set; it is answered with a static empty text and
        // nothing is stored.
        if (value->isNull()) {
            p->result = "";
            p->len = 0;
            continue;
        }
        // The list keeps the bytes alive (and in place) while the library may
        // read them.
        const QByteArray bytes = storeAuthComponent(*value);
        // Points at the stored array's bytes, not at the array object, so later appends may move
        // the objects in the list without moving what the library reads.
        p->result = m_authComponents.last().constData();
        p->len = unsigned(bytes.size());
    }
}

SaslConn::Result SaslConn::finishCall(int code, const char *out, unsigned outLength, QByteArray *clientOut)
{
    // While the exchange continues the library may still read the credentials; with any other code
    // it is over, and they are wiped at once.
    if (code != SASL_CONTINUE)
        dropAuthComponents();
    if (code != SASL_OK && code != SASL_CONTINUE) {
        m_lastError = code;
        const QByteArray langs = languages();
        qCWarning(lcSasl, "sasl error: %d: %s: %s", code,
                  saslLibrary()->sasl_errstring(code, langs.constData(), nullptr),
                  saslLibrary()->sasl_errdetail(m_conn));
        return Failed;
    }
    m_lastError = SASL_OK;
    // The output belongs to the library, hence the copy. No output gives a null array and an empty
    // answer a non-null one, so a caller can tell them apart with isNull. After a failure
    // `clientOut` is left as it was.
    if (clientOut)
        *clientOut = out ? QByteArray(out, qsizetype(outLength)) : QByteArray();
    return code == SASL_OK ? Authenticated : Continue;
}

SaslConn::Result SaslConn::startWithMechanisms(const QString &mechanisms, QByteArray *clientOut)
{
    m_lastError = SASL_OK;
    const QByteArray list = mechanisms.toUtf8();
    sasl_interact_t *prompts = nullptr;
    const char *out = nullptr;
    unsigned outLength = 0;
    const char *chosen = nullptr;
    int code;
    // SASL_INTERACT means the library needs values: the prompts are filled and the same call is
    // made again with them. A null `clientOut` tells the library that no first response can be
    // sent along with the mechanism name.
    do {
        code =
            saslLibrary()->sasl_client_start(m_conn, list.constData(), &prompts, clientOut ? &out : nullptr,
                                             clientOut ? &outLength : nullptr, &chosen);
        if (code == SASL_INTERACT)
            fillPrompts(prompts);
    } while (code == SASL_INTERACT);
    const Result result = finishCall(code, out, outLength, clientOut);
    // `chosen` belongs to the library, so its text is copied; after a failure the former mechanism
    // name stays.
    if (result != Failed && chosen)
        m_mechanism = QString::fromUtf8(chosen);
    return result;
}

// For use after a step returned Continue. The same prompt loop applies, as a mechanism may ask for
// credentials only once it has seen the server's data.
SaslConn::Result SaslConn::continueWithServerData(const QByteArray &serverData, QByteArray *clientOut)
{
    m_lastError = SASL_OK;
    sasl_interact_t *prompts = nullptr;
    const char *out = nullptr;
    unsigned outLength = 0;
    int code;
    do {
        code = saslLibrary()->sasl_client_step(m_conn, serverData.constData(), unsigned(serverData.size()),
                                               &prompts, &out, &outLength);
        if (code == SASL_INTERACT)
            fillPrompts(prompts);
    } while (code == SASL_INTERACT);
    return finishCall(code, out, outLength, clientOut);
}

std::optional<QByteArray> SaslConn::encodeData(const QByteArray &data)
{
    const char *out = nullptr;
    unsigned outLength = 0;
    m_lastError =
        saslLibrary()->sasl_encode(m_conn, data.constData(), unsigned(data.size()), &out, &outLength);
    if (m_lastError != SASL_OK)
        return std::nullopt;
    // The library reuses its output buffer in later calls, so the bytes are copied out.
    return QByteArray(out, qsizetype(outLength));
}

std::optional<QByteArray> SaslConn::decodeData(const QByteArray &data)
{
    const char *out = nullptr;
    unsigned outLength = 0;
    m_lastError =
        saslLibrary()->sasl_decode(m_conn, data.constData(), unsigned(data.size()), &out, &outLength);
    if (m_lastError != SASL_OK)
        return std::nullopt;
    // An empty result is not an error: the library holds back an incomplete packet until the rest
    // arrives in a later call. Failure is nullopt.
    return QByteArray(out, qsizetype(outLength));
}

// A strength of 0 means that no layer was negotiated and data goes out as it is. If the strength
// cannot be read, the answer is true, so data is not sent plain by mistake.
bool SaslConn::needsToEncodeData() const
{
    const void *value = nullptr;
    if (saslLibrary()->sasl_getprop(m_conn, SASL_SSF, &value) != SASL_OK || !value)
        return true;
    return *static_cast<const sasl_ssf_t *>(value) != 0;
}

// Empty after a successful step. Failures of encodeData and decodeData are not logged there and
// show up here.
std::optional<SaslError> SaslConn::lastError() const
{
    if (m_lastError == SASL_OK)
        return std::nullopt;
    const QByteArray langs = languages();
    return SaslError{
        QString::fromLatin1(errorDomain), m_lastError,
        QString::fromUtf8(saslLibrary()->sasl_errstring(m_lastError, langs.constData(), nullptr))};
}
