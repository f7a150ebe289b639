#pragma once
// The sheet that edits one connection's proxy settings. It works on a copy of
// the values: OK writes them, in a fixed order, into the connection's proxy
// while directing that object's changes to the agent; Cancel drops the copy.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;

class QLineEdit;
class QPushButton;
class QSpinBox;
class ZVAbstractConnection;

class ZVProxyEditor : public QObject
{
    Q_OBJECT
public:
    // The one sheet, made on first use.
    static ZVProxyEditor *shared();
    // Registers "ZVProxyEditor" (object: the connection whose proxy is edited).
    static void install();

    explicit ZVProxyEditor(QObject *parent = nullptr);
    ~ZVProxyEditor() override;

    // The labels of the proxy types 0-3.
    static QStringList typeNames();

    // --- the copied values -------------------------------------------------------------
    ZVAbstractConnection *connection() const { return m_connection; }
    bool enabled() const;
    bool systemwide() const;
    quint16 proxyType() const;
    quint16 proxyPort() const;
    QString proxyAddress() const;
    QString proxyPassword() const;
    QString proxyUsername() const;

    void startWithConnection(ZVAbstractConnection *connection);
    void ok();
    void cancel();
    void close();

    // --- the sheet's controls ------------------------------------------------------------
    QDialog *window() const { return m_window; }
    QCheckBox *enabledBox() const { return m_enabledBox; }
    QCheckBox *systemwideBox() const { return m_systemwideBox; }
    QComboBox *typePopup() const { return m_typePopup; }
    QLineEdit *addressField() const { return m_addressField; }
    QSpinBox *portField() const { return m_portField; }
    QLineEdit *usernameField() const { return m_usernameField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QCheckBox *showPasswordBox() const { return m_showPasswordBox; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    void buildWindow();
    void updateEnabling();

    QPointer<QDialog> m_window;
    QPointer<ZVAbstractConnection> m_connection;
    QCheckBox *m_enabledBox = nullptr;
    QCheckBox *m_systemwideBox = nullptr;
    QComboBox *m_typePopup = nullptr;
    QLineEdit *m_addressField = nullptr;
    QSpinBox *m_portField = nullptr;
    QLineEdit *m_usernameField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QCheckBox *m_showPasswordBox = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
