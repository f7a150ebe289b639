#pragma once
// One page of the preferences window: its label (also its identifier), its
// category on the overview, its short label (the label without spaces and
// "&", naming its view and its icon), its icon and its view, made on first
// use. The window calls the hooks around a switch of pages.
//
// Panes are made by label through registered makers (a plain pane where
// none is registered); a plain pane's view comes from the view maker
// registered under its short label. Plug-in panes come from the plug-in
// pane maker, given the path of each entry of a plug-in's "PlugIns" folder.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class ZVPreferencesPane : public QObject
{
    Q_OBJECT
public:
    ZVPreferencesPane(const QString &label, const QString &category, QObject *parent = nullptr);
    ~ZVPreferencesPane() override;

    QString label() const { return m_label; }
    // The name a person sees: the label, except where the label names a
    // facility of another platform (the label stays the identifier).
    QString displayLabel() const { return displayLabelFor(m_label); }
    static QString displayLabelFor(const QString &label);
    void setLabel(const QString &label);
    QString category() const { return m_category; }
    void setCategory(const QString &category) { m_category = category; }
    QString shortLabel() const { return m_shortLabel; }
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon) { m_icon = icon; }

    // The page's view, made on first use; null when it cannot be made (the
    // window then does not switch to the pane).
    QWidget *mainView();
    void setMainView(QWidget *view) { m_mainView = view; }

    // Hooks of the window. willUnselect ends any editing in the view (a
    // line edit commits what it holds).
    virtual void willSelect() {}
    virtual void didSelect() {}
    virtual bool shouldUnselect() { return true; }
    virtual void willUnselect();
    virtual void didUnselect() {}
    virtual void refresh() {}

    static QString shortLabelFor(const QString &label);
    // The program's image of that name (as it stands, or with ".png" or ".tiff").
    static QImage imageNamed(const QString &name);
    // The icon of a standard pane or toolbar item by short label ("ShowAll"
    // too): the desktop theme's, else a drawn shape; null for other names.
    static QIcon standardIcon(const QString &shortLabel);

    using PaneMaker = std::function<ZVPreferencesPane *(const QString &label, const QString &category)>;
    using ViewMaker = std::function<QWidget *(ZVPreferencesPane *owner)>;
    using PluginPaneMaker = std::function<ZVPreferencesPane *(const QString &bundlePath)>;
    static void registerPane(const QString &label, PaneMaker maker);
    static void registerView(const QString &shortLabel, ViewMaker maker);
    static bool hasView(const QString &shortLabel);
    static void setPluginPaneMaker(PluginPaneMaker maker);
    static ZVPreferencesPane *make(const QString &label, const QString &category);
    // Null when the entry gives no pane (or no maker is set).
    static ZVPreferencesPane *makePluginPane(const QString &bundlePath);

protected:
    // Makes the view: the registered view maker of the short label.
    virtual QWidget *loadMainView();

private:
    QString m_label;
    QString m_category;
    QString m_shortLabel;
    QIcon m_icon;
    QPointer<QWidget> m_mainView;
};
