// The chat area: displayed chats' pages stacked at equal heights, the
// welcome page with none, no rebuild for the same chats in another order,
// and pages that stay their chats' when they leave.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QHash>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace chat_area_test {

namespace {

class ChatArea : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            chats.emplace_back(ZVAbstractIPC::createWithUUID<ZVChannelUI>(QStringLiteral("area-%1").arg(++serial)));
            pages.push_back(std::make_unique<QWidget>());
            pageOf.insert(chats.back().get(), pages.back().get());
        }
        area = std::make_unique<ZVMagicSplitView>();
        area->setPageProvider([this](ZVChannelUI *chat) { return pageOf.value(chat); });
        area->setWelcomeProvider([this] { return &welcome; });
        area->resize(400, 602);
        area->show();
    }

    void TearDown() override
    {
        area.reset();
    }

    QList<ZVChannelUI *> pick(std::initializer_list<int> indexes) const
    {
        QList<ZVChannelUI *> list;
        for (int i : indexes)
            list << chats.at(size_t(i)).get();
        return list;
    }
    QList<QWidget *> shown() const
    {
        QList<QWidget *> widgets;
        for (int i = 0; i < area->count(); ++i)
            if (area->widget(i)->isVisibleTo(area.get()))
                widgets << area->widget(i);
        return widgets;
    }

    // Pages outlive the area; declared first so they are destroyed last.
    std::vector<std::unique_ptr<ZVChannelUI>> chats;
    std::vector<std::unique_ptr<QWidget>> pages;
    QWidget welcome;
    QHash<ZVChannelUI *, QWidget *> pageOf;
    std::unique_ptr<ZVMagicSplitView> area;
    static inline int serial = 0;
};

TEST_F(ChatArea, ThreeChatsShareTheHeightAndAReorderDoesNotRebuild)
{
    area->setChannels(pick({0, 1, 2}));
    ASSERT_EQ(shown(), (QList<QWidget *>{pages[0].get(), pages[1].get(), pages[2].get()}));
    EXPECT_FALSE(welcome.isVisibleTo(area.get()));
    // 602 less two 1-pixel dividers: 200 each.
    for (QWidget *page : shown())
        EXPECT_NEAR(page->height(), (area->height() - 2) / 3, 1);

    const int builds = area->buildCount();
    area->setChannels(pick({2, 0, 1}));
    EXPECT_EQ(area->buildCount(), builds);
    EXPECT_EQ(area->channels(), pick({2, 0, 1}));
    EXPECT_EQ(shown().size(), 3);
}

TEST_F(ChatArea, OtherChangesRebuildAndNoChatShowsTheWelcomePage)
{
    struct Step
    {
        const char *what;
        QList<int> chats;
        bool rebuilds;
    };
    const Step steps[] = {
        {"two chats", {0, 1}, true},
        {"the same two, swapped", {1, 0}, false},
        {"one replaced", {1, 3}, true},
        {"one more", {1, 3, 0}, true},
        {"none", {}, true},
        {"none again", {}, true},
        {"one", {2}, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        QList<ZVChannelUI *> list;
        for (int i : step.chats)
            list << chats.at(size_t(i)).get();
        const int before = area->buildCount();
        area->setChannels(list);
        EXPECT_EQ(area->buildCount() - before, step.rebuilds ? 1 : 0);
        if (step.chats.isEmpty()) {
            ASSERT_EQ(shown(), QList<QWidget *>{&welcome});
            EXPECT_EQ(welcome.height(), area->height());
        } else {
            EXPECT_EQ(shown().size(), step.chats.size());
            EXPECT_FALSE(welcome.isVisibleTo(area.get()));
        }
    }
}

TEST_F(ChatArea, PagesStayWithTheirChats)
{
    area->setChannels(pick({0, 1}));
    // A page that left is handed back whole, not deleted.
    area->setChannels(pick({1}));
    EXPECT_EQ(pages[0]->parentWidget(), nullptr);
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_EQ(pages[1]->parentWidget(), area.get());

    // A chat that goes away takes its page with it; the area keeps the rest.
    area->setChannels(pick({1, 2}));
    chats[2].reset();
    pages[2].reset();
    EXPECT_EQ(area->channels(), pick({1}));
    area->setChannels(pick({1, 3}));
    EXPECT_EQ(shown().size(), 2);

    // The area going away leaves every page alive.
    QPointer<QWidget> page1 = pages[1].get();
    area.reset();
    ASSERT_TRUE(page1);
    EXPECT_EQ(page1->parentWidget(), nullptr);
    EXPECT_EQ(welcome.parentWidget(), nullptr);
}

} // namespace

} // namespace chat_area_test
