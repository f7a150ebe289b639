/*
 * Shows a small card about the person under the pointer in the user list. A hovered row becomes a
 * person, and a change of person or preference runs updateWindow, which decides whether to create,
 * fill, move, show or drop the card. A card being faded out is no longer held in m_card and
 * deletes itself, so a new one can appear while the old one is still fading.
 */
#include "gui/core/people/ZVUserInfoController.h"

#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/chatview/ZVWindow.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {
const QString TooltipEnabledKey = QStringLiteral("tooltipEnabled");
constexpr int FadeMilliseconds = 150;

// The card's frame: white 0.1 at 0.9 alpha inside a 1.5 px border of white 0.5.
class CardWindow : public QWidget
{
public:
    explicit CardWindow(QWidget *parent)
        : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                              | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("userInfoCard"));
        // Showing the card must not take activation from the window the user is typing in.
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Needed for the 0.9 alpha fill and for the corners outside the rounded frame to show what
        // lies behind.
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal border = 1.5;
        QPen pen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
        pen.setWidthF(border);
        painter.setPen(pen);
        painter.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.9f));
        // The pen straddles the outline, so the rectangle shrinks by half its width (0.75) on each
        // side; otherwise the outer half of the border would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 5, 5);
    }
};

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Remote text (nicknames, real names, away messages) shows as text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    label->setPalette(palette);
    return label;
}
} // namespace

ZVUserInfoController::ZVUserInfoController() : RBNibLoadedSharedObject(staticMetaObject)
{
    ZCPersonController *list = ZCPersonController::shared();
    if (ZVUserListView *table = list->tableView())
        connect(table, &ZVUserListView::hoveredRowChanged, this,
                [this](qint64, qint64 row) { hoveredRowChanged(row); });
}

ZVUserInfoController::~ZVUserInfoController()
{
    // The main window may own the card and have deleted it already; the QPointer is then null and
    // the delete does nothing.
    delete m_card.data();
}

ZVUserInfoController *ZVUserInfoController::shared()
{
    return sharedInstance<ZVUserInfoController>();
}

ZVUserInfoController *ZVUserInfoController::existing()
{
    return qobject_cast<ZVUserInfoController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView(staticMetaObject.className())));
}

QVariantMap ZVUserInfoController::defaults() const
{
    return {{TooltipEnabledKey, true}};
}

void ZVUserInfoController::loadPreferences(const QVariantMap &values)
{
    // A missing value reads as false, so the card is on by default only because defaults()
    // supplies true.
    m_tooltipEnabled = values.value(TooltipEnabledKey).toBool();
    updateWindow();
}

void ZVUserInfoController::hoveredRowChanged(qint64 row)
{
    // Null for -1 and for a row the list no longer has.
    setPerson(ZCPersonController::shared()->personAtIndex(row));
}

ZVPersonUI *ZVUserInfoController::person() const
{
    return m_person;
}

QWidget *ZVUserInfoController::attachedWindow() const
{
    return m_card;
}

QWidget *ZVUserInfoController::view() const
{
    return m_view;
}

void ZVUserInfoController::setPerson(ZVPersonUI *person)
{
    // Moving inside one person's row ends here, so the card does not follow the pointer until the
    // person changes.
    if (person == m_person)
        return;
    m_person = person;
    updateWindow();
}

QPoint ZVUserInfoController::cardPosition(int listLeft, const QSize &card, const QPoint &pointer)
{
    // With the list's left edge at 500, a card of 200 x 80 and the pointer at height 300, the
    // corner is (303, 260) and the card's right edge 503.
    return {listLeft - card.width() + 3, pointer.y() - card.height() / 2};
}

bool ZVUserInfoController::fades()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void ZVUserInfoController::updateWindow()
{
    // The preference wins over the person. The hidden card is kept, so turning the preference on
    // again shows it without a fade.
    if (!m_tooltipEnabled) {
        if (m_card)
            m_card->hide();
        return;
    }
    if (!m_person) {
        if (m_card) {
            // Must come before m_card is cleared, because hideInStyle takes the card from there.
            hideInStyle();
            m_card = nullptr; // the next hover makes a new one
        }
        return;
    }
    const bool made = !m_card;
    if (made)
        createCard();
    // Filling comes before placing: the position depends on the size that fillCard settles.
    fillCard();
    ZVUserListView *table = ZCPersonController::shared()->tableView();
    if (table) {
        const int left = table->mapToGlobal(QPoint(0, 0)).x();
        m_card->move(cardPosition(left, m_card->size(), table->lastPointer()));
    }
    // Only a new card fades in; going from one person to the next changes and moves the visible
    // card at once.
    if (made) {
        showInStyle();
    } else {
        m_card->show();
        m_card->raise();
    }
}

void ZVUserInfoController::createCard()
{
    QWidget *owner = nullptr;
    const QLatin1StringView hubName(ZCController::staticMetaObject.className());
    if (auto *hub = qobject_cast<ZCController *>(RBSharedObjectController::instanceForClassName(hubName)))
        owner = hub->mainWindow();
    // Without a main window the card has no parent, and the destructor or the end of a fade-out
    // frees it.
    m_card = new CardWindow(owner);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(10, 8, 10, 8);
    m_view = new QWidget(m_card);
    auto *lines = new QVBoxLayout(m_view);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    // The labels are raw pointers to children of the card, so they are valid only as long as it
    // lives; each new card sets them again.
    m_nickname = plainLabel(m_view);
    QFont bold = m_nickname->font();
    bold.setBold(true);
    m_nickname->setFont(bold);
    m_address = plainLabel(m_view);
    m_realname = plainLabel(m_view);
    m_status = plainLabel(m_view);
    for (QLabel *label : {m_nickname, m_address, m_realname, m_status})
        lines->addWidget(label);
    layout->addWidget(m_view);
}

// Needs both a person and a card, which updateWindow has made sure of.
void ZVUserInfoController::fillCard()
{
    ZVAbstractIdentity *who = m_person->identity();
    const auto set = [](QLabel *label, const QString &text) {
        label->setText(text);
        // A hidden label takes no room in the layout, so a person without an address gets a
        // shorter card.
        label->setVisible(!text.isEmpty());
    };
    set(m_nickname, m_person->nickname());
    set(m_address, who ? who->userAtHost() : QString());
    set(m_realname, who ? who->realname() : QString());
    set(m_status, m_person->statusString());
    m_view->adjustSize();
    m_card->adjustSize();
}

void ZVUserInfoController::hide()
{
    if (m_card)
        m_card->hide();
}

void ZVUserInfoController::showInStyle()
{
    if (!m_card)
        return;
    if (!fades()) {
        m_card->setWindowOpacity(1.0);
        m_card->show();
        m_card->raise();
        return;
    }
    // Transparent before show(), or the card would flash at full strength before the fade starts.
    m_card->setWindowOpacity(0.0);
    m_card->show();
    m_card->raise();
    // The card is also the animation's parent, so deleting it in mid-fade takes the animation
    // along.
    auto *fade = new QPropertyAnimation(m_card, "windowOpacity", m_card);
    fade->setDuration(FadeMilliseconds);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZVUserInfoController::hideInStyle()
{
    QWidget *card = m_card;
    if (!card)
        return;
    // The faded card goes once the fade ends (at once without fading).
    if (!fades()) {
        card->hide();
        card->deleteLater();
        return;
    }
    // With no start value the fade begins at the current opacity: a card that had only reached 0.4
    // goes from 0.4 to 0.
    auto *fade = new QPropertyAnimation(card, "windowOpacity", card);
    fade->setDuration(FadeMilliseconds);
    fade->setEndValue(0.0);
    connect(fade, &QAbstractAnimation::finished, card, &QObject::deleteLater);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
