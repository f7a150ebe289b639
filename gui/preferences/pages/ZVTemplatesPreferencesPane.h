#pragma once
// The "Styles" page: the chat style and its variant, the emoticon set, the
// font size, the timestamps and the other settings that change how chat
// pages look, over a live preview of the chosen style filled with sample
// lines. Open chats keep the style they were loaded with, so the pane notes
// every change of those settings (wherever it was made) and, when the user
// leaves the page, offers to load every open chat again.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QPointer>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class ZVBaseWebView;
class ZVBinder;

class ZVTemplatesPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    ZVTemplatesPreferencesPane(const QString &label, const QString &category, QObject *parent = nullptr);
    ~ZVTemplatesPreferencesPane() override;

    // Registers the pane for "Styles".
    static void install();
    // The pane whose view was made last; null before the page was first made.
    static ZVTemplatesPreferencesPane *sharedInstance();

    // The settings whose change marks `changes` (currentStyle last).
    static const QStringList &watchedKeys();

    bool changes() const { return m_changes; }
    void setChanges(bool changes) { m_changes = changes; }
    bool showVariants() const { return m_showVariants; }
    QStringList availableVariants() const { return m_availableVariants; }

    ZVBaseWebView *webView() const;
    QComboBox *templateList() const;
    QComboBox *variantList() const;
    QComboBox *emoticonsList() const;
    QComboBox *fontSizes() const;

    // Loads every open chat again with the current settings (only when
    // something changed), and the highlights and log views with them.
    void applyToAll();
    // The preview with the current style.
    void hardRecalculate();
    void selectionDidChange() { hardRecalculate(); }
    // Chooses the style of that file or name (its name without extension);
    // a name no style has leaves the chooser empty and the setting as it is.
    Q_INVOKABLE void selectStyle(const QString &pathOrName);
    // The chosen style's variants; with `reset`, its default variant
    // becomes the chosen one.
    void updateStyleAfterChange(bool reset);
    // Fills the preview with the sample lines. With Ctrl or Alt held it
    // takes the longer samples and reports how long they took.
    void populateWebView();
    void populateWebView(Qt::KeyboardModifiers modifiers);
    // Reads the installed styles and emoticon sets again. (The add-on
    // installer calls these two by name: the pane is in the web views' module.)
    Q_INVOKABLE void reloadData();

    // The preview loads the current style; nothing counts as changed yet.
    void willSelect() override;
    // After a change, asks whether to apply it to every open chat.
    void willUnselect() override;

    static constexpr const char *ApplyQuestion = "Do you want to apply new settings to all chats?";

protected:
    QWidget *loadMainView() override;

private:
    void settingChanged(const QString &key);
    // Puts the items in the chooser with `current` chosen, without writing a setting.
    void fill(QComboBox *combo, const QStringList &items, const QString &current);
    void fillStyles();
    void fillVariants();
    void fillEmoticons();
    void writeSetting(const QString &key, const QVariant &value);

    QPointer<ZVBaseWebView> m_webView;
    QPointer<QComboBox> m_templateList;
    QPointer<QComboBox> m_variantList;
    QPointer<QLabel> m_variantLabel;
    QPointer<QComboBox> m_emoticonsList;
    QPointer<QComboBox> m_fontSizes;
    ZVBinder *m_binder = nullptr;
    bool m_changes = false;
    bool m_showVariants = false;
    bool m_filling = false;
    QStringList m_availableVariants;
};
