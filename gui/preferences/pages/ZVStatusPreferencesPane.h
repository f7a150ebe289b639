#pragma once
// The "Status" page: the away, part, quit and sleep messages, each picked
// from the shared list of status messages (ZCStatusSupport) in a pop-up
// whose last item asks for a new message. The four settings are the
// agent's; the front end forwards each change.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QComboBox>
#include <QPointer>

class ZVStatusPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    ZVStatusPreferencesPane(const QString &label, const QString &category, QObject *parent = nullptr);

    // The setting a pop-up edits: awayString, partString, quitString,
    // sleepString; "otherString" for any other control.
    QString keyForPopup(const QObject *control) const;
    // After a choice in `popup`: stores the chosen (or newly typed) message
    // under its key, then rebuilds the four menus.
    void itemChanged(QComboBox *popup);
    // Each pop-up gets the status menu with its key's value selected.
    void assignMenus();

    QComboBox *awayPopup() const { return m_awayPopup; }
    QComboBox *partPopup() const { return m_partPopup; }
    QComboBox *quitPopup() const { return m_quitPopup; }
    QComboBox *sleepPopup() const { return m_sleepPopup; }

protected:
    QWidget *loadMainView() override;

private:
    QPointer<QComboBox> m_awayPopup;
    QPointer<QComboBox> m_partPopup;
    QPointer<QComboBox> m_quitPopup;
    QPointer<QComboBox> m_sleepPopup;
};
