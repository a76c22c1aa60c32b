#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    /** Asks the endpoint and reads its answer; blocks (up to the 6 s connection time-out and
        the transfer), so call it on a worker thread only. */
    UpdateAnswer fetch (const juce::String& endpoint);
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
