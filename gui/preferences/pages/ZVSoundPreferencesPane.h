#pragma once
// The "Sounds" page: one row per sound event (always eleven), each with its
// on/off switch ("soundEnabled<n>"), its name and a pop-up of the
// remembered sound files ("soundPath<n>", ZCSoundLocationSupport) whose last
// item picks another file. A double click on a row plays its sound once.
// The settings are the agent's; the front end forwards each change.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QComboBox>
#include <QPointer>
#include <QTableWidget>

#include <memory>

class ZVBinder;
class ZVSoundPlayer;

class ZVSoundPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    ZVSoundPreferencesPane(const QString &label, const QString &category, QObject *parent = nullptr);

    static constexpr int RowCount = 11;
    enum Column { EnabledColumn, NameColumn, SoundColumn };

    // The event name of a row ("" past the end).
    static QString eventName(int row);
    static QString enabledKey(int row);
    static QString pathKey(int row);

    // What plays the sounds: the ALSA player unless one was set (tests).
    static ZVSoundPlayer *soundPlayer();
    static void setSoundPlayer(std::shared_ptr<ZVSoundPlayer> player);

    // Plays the selected row's sound once when its file exists.
    void play();
    // After a choice of item `index` in row `row`'s pop-up: stores the chosen
    // (or newly picked) file under the row's key.
    void soundChanged(int row, int index);

    QTableWidget *tableView() const { return m_tableView; }
    QComboBox *soundPopup(int row) const;

protected:
    QWidget *loadMainView() override;

private:
    // Each pop-up gets the sound menu with its row's file selected.
    void assignMenus();

    QPointer<QTableWidget> m_tableView;
    ZVBinder *m_binder = nullptr;
};
