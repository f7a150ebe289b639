/*
 * Runs a modeless edit of one connection's proxy in a dialog that is built once and reused.
 * startWithConnection() fills the controls and shows the sheet, and the dialog stays up until ok()
 * or cancel() hides it and forgets the connection. Between those calls the controls themselves
 * hold the edited values, and the accessors read them back, using a "copied" property on some
 * controls to recover values the control cannot represent. m_connection marks an edit in progress,
 * so it must stay set until ok() has found the proxy to write to.
 */
#include "gui/windows/dialogs/ZVProxyEditor.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "gui/windows/dialogs/ZVSheet.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Read directly where merely asking about the editor must not create it.
ZVProxyEditor *s_sharedProxyEditor = nullptr;

// A field's text stands for the copied value: unchanged text keeps the value
// as it was (an unset value stays unset rather than becoming empty).
QString fieldValue(const QLineEdit *field, const QVariant &original)
{
    // A null QString compares equal to an empty one, so an unset value shown as an empty field
    // comes back as the null original.
    const QString copied = original.toString();
    return field->text() == copied ? copied : field->text();
}

} // namespace

ZVProxyEditor *ZVProxyEditor::shared()
{
    // Kept for the life of the process: its sheet may belong to the main window.
    if (!s_sharedProxyEditor)
        s_sharedProxyEditor = new ZVProxyEditor();
    return s_sharedProxyEditor;
}

void ZVProxyEditor::install()
{
    // The cast ignores objects that are not connections. The second function reports the
    // connection being edited, or null when the sheet was never made or no edit is open.
    ZVWindowServices::installed()->registerEditor(
        QStringLiteral("ZVProxyEditor"),
        {[](QObject *object) {
             if (auto *connection = qobject_cast<ZVAbstractConnection *>(object))
                 shared()->startWithConnection(connection);
         },
         []() -> QObject * { return s_sharedProxyEditor ? s_sharedProxyEditor->connection() : nullptr; }});
}

// The position in this list is the stored type number, so "SOCKS 5" is 3. Reordering would change
// the meaning of saved settings.
QStringList ZVProxyEditor::typeNames()
{
    return {QStringLiteral("HTTP"), QStringLiteral("HTTPS"), QStringLiteral("SOCKS 4"), QStringLiteral("SOCKS 5")};
}

ZVProxyEditor::ZVProxyEditor(QObject *parent) : QObject(parent) { buildWindow(); }

ZVProxyEditor::~ZVProxyEditor()
{
    // Other instances can be constructed too, so only the shared one clears the pointer.
    if (s_sharedProxyEditor == this)
        s_sharedProxyEditor = nullptr;
    // Widgets must not be destroyed once the application object is gone. m_window is a QPointer,
    // so it is null here if a parent already deleted the dialog.
    if (QCoreApplication::instance())
        delete m_window.data();
}

void ZVProxyEditor::buildWindow()
{
    m_window = new QDialog();
    m_window->setObjectName(QStringLiteral("Proxy"));
    m_window->setWindowTitle(QStringLiteral("Proxy"));
    // Dismissing the dialog with Escape or its close button counts as Cancel, but only while an
    // edit is open.
    connect(m_window, &QDialog::rejected, this, [this] {
        if (m_connection)
            cancel();
    });

    auto *root = new QVBoxLayout(m_window);
    m_enabledBox = new QCheckBox(QStringLiteral("Connect through a proxy"), m_window);
    m_systemwideBox = new QCheckBox(QStringLiteral("Use the system's proxy settings"), m_window);
    root->addWidget(m_enabledBox);
    root->addWidget(m_systemwideBox);
    auto *form = new QFormLayout;
    m_typePopup = new QComboBox(m_window);
    const QStringList names = typeNames();
    for (int type = 0; type < names.size(); ++type)
        m_typePopup->addItem(names[type], type);
    form->addRow(QStringLiteral("Type:"), m_typePopup);
    m_addressField = new QLineEdit(m_window);
    form->addRow(QStringLiteral("Address:"), m_addressField);
    m_portField = new QSpinBox(m_window);
    // The range matches quint16, so the cast in proxyPort() loses nothing.
    m_portField->setRange(0, 65535);
    form->addRow(QStringLiteral("Port:"), m_portField);
    m_usernameField = new QLineEdit(m_window);
    form->addRow(QStringLiteral("User Name:"), m_usernameField);
    auto *passwordRow = new QHBoxLayout;
    m_passwordField = new QLineEdit(m_window);
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_showPasswordBox = new QCheckBox(QStringLiteral("Show"), m_window);
    passwordRow->addWidget(m_passwordField, 1);
    passwordRow->addWidget(m_showPasswordBox);
    form->addRow(QStringLiteral("Password:"), passwordRow);
    root->addLayout(form);
    connect(m_showPasswordBox, &QCheckBox::toggled, this, [this](bool show) {
        m_passwordField->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(m_enabledBox, &QCheckBox::toggled, this, &ZVProxyEditor::updateEnabling);
    connect(m_systemwideBox, &QCheckBox::toggled, this, &ZVProxyEditor::updateEnabling);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), m_window);
    m_okButton = new QPushButton(QStringLiteral("OK"), m_window);
    m_okButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    root->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &ZVProxyEditor::ok);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZVProxyEditor::cancel);
    // Both boxes start unchecked and have not emitted toggled, so the initial state is set by
    // hand.
    updateEnabling();
}

void ZVProxyEditor::updateEnabling()
{
    // The fields apply only to a proxy of one's own.
    const bool own = m_enabledBox->isChecked() && !m_systemwideBox->isChecked();
    // Disabling the box keeps its check mark, so systemwide() can be true while enabled() is
    // false, and ok() writes both as they stand.
    m_systemwideBox->setEnabled(m_enabledBox->isChecked());
    for (QWidget *field : std::initializer_list<QWidget *>{m_typePopup, m_addressField, m_portField, m_usernameField,
                                                         m_passwordField, m_showPasswordBox})
        field->setEnabled(own);
}

bool ZVProxyEditor::enabled() const { return m_enabledBox->isChecked(); }
bool ZVProxyEditor::systemwide() const { return m_systemwideBox->isChecked(); }

quint16 ZVProxyEditor::proxyType() const
{
    // A type this sheet has no label for is kept as it was.
    const QVariant chosen = m_typePopup->currentData();
    // For a stored type 7, findData() gives index -1, the current data is invalid, and the copied
    // 7 is returned.
    return chosen.isValid() ? quint16(chosen.toUInt()) : quint16(m_typePopup->property("copied").toUInt());
}

quint16 ZVProxyEditor::proxyPort() const { return quint16(m_portField->value()); }
QString ZVProxyEditor::proxyAddress() const { return fieldValue(m_addressField, m_addressField->property("copied")); }
QString ZVProxyEditor::proxyPassword() const { return fieldValue(m_passwordField, m_passwordField->property("copied")); }
QString ZVProxyEditor::proxyUsername() const { return fieldValue(m_usernameField, m_usernameField->property("copied")); }

void ZVProxyEditor::startWithConnection(ZVAbstractConnection *connection)
{
    // A null connection, or one without a proxy, shows empty fields, type 0, port 0 and cleared
    // boxes.
    m_connection = connection;
    const ZVAbstractProxy *proxy = connection ? connection->proxy() : nullptr;
    // The property and the text must be set together, because fieldValue() detects an edit by
    // comparing them.
    auto copy = [](QLineEdit *field, const QString &value) {
        field->setProperty("copied", value);
        field->setText(value);
    };
    copy(m_addressField, proxy ? proxy->proxyAddress() : QString());
    copy(m_usernameField, proxy ? proxy->proxyUsername() : QString());
    copy(m_passwordField, proxy ? proxy->proxyPassword() : QString());
    const quint16 type = proxy ? proxy->proxyType() : 0;
    m_typePopup->setProperty("copied", type);
    m_typePopup->setCurrentIndex(m_typePopup->findData(int(type)));
    m_portField->setValue(proxy ? proxy->proxyPort() : 0);
    m_enabledBox->setChecked(proxy && proxy->enabled());
    m_systemwideBox->setChecked(proxy && proxy->systemwide());
    m_showPasswordBox->setChecked(false);
    // setChecked() emits toggled only on a change, so reopening with the same states would not
    // refresh the fields.
    updateEnabling();

    ZVSheet::showOnMainWindow(m_window);
}

void ZVProxyEditor::close()
{
    // A field being edited keeps what was typed.
    if (QWidget *focus = m_window->focusWidget())
        focus->clearFocus();
    m_window->hide();
}

void ZVProxyEditor::ok()
{
    // Closing first lets the focused field finish its edit before the values are read; the hidden
    // controls keep their contents.
    close();
    // The proxy is looked up afresh, and m_connection is null if the connection was destroyed
    // while the sheet was open; then nothing is written.
    ZVAbstractProxy *proxy = m_connection ? m_connection->proxy() : nullptr;
    if (proxy) {
        const QString address = proxyAddress();
        const QString username = proxyUsername();
        const QString password = proxyPassword();
        const quint16 type = proxyType();
        const quint16 port = proxyPort();
        const bool on = enabled();
        const bool everywhere = systemwide();
        // Every setter must stay between this call and stopDirectingKVOCommunication(), or its
        // change would not be directed to the agent.
        proxy->startDirectingKVOCommunication();
        proxy->setProxyAddress(address);
        proxy->setProxyUsername(username);
        proxy->setProxyPassword(password);
        proxy->setProxyType(type);
        proxy->setProxyPort(port);
        proxy->setEnabled(on);
        proxy->setSystemwide(everywhere);
        proxy->stopDirectingKVOCommunication();
    }
    m_connection = nullptr;
}

// Leaves the proxy untouched; the next startWithConnection() overwrites whatever was typed.
void ZVProxyEditor::cancel()
{
    close();
    m_connection = nullptr;
}
