#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qora
{
/**
    The editor's dark violet look. One instance lives in the editor and is inherited by every
    child. Components pick a variant drawing through a string property (see qora::style):
    "qora_btn_style" = "tumbler" (toggle switch), "qora_knob_style" = "dial" (scaled dial),
    "qora_label_style" = "letterpress" (engraved label text). Any other value, or none, gives
    the default drawing. All drawing runs on the message thread.
*/
class QoraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QoraLookAndFeel();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isHighlighted, bool isDown) override;
    /** Toggle buttons styled "tumbler" show the switch with their caption beside it; others
        keep the tick box. */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    /** Menus opened for a component (a combo box's list, a pad's menu) use the menu colours that
        component specifies for itself, each one it does not specify from the palette. */
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX,
                       int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    /** The toggle switch drawn for buttons styled "tumbler". */
    static void drawTumbler (juce::Graphics&, juce::Rectangle<float> bounds, bool on, bool hover);
    /** The default knob of radius r at centre (cx, cy), pointing at angle (clockwise from 12 o'clock). */
    static void drawDefaultKnob (juce::Graphics&, float cx, float cy, float r, float angle, bool hover);
    /** The scaled dial; the value arc runs from startAngle to angle when position > 0.001. */
    static void drawDial (juce::Graphics&, float cx, float cy, float r, float startAngle,
                          float endAngle, float angle, float position, bool hover);

    /** The style property of a component, "default" when it has none. */
    static juce::String styleOf (const juce::Component&, const char* property);

    /** The colours a menu is drawn in: the palette's, or those `owner` specifies for itself. */
    struct MenuColours
    {
        juce::Colour fill, text, header, highlightFill, highlightText;
    };
    static MenuColours menuColoursFor (const juce::Component* owner);

private:
    void paintMenuBackground (juce::Graphics&, int width, int height, const MenuColours&);
    void paintMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                        bool isHighlighted, bool isTicked, const juce::String& text, const MenuColours&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QoraLookAndFeel)
};
} // namespace qora
