#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qora
{
/** One stop of a guided tour. `target` answers in the overlay's (the editor's) coordinates;
    an absent target or an empty rectangle means nothing is highlighted. */
struct TourStep
{
    juce::String title;
    juce::String text;
    std::function<juce::Rectangle<int>()> target;
    std::function<void()> onShow;
};

/**
    The guided-tour layer: dims the editor except one highlighted rectangle and shows a card with
    a title, an explanation, a step counter and VORIGE / VOLGENDE (KLAAR) / SLUITEN. Keys: Escape
    ends the tour, Left goes back, Right / Return / Space go on; a click outside the card goes
    on. Message thread only.
*/
class TourOverlay : public juce::Component
{
public:
    TourOverlay();

    /** Runs `steps` from the first; `finished` is called once when the tour ends. Replaces a
        running tour without calling its finish callback. */
    void start (std::vector<TourStep> steps, std::function<void()> finished);
    void showCurrentStep();
    void next();
    void previous();
    void finish();

    bool isActive() const { return active; }
    int getIndex() const { return index; }
    int getNumSteps() const { return (int) steps.size(); }
    const TourStep* getCurrentStep() const;
    juce::Rectangle<int> getCardBounds() const { return cardBounds; }
    juce::String getCounterText() const { return counter.getText(); }

    /** Where the card goes for `target` inside an overlay of `bounds`. */
    static juce::Rectangle<int> placeCard (juce::Rectangle<int> bounds, juce::Rectangle<int> target);

    juce::TextButton previousButton { "VORIGE" }, nextButton { "VOLGENDE" }, closeButton { "SLUITEN" };

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::Rectangle<int> currentTarget() const;
    void placeAndLayout();

    std::vector<TourStep> steps;
    int index = 0;
    bool active = false;
    std::function<void()> onFinished;
    juce::Label counter;
    juce::Rectangle<int> cardBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TourOverlay)
};
} // namespace qora
