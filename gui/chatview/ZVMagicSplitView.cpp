/*
 * Stacks the pages of the displayed chats in a vertical splitter, or puts up the welcome page when
 * no chat gives one. setChannels() stores the list and calls build() when the set of chats
 * differs; build() hands the old pages back through takeBackPages(), asks pageFor() for the new
 * ones and gives them equal heights. Chats and pages are held through QPointer, so one deleted
 * elsewhere reads as null and is skipped.
 */
#include "gui/chatview/ZVMagicSplitView.h"

#include "gui/core/counterparts/ZVChannelUI.h"

#include <QPalette>
#include <QSet>

namespace {
QPointer<ZVMagicSplitView> s_sharedMagicSplitView;
}

ZVMagicSplitView::ZVMagicSplitView(QWidget *parent) : QSplitter(Qt::Vertical, parent)
{
    setHandleWidth(1);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    // The divider: one grey line.
    setStyleSheet(QStringLiteral("ZVMagicSplitView::handle { background-color: palette(mid); }"));
}

// The pages must be unparented here, because the base class destructor deletes the children that
// are still in the splitter.
ZVMagicSplitView::~ZVMagicSplitView()
{
    // The pages belong to their chats (and the welcome page to its maker).
    takeBackPages();
    if (s_sharedMagicSplitView == this)
        s_sharedMagicSplitView = nullptr;
}

ZVMagicSplitView *ZVMagicSplitView::sharedSplitView()
{
    return s_sharedMagicSplitView.data();
}

void ZVMagicSplitView::setSharedSplitView(ZVMagicSplitView *view)
{
    s_sharedMagicSplitView = view;
}

QList<ZVChannelUI *> ZVMagicSplitView::channels() const
{
    QList<ZVChannelUI *> chats;
    for (const QPointer<ZVChannelUI> &chat : m_channels)
        if (chat)
            chats.append(chat.data());
    return chats;
}

void ZVMagicSplitView::setChannels(const QList<ZVChannelUI *> &chats)
{
    const QList<ZVChannelUI *> old = channels();
    m_channels.clear();
    for (ZVChannelUI *chat : chats)
        if (chat && !m_channels.contains(chat))
            m_channels.append(chat);
    const QList<ZVChannelUI *> now = channels();
    // With [a, b] shown, [b, a] has the same size and the same set, so nothing is built, though
    // m_channels keeps the new order for the next build. Two empty lists do not count as the same,
    // so the welcome page is asked for again.
    const bool sameSet = !old.isEmpty() && !now.isEmpty() && old.size() == now.size()
                         && QSet<ZVChannelUI *>(old.cbegin(), old.cend()) == QSet<ZVChannelUI *>(now.cbegin(), now.cend());
    if (!sameSet)
        build();
}

QWidget *ZVMagicSplitView::pageFor(ZVChannelUI *chat) const
{
    if (m_pageProvider)
        return m_pageProvider(chat);
    return chat->webView();
}

void ZVMagicSplitView::takeBackPages()
{
    for (qsizetype i = m_placed.size() - 1; i >= 0; --i) {
        QWidget *page = m_placed.at(i).data();
        // A page that was deleted, or that has since been given another parent, is left alone.
        if (!page || page->parentWidget() != this)
            continue;
        page->hide();
        page->setParent(nullptr);
    }
    m_placed.clear();
}

void ZVMagicSplitView::build()
{
    ++m_builds;
    setUpdatesEnabled(false);
    takeBackPages();

    QList<QWidget *> pages;
    for (ZVChannelUI *chat : channels())
        if (QWidget *page = pageFor(chat); page && !pages.contains(page))
            pages.append(page);
    if (pages.isEmpty() && m_welcomeProvider)
        if (QWidget *welcome = m_welcomeProvider())
            pages.append(welcome);

    for (QWidget *page : pages) {
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        addWidget(page);
        page->show();
        m_placed.append(page);
    }
    if (!pages.isEmpty()) {
        // Equal heights, whatever the pages held before.
        const int handles = handleWidth() * int(pages.size() - 1);
        // For a height of 601 and three pages with 1-pixel handles: (601 - 2) / 3 = 199 each. The
        // lower bound of 1 covers a view that has no height yet.
        const int each = qMax(1, (height() - handles) / int(pages.size()));
        setSizes(QList<int>(pages.size(), each));
        for (int i = 0; i < count(); ++i)
            setStretchFactor(i, 1);
    }
    setUpdatesEnabled(true);
    update();
}
