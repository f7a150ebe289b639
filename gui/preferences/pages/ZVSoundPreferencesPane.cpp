/*
 * Builds a table with one row per sound event and ties each row to two user defaults, a switch and
 * a file path, whose keys carry the row number. The switches go through the binder; a pop-up
 * choice runs through soundChanged, which writes the path and refills the menus from the defaults.
 * Changes made elsewhere reach the same refill through valueChanged. The player is shared by all
 * panes and created on first use.
 */
#include "gui/preferences/pages/ZVSoundPreferencesPane.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/ZVAlsaSoundPlayer.h"
#include "gui/windows/dialogs/ZCSoundLocationSupport.h"
#include "gui/windows/views/ZVBinder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

std::shared_ptr<ZVSoundPlayer> &player()
{
    static std::shared_ptr<ZVSoundPlayer> shared;
    return shared;
}

} // namespace

ZVSoundPreferencesPane::ZVSoundPreferencesPane(const QString &label, const QString &category, QObject *parent)
    : ZVPreferencesPane(label, category, parent)
{
}

QString ZVSoundPreferencesPane::eventName(int row)
{
    // The position of a name is also the number in its keys: "User Parted Channel" is row 3, so it
    // owns soundEnabled3 and soundPath3. Inserting or reordering names would hand users' stored
    // settings to other events.
    static const char *const names[RowCount] = {
        "New Private Message", "New Public Message", "User Joined Channel",        "User Parted Channel",
        "User Quit IRC",       "User Kicked Out Of Channel", "Invite Received", "IRC Error",
        "Notice Received",     "Mode Changed",        "New Highlight",
    };
    return row >= 0 && row < RowCount ? QLatin1String(names[row]) : QString();
}

QString ZVSoundPreferencesPane::enabledKey(int row) { return QStringLiteral("soundEnabled%1").arg(row); }

QString ZVSoundPreferencesPane::pathKey(int row) { return QStringLiteral("soundPath%1").arg(row); }

ZVSoundPlayer *ZVSoundPreferencesPane::soundPlayer()
{
    // Created on first need, so a player set earlier is kept; setting a null one brings the ALSA
    // player back at the next call. The caller gets a plain pointer without ownership and should
    // not keep it across a later setSoundPlayer.
    if (!player())
        player() = std::make_shared<ZVAlsaSoundPlayer>();
    return player().get();
}

void ZVSoundPreferencesPane::setSoundPlayer(std::shared_ptr<ZVSoundPlayer> soundPlayer)
{
    player() = std::move(soundPlayer);
}

QComboBox *ZVSoundPreferencesPane::soundPopup(int row) const
{
    // Null before the view is built, after the table is destroyed (m_tableView is a QPointer) and
    // for a row outside the table.
    return m_tableView ? qobject_cast<QComboBox *>(m_tableView->cellWidget(row, SoundColumn)) : nullptr;
}

QWidget *ZVSoundPreferencesPane::loadMainView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    m_tableView = new QTableWidget(RowCount, 3, view);
    m_tableView->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Event"), QStringLiteral("Sound")});
    m_tableView->verticalHeader()->hide();
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->horizontalHeader()->setSectionResizeMode(EnabledColumn, QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(SoundColumn, QHeaderView::Stretch);
    m_binder = new ZVBinder(view);
    for (int row = 0; row < RowCount; ++row) {
        // The switch, centred in its cell.
        auto *cell = new QWidget(m_tableView);
        auto *centre = new QHBoxLayout(cell);
        centre->setContentsMargins(0, 0, 0, 0);
        auto *box = new QCheckBox(cell);
        box->setObjectName(enabledKey(row));
        centre->addWidget(box, 0, Qt::AlignCenter);
        m_tableView->setCellWidget(row, EnabledColumn, cell);
        m_binder->bind(box, enabledKey(row));

        auto *name = new QTableWidgetItem(eventName(row));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_tableView->setItem(row, NameColumn, name);

        auto *popup = new QComboBox(m_tableView);
        // The activated signal comes from a user's choice, not from code, so refilling the menus
        // does not lead back here.
        connect(popup, &QComboBox::activated, this, [this, row](int index) { soundChanged(row, index); });
        m_tableView->setCellWidget(row, SoundColumn, popup);
    }
    connect(m_tableView, &QTableWidget::cellDoubleClicked, this, [this] { play(); });
    // The menus follow the files and the remembered list, whoever changes them.
    connect(RBUserDefaults::standardUserDefaults(), &RBUserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == ZCSoundLocationSupport::ListKey || key.startsWith(QLatin1String("soundPath")))
            assignMenus();
    });
    // Must follow the loop, since the pop-ups are found through the table's cells.
    assignMenus();
    layout->addWidget(m_tableView);
    return view;
}

void ZVSoundPreferencesPane::assignMenus()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    for (int row = 0; row < RowCount; ++row)
        if (QComboBox *popup = soundPopup(row))
            ZCSoundLocationSupport::shared()->assignMenuToButton(popup, defaults->stringValue(pathKey(row)));
}

void ZVSoundPreferencesPane::soundChanged(int row, int index)
{
    if (row < 0 || row >= RowCount)
        return;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Kept as a QVariant to tell an unset path from an empty one: unset with an empty result
    // writes nothing, while a stored path is written back whatever the result.
    const QVariant stored = defaults->value(pathKey(row));
    const QString path = ZCSoundLocationSupport::shared()->itemChangedInButton(m_tableView, stored.toString(), index);
    if (stored.isValid() || path != stored.toString())
        defaults->setValue(pathKey(row), path);
    // A cancelled choice shows the stored file again.
    assignMenus();
}

void ZVSoundPreferencesPane::play()
{
    const int row = m_tableView ? m_tableView->currentRow() : -1;
    if (row < 0 || row >= RowCount)
        return;
    // A preview: neither the row's switch nor a volume setting is read, and a row with no path, a
    // missing file or a folder stays silent.
    const QString path = RBUserDefaults::standardUserDefaults()->stringValue(pathKey(row));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    ZVSoundPlayer *sounds = soundPlayer();
    if (const std::shared_ptr<ZVLoadedSound> sound = sounds->load(path))
        sounds->play(*sound, 1.0f);
}
