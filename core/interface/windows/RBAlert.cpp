/*
 * Answers the alerts, file panels and text questions of the windows through one replaceable
 * presenter. RBAlert::runModal() hands the alert to the current presenter, and the built-in one
 * turns it into a QMessageBox and maps the clicked button back to its index. File and text
 * questions have default answers in the base class, so a presenter that overrides just present()
 * still handles them.
 */
#include "core/interface/windows/RBAlert.h"

#include "core/interface/windows/RBRunTextFieldPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

class RBMessageBoxPresenter : public RBAlertPresenter
{
public:
    int present(const RBAlert &alert) override
    {
        QMessageBox box(QApplication::activeWindow());
        // Alert texts may carry names and addresses typed by others.
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        switch (alert.style) {
        case RBAlert::Style::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case RBAlert::Style::Informational:
            box.setIcon(QMessageBox::Information);
            break;
        case RBAlert::Style::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
        QList<QAbstractButton *> buttons;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            // Roles follow position: three titles become accept, reject and action, and a fourth
            // would be another action.
            const auto role = i == 0 ? QMessageBox::AcceptRole
                              : i == 1 ? QMessageBox::RejectRole
                                       : QMessageBox::ActionRole;
            QPushButton *button = box.addButton(titles.at(i), role);
            if (i == 0)
                box.setDefaultButton(button);
            buttons << button;
        }
        QCheckBox *suppression = nullptr;
        if (alert.showsSuppressionButton) {
            suppression = new QCheckBox(QStringLiteral("Do not show this message again"), &box);
            suppression->setChecked(alert.suppressionChecked);
            box.setCheckBox(suppression);
        }
        box.exec();
        // The check box is a child of the box, so its state has to be copied out before the box
        // goes out of scope. The field is mutable, which allows the write through a const alert.
        if (suppression)
            alert.suppressionChecked = suppression->isChecked();
        // Without a matching button indexOf() gives -1, which becomes 0, the same answer as the
        // first button.
        return int(qMax<qsizetype>(0, buttons.indexOf(box.clickedButton())));
    }
};

RBAlertPresenter *s_presenter = nullptr;

RBAlertPresenter *builtInPresenter()
{
    // Built on first use and kept at one address, which lets isReplaced() recognise it by
    // comparing pointers.
    static RBMessageBoxPresenter messageBox;
    return &messageBox;
}

} // namespace

RBAlertPresenter::~RBAlertPresenter() = default;

QStringList RBAlertPresenter::choosePaths(const RBFilePanel &panel)
{
    QWidget *parent = QApplication::activeWindow();
    const QString filter = panel.filters.join(QStringLiteral(";;"));
    QString one;
    switch (panel.kind) {
    case RBFilePanel::Kind::OpenFolder:
        one = QFileDialog::getExistingDirectory(parent, panel.title, panel.directory);
        break;
    case RBFilePanel::Kind::OpenFile:
        one = QFileDialog::getOpenFileName(parent, panel.title, panel.directory, filter);
        break;
    case RBFilePanel::Kind::OpenFiles:
        return QFileDialog::getOpenFileNames(parent, panel.title, panel.directory, filter);
    case RBFilePanel::Kind::Save: {
        // Directory "/tmp" and name "a.txt" propose "/tmp/a.txt"; without a name the dialog just
        // starts in the directory.
        const QString start = panel.fileName.isEmpty() ? panel.directory
                                                       : QDir(panel.directory).filePath(panel.fileName);
        one = QFileDialog::getSaveFileName(parent, panel.title, start, filter);
        break;
    }
    }
    // The dialogs report a cancel as an empty string, which must become an empty list and not a
    // list holding one empty path.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

bool RBAlertPresenter::askText(const RBTextQuestion &question, QString *value)
{
    return RBRunTextFieldPanel::runQuestion(question, value);
}

RBAlertPresenter *RBAlertPresenter::current() { return s_presenter ? s_presenter : builtInPresenter(); }

void RBAlertPresenter::setCurrent(RBAlertPresenter *presenter) { s_presenter = presenter; }

// A presenter that put back what current() gave it restores the built-in one.
bool RBAlertPresenter::isReplaced() { return s_presenter && s_presenter != builtInPresenter(); }

int RBAlert::runModal() const { return RBAlertPresenter::current()->present(*this); }
