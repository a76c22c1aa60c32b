#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../AudioFileTypes.h"

#include <functional>
#include <memory>
#include <vector>

namespace qora
{
/**
    The loaded loop with its slice markers: click to select and audition a slice, right-click to
    add or remove a marker, drag a marker to move it, Shift+right-click for the marker menu, zoom
    and scroll, and audio files dropped from the desktop. The peak cache is kept until the sample,
    the view or the size changes, and the outline paths with it: painting builds nothing. The
    sweep's timer repaints only the strip the sweep moved over, a hovered marker only its own
    strip. Message thread only.
*/
class WaveformDisplay : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    using Buffer = juce::AudioBuffer<float>;

    WaveformDisplay();
    ~WaveformDisplay() override;

    /** Keeps the cache when the same buffer comes again. */
    void setSample (std::shared_ptr<const Buffer> buffer, double sampleRate);
    void setMarkers (const std::vector<int32_t>& newMarkers);
    void setHighlight (int slice);
    void rebuildPeaks();
    /**
        Shows a background job over the waveform: a short label and a progress bar at `fraction`
        (0..1), in the look and feel's progress-bar colours; an empty label hides them. Repaints
        only the strip they occupy, and only when what is shown changed.
    */
    void setProgress (const juce::String& label, float fraction);
    const juce::String& getProgressLabel() const noexcept { return progressLabel; }
    float getProgressFraction() const noexcept { return progressFraction; }
    /** Where the label and bar are drawn. */
    juce::Rectangle<int> progressArea() const;
    void zoomIn();
    void zoomOut();
    void fit();

    std::function<void (const juce::File&)> onFileDropped;
    std::function<void (int32_t frame)> onAddMarker;
    std::function<void (int index, int32_t frame)> onMoveMarker;
    /** A marker drag that moved its marker ended (after its last onMoveMarker). */
    std::function<void (int index)> onMarkerDragEnded;
    std::function<void (int index)> onRemoveMarker;
    std::function<void (int slice)> onSliceClicked;
    std::function<void()> onMouseReleased;
    std::function<void (int division)> onQuantize;
    std::function<void()> onClearMarkers;
    std::function<void()> onExportSlices;
    /** "Locate..." for a loop the project names but that could not be found: the missing file and the pick. */
    std::function<void (const juce::File&, const juce::File&)> onLocate;
    /** The project's loop when it could not be found (none: no "Locate..." menu). */
    juce::File missingFile;

    float getZoom() const noexcept { return zoom; }
    int32_t getViewStart() const noexcept { return viewStart; }
    int getHighlight() const noexcept { return highlight; }
    int getHoveredMarker() const noexcept { return hoveredMarker; }
    /** The strip the sweep covers now (what its timer repaints, with where it was before). */
    juce::Rectangle<int> sweepArea() const;
    bool isDragHover() const noexcept { return dragHover; }
    bool isPeakCacheValid() const noexcept { return cacheWidth == getWidth() && cacheWidth > 0; }
    int getPeakBuildCount() const noexcept { return peakBuilds; }

    /** Pixel column of a frame and frame of a pixel column in the current view. */
    int xOfFrame (int64_t frame) const;
    int32_t frameOfX (float x) const;
    /** The marker nearest to x closer than 7 pixels (earlier one on a tie), or -1. */
    int markerAt (float x) const;
    /** The Shift+right-click menu. */
    static juce::PopupMenu buildMarkerMenu();
    void handleMarkerMenu (int result);

    /** The audio files the display takes by drop and in its file chooser. */
    AudioFileTypes audioTypes;

    void paint (juce::Graphics&) override;
    void resized() override { invalidate(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override { setHoveredMarker (-1); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    void openLocateChooser();
    std::unique_ptr<juce::FileChooser> locateChooser;
    void timerCallback() override;
    int numFrames() const { return buffer != nullptr ? buffer->getNumSamples() : 0; }
    /** Drops the peak cache and builds it again for the current sample, view and size. */
    void invalidate();
    void setHoveredMarker (int marker);
    /** The strip a marker's line, glow, triangle and number cover. */
    juce::Rectangle<int> markerArea (int marker) const;

    std::shared_ptr<const Buffer> buffer;
    double sampleRate = 44100.0;
    std::vector<int32_t> markers;
    int highlight = -1;
    int draggedMarker = -1;
    bool markerMoved = false;
    float zoom = 1.0f;
    int32_t viewStart = 0;
    std::vector<std::pair<float, float>> peaks;
    /** The outline paths of the peaks, built with them (paint only fills and strokes). */
    juce::Path upperPath, lowerPath, shapePath;
    int hoveredMarker = -1;
    int cacheWidth = 0;
    int peakBuilds = 0;
    bool dragHover = false;
    float sweep = 0.0f, sweepDir = 1.0f;
    juce::String progressLabel;
    float progressFraction = 0.0f;
    void paintProgress (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
} // namespace qora
