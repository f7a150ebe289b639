/*
 * Decides whether a private message, channel message or highlight should ask for the user's
 * attention and with which request, and makes such requests on a window. The decisions read one
 * settings object per process, which is filled through the preferences observer interface. Two
 * replaceable functions, one for the active state and one for the requests, take precedence over
 * Qt while they are set.
 */
#include "gui/core/base/ZVApplication.h"

#include "core/utilities/observing/RBNumberValue.h"

#include <QWidget>

namespace {

// A short request: the window is marked this long.
constexpr int kInformationalAlertMs = 1500;

// The initial values equal those in defaults(), so the answers before the first load match
// untouched preferences. Keep the two in step.
struct BounceSettings final : RBPreferencesObserver
{
    bool enableBounce = true;
    bool applicationBounce = true;
    bool bounceRepeat = false;
    bool publicBounce = false;
    bool publicRepeat = false;
    bool highlightBounce = false;
    bool highlightRepeat = false;

    QVariantMap defaults() const override
    {
        return {
            {QStringLiteral("enableBounce"), true},     {QStringLiteral("applicationBounce"), true},
            {QStringLiteral("bounceRepeat"), false},    {QStringLiteral("publicBounce"), false},
            {QStringLiteral("publicRepeat"), false},    {QStringLiteral("highlightBounce"), false},
            {QStringLiteral("highlightRepeat"), false},
        };
    }

    void loadPreferences(const QVariantMap &values) override
    {
        // A key missing from the values is converted from an invalid QVariant; the member's
        // previous value is not kept.
        const auto value = [&values](const char *key) { return RBBoolValue(values.value(QLatin1String(key))); };
        enableBounce = value("enableBounce");
        applicationBounce = value("applicationBounce");
        bounceRepeat = value("bounceRepeat");
        publicBounce = value("publicBounce");
        publicRepeat = value("publicRepeat");
        highlightBounce = value("highlightBounce");
        highlightRepeat = value("highlightRepeat");
    }
};

BounceSettings &settings()
{
    // Shared by the observer and the static queries, so a load shows in the very next answer.
    static BounceSettings instance;
    return instance;
}

// An empty function means no override, so setting one restores Qt's own answer.
std::function<bool()> &activeOverride()
{
    static std::function<bool()> answer;
    return answer;
}

std::function<void(int)> &attentionRecorder()
{
    static std::function<void(int)> recorder;
    return recorder;
}

int requestFor(bool repeat)
{
    return repeat ? ZVApplication::CriticalRequest : ZVApplication::InformationalRequest;
}

} // namespace

ZVApplication::ZVApplication(int &argc, char **argv) : HMApplication(argc, argv) {}

RBPreferencesObserver *ZVApplication::bouncePreferences() { return &settings(); }

// The master switch gates all three kinds: with enableBounce off, applicationBounce being true
// still gives false.
bool ZVApplication::privateBounce() { return settings().enableBounce && settings().applicationBounce; }
bool ZVApplication::publicBounce() { return settings().enableBounce && settings().publicBounce; }
bool ZVApplication::highlightBounce() { return settings().enableBounce && settings().highlightBounce; }
int ZVApplication::privateRequest() { return requestFor(settings().bounceRepeat); }
int ZVApplication::publicRequest() { return requestFor(settings().publicRepeat); }
int ZVApplication::highlightRequest() { return requestFor(settings().highlightRepeat); }

bool ZVApplication::isActive()
{
    if (activeOverride())
        return activeOverride()();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ZVApplication::setActiveOverride(std::function<bool()> answer) { activeOverride() = std::move(answer); }

void ZVApplication::requestUserAttention(int kind)
{
    // A recorder takes the request whole: no window is looked up or alerted.
    if (attentionRecorder()) {
        attentionRecorder()(kind);
        return;
    }
    QWidget *window = QApplication::activeWindow();
    // Without an active window, the first visible top-level window is taken; if there is none, the
    // request is dropped.
    if (!window)
        for (QWidget *candidate : QApplication::topLevelWidgets())
            if (candidate->isVisible() && candidate->isWindow()) {
                window = candidate;
                break;
            }
    // For Qt a duration of 0 means until the window becomes active; any kind other than
    // CriticalRequest gets the 1500 ms alert.
    if (window)
        QApplication::alert(window, kind == CriticalRequest ? 0 : kInformationalAlertMs);
}

void ZVApplication::setAttentionRecorder(std::function<void(int kind)> recorder)
{
    attentionRecorder() = std::move(recorder);
}
