#pragma once
// The new connection sheet: picks a network to connect to, makes and edits
// networks and their servers, and starts a new connection. Two views slide
// into each other: the network picker ("networkPicker") and the network set-up
// ("networkSetup"). The sheet never changes the network list itself: it asks
// the agent to make networks, servers and connections, and edits the mirrored
// network and its servers while directing their changes to the agent.
//
// It also supplies the menu of text encodings every encoding pop-up shows.

#include <QAbstractAnimation> // before the base, which holds a QPointer to one

#include "core/interface/controls/RBViewAnimationController.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "gui/core/counterparts/ZVNetworkUI.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;
class ZVAbstractConnection;
class ZVBinder;
class ZVNetworkListModel;
class ZVNetworkPickerOrder;

class ZVServerTableModel;

// One entry of the encodings menu: the name shown and the platform
// string-encoding number stored as a connection's or chat's encoding.
struct ZVEncodingEntry
{
    QString name;
    quint32 encoding = 0;
};

class ZVNewConnectionEditor : public RBViewAnimationController
{
    Q_OBJECT
    Q_PROPERTY(bool okEnabled READ okEnabled NOTIFY okEnabledChanged)
    Q_PROPERTY(bool editMode READ editMode WRITE setEditMode NOTIFY editModeChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool showBack READ showBack NOTIFY buttonsChanged)
    Q_PROPERTY(bool showCaption READ showCaption NOTIFY buttonsChanged)
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY buttonsChanged)
    Q_PROPERTY(bool showIdentities READ showIdentities NOTIFY buttonsChanged)
    Q_PROPERTY(bool showNew READ showNew NOTIFY buttonsChanged)

public:
    static inline const QString PickerKey = QStringLiteral("networkPicker");
    static inline const QString SetupKey = QStringLiteral("networkSetup");
    // A new network is opened for editing this long after it arrives.
    static constexpr double EditNewNetworkDelay = 0.4;

    // The one sheet, made on first use.
    static ZVNewConnectionEditor *sharedInstance();
    // Registers the sheet with the windows layer ("ZVNewConnectionEditor":
    // no object opens it to make a connection, a connection opens it on that
    // connection's network).
    static void install();

    // --- encodings ----------------------------------------------------------------------
    // The encodings menu: one item per entry of encodingGroups(), titled with
    // the name, QAction::data() the encoding number; a separator between
    // consecutive groups. The actions have no handler of their own.
    static QMenu *encodingsMenu(QWidget *parent = nullptr);
    // Every encoding the menu offers, in menu order.
    static QList<quint32> supportedEncodings();
    // The menu's groups, in order (47 entries in 14 groups).
    static const QList<QList<ZVEncodingEntry>> &encodingGroups();

    explicit ZVNewConnectionEditor(QObject *parent = nullptr);
    ~ZVNewConnectionEditor() override;

    QStringList allViewKeys() const override { return {PickerKey, SetupKey}; }
    QString initialViewKey() const override { return PickerKey; }

    // --- state ---------------------------------------------------------------------------
    // The network shown in the set-up view; while set, its servers' edits go
    // to the agent.
    ZVNetworkUI *editedNetwork() const { return m_editedNetwork; }
    void setEditedNetwork(ZVNetworkUI *network);
    // The networks the picker offers, a copy of the directory's list taken at
    // opening (empty while closed), in the sheet's own order.
    QList<ZVNetworkUI *> networks() const;
    // The same in picker order (filtered).
    QList<ZVNetworkUI *> arrangedNetworks() const;
    bool okEnabled() const { return m_okEnabled; }
    bool editMode() const { return m_editMode; }
    void setEditMode(bool editMode);
    bool running() const { return m_running; }
    bool showBack() const;
    bool showCaption() const;
    bool showCancel() const;
    bool showIdentities() const;
    bool showNew() const;

    // The picker's selected network (the last selected one), and selecting one.
    ZVNetworkUI *selectedNetwork() const;
    void selectNetwork(ZVNetworkUI *network);

    // --- actions ---------------------------------------------------------------------
    void open();
    // On `connection`'s network; without one, the selected connection's.
    void openInEditMode(ZVAbstractConnection *connection = nullptr);
    void newNetwork(QAbstractButton *sender);
    void editNetwork();
    void editNewNetwork(ZVNetworkUI *network);
    void back();
    void cancel() { close(); }
    void ok();
    bool checkIntegrity();
    void closeAndMakeNewConnectionToNetwork(ZVNetworkUI *network);
    void makeNewConnection(const QString &networkID);
    void close();
    void deleteSelection();
    void deleteNetwork() { deleteSelection(); }
    void validateSelection();
    void addServer();
    void removeServer();

    // --- the sheet's controls ------------------------------------------------------------
    QDialog *window() const { return m_window; }
    QListView *collectionView() const { return m_collectionView; }
    QLineEdit *filterField() const { return m_filterField; }
    QLineEdit *nameField() const { return m_nameField; }
    QComboBox *authServicePopup() const { return m_authPopup; }
    QToolButton *identityPopup() const { return m_identityPopup; }
    QComboBox *encodingPopup() const { return m_encodingPopup; }
    QTableView *serverTableView() const { return m_serverTableView; }
    QCheckBox *showPasswordsBox() const { return m_showPasswords; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *backButton() const { return m_backButton; }
    QPushButton *newButton() const { return m_newButton; }
    QPushButton *addServerButton() const { return m_addServerButton; }
    QPushButton *removeServerButton() const { return m_removeServerButton; }
    QLabel *captionLabel() const { return m_caption; }

Q_SIGNALS:
    void okEnabledChanged();
    void editModeChanged();
    void runningChanged();
    void buttonsChanged();

private:
    void buildWindow();
    void updateButtons();
    void updateOkEnabled();
    void setRunning(bool running);
    void showSheet();
    void commitEdits();

    QPointer<QDialog> m_window;
    QPointer<ZVNetworkUI> m_editedNetwork;
    bool m_okEnabled = false;
    bool m_editMode = false;
    bool m_running = false;

    ZVNetworkListModel *m_networks = nullptr;
    ZVNetworkPickerOrder *m_arranged = nullptr;
    ZVServerTableModel *m_servers = nullptr;
    std::unique_ptr<ZVBinder> m_binder;
    std::vector<std::unique_ptr<RBNotificationCenter::Token>> m_observations;

    QListView *m_collectionView = nullptr;
    QLineEdit *m_filterField = nullptr;
    QLineEdit *m_nameField = nullptr;
    QComboBox *m_authPopup = nullptr;
    QToolButton *m_identityPopup = nullptr;
    QLabel *m_identityLabel = nullptr;
    QComboBox *m_encodingPopup = nullptr;
    QTableView *m_serverTableView = nullptr;
    QCheckBox *m_showPasswords = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_addServerButton = nullptr;
    QPushButton *m_removeServerButton = nullptr;
    QLabel *m_caption = nullptr;
};
