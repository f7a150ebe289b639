#pragma once
// The inspector's pane views and what their controls are bound to: the
// selected chat (channel or query panes) and its connection (connection
// panes). Every control follows its model value through ZVBinder, so an
// edit reaches the agent the way that value travels (mode, key, limit and
// topic as command lines; settings and encodings as directed changes;
// autoexec and highlight lists pushed by their owner). The views belong to
// this object; the inspector only shows them.
//
// Secrets (channel key, FiSH key) sit in password fields with a Show
// toggle and are never written to a log.

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class RBObservable;
class SDKVO;
class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVBinder;

// A password line edit with a "Show" check box that reveals the text.
class ZVSecretField : public QWidget
{
    Q_OBJECT
public:
    explicit ZVSecretField(QWidget *parent = nullptr);
    QLineEdit *lineEdit() const { return m_edit; }
    QCheckBox *showToggle() const { return m_show; }

private:
    QLineEdit *m_edit;
    QCheckBox *m_show;
};

// An editable list of texts stored as a model object's list of
// {"content": text} entries (autoexec commands, highlight words). Each
// change of the list is written whole, once; empty lines are dropped.
class ZVInspectorListEditor : public QWidget
{
    Q_OBJECT
public:
    explicit ZVInspectorListEditor(QWidget *parent = nullptr);
    ~ZVInspectorListEditor() override;

    // Shows and edits `property` of `object` (null: nothing, disabled).
    void bind(RBObservable *object, const QString &property);
    QListWidget *list() const { return m_list; }
    QAbstractButton *addButton() const;
    QAbstractButton *removeButton() const;
    // The texts shown, in order.
    QStringList texts() const;

    static QStringList textsOf(const QVariantList &entries);
    static QVariantList entriesOf(const QStringList &texts);

private:
    void reload();
    void store();

    QListWidget *m_list;
    QToolButton *m_add;
    QToolButton *m_remove;
    QPointer<RBObservable> m_object;
    QString m_property;
    std::unique_ptr<SDKVO> m_observation;
    bool m_loading = false;
};

class ZVInspectorPanes : public QObject
{
    Q_OBJECT
public:
    explicit ZVInspectorPanes(QObject *parent = nullptr);
    ~ZVInspectorPanes() override;

    // --- the views, by their place in the pane sets ---------------------------------------
    QWidget *inspectNothing = nullptr;
    QWidget *query0 = nullptr;
    QWidget *query1 = nullptr;
    QWidget *channel0 = nullptr;
    QWidget *channel1 = nullptr;
    QWidget *channel2 = nullptr;
    QWidget *channel3 = nullptr;
    QWidget *channel4 = nullptr;
    QWidget *channel5 = nullptr;
    QWidget *connection0 = nullptr;
    QWidget *connectionI = nullptr;
    QWidget *connection1 = nullptr;
    QWidget *connection2 = nullptr;
    QWidget *connection3 = nullptr;
    QWidget *connection4 = nullptr;
    QWidget *connection5 = nullptr;

    // --- controls the controller and tests reach -------------------------------------------
    QComboBox *channelEncodingPopup = nullptr;
    QComboBox *connectionEncodingPopup = nullptr;
    QPushButton *identityButton = nullptr;
    QPushButton *banlistButton = nullptr;
    QPushButton *proxyButton = nullptr;
    QLineEdit *topicField = nullptr;
    ZVSecretField *keyField = nullptr;
    QSpinBox *limitField = nullptr;
    ZVSecretField *channelFishKey = nullptr;
    ZVSecretField *queryFishKey = nullptr;
    QListWidget *channelList = nullptr;
    ZVInspectorListEditor *channelAutoexec = nullptr;
    ZVInspectorListEditor *channelHighlights = nullptr;
    ZVInspectorListEditor *connectionAutoexec = nullptr;
    ZVInspectorListEditor *connectionHighlights = nullptr;
    QDoubleSpinBox *joinDelayField = nullptr;

    // Fills both encoding pop-ups from the menu's entries (data: the
    // encoding number; separators kept). The menu is not kept.
    void setEncodingsMenu(QMenu *menu);

    // Binds the chat panes to `chat` (a channel or query; null for none)
    // and the connection panes to `connection`.
    void bindTo(ZVAbstractChannel *chat, ZVAbstractConnection *connection);
    ZVAbstractChannel *chat() const;
    ZVAbstractConnection *connection() const;

    // The views in no particular order (they are deleted with this object).
    QList<QWidget *> views() const;

Q_SIGNALS:
    void banlistRequested();
    void proxyRequested();
    void identityButtonClicked();

private:
    void build();
    void bindChat();
    void bindConnection();
    void refreshConnectionTexts();
    void refreshChatTexts();

    struct Texts;
    std::unique_ptr<Texts> m_texts;
    std::unique_ptr<ZVBinder> m_chatBinder;
    std::unique_ptr<ZVBinder> m_connectionBinder;
    std::vector<std::unique_ptr<SDKVO>> m_chatObservations;
    std::vector<std::unique_ptr<SDKVO>> m_connectionObservations;
    QPointer<ZVAbstractChannel> m_chat;
    QPointer<ZVAbstractConnection> m_connection;
};
