#pragma once
// The about box: a dialog with pages (the first shows the program's picture,
// name and version on a white background that links to the maker's web
// site). Made once by the program; showBox() shows it.

#include <QDialog>
#include <QPointer>

class QLabel;
class QTabWidget;
class RBWhiteView;

class RBAboutBoxController : public QDialog
{
    Q_OBJECT
public:
    // Becomes the shared controller.
    explicit RBAboutBoxController(QWidget *parent = nullptr);
    ~RBAboutBoxController() override;

    // The controller made last (null when none lives). Never makes one.
    static RBAboutBoxController *sharedController();

    QLabel *imageView() const { return m_imageView; }
    QLabel *nameTextField() const { return m_nameTextField; }
    QLabel *textField() const { return m_textField; }
    // The pages; a program may add its own after the first.
    QTabWidget *tabView() const { return m_tabView; }

public slots:
    // Nothing while the box is visible. Else: the program comes to the
    // front; the box gets its 315 x 254 content size, its first page, the
    // name and "Version <short version>/<build>", and appears centred,
    // raised and active.
    void showBox();

private:
    QLabel *m_imageView = nullptr;
    QLabel *m_nameTextField = nullptr;
    QLabel *m_textField = nullptr;
    QTabWidget *m_tabView = nullptr;
    RBWhiteView *m_page = nullptr;
};
