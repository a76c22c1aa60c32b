#include "UiTestSupport.h"

#include <cstdlib>
#include <dlfcn.h>

namespace juce
{
// JUCE's own message dispatch for one pending message (modal loops are switched off in this
// build, so runDispatchLoopUntil is not available).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qora::uitest
{
bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

juce::File useFreshHome (const juce::String& name)
{
    const char* tmp = std::getenv ("MORVA_TEST_TMP");
    const auto base = tmp != nullptr ? juce::File (juce::String (tmp))
                                     : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morva-tests");
    const auto home = base.getChildFile ("ui-home").getChildFile (name);
    home.deleteRecursively();
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    return home;
}

void pumpMessages (int rounds)
{
    for (int i = 0; i < rounds; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
}

void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::File (MORVA_BINARY_DIR).getChildFile ("snapshots");
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out)) << file.getFullPathName();
}

juce::Image render (int width, int height, juce::Colour background, int ox, int oy,
                    const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    g.setOrigin (ox, oy);
    draw (g);
    return image;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()),
                       std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}
} // namespace qora::uitest

namespace
{
/**
    A bare X server without a window manager (the Xvfb of the test runs) lacks the window-manager
    atoms ("WM_PROTOCOLS", ...) that JUCE looks up, but never creates, when it opens its display;
    a top-level window that the editor opens (a message box) then fails inside Xlib and ends the
    process. A window manager creates them when it starts; this does the same before main, so
    before JUCE opens the display. The connection stays open for the life of the process: an X
    server forgets its atoms when its last client leaves.
*/
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (! qora::uitest::haveDisplay())
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        if (open == nullptr || intern == nullptr || (display = open (nullptr)) == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            intern (display, name, 0);
    }

    void* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace
