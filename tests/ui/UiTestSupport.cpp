/*
 * Helpers shared by the GUI tests. They detect an X display, give each test its own HOME, drain
 * JUCE's message queue, take and compare component pictures, and build synthetic mouse events and
 * audio. pumpMessages is the piece the others lean on: waitUntil, closeMessageBoxes and the tests
 * call it so that posted calls have run before anything is checked. The picture helpers all work
 * in ARGB, so channelDistance compares like with like. saveSnapshot writes both plain snapshots
 * and the diff pictures made by expectMatchesReference.
 */
#include "UiTestSupport.h"

#include "plugin/QoraPlugin.h"

#include "support/TestFiles.h"

#include "support/Waiting.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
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
        // call_once installs the handler a single time, however many tests ask for the display.
        static std::once_flag once;
        std::call_once (once, [] {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);
            // libX11 is loaded by name at run time; if the library or the symbol cannot be found,
            // nothing is installed. The installed handler returns 0 and so ignores every X error.
            if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
                if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                    set ([] (void*, void*) { return 0; });
        });
    }
} // namespace

bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    // An unset DISPLAY and an empty one both count as no display; the error handler is installed
    // only when one exists.
    const bool have = display != nullptr && *display != 0;
    if (have)
        installHostLikeXErrorHandler();
    return have;
}

juce::File useFreshHome (const juce::String& name)
{
    // MORVA_TEST_TMP, when set, replaces the system temp folder as the base.
    const char* tmp = std::getenv ("MORVA_TEST_TMP");
    const auto base = tmp != nullptr ? juce::File (juce::String (tmp))
                                     : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morva-tests");
    const auto home = base.getChildFile ("ui-home").getChildFile (name);
    // Deleted and recreated, so each test starts with an empty home even after an earlier run.
    home.deleteRecursively();
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    return home;
}

void pumpMessages (int rounds)
{
    // Each round dispatches until the queue reports nothing pending; the extra rounds pick up
    // messages that were posted after a previous drain ended.
    for (int i = 0; i < rounds; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
}

bool waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    // One round of messages is pumped between checks of `done`.
    return test::waitFor (done, timeoutMs, [] { pumpMessages (1); });
}

bool waitForSlicerJobs (const QoraPlugin& processor, int timeoutMs)
{
    return waitUntil ([&processor] { return processor.slicerJobs.isIdle(); }, timeoutMs);
}

juce::Image snapshot (juce::Component& c)
{
    // Includes children at scale 1 and converts to ARGB, so pixel reads match those of other ARGB
    // images.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
}

void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::File (MORVA_BINARY_DIR).getChildFile ("snapshots");
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    // Deleted first because FileOutputStream writes on from the end of an existing file, which
    // would leave the old bytes in place.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // ASSERT_TRUE in a void function returns on failure, so nothing is written to a stream that
    // did not open.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out)) << file.getFullPathName();
}

juce::Image render (int width, int height, juce::Colour background, int ox, int oy,
                    const std::function<void (juce::Graphics&)>& draw)
{
    // A software image, cleared to transparent before the background fill. The origin shift makes
    // draw's coordinates relative to (ox, oy).
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    g.setOrigin (ox, oy);
    draw (g);
    return image;
}

void expectMatchesReference (const juce::Image& image, const juce::String& name,
                             const std::vector<juce::Rectangle<int>>& ignored, int tolerance, int maxDifferentPixels)
{
    const auto referenceFile = juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/ui/references").getChildFile (name + ".png");
    // Update mode: the image replaces the reference and nothing is compared.
    if (juce::SystemStats::getEnvironmentVariable ("MORVA_UPDATE_REFERENCES", {}) == "1")
    {
        referenceFile.getParentDirectory().createDirectory();
        referenceFile.deleteFile();
        juce::FileOutputStream out (referenceFile);
        juce::PNGImageFormat png;
        ASSERT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << referenceFile.getFullPathName();
        std::cout << "reference written: " << referenceFile.getFullPathName() << std::endl;
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile).convertedToFormat (juce::Image::ARGB);
    ASSERT_TRUE (reference.isValid()) << "no reference picture " << referenceFile.getFullPathName()
                                      << "; run the test with MORVA_UPDATE_REFERENCES=1 to make it";
    // The sizes must match before the pixel loop, which reads both images at the same coordinates.
    ASSERT_EQ (reference.getBounds(), image.getBounds()) << name;

    juce::Image diff (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    int different = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto want = reference.getPixelAt (x, y);
            // Ignored pixels count as matching and appear dimmed in the diff, like any other
            // match.
            const bool skip = std::any_of (ignored.begin(), ignored.end(), [x, y] (const auto& r) { return r.contains (x, y); });
            const bool same = skip || channelDistance (image.getPixelAt (x, y), want) <= tolerance;
            different += same ? 0 : 1;
            // Matches are drawn fully opaque at 30 percent brightness, mismatches pure red. For
            // example, with tolerance 12 a pixel off by 13 in one channel counts as different.
            diff.setPixelAt (x, y, same ? want.withMultipliedBrightness (0.3f).withAlpha (1.0f) : juce::Colours::red);
        }
    // Up to maxDifferentPixels mismatches are allowed; only beyond that are the diff and the
    // actual picture saved.
    if (different > maxDifferentPixels)
    {
        saveSnapshot (diff, name + "-diff");
        saveSnapshot (image, name + "-actual");
        ADD_FAILURE() << name << ": " << different << " pixels differ from " << referenceFile.getFullPathName()
                      << " (see snapshots/" << name << "-diff.png and -actual.png in the build tree)";
    }
}

juce::StringArray openMessageBoxTitles()
{
    juce::StringArray titles;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            titles.add (w->getName());
    return titles;
}

void closeMessageBoxes()
{
    // Walks from the last index down. Each box leaves modal state with result 0, and the pump then
    // runs whatever that queues.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            w->exitModalState (0);
    pumpMessages();
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    // Example: alpha 255 against 255, red 10 against 14 and blue 30 against 25 give differences of
    // 0, 4 and 5, so with green equal the distance is 5.
    return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()),
                       std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                               std::optional<juce::Point<float>> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    // Pressure is 1 and orientation, rotation and tilt are zero. Both the event component and the
    // original component are target, and the press is stamped now, with one click and no long
    // press.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, downPosition.value_or (position), now, 1, false);
}

juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, bool rightButton)
{
    // Only the button modifier is set; no keyboard modifiers are held.
    return mouseEventAt (target, position,
                         juce::ModifierKeys (rightButton ? juce::ModifierKeys::rightButtonModifier
                                                         : juce::ModifierKeys::leftButtonModifier));
}
juce::AudioBuffer<float> eightHitLoop()
{
    // 88200 frames, two seconds at 44.1 kHz, cleared so that the gaps between bursts are silent.
    juce::AudioBuffer<float> loop (2, 44100 * 2);
    loop.clear();
    for (int hit = 0; hit < 8; ++hit)
    {
        // Burst n is 5000 frames of sine at 60 + 40n Hz (60 up to 340) starting at frame n *
        // 11025. The last burst starts at 77175 and ends at 82175, inside the loop.
        const auto burst = test::makeSine (2, 5000, 44100.0, 60.0 + 40.0 * hit, 0.8f, 0.05);
        for (int ch = 0; ch < 2; ++ch)
            loop.copyFrom (ch, hit * 11025, burst, ch, 0, 5000);
    }
    return loop;
}
} // namespace qora::uitest
