#include "UiTestSupport.h"

#include "support/Waiting.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace juce
{
// JUCE's own message dispatch for one pending message (modal loops are switched off in this
// build, so runDispatchLoopUntil is not available).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qora::uitest
{
namespace
{
    /** A plug-in's host owns the X error handler; JUCE installs none outside a standalone app.
        Play the host: without a window manager (Xvfb) some window-manager atoms do not exist,
        and Xlib's default handler would end the process over a property JUCE sets on a new
        top-level window (a message box). */
    void installHostLikeXErrorHandler()
    {
        static std::once_flag once;
        std::call_once (once, [] {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);
            if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
                if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                    set ([] (void*, void*) { return 0; });
        });
    }
} // namespace

bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    const bool have = display != nullptr && *display != 0;
    if (have)
        installHostLikeXErrorHandler();
    return have;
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

bool waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    return test::waitFor (done, timeoutMs, [] { pumpMessages (1); });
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

juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                               std::optional<juce::Point<float>> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, downPosition.value_or (position), now, 1, false);
}

juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, bool rightButton)
{
    return mouseEventAt (target, position,
                         juce::ModifierKeys (rightButton ? juce::ModifierKeys::rightButtonModifier
                                                         : juce::ModifierKeys::leftButtonModifier));
}
} // namespace qora::uitest
