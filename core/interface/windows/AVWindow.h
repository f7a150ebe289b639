#pragma once
// A main window with one accessory view pinned to its top-right corner: the
// corner widget of the menu bar when the window has one (a title bar drawn
// by the window system takes no widgets), else an overlay child kept in the
// top-right corner of the window across resizes. The window owns the
// accessory; a replaced or removed accessory is deleted.

#include <QMainWindow>
#include <QPointer>

class AVWindow : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QWidget *accessoryView READ accessoryView WRITE setAccessoryView)
public:
    explicit AVWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~AVWindow() override;

    // The accessory the window is set up with (installed by awakeFromNib()).
    QWidget *accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget *view) { m_accessoryView = view; }
    void awakeFromNib();

    QWidget *titlebarAccessoryView() const { return m_installed; }
    // Installs `view` (null: none), removing the one installed before.
    void setTitlebarAccessoryView(QWidget *view);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placeAccessory();

    QPointer<QWidget> m_accessoryView;
    QPointer<QWidget> m_installed;
    bool m_inMenuBar = false;
};
