#pragma once
// One direct (DCC) file transfer of a connection, seen only through its
// attributes and a few actions. Only "attributes" crosses to the twin. The
// actions are empty here: the agent's transfer classes perform them and the
// front end's forward them to their agent twin.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QVariantMap>

class ZVAbstractTransfer : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap attributes READ attributes WRITE setAttributes NOTIFY attributesChanged)

public:
    // Keys of `attributes`, as the agent's transfer fills them.
    static inline const QString PathKey = QStringLiteral("ZVTransferPath");                           // string
    static inline const QString UploadKey = QStringLiteral("ZVTransferUpload");                       // bool
    static inline const QString DownloadKey = QStringLiteral("ZVTransferDownload");                   // bool
    static inline const QString StatusKey = QStringLiteral("ZVTransferStatus");                       // int16
    static inline const QString FinalSizeKey = QStringLiteral("ZVTransferFinalSize");                 // uint64
    static inline const QString TransferredSizeKey = QStringLiteral("ZVTransferTransferredSize");     // uint64
    static inline const QString SpeedKey = QStringLiteral("ZVTransferSpeed");                         // double
    static inline const QString PersonKey = QStringLiteral("ZVTransferPerson");                       // dictionary
    // Set while a started download waits for the user's choice about a file
    // of its name already in the download folder, or in the folder finished
    // downloads move to: {"size": uint64, "request": int (new with every
    // start that found the file), "folder": string (only for the folder of
    // finished downloads: that folder)}.
    static inline const QString ExistingFileKey = QStringLiteral("ZVTransferExistingFile");
    static inline const QString ExistingSizeKey = QStringLiteral("size");
    static inline const QString ExistingRequestKey = QStringLiteral("request");
    static inline const QString ExistingFolderKey = QStringLiteral("folder");

    // What a download does with a file of its name already in the download
    // folder (or, for Replace and Keep, in the folder it moves to when
    // finished). Ask: resume only a partial file this program wrote for the
    // same offer, otherwise stop and publish ExistingFileKey for the user's
    // choice.
    enum ExistingFileChoice { AskAboutExistingFile = 0, ResumeExistingFile = 1, ReplaceExistingFile = 2,
                              KeepExistingFile = 3 };

    Q_INVOKABLE explicit ZVAbstractTransfer(QObject *parent = nullptr);
    ~ZVAbstractTransfer() override;

    // The agent's transfer computes the dictionary when none is stored.
    virtual QVariantMap attributes() const { return m_attributes; }
    void setAttributes(const QVariantMap &attributes)
    {
        setKeyValue(m_attributes, attributes, &ZVAbstractTransfer::attributesChanged);
    }

    // --- actions (empty here) ---------------------------------------------------------
    virtual void cancel();
    virtual void remove();
    virtual void reject();
    virtual void accept();
    virtual void acceptByResumingIfPossible(bool resume);
    // Accepts a download with one of ExistingFileChoice.
    virtual void acceptWithChoice(int choice);

    // "description" and "attributes".
    QVariantMap dictionary() const override;
    // Only "attributes".
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

Q_SIGNALS:
    void attributesChanged();

private:
    QVariantMap m_attributes;
};
