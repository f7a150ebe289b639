#pragma once
// The main window's input line: it measures its text after every change and
// takes the height the text needs (never below its first height, 0 while
// collapsed); the frames around it (HMVerticallyExpandingView) follow. It
// grows inside the main window, taking the height from the chat view, and
// stops short of leaving the chat view less than its minimum; from there
// the text scrolls. The window itself never moves or grows.

#include "gui/windows/input/AGInputView.h"

#include <functional>

class HMVerticallyExpandingField : public AGInputView
{
    Q_OBJECT
public:
    // The chat view keeps at least this much height (pixels).
    static constexpr int ChatViewMinimumHeight = 100;
    // Below the limit the field stops this much short of it.
    static constexpr double LimitMargin = 4;

    explicit HMVerticallyExpandingField(QWidget *parent = nullptr);
    // Takes its first height as the minimum; a height-flexible size policy
    // is turned off with a warning.
    void awakeFromNib() override;

    double minHeight() const { return m_minHeight; }
    void setMinHeight(double height);
    bool superviewsExpandOnGrowth() const { return m_superviewsExpandOnGrowth; }
    void setSuperviewsExpandOnGrowth(bool on) { m_superviewsExpandOnGrowth = on; }
    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    // How much more height the field may take before it reaches the limit
    // (the chat view's room above its minimum by default).
    void setRoomProvider(std::function<double()> provider) { m_room = std::move(provider); }

    // Measures the text and resizes now.
    void forceAutosize() override;
    // Resizes for a laid-out text height (plus 5, at least minHeight).
    void autosizeHeight(double layoutHeight);
    // The laid-out height of the text.
    double layoutHeight() const;
    // The frames around the field take the growth.
    void autosizeSuperviewOfView(QWidget *view, double growth, bool touchedBottom);

    // Warning written when a height-flexible size policy is found (it
    // fights the measured height and is turned off).
    static QString flexibleHeightWarning();

protected:
    void textDidChange() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void dropFlexibleHeight();

    double m_minHeight = 22;
    bool m_superviewsExpandOnGrowth = true;
    bool m_collapsed = false;
    bool m_sizing = false;
    std::function<double()> m_room;
};
