// The update check end to end: a real HTTP server on 127.0.0.1, the real worker thread, the real
// message boxes (read through a look and feel that notes what it is asked to build) and the real
// browser launch (an "xdg-open" on PATH that writes down the address it was given).

#include "LocalHttpServer.h"
#include "UiTestSupport.h"
#include "support/TestFiles.h"

#include "support/LogCapture.h"

#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"
#include "ui/UpdateCheck.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace qora;
using namespace qora::uitest;

namespace
{
struct Box
{
    juce::String title, message;
    juce::MessageBoxIconType icon;
    juce::StringArray buttons;
};

class RecordingLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& b1,
                                          const juce::String& b2, const juce::String& b3, juce::MessageBoxIconType icon,
                                          int numButtons, juce::Component* associated) override
    {
        juce::StringArray names;
        for (const auto& b : { b1, b2, b3 })
            if (names.size() < numButtons)
                names.add (b);
        boxes.push_back ({ title, message, icon, names });
        return juce::LookAndFeel_V4::createAlertWindow (title, message, b1, b2, b3, icon, numButtons, associated);
    }

    std::vector<Box> boxes;
};

struct UpdateCheckServerTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        home = useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        // A browser stand-in: the launcher runs "xdg-open <address>" through the shell.
        bin = home.getChildFile ("bin");
        bin.createDirectory();
        opened = home.getChildFile ("opened.txt");
        const auto fake = bin.getChildFile ("xdg-open");
        fake.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.getFullPathName() + "'\n", false, false, "\n");
        fake.setExecutePermission (true);
        savedPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
        ::setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (savedPath)).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (juce::ModalComponentManager::getInstanceWithoutCreating() != nullptr)
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessages();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        ::unsetenv ("MORVA_UPDATE_ENDPOINT");
        if (! savedPath.empty())
            ::setenv ("PATH", savedPath.c_str(), 1);
    }

    void useEndpoint (const juce::String& endpoint) { ::setenv ("MORVA_UPDATE_ENDPOINT", endpoint.toRawUTF8(), 1); }

    /** Runs the message loop until `count` boxes were shown (or about 20 s went by). */
    bool waitForBoxes (size_t count)
    {
        return waitUntil ([&] { return lookAndFeel.boxes.size() >= count; });
    }

    juce::AlertWindow* topAlert()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                return alert;
        return nullptr;
    }

    /** Clicks the box's button called `name` the way a user does. */
    void click (const juce::String& name)
    {
        auto* alert = topAlert();
        ASSERT_NE (alert, nullptr);
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == name)
            {
                button->triggerClick();
                EXPECT_TRUE (waitUntil ([&] { return topAlert() == nullptr; }, 5000)) << "the box closes";
                pumpMessages();
                return;
            }
        FAIL() << "no button " << name;
    }

    /** The address the browser stand-in was given, waiting up to ~5 s for it to run. */
    juce::String openedAddress()
    {
        for (int i = 0; i < 500 && ! opened.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::Thread::sleep (20); // let the script finish writing
        return opened.loadFileAsString();
    }

    RecordingLookAndFeel lookAndFeel;
    UpdateChecks checks;
    juce::File home, bin, opened;
    std::string savedPath;
};
} // namespace

TEST_F (UpdateCheckServerTest, NewerVersionOffersTheInstallerAndDownloadOpensIt)
{
    LocalHttpServer server (LocalHttpServer::Mode::answer,
                            R"({"version":"v1.0.6","win":"https://cdn.example.com/MORVA-1.0.6.exe","notes":"x"})");
    useEndpoint (server.endpoint());

    checks.start();
    ASSERT_TRUE (waitForBoxes (1));
    const auto& box = lookAndFeel.boxes[0];
    EXPECT_EQ (box.title, "Nieuwe versie beschikbaar");
    EXPECT_EQ (box.message, "Huidig: v1.0.5\nNieuw:  v1.0.6\n\nWil je de installer nu downloaden?");
    EXPECT_EQ (box.icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (box.buttons, juce::StringArray ({ "Download", "Later" }));

    // The request: the fixed path and our user agent.
    const auto request = server.lastRequest();
    EXPECT_TRUE (request.startsWith ("GET /morva/version.json HTTP/1.")) << request;
    EXPECT_TRUE (request.contains ("User-Agent: QORA-MORVA 1.0.5")) << request;

    click ("Download");
    EXPECT_EQ (openedAddress(), "https://cdn.example.com/MORVA-1.0.6.exe");
}

TEST_F (UpdateCheckServerTest, WithoutAnInstallerAddressDownloadOpensTheDownloadPageAndLaterNothing)
{
    LocalHttpServer server (LocalHttpServer::Mode::answer, R"({"version":"v1.0.6"})");
    useEndpoint (server.endpoint());

    checks.start();
    ASSERT_TRUE (waitForBoxes (1));
    click ("Download");
    EXPECT_EQ (openedAddress(), server.endpoint() + "/morva/");

    opened.deleteFile();
    checks.start();
    ASSERT_TRUE (waitForBoxes (2));
    click ("Later");
    juce::Thread::sleep (300);
    EXPECT_FALSE (opened.existsAsFile());
}

TEST_F (UpdateCheckServerTest, EachAnswerEndsInItsMessage)
{
    struct Case
    {
        const char* name;
        juce::String body;
        const char* contentType;
        const char* title;
        const char* message;
    };
    const juce::String upToDate = "MORVA v1.0.5 is de nieuwste versie.";
    const juce::String unusable = "De update-server gaf geen bruikbaar antwoord.";
    const Case cases[] = {
        { "same version", R"({"version":"v1.0.5","win":"https://x.example/a"})", "application/json", "Up to date", upToDate.toRawUTF8() },
        { "older version", R"({"version":"v1.0.4"})", "application/json", "Up to date", upToDate.toRawUTF8() },
        { "no version", R"({"win":"https://x.example/a"})", "application/json", "Up to date", upToDate.toRawUTF8() },
        { "version not a string", R"({"version":106})", "application/json", "Up to date", upToDate.toRawUTF8() },
        { "array", R"([{"version":"v9.9.9"}])", "application/json", "Update check", unusable.toRawUTF8() },
        { "bare string", R"("v9.9.9")", "application/json", "Update check", unusable.toRawUTF8() },
        { "html page", "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>", "text/html", "Update check", unusable.toRawUTF8() },
        { "empty body", "", "application/json", "Update check", unusable.toRawUTF8() },
        { "broken json", R"({"version":"v1.0.6")", "application/json", "Update check", unusable.toRawUTF8() },
    };

    size_t shown = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LocalHttpServer server (LocalHttpServer::Mode::answer, c.body, 200, c.contentType);
        useEndpoint (server.endpoint());
        checks.start();
        ASSERT_TRUE (waitForBoxes (++shown));
        EXPECT_EQ (lookAndFeel.boxes.back().title, juce::String (c.title));
        EXPECT_EQ (lookAndFeel.boxes.back().message, juce::String::fromUTF8 (c.message));
        EXPECT_EQ (lookAndFeel.boxes.back().buttons.size(), 1); // a plain way to dismiss it
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessages();
    }
}

TEST_F (UpdateCheckServerTest, NoServerAndASilentServerAreUnreachable)
{
    const juce::String unreachable = "Kan de update-server niet bereiken.\nControleer je internetverbinding en probeer opnieuw.";

    useEndpoint ("http://127.0.0.1:" + juce::String (LocalHttpServer::unusedPort()));
    checks.start();
    ASSERT_TRUE (waitForBoxes (1));
    EXPECT_EQ (lookAndFeel.boxes[0].title, "Update check");
    EXPECT_EQ (lookAndFeel.boxes[0].message, unreachable);
    EXPECT_EQ (lookAndFeel.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);

    // Accepts the connection, then says nothing: the check gives up after its time-out.
    LocalHttpServer silent (LocalHttpServer::Mode::neverAnswer, {});
    useEndpoint (silent.endpoint());
    checks.start();
    ASSERT_TRUE (waitForBoxes (2));
    EXPECT_EQ (silent.requests(), 1);
    EXPECT_EQ (lookAndFeel.boxes[1].message, unreachable);
    EXPECT_EQ (checks.running(), 0);
}

TEST_F (UpdateCheckServerTest, TheMessageThreadNeverWaitsAndClosingTheEditorEndsItsChecks)
{
    LocalHttpServer server (LocalHttpServer::Mode::answerWhenReleased, R"({"version":"v1.0.4"})");
    useEndpoint (server.endpoint());

    QoraPlugin processor;
    processor.tourSeen = true;
    std::unique_ptr<MainComponent> editor (static_cast<MainComponent*> (processor.createEditor()));

    // UPDATE twice: both return while the server still holds its answers.
    editor->getInfoOverlay().updateButton.onClick();
    editor->getInfoOverlay().updateButton.onClick();
    EXPECT_TRUE (waitUntil ([&] { return server.requests() >= 1; }, 5000));
    EXPECT_TRUE (lookAndFeel.boxes.empty());
    EXPECT_EQ (editor->getUpdateChecks().running(), 2);

    // The editor goes away before the answers arrive: both checks have ended (their last log line
    // is written) by the time it is gone, and no box follows.
    {
        qora::test::LogCapture log;
        editor.reset();
        EXPECT_EQ (log.count (spdlog::level::info, "cancelled"), 2);
    }
    server.release();
    juce::Thread::sleep (300);
    pumpMessages();
    EXPECT_TRUE (lookAndFeel.boxes.empty());
}

// Where the answer comes from is replaceable: a source that takes its time, and goes on a little
// even after the cancel, shows that destroying the owner cancels every check and waits for it.
TEST_F (UpdateCheckServerTest, DestroyingTheOwnerCancelsAndJoinsItsChecks)
{
    std::atomic<int> inside { 0 }, sawCancel { 0 };
    auto owner = std::make_unique<UpdateChecks> ([&] (const juce::String&, const std::atomic<bool>* cancel) {
        ++inside;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! (cancel != nullptr && cancel->load()) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (cancel != nullptr && cancel->load())
            ++sawCancel;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        --inside;
        return UpdateAnswer { UpdateAnswer::Kind::answered, "v9.0.0", "https://x.example/dl", 1 };
    });
    owner->start();
    owner->start();
    ASSERT_TRUE (waitUntil ([&] { return inside.load() == 2; }, 5000));

    const auto before = std::chrono::steady_clock::now();
    owner.reset();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
    EXPECT_EQ (inside.load(), 0) << "a check's thread outlived its owner";
    EXPECT_EQ (sawCancel.load(), 2);
    EXPECT_LT (seconds, 5.0); // cancelled, not waited out
    pumpMessages();
    EXPECT_TRUE (lookAndFeel.boxes.empty());
}

// The request's own limits, without any message box: every hostile answer ends in a clear
// outcome in bounded time, and a cancelled check returns at once.
TEST (UpdateCheckLimits, EndlessHugeAndNestedAnswersAreCutOff)
{
    struct Case
    {
        const char* what;
        LocalHttpServer::Mode mode;
        std::string body;
    };
    const Case cases[] = {
        { "a slow answer that never ends", LocalHttpServer::Mode::endless, std::string (64, ' ') },
        { "an answer over 64 KiB", LocalHttpServer::Mode::answer, "{\"version\":\"" + std::string (70000, '9') + "\"}" },
        { "50 000 nested brackets", LocalHttpServer::Mode::answer, std::string (50000, '[') + std::string (50000, ']') },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LocalHttpServer server (c.mode, juce::String (c.body));
        ASSERT_TRUE (server.endpoint().isNotEmpty());
        const auto before = std::chrono::steady_clock::now();
        const auto answer = UpdateCheck::fetch (server.endpoint(), nullptr, 1500);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
        EXPECT_EQ (answer.kind, UpdateAnswer::Kind::unusable);
        EXPECT_LT (seconds, 10.0); // the endless answer is cut off at its 1.5 s limit
    }
}

TEST (UpdateCheckLimits, ACancelledCheckEndsAtOnce)
{
    LocalHttpServer silent (LocalHttpServer::Mode::neverAnswer, {});
    std::atomic<bool> cancel { false };
    std::atomic<bool> done { false };
    UpdateAnswer answer;
    std::thread worker ([&] {
        answer = UpdateCheck::fetch (silent.endpoint(), &cancel);
        done = true;
    });
    ASSERT_TRUE (waitUntil ([&] { return silent.requests() == 1; }, 5000));
    const auto before = std::chrono::steady_clock::now();
    cancel = true;
    worker.join();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
    EXPECT_TRUE (done.load());
    EXPECT_EQ (answer.kind, UpdateAnswer::Kind::unreachable);
    EXPECT_LT (seconds, 3.0); // well before the 6 s connection time-out
}
