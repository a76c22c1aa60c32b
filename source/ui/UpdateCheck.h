#pragma once

#include "engine/shared/BackgroundTasks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qora
{
/** Negative, zero or positive as version `a` is older than, equal to or newer than `b`
    ("v1.0.6" > "v1.0.5"; a leading lower-case "v" is ignored; tokens read like atoi). */
int compareVersions (const juce::String& a, const juce::String& b);

/** What one update check found, handed from its worker thread to the message thread. */
struct UpdateAnswer
{
    enum class Kind
    {
        unreachable, // no answer at all
        unusable,    // an answer that is not a JSON object
        answered     // latest, address and comparison are set
    };

    Kind kind = Kind::unreachable;
    juce::String latest;
    juce::String address;
    int comparison = 0;
};

/** The text and buttons of the message box that reports an answer. */
struct UpdateMessage
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
    juce::String title;
    juce::String message;
    juce::StringArray buttons;
};

/**
    The user-started check for a newer release: one GET of "/morva/version.json" on the update
    endpoint, on a thread of its own (see UpdateChecks), and a message box with the outcome on the
    message thread.
*/
namespace UpdateCheck
{
    /** The running version as the server writes it, e.g. "v1.0.5". */
    juce::String currentVersion();
    /** The request's user agent, e.g. "QORA-MORVA 1.0.5". */
    juce::String userAgent();

    /** The build's endpoint, replaced by the environment variable MORVA_UPDATE_ENDPOINT when that
        holds a usable "scheme://host[:port]". */
    juce::String endpoint();
    /** `candidate` when it is an http or https address of a host (optional port, nothing else),
        else an empty string. */
    juce::String validEndpoint (const juce::String& candidate);
    /** The page offered when the server names no usable installer address. */
    juce::String defaultDownloadPage (const juce::String& endpoint);
    /** The address "Download" opens: `win` when it is a plain http or https URL that the system's
        browser launcher can take as it is, else the default download page. */
    juce::String downloadAddress (const juce::String& win, const juce::String& endpoint);

    /**
        Asks the endpoint and reads its answer; blocks, so call it on a worker thread only.
        The whole request (connection and transfer) is cut off after `timeLimitMs` (0: the
        default of 15 s) or as soon as `cancel` is raised; an answer larger than 64 KiB or nested
        deeper than 64 levels is unusable. A cancelled check gives an unreachable answer.
    */
    UpdateAnswer fetch (const juce::String& endpoint, const std::atomic<bool>* cancel = nullptr, int timeLimitMs = 0);
    /** The message box text for an answer. */
    UpdateMessage describe (const UpdateAnswer& answer);

    /** Shows the message box for an answer; "Download" opens the address (message thread). */
    void present (const UpdateAnswer& answer);
} // namespace UpdateCheck

/**
    The update checks one editor started, each on a thread of its own. Destroying the owner (the
    editor closes, or goes with the plug-in) cancels every running check and joins its thread;
    no box appears afterwards, also for an answer that was already on its way.

    Threads: everything on the message thread; `source` runs on the checks' threads.
*/
class UpdateChecks
{
public:
    /** Gives the answer of `endpoint`, blocking; ends early (any answer) once `cancel` is raised. */
    using Source = std::function<UpdateAnswer (const juce::String& endpoint, const std::atomic<bool>* cancel)>;

    /** `source`: where answers come from (tests); by default UpdateCheck::fetch. */
    explicit UpdateChecks (Source source = {});
    ~UpdateChecks();

    /** Starts a check of UpdateCheck::endpoint() on a new thread and returns at once; its box
        shows when the answer is in. */
    void start();
    /** Checks whose thread has not finished yet. */
    int running() const { return threads.running(); }

private:
    const Source source;
    /** Cleared before the threads are joined: answers posted meanwhile
        are dropped. */
    const std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>> (true);
    BackgroundTasks threads; // last: goes first, cancelled and joined

    JUCE_DECLARE_NON_COPYABLE (UpdateChecks)
};
} // namespace qora
