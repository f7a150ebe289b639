#pragma once
// The agent's direct file transfers (DCC SEND). The transfer object is the
// model: it lives on the main thread, holds what the front end sees
// (`attributes`) and sends the offers and answers over IRC. The bytes go
// through a worker on a DCC socket thread that owns the data connection and
// the open file and reports back to the model.
//
// Files: an offered name becomes a safe base name in the download folder,
// created there (never through a link; a clash gives "name (1).ext" unless
// the user chose to replace or resume the file there); a download writes at
// most the offered size. A finished download moves to the folder of
// finished transfers off the main thread (a copy across file systems can
// take minutes); a name taken there is asked about like one in the
// download folder. A resume continues a smaller regular file only when
// the user chose it, or silently when the file carries our mark of the same
// offer (peer, name, size: a download of ours that was cut), and only from
// the position the peer accepted.
//
// Attributes reach the front end at most four times a second, and at every
// change of status.

#include "core/model/chats/ZVAbstractTransfer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class ZVPerson;
class ZVDirectClientConnection;
class DCCTransferWorker;
struct DCCTransferLink;
class ZVAbstractConnection;
class QTimer;

class ZVTransfer : public ZVAbstractTransfer
{
    Q_OBJECT
public:
    enum Status { Done = 0, Running = 1, Waiting = 2, Cancelled = 3, Failed = 4 };

    explicit ZVTransfer(ZVPerson *person, QObject *parent = nullptr);
    ~ZVTransfer() override;

    // A fresh random token for a passive offer (1 .. 2^31 - 1), shared with chats.
    static quint64 nextPassiveID();
    // Milliseconds of a monotonic clock; tests replace it (null: the real one).
    static void setClock(std::function<qint64()> clock);
    static qint64 now();
    // Sees the size of every chunk an upload writes (on a DCC thread; tests).
    static void setChunkObserver(std::function<void(qint64)> observer);
    // Sees every block a finished download's copy across file systems
    // writes (on the thread that copies; tests).
    static void setMoveObserver(std::function<void(qint64)> observer);

    ZVPerson *user() const { return m_user; }
    ZVAbstractConnection *ircConnection() const;
    int status() const { return m_status; }
    void setStatus(int status);
    quint64 finalSize() const { return m_finalSize; }
    void setFinalSize(quint64 size);
    quint64 transfered() const { return m_transfered; }
    void setTransfered(quint64 transfered);
    quint64 startOffset() const { return m_startOffset; }
    virtual void setStartOffset(quint64 offset) { m_startOffset = offset; }
    double speed() const { return m_speed; }
    QDateTime startDate() const { return m_startDate; }
    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    bool passive() const { return m_passive; }
    void setPassive(bool passive) { m_passive = passive; }
    quint64 passiveID() const { return m_passiveID; }
    void setPassiveID(quint64 id) { m_passiveID = id; }
    bool fileNameQuoted() const { return m_fileNameQuoted; }
    void setFileNameQuoted(bool quoted) { m_fileNameQuoted = quoted; }
    QString lastError() const { return m_lastError; }

    // The address listeners bind: our IRC socket's local address, unless
    // one is set (a transfer without IRC, as in the throughput bench).
    QHostAddress bindAddress() const;
    void setBindAddress(const QHostAddress &address) { m_bindAddress = address; }

    virtual QString path() const { return {}; }
    virtual bool isUpload() const { return false; }
    virtual bool isDownload() const { return false; }

    QVariantMap attributes() const override;
    // Builds the dictionary afresh and hands it on, or later when one went
    // out less than 250 ms ago (at once when `statusChanged`).
    void recalculateAttributes(bool statusChanged = false);

    void accept() override { acceptWithChoice(AskAboutExistingFile); }
    void remove() override;
    virtual void setupAndStart() {}

    // The worker's reports (main thread).
    void workerListening(const QHostAddress &address, quint16 port);
    void workerConnected();
    void workerProgress(quint64 transfered);
    void workerFinished(int status, const QString &message);

protected:
    // The wire form of the name (in double quotes when flagged).
    QString wireName(const QString &name) const;
    // Fails the transfer: status 4 and a line in the connection's console.
    void fail(const QString &message);
    // The worker finished all of it: the status turns to Done when
    // `completed` runs (on the main thread, maybe later).
    virtual void willComplete(std::function<void()> completed) { completed(); }
    virtual void sendListeningOffer(const QString &address) {}
    // Keys a subclass adds to the attributes.
    virtual void addAttributes(QVariantMap &) const {}
    // Makes the worker that owns `fd` from now on; answers its connection.
    ZVDirectClientConnection *startWorker(bool upload, bool turbo, int fd);
    void stopWorker();
    DCCTransferWorker *worker() const { return m_worker; }

private:
    void sampleSpeed(quint64 t);
    void flushAttributes();

    ZVPerson *m_user;
    int m_status = Waiting;
    quint64 m_finalSize = 0;
    quint64 m_transfered = 0;
    quint64 m_startOffset = 0;
    double m_speed = 0;
    qint64 m_timeTag = 0; // ms of the last speed sample; 0 before the first
    quint64 m_lastUpdate = 0;
    QDateTime m_startDate;
    QString m_host;
    quint16 m_port = 0;
    bool m_passive = false;
    quint64 m_passiveID = 0;
    bool m_fileNameQuoted = false;
    QString m_lastError;
    QHostAddress m_bindAddress;
    bool m_completing = false;

    QVariantMap m_cachedAttributes;
    qint64 m_lastAttributesMs = -1;
    QTimer *m_attributesTimer = nullptr;
    DCCTransferWorker *m_worker = nullptr;
    std::shared_ptr<DCCTransferLink> m_link;
};

class ZVUploadFileTransfer : public ZVTransfer
{
    Q_OBJECT
public:
    using ZVTransfer::ZVTransfer;
    QString source() const { return m_source; }
    void setSource(const QString &path);
    QString path() const override { return m_source; }
    bool isUpload() const override { return true; }

private:
    QString m_source;
};

class ZVDownloadFileTransfer : public ZVTransfer
{
    Q_OBJECT
public:
    using ZVTransfer::ZVTransfer;
    QString originalFileName() const { return m_originalFileName; }
    void setOriginalFileName(const QString &name) { m_originalFileName = name; }
    QString destination() const { return m_destination; }
    void setDestination(const QString &path);
    QString path() const override { return m_destination.isEmpty() ? m_originalFileName : m_destination; }
    bool isDownload() const override { return true; }

private:
    QString m_originalFileName;
    QString m_destination;
};

class ZVIRCUploadFileTransfer : public ZVUploadFileTransfer
{
    Q_OBJECT
public:
    using ZVUploadFileTransfer::ZVUploadFileTransfer;
    // A new upload of the file to the person, added to its connection:
    // passive sends the offer now, active listens first. Null when the path
    // is not a readable regular file.
    static ZVIRCUploadFileTransfer *transferWithSourceFile(const QString &path, ZVPerson *person, bool passively);

    void setupAndStart() override;
    void cancel() override;
    // The peer's RESUME: false when the position is beyond the file.
    bool resumeAt(quint64 position);

protected:
    void sendListeningOffer(const QString &address) override;
};

class ZVIRCDownloadFileTransfer : public ZVDownloadFileTransfer
{
    Q_OBJECT
public:
    using ZVDownloadFileTransfer::ZVDownloadFileTransfer;
    bool turbo() const { return m_turbo; }
    void setTurbo(bool turbo) { m_turbo = turbo; }
    // The position our RESUME asked for (while waiting for ACCEPT).
    std::optional<quint64> resumePosition() const { return m_resumePosition; }

    // true: ResumeExistingFile, false: KeepExistingFile.
    void acceptByResumingIfPossible(bool resume) override;
    void acceptWithChoice(int choice) override;
    void setupAndStart() override { start(false); }
    void reject() override;
    void cancel() override;
    // The peer's ACCEPT of our RESUME; false (nothing happens) when the
    // position is not the one asked for.
    bool acceptedResumeAt(quint64 position);

    // The download folder as a directory descriptor (-1 and `error` when it
    // cannot be used: missing and not creatable, not a folder, inside the
    // data folder).
    static int openDownloadFolder(QString *error);
    // The same for any folder given.
    static int openFolder(const QString &path, QString *error);

    // The extended attribute that marks a file as being received for one
    // offer ("peer\nname\nsize").
    static constexpr const char *OfferMarkAttribute = "user.zerovan.dcc-offer";

protected:
    void sendListeningOffer(const QString &address) override;
    void addAttributes(QVariantMap &attributes) const override;
    // A finished download moves from the download folder to the folder of
    // finished transfers (when they differ), under a name free there unless
    // the user chose to replace the file there; on a worker thread.
    void willComplete(std::function<void()> completed) override;

private:
    // A fresh file, or the existing regular file emptied when `replace`.
    void start(bool replace);
    void startWithFile(int fd);
    void sendResume(quint64 position);
    QByteArray offerMark() const;
    void markFile(int fd) const;

    bool m_turbo = false;
    std::optional<quint64> m_resumePosition;
    // The folder of finished downloads when it is not the download folder.
    static QString separateFinishedFolder();

    std::optional<quint64> m_existingSize; // the file a start found, while the user chooses
    QString m_existingFolder;              // where, when in the folder of finished downloads
    int m_existingRequest = 0;
    bool m_replaceFinished = false; // the user chose to replace a file of its name
};
