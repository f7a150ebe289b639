#pragma once
// The front end's list of every file transfer of every connection and the
// transfers window that shows it: the handshake sets the list, the
// connection counterparts add and remove entries as the agent's transfers
// come and go. The window opens itself (without taking the focus) when
// transfers arrive, unless "autoOpenTransfers" is off. The window's widgets
// live in the windows layer, which installs their maker; this class keeps
// the rows, the toolbar's states and the actions on the selected transfer.

#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class ZVAbstractTransfer;
class ZVTransferController;

// The rows of the transfers table (the transfer under RBModelObjectRole, its
// title as the display text); "placeholderString" is drawn while empty.
class ZVTransferListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString placeholderString READ placeholderString)

public:
    explicit ZVTransferListModel(ZVTransferController *controller);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QString placeholderString() const;

private:
    friend class ZVTransferController;
    ZVTransferController *m_controller;
};

class ZVTransferController : public RBObservable, public RBPreferencesObserver
{
    Q_OBJECT
    Q_PROPERTY(QVariantList transfers READ transfersValue NOTIFY transfersChanged)
    Q_PROPERTY(QString footerString READ footerString NOTIFY transfersChanged)
    Q_PROPERTY(bool autoOpenTransfers READ autoOpenTransfers WRITE setAutoOpenTransfers NOTIFY autoOpenTransfersChanged)

public:
    static inline const QString AutoOpenKey = QStringLiteral("autoOpenTransfers");
    static inline const QString StartItem = QStringLiteral("ZVStartStopItemIdentifier");
    static inline const QString DeleteItem = QStringLiteral("ZVDeleteItemIdentifier");
    static inline const QString RevealItem = QStringLiteral("ZVRevealItemIdentifier");
    static inline const QString ClearItem = QStringLiteral("ZVClearItemIdentifier");
    static inline const QString InfoItem = QStringLiteral("ZVInfoItemIdentifier");

    static ZVTransferController *sharedInstance();

    QList<ZVAbstractTransfer *> transfers() const;
    QVariantList transfersValue() const;
    // One transfer counterpart per wire dictionary, in order.
    void setTransferDictionaries(const QVariantList &dictionaries);
    // Appends one (a transfer already listed stays where it is).
    void addTransfer(ZVAbstractTransfer *transfer);
    // A transfer that is not listed is ignored.
    void removeTransfer(ZVAbstractTransfer *transfer);
    // A transfer's texts changed: the rows redraw.
    void refresh();
    // Some transfer is waiting or running.
    bool hasActivity() const;

    // "No File Transfers", "1 File Transfer", "N File Transfers".
    QString footerString() const;
    QString placeholderString() const;
    ZVTransferListModel *model() const { return m_model; }

    bool autoOpenTransfers() const { return m_autoOpenTransfers; }
    void setAutoOpenTransfers(bool on)
    {
        setKeyValue(m_autoOpenTransfers, on, &ZVTransferController::autoOpenTransfersChanged);
    }
    void loadPreferences(const QVariantMap &values) override;
    QVariantMap defaults() const override;

    // --- the window ---------------------------------------------------------------------------
    using WindowMaker = std::function<QWidget *(ZVTransferController *)>;
    // The windows layer's maker of the window (called once, on first use).
    static void setWindowMaker(WindowMaker maker);
    // The window, made on first use; null while no maker is installed.
    QWidget *window();
    QWidget *existingWindow() const { return m_window; }
    // Hidden when visible, else shown, raised and activated.
    Q_INVOKABLE void toggle();

    // --- toolbar and actions on the selected transfer (null: no selection) --------------------
    struct ItemState
    {
        QString label;
        QString image; // an application image name
        bool enabled = false;
    };
    // `current` is the item's label and image as they are now (kept where
    // the state leaves them unchanged).
    static ItemState validateToolbarItem(const QString &identifier, const ZVAbstractTransfer *selected,
                                         const ItemState &current);
    // A waiting or stopped download starts (the agent resumes only a cut
    // download of its own for the same offer, and otherwise has the user
    // asked about a file of the name already there); a running transfer is
    // cancelled.
    static void start(ZVAbstractTransfer *selected);

    // The question about a file of the download's name already in the
    // download folder; `choices` are ZVAbstractTransfer::ExistingFileChoice
    // values in button order ("Resume" only for a smaller file).
    struct ExistingFileQuestion
    {
        QString title;
        QString text;
        QString informativeText;
        QList<int> choices;
        QStringList labels;
    };
    static ExistingFileQuestion existingFileQuestion(const ZVAbstractTransfer *transfer);
    // Asks the question and hands the answer to the agent (nothing when cancelled).
    static void askAboutExistingFile(ZVAbstractTransfer *transfer);
    // Shows the question and calls `answer` once with a choice, or with
    // AskAboutExistingFile for Cancel; replaceable for tests (null: a dialog).
    using ExistingFileAsker = std::function<void(ZVAbstractTransfer *, const ExistingFileQuestion &,
                                                 std::function<void(int)> answer)>;
    static void setExistingFileAsker(ExistingFileAsker asker);
    // A waiting download is refused; any other transfer is cancelled.
    static void deleteTransfer(ZVAbstractTransfer *selected);
    // Shows the file in the file manager (its folder when that cannot select it).
    static void reveal(ZVAbstractTransfer *selected);
    // Every transfer neither waiting nor running is removed by the agent.
    void clear();

    // The opener of folders and files and the selection of a file in the
    // file manager, replaceable for tests; the default selects over D-Bus
    // and opens the folder when that fails.
    using Revealer = std::function<void(const QString &path)>;
    static void setRevealer(Revealer revealer);

Q_SIGNALS:
    void transfersChanged();
    void refreshRequested();
    void autoOpenTransfersChanged();

private:
    ZVTransferController();
    void openUnfocused();
    static qint16 statusOf(const ZVAbstractTransfer *transfer);

    QList<ZVAbstractTransfer *> m_transfers;
    ZVTransferListModel *m_model = nullptr;
    QPointer<QWidget> m_window;
    bool m_autoOpenTransfers = true;
};
