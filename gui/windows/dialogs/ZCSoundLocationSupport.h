#pragma once
// The remembered sound files (`soundPlaces`): full paths, or bare file names
// meaning files in the per-user Sounds folder; by default the names of that
// folder's entries. Entries beginning with "." and files that no longer
// exist are not offered. New sounds are picked among the kinds the sounds
// pane can play (.aiff, .aif, .aifc, .wav).

#include "gui/windows/dialogs/ZCSaveLocationSupport.h"

class ZCSoundLocationSupport : public ZCLocationSupport
{
    Q_OBJECT
public:
    ZCSoundLocationSupport() = default;
    static ZCSoundLocationSupport *shared();

    static inline const QString ListKey = QStringLiteral("soundPlaces");
    // The open panel's filter.
    static QStringList soundFilters();

    // After a choice in the sound pop-up of a table's last column (`index`:
    // the chosen item): a negative index gives `previous`, an index inside
    // the usable entries that entry, any other ("Other...") a newly picked
    // sound, after which the table lays out and redraws its rows (which
    // rebuild their menus with it selected).
    QString itemChangedInButton(QAbstractItemView *table, const QString &previous, int index);

protected:
    QString listKey() const override { return ListKey; }
    QStringList defaultList() const override;
    QString usablePath(const QString &entry) const override;
    std::optional<QString> choosePlace() override;
};
