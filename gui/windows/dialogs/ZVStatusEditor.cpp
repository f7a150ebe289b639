/*
 * Builds a small dialog and runs it in a nested event loop. run() blocks in exec() until a button
 * calls end(), whose tag becomes the return value, or until Escape or the close box rejects the
 * dialog, which gives 0. The typed text stays in the field afterwards, so a caller reads
 * statusMessage() once run() has returned 1.
 */
#include "gui/windows/dialogs/ZVStatusEditor.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ZVStatusEditor::ZVStatusEditor(QObject *parent) : QObject(parent)
{
    auto *window = new QDialog;
    window->setObjectName(QStringLiteral("StatusEditor"));
    window->setWindowTitle(QStringLiteral("New Status"));
    window->setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(window);
    auto *label = new QLabel(QStringLiteral("Status message:"), window);
    auto *field = new QLineEdit(window);
    field->setObjectName(QStringLiteral("statusTextField"));
    label->setBuddy(field);
    auto *buttons = new QDialogButtonBox(window);
    m_acceptButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_acceptButton->setDefault(true);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(buttons);
    connect(m_acceptButton, &QPushButton::clicked, this, [this] { end(AcceptTag); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { end(0); });
    // Escape and closing the window cancel.
    connect(window, &QDialog::rejected, this, [this] {
        if (m_window && m_window->isVisible())
            m_window->hide();
    });
    m_window = window;
    m_statusTextField = field;
}

// The window has no Qt parent, so it is deleted here. The pointer is guarded and turns null if the
// window went earlier.
ZVStatusEditor::~ZVStatusEditor() { delete m_window; }

int ZVStatusEditor::run()
{
    if (!m_window)
        return 0;
    m_statusTextField->setFocus();
    return m_window->exec();
}

void ZVStatusEditor::end(int tag)
{
    if (!m_window)
        return;
    // done() stores the tag as the result and leaves the exec() that run() is waiting in.
    m_window->done(tag);
    m_window->hide();
}

QString ZVStatusEditor::statusMessage() const { return m_statusTextField ? m_statusTextField->text() : QString(); }
