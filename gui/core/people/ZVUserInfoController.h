#pragma once
// The hover card: a small frameless window left of the user list, overlapping
// it by 3 px and centred on the pointer, with details of the person under the
// pointer. It follows the table's hoveredRow; it fades in when made and fades
// out (then is dropped) when the pointer leaves the people, where the window
// system can show see-through windows. "tooltipEnabled" turns it off.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QVariantMap>

class QLabel;
class QWidget;
class ZVPersonUI;

class ZVUserInfoController : public RBNibLoadedSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    ZVUserInfoController();
    ~ZVUserInfoController() override;
    static ZVUserInfoController *shared();
    static ZVUserInfoController *existing();

    // --- RBPreferencesObserver ---------------------------------------------------------
    QVariantMap defaults() const override;
    // Takes "tooltipEnabled", then updateWindow.
    void loadPreferences(const QVariantMap &values) override;
    bool tooltipEnabled() const { return m_tooltipEnabled; }

    // The person under the pointer (null: none); a change runs updateWindow.
    ZVPersonUI *person() const;
    void setPerson(ZVPersonUI *person);

    // Shows, moves or hides the card for the person.
    void updateWindow();
    // Hides the card at once (it stays for the next hover).
    void hide();
    // Fade in (from transparent) / fade out (the window stays ordered in).
    void showInStyle();
    void hideInStyle();

    // The card (null until the first hover and after it was dropped) and
    // its content.
    QWidget *attachedWindow() const;
    QWidget *view() const;

    // Where the card's top-left corner goes: its right edge 3 px inside the
    // list's left edge, its middle at the pointer's height (global
    // coordinates, y down).
    static QPoint cardPosition(int listLeft, const QSize &card, const QPoint &pointer);
    // Whether the card fades (a platform that draws see-through windows).
    static bool fades();

private:
    void hoveredRowChanged(qint64 row);
    void createCard();
    void fillCard();

    QPointer<ZVPersonUI> m_person;
    QPointer<QWidget> m_card;
    QPointer<QWidget> m_view;
    QLabel *m_nickname = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_realname = nullptr;
    QLabel *m_status = nullptr;
    bool m_tooltipEnabled = true;
};
