/*
 * Opens and closes panes by moving their maximum height, and lets the surrounding window grow or
 * shrink along with them. setExpanded() announces the change, which saves the state and turns
 * following on, then feeds heights to heightStep(), and finally announces the end, which turns
 * following off. While followed, heightStep() passes height differences to the outline, which
 * resizes its window. The announcements find the pane through the content view's parent, so the
 * content must remain a direct child of its pane.
 */
#include "core/interface/controls/RBCollapsiblePane.h"

#include "core/utilities/storage/RBUserDefaults.h"

#include <QLoggingCategory>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcCollapse, "zerovan.interface.inspector")

namespace {
const QString kInspectorDefaults = QStringLiteral("Inspector");

RBCollapsiblePane *paneOfContent(QWidget *content)
{
    return content ? qobject_cast<RBCollapsiblePane *>(content->parentWidget()) : nullptr;
}

void record(QWidget *content, bool expanded)
{
    RBCollapsiblePane *pane = paneOfContent(content);
    // Content that has no pane as its parent, such as a released view, is only logged: no state is
    // saved and following isn't turned on.
    if (!pane) {
        const QWidget *superview = content ? content->parentWidget() : nullptr;
        qCWarning(lcCollapse).noquote() << QStringLiteral("%1 is not a collapsible pane")
                                               .arg(superview ? QString::fromLatin1(superview->metaObject()->className())
                                                              : QStringLiteral("(none)"));
        return;
    }
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // The whole map is read, changed and written back so that other panes' entries survive. Panes
    // with equal labels share one entry.
    QVariantMap states = defaults->mapValue(kInspectorDefaults);
    states.insert(pane->label(), expanded);
    defaults->setValue(kInspectorDefaults, states);
    defaults->synchronize();
    pane->setFollowed(true);
}

void stopFollowing(QWidget *content)
{
    if (RBCollapsiblePane *pane = paneOfContent(content))
        pane->setFollowed(false);
}
} // namespace

namespace RBCollapseSupport {
void viewWillExpand(QWidget *content)
{
    record(content, true);
}
void viewWillCollapse(QWidget *content)
{
    record(content, false);
}
void viewDidExpand(QWidget *content)
{
    stopFollowing(content);
}
void viewDidCollapse(QWidget *content)
{
    stopFollowing(content);
}
} // namespace RBCollapseSupport

RBCollapsiblePane::RBCollapsiblePane(QWidget *content, const QIcon &icon, const QString &label, bool expanded,
                                     QWidget *parent)
    : QWidget(parent), m_content(content), m_bar(new QToolButton(this)), m_label(label), m_expanded(expanded)
{
    m_bar->setText(label);
    m_bar->setIcon(icon);
    m_bar->setCheckable(true);
    m_bar->setChecked(expanded);
    m_bar->setAutoRaise(true);
    m_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
        // setParent() hides a widget, so the content has to be shown again.
        content->show();
    }
    layout->addStretch(0);
    // A fixed vertical policy makes the layout use sizeHint(), which maximumHeight caps; that is
    // how changing the maximum moves the panes below.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaximumHeight(expanded ? fullHeight() : collapsedHeight());
    // setChecked() doesn't emit clicked(), so the call in setExpanded() can't loop back here.
    connect(m_bar, &QToolButton::clicked, this, [this](bool checked) { setExpanded(checked); });
}

RBCollapsibleOutline *RBCollapsiblePane::outline() const
{
    return qobject_cast<RBCollapsibleOutline *>(parentWidget());
}

int RBCollapsiblePane::collapsedHeight() const
{
    return m_bar->sizeHint().height();
}

int RBCollapsiblePane::fullHeight() const
{
    return collapsedHeight() + (m_content ? m_content->sizeHint().height() : 0);
}

QSize RBCollapsiblePane::sizeHint() const
{
    // With a bar of 24 and content of 100, a maximum of 60 halfway through gives a height of 60,
    // not 124.
    return QSize(QWidget::sizeHint().width(), std::min(fullHeight(), maximumHeight()));
}

void RBCollapsiblePane::setFollowed(bool followed)
{
    m_followed = followed;
    // -1 means no height has been seen yet, so the next followed step only sets the baseline.
    m_lastHeight = -1;
}

void RBCollapsiblePane::heightStep(int height)
{
    setMaximumHeight(height);
    updateGeometry();
    if (!m_followed)
        return;
    // Steps of 24, 60 and 124 report nothing, then 36, then 64: together the 100 units the pane
    // grew.
    if (m_lastHeight >= 0 && height != m_lastHeight) {
        if (RBCollapsibleOutline *owner = outline())
            owner->paneHeightChanged(this, height - m_lastHeight);
    }
    m_lastHeight = height;
}

void RBCollapsiblePane::setExpanded(bool expanded, bool animate)
{
    // An animation stopped before its end doesn't emit finished(), so its closing announcements
    // don't run.
    if (m_animation)
        m_animation->stop();
    // The height must match too, so a pane stopped halfway, or one whose content has a new size
    // hint, still moves to its proper height.
    if (expanded == m_expanded && maximumHeight() == (expanded ? fullHeight() : collapsedHeight()))
        return;
    m_expanded = expanded;
    m_bar->setChecked(expanded);
    emit willChangeExpansion(expanded);
    expanded ? RBCollapseSupport::viewWillExpand(m_content) : RBCollapseSupport::viewWillCollapse(m_content);
    // Starting from the current maximum lets a reversal continue from the height already reached.
    const int from = maximumHeight();
    const int to = expanded ? fullHeight() : collapsedHeight();
    auto finish = [this, expanded] {
        expanded ? RBCollapseSupport::viewDidExpand(m_content) : RBCollapseSupport::viewDidCollapse(m_content);
        emit didChangeExpansion(expanded);
    };
    if (!animate) {
        // The first step sets the baseline and the second reports the full difference to the
        // outline.
        heightStep(from);
        heightStep(to);
        finish();
        return;
    }
    auto *animation = new QPropertyAnimation(this, "maximumHeight", this);
    animation->setDuration(kDurationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { heightStep(value.toInt()); });
    connect(animation, &QAbstractAnimation::finished, this, finish);
    m_animation = animation;
    // This must follow the announcement above, which resets the baseline, and come before the
    // animation changes the height.
    heightStep(from);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

RBCollapsibleOutline::RBCollapsibleOutline(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(separation());
    layout->addStretch(1);
}

int RBCollapsibleOutline::separation() const
{
    return 0;
}

RBCollapsiblePane *RBCollapsibleOutline::addPane(QWidget *content, const QIcon &icon, const QString &label,
                                                 bool expanded)
{
    auto *pane = new RBCollapsiblePane(content, icon, label, expanded, this);
    auto *box = static_cast<QVBoxLayout *>(layout());
    // The last item is the stretch that keeps the panes packed at the top, so each new pane goes
    // just before it.
    box->insertWidget(box->count() - 1, pane);
    m_panes.append(pane);
    return pane;
}

void RBCollapsibleOutline::releaseContentViews()
{
    for (RBCollapsiblePane *pane : std::as_const(m_panes)) {
        if (QWidget *content = pane->contentView()) {
            content->hide();
            // Qt deletes children with their parent, so this must run before the outline is
            // destroyed.
            content->setParent(nullptr);
        }
    }
}

void RBCollapsibleOutline::paneHeightChanged(RBCollapsiblePane *, int delta)
{
    QWidget *top = window();
    // An outline that is itself the window isn't resized.
    if (!top || top == this)
        return;
    QRect frame = top->geometry();
    frame.setHeight(std::max(1, frame.height() + delta));
    top->setGeometry(frame);
}
