#include "core/interface/shortcuts/RBShortcutEditor.h"

#include "core/interface/shortcuts/RBHotKeyCenter.h"
#include "core/interface/shortcuts/RBKeyComboCreator.h"
#include "core/interface/shortcuts/RBShortcut.h"
#include "core/interface/windows/RBAlert.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QVBoxLayout>

RB_SHARED_CLASS(RBShortcutEditor);

namespace {

// The interface "ShortcutPanel": the dialog and its recorder.
bool buildShortcutPanel(QObject *owner, QObjectList &topLevelObjects)
{
    auto *editor = qobject_cast<RBShortcutEditor *>(owner);
    if (!editor)
        return false;
    auto *window = new QDialog;
    window->setObjectName(QStringLiteral("ShortcutPanel"));
    auto *recorder = new QKeySequenceEdit(window);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(recorder);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, editor, &RBShortcutEditor::ok);
    QObject::connect(buttons, &QDialogButtonBox::rejected, editor, &RBShortcutEditor::cancel);
    topLevelObjects.append(window);
    editor->awakeFromNib(window, recorder);
    return true;
}

const bool panelRegistered = [] {
    RBNibLoadingSharedObject::registerInterface(QStringLiteral("ShortcutPanel"), buildShortcutPanel);
    return true;
}();

// Qt 6.4's recorder takes up to four chords and has no limit: a chord
// pressed while the first is still being recorded is swallowed, so the
// recording ends with one.
class FirstChordOnly : public QObject
{
public:
    explicit FirstChordOnly(QKeySequenceEdit *recorder) : QObject(recorder)
    {
        recorder->installEventFilter(this);
        for (QWidget *child : recorder->findChildren<QWidget *>())
            child->installEventFilter(this);
        connect(recorder, &QKeySequenceEdit::editingFinished, this, [this] { m_chordSeen = false; });
    }
    void reset() { m_chordSeen = false; }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            return false;
        default:
            break;
        }
        if (m_chordSeen)
            return true;
        m_chordSeen = true;
        return false;
    }

private:
    bool m_chordSeen = false;
};

// The main window of the program: the active window, else the first visible
// top-level window other than the panel.
QWidget *mainWindow(const QWidget *panel)
{
    if (QWidget *active = QApplication::activeWindow(); active && active != panel)
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != panel && widget->isVisible() && widget->windowType() != Qt::Popup &&
            widget->windowType() != Qt::ToolTip)
            return widget;
    }
    return nullptr;
}

} // namespace

RBShortcutEditor::RBShortcutEditor() : RBNibLoadingSharedObject(staticMetaObject) {}

RBShortcutEditor::~RBShortcutEditor() = default;

void RBShortcutEditor::awakeFromNib(QDialog *window, QKeySequenceEdit *recorder)
{
    m_window = window;
    m_recorder = recorder;
    m_firstChordOnly = new FirstChordOnly(recorder);
    // A sequence set as a whole is cut to its first chord as well.
    connect(recorder, &QKeySequenceEdit::keySequenceChanged, this, [recorder](const QKeySequence &sequence) {
        if (sequence.count() > 1)
            recorder->setKeySequence(QKeySequence(sequence[0]));
    });
    // Escape and the window's close button act as Cancel.
    connect(window, &QDialog::rejected, this, [this] {
        if (m_object)
            cancel();
    });
}

void RBShortcutEditor::edit(RBShortcut *shortcut)
{
    if (!m_window || !m_recorder) {
        // It went with a main window that was closed for good while it was open.
        QObjectList built;
        if (!buildShortcutPanel(this, built))
            return;
        setTopLevelObjs(built);
    }
    if (!shortcut)
        return;
    m_object = shortcut;
    shortcut->unregisterShortcut();
    RBHotKeyCenter::sharedCenter()->setPaused(true);
    const KeyCombination combo = RBKeyComboCreator::keyComboWithPlistRepresentation(shortcut->plist());
    if (combo.code > 0)
        m_recorder->setKeySequence(QKeySequence(QKeyCombination(
            Qt::KeyboardModifiers::fromInt(int(quint32(combo.flags))), Qt::Key(combo.code))));
    else
        m_recorder->clear();
    if (auto *filter = static_cast<FirstChordOnly *>(m_firstChordOnly.data()))
        filter->reset();
    m_recorder->update();

    QWidget *parent = mainWindow(m_window);
    if (m_window->parentWidget() != parent) {
        m_window->setParent(parent, m_window->windowFlags() | Qt::Dialog);
    }
    m_window->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_recorder->setFocus();
}

void RBShortcutEditor::ok()
{
    if (!m_window || !m_recorder || !m_object)
        return;
    // Ends a recording under way.
    m_window->setFocus();
    const QVariant kept = m_object->plist();
    m_object->setPlist(RBKeyComboCreator::representationForKeyCombo(
        KeyCombination::fromKeySequence(m_recorder->keySequence())));
    RBHotKeyCenter *center = RBHotKeyCenter::sharedCenter();
    center->setPaused(false);
    if (m_object->registerShortcut()) {
        close();
        return;
    }
    m_object->setPlist(kept);
    center->setPaused(true);
    RBAlert alert;
    alert.messageText = QStringLiteral("Cannot assign shortcut");
    alert.informativeText = QStringLiteral(
        "This shortcut is currently used system-wide. Please use another shortcut or click \"Cancel\" to dismiss all changes.");
    alert.buttons = {QStringLiteral("OK")};
    alert.runModal();
}

void RBShortcutEditor::cancel()
{
    RBHotKeyCenter::sharedCenter()->setPaused(false);
    if (m_object)
        m_object->registerShortcut();
    close();
}

void RBShortcutEditor::close()
{
    m_object = nullptr;
    RBHotKeyCenter::sharedCenter()->setPaused(false);
    if (m_window) {
        m_window->hide();
        // Lent to the main window only while open, so it does not go with it.
        m_window->setParent(nullptr, m_window->windowFlags());
    }
}
