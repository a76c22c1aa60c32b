#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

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
    endpoint, on a thread of its own, and a message box with the outcome on the message thread.
    A check refers to no editor, so it completes (and shows its box) after the editor is gone.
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

    /** Starts a check on a new thread and returns at once (message thread). */
    void start();
    /** Shows the message box for an answer; "Download" opens the address (message thread). */
    void present (const UpdateAnswer& answer);
    /** Checks whose worker thread has not finished yet. */
    int checksRunning();
} // namespace UpdateCheck
} // namespace qora
