// Whether pages draw with GL or in software, from the user's switches and
// the display: GL wherever a GPU drives it, software where GL would be
// Mesa's software renderer anyway.

#include "gui/chatview/ZVWebEngine.h"

#include <gtest/gtest.h>

namespace graphics_choice_test {

namespace {

using ZVWebEngine::Graphics;
using ZVWebEngine::GraphicsFacts;

// What Xvfb and Xorg on a few drivers list (trimmed to what tells them apart).
const QStringList kXvfb{QStringLiteral("BIG-REQUESTS"), QStringLiteral("Composite"), QStringLiteral("GLX"),
                        QStringLiteral("MIT-SHM"), QStringLiteral("Present"), QStringLiteral("RANDR")};
// Built from kXvfb, so the lists differ only in the names added here and a changed result can come
// from nothing else. Objects at namespace scope in one source file are initialised from top to
// bottom, so kXvfb has to stay above these three.
const QStringList kMesaGpu = kXvfb + QStringList{QStringLiteral("DRI2"), QStringLiteral("DRI3")};
// Without DRI3: the case using it still expects GL, so DRI2 has to be enough by itself.
const QStringList kOldMesaGpu = kXvfb + QStringList{QStringLiteral("DRI2")};
// No DRI name at all, and GLX is in kXvfb too, so only the NV- names set this list apart from the
// one that must give software.
const QStringList kNvidia = kXvfb + QStringList{QStringLiteral("NV-GLX"), QStringLiteral("NV-CONTROL")};

// Passing false for `local` keeps the same extensions but expects software, even for lists that
// give GL on a local display.
GraphicsFacts x11(const QStringList &extensions, bool local = true)
{
    GraphicsFacts facts;
    facts.platform = QStringLiteral("xcb");
    facts.x11Extensions = extensions;
    facts.x11Local = local;
    return facts;
}

GraphicsFacts wayland(bool renderNode, const char *platform = "wayland")
{
    GraphicsFacts facts;
    facts.platform = QLatin1String(platform);
    facts.renderNode = renderNode;
    return facts;
}

// Takes the facts by value, changes that copy and returns it, so calls nest: the inner change is
// made first, and the outer one gets its result.
template<typename Change>
GraphicsFacts with(GraphicsFacts facts, Change change)
{
    change(facts);
    return facts;
}

TEST(GraphicsChoice, FollowsTheDisplayAndTheUsersSwitches)
{
    // Each helper returns a lambda for with() to run later. It captures `v` by value because the
    // helper's own parameter is gone by then; the string literals it points to last.
    const auto quick = [](const char *v) { return [v](GraphicsFacts &f) { f.quickBackend = v; }; };
    const auto rhi = [](const char *v) { return [v](GraphicsFacts &f) { f.rhiBackend = v; }; };
    const auto mesaSoftware = [](const char *v) { return [v](GraphicsFacts &f) { f.alwaysSoftware = v; }; };
    // The paired rows fix which switch wins. On kMesaGpu, alwaysSoftware "1" gives software,
    // adding rhiBackend "opengl" brings back GL, while quickBackend "software" beats that same
    // "opengl".
    const struct
    {
        const char *what;
        GraphicsFacts facts;
        Graphics expected;
    } cases[] = {
        {"Xvfb: GLX without DRI", x11(kXvfb), Graphics::Software},
        {"Mesa on a GPU", x11(kMesaGpu), Graphics::GL},
        {"Mesa through DRI2 only", x11(kOldMesaGpu), Graphics::GL},
        {"NVIDIA's driver (no DRI)", x11(kNvidia), Graphics::GL},
        {"no extensions known", x11({}), Graphics::Software},
        {"a GPU's server over the network", x11(kMesaGpu, false), Graphics::Software},
        {"NVIDIA over the network", x11(kNvidia, false), Graphics::Software},
        {"Wayland with a render node", wayland(true), Graphics::GL},
        {"Wayland with EGL and a render node", wayland(true, "wayland-egl"), Graphics::GL},
        {"Wayland without one", wayland(false), Graphics::Software},
        {"offscreen keeps its GL", with(x11(kXvfb), [](GraphicsFacts &f) { f.platform = QStringLiteral("offscreen"); }),
         Graphics::GL},
        {"user: Quick in software on a GPU", with(x11(kMesaGpu), quick("software")), Graphics::Software},
        {"user: another Quick backend on Xvfb", with(x11(kXvfb), quick("rhi")), Graphics::GL},
        {"user: GL through the RHI on Xvfb", with(x11(kXvfb), rhi("opengl")), Graphics::GL},
        {"user: Quick in software beats the RHI",
         with(with(x11(kMesaGpu), rhi("opengl")), quick("software")), Graphics::Software},
        {"user: Mesa in software on a GPU", with(x11(kMesaGpu), mesaSoftware("1")), Graphics::Software},
        {"user: Mesa in software, spelled true", with(wayland(true), mesaSoftware("TRUE")), Graphics::Software},
        {"user: Mesa in software, yes", with(x11(kMesaGpu), mesaSoftware("yes")), Graphics::Software},
        {"user: Mesa in software turned off", with(x11(kMesaGpu), mesaSoftware("0")), Graphics::GL},
        {"user: Mesa in software, false", with(x11(kNvidia), mesaSoftware("false")), Graphics::GL},
        {"user: GL through the RHI beats Mesa in software",
         with(with(x11(kMesaGpu), mesaSoftware("1")), rhi("opengl")), Graphics::GL},
    };
    // EXPECT lets the remaining rows run after a mismatch, and `what` names the row that failed.
    for (const auto &c : cases)
        EXPECT_EQ(ZVWebEngine::chooseGraphics(c.facts), c.expected) << c.what;
}

} // namespace

} // namespace graphics_choice_test
