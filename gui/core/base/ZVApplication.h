#pragma once
// The front end's application object, and its preference observer for the
// attention request (the dock bounce) that new lines may make: whether each
// kind of line asks for the user's attention and how insistently.

#include "core/shell/HMApplication.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <functional>

class ZVApplication : public HMApplication
{
    Q_OBJECT
public:
    ZVApplication(int &argc, char **argv);

    // The platform's attention requests: until the application is activated,
    // or one short request.
    enum RequestKind { CriticalRequest = 0, InformationalRequest = 10 };

    // The bounce settings ("enableBounce", "applicationBounce", "bounceRepeat",
    // "publicBounce", "publicRepeat", "highlightBounce", "highlightRepeat").
    // One per process, also where the application object is another
    // (tests); the application object loads through it.
    static RBPreferencesObserver *bouncePreferences();

    // Private messages, channel messages, highlights: whether they ask for
    // attention (never with "enableBounce" off), and with which request.
    static bool privateBounce();
    static bool publicBounce();
    static bool highlightBounce();
    static int privateRequest();
    static int publicRequest();
    static int highlightRequest();

    // Whether the application is the active one (tests may decide).
    static bool isActive();
    static void setActiveOverride(std::function<bool()> answer);
    // Asks for the user's attention on the main window: until it is
    // activated (critical) or briefly (informational). Tests may record the
    // requests instead.
    static void requestUserAttention(int kind);
    static void setAttentionRecorder(std::function<void(int kind)> recorder);
};
