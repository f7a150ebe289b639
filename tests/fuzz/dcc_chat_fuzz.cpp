// What a DCC peer sends: the lines of a direct chat come out without CR, LF
// or NUL, an "ACTION" framed by U+0001 as its text alone, any other CTCP
// dropped; and the acknowledgements a receiver sends to one of our uploads
// (a real upload on a DCC socket thread, the peer a loopback socket of the
// target) end it, as done only once the whole file went out, never
// counting past its size.
//
// Input: one byte (even: chat lines; odd: acknowledgements, the size of the
// file from the next byte), then the peer's bytes.

#include "FuzzSupport.h"

#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/dcc/ZVDirectChatConnection.h"
#include "agent/services/dcc/ZVTransfer.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

void fuzzChat(const QByteArray &bytes)
{
    for (const QByteArray &piece : bytes.split('\n')) {
        const std::optional<ZVDirectChatConnection::PeerLine> line = ZVDirectChatConnection::lineFromPeer(piece + '\n');
        if (!line)
            continue;
        zvfuzz::check(!line->text.contains('\r') && !line->text.contains('\n') && !line->text.contains('\0'),
                      "a chat line has no CR, LF or NUL");
        if (!line->action)
            zvfuzz::check(!(line->text.startsWith('\001') && line->text.size() > 2), "a CTCP is never shown as text");
    }
}

void fuzzAcknowledgements(quint8 sizeByte, const QByteArray &acks)
{
    static QTemporaryDir *dir = [] {
        ZVThreadPoolServer::sharedInstance()->start();
        return new QTemporaryDir;
    }();
    const qint64 size = 1 + sizeByte * 37;
    const QString path = dir->filePath(QStringLiteral("up.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QByteArray(size, 'z')) != size)
            zvfuzz::fail(QStringLiteral("cannot write the file to send"));
    }
    auto *up = new ZVIRCUploadFileTransfer(nullptr);
    up->setSource(path);
    up->setFinalSize(quint64(size));
    up->setBindAddress(QHostAddress::LocalHost);
    up->setupAndStart();
    if (!zvfuzz::waitFor([&] { return up->port() != 0 || up->status() != ZVTransfer::Waiting; }) || !up->port()) {
        delete up;
        return;
    }
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, up->port());
    if (!peer.waitForConnected(5000)) {
        delete up;
        return;
    }
    QByteArray received;
    zvfuzz::waitFor([&] {
        received += peer.readAll();
        return received.size() >= size || up->status() == ZVTransfer::Failed;
    });
    peer.write(acks);
    peer.flush();
    zvfuzz::waitFor([&] { return peer.bytesToWrite() == 0; }, 2000);
    peer.disconnectFromHost();
    const bool ended = zvfuzz::waitFor(
        [&] { return up->status() == ZVTransfer::Done || up->status() == ZVTransfer::Failed; }, 10000);
    zvfuzz::check(ended, "an upload ends when its peer has gone");
    zvfuzz::check(up->transfered() <= quint64(size), "never more than the file counts as sent");
    // Done once every byte went out (a receiver may close without a last
    // acknowledgement).
    if (up->status() == ZVTransfer::Done)
        zvfuzz::check(received.size() == size, "done only once the whole file was sent");
    delete up;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    if (data[0] % 2 == 0)
        fuzzChat(zvfuzz::bytes(data + 1, size - 1));
    else
        fuzzAcknowledgements(data[1], QByteArray(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2)).left(4096));
    return 0;
}
