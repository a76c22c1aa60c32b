// The two guided tours of the editor: the cockpit tour (first run, or PLUGIN TOUR on the about
// page) and the about-page tour. Every target is asked for when the step is shown or painted and
// converted into editor coordinates then, so it follows resizing and panel switches.

#include "MainComponent.h"

#include "UpdateCheck.h"
#include "plugin/QoraPlugin.h"

#include <spdlog/spdlog.h>

namespace qora
{
namespace
{
    using Target = std::function<juce::Rectangle<int>()>;

    /** True when `c` and every parent up to `top` are visible (whether or not `top` is on screen). */
    bool visibleWithin (const juce::Component& c, const juce::Component& top)
    {
        // Walks up from c and stops at top, so top's own visibility is never checked. A component
        // outside top's hierarchy reaches null and counts as visible.
        for (auto* p = &c; p != nullptr && p != &top; p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }

    // An empty rectangle counts as no area, so the result covers only the non-empty one.
    juce::Rectangle<int> unite (juce::Rectangle<int> a, juce::Rectangle<int> b)
    {
        if (a.isEmpty())
            return b;
        if (b.isEmpty())
            return a;
        return a.getUnion (b);
    }
} // namespace

void MainComponent::startMainTour()
{
    // Counts every start of this tour, whether from first run or the about page.
    ++mainTourStarts;

    auto& drums = mainArea.drumsPanel;
    auto& slicer = mainArea.slicerPanel;

    // Each target is a closure evaluated when the step is shown or painted. It captures the
    // component by reference, so that component must outlive the tour. A hidden component yields
    // an empty rectangle, which means full dim and a centred card.
    const auto boundsOf = [this] (juce::Component& c) -> Target {
        return [this, &c] { return visibleWithin (c, *this) ? getLocalArea (&c, c.getLocalBounds()) : juce::Rectangle<int>(); };
    };
    // Expands by dx on the left and right and by dy on the top and bottom; for example, the
    // inspector title gains 180 px on each side.
    const auto expandedBoundsOf = [this] (juce::Component& c, int dx, int dy) -> Target {
        return [this, &c, dx, dy] {
            return visibleWithin (c, *this) ? getLocalArea (&c, c.getLocalBounds()).expanded (dx, dy) : juce::Rectangle<int>();
        };
    };
    // Builds an onShow that switches the editor route when its step appears.
    const auto routeTo = [this] (int route) {
        return [this, route] { setRoute (route); };
    };

    // Steps with an empty target show the card centred over a fully dimmed editor.
    std::vector<TourStep> steps {
        { "Welkom bij QORA MORVA",
          "Korte rondleiding door de cockpit. Klik VOLGENDE, sleep met enter/spatie of klik buiten de kaart om door te gaan. Skip met ESC.",
          {}, {} },
        { "DRUMS / SLICER toggle",
          "Wissel tussen je drum kit en de slicer. QWERTY en MIDI worden automatisch naar de actieve view geleid.",
          [this] {
              // The toggle's highlight spans both header buttons; no visibility check is made
              // because the header is always part of the layout.
              return unite (getLocalArea (&header.getDrumsButton(), header.getDrumsButton().getLocalBounds()),
                            getLocalArea (&header.getSlicerButton(), header.getSlicerButton().getLocalBounds()));
          },
          routeTo (0) },
        { "DRUM PADS",
          "16 pads in MPC volgorde. Sleep een WAV op een pad om te laden, of speel met je QWERTY (Q-R = boven, A-F = midden, Z-V = onder).",
          boundsOf (drums.grid), {} },
        { "Pad inspector",
          "Klik een pad om VOLUME, PAN, TUNE en DECAY te bewerken. Rechtsklik een pad voor MUTE/SOLO/CHOKE GROUP en kopieer/plak.",
          expandedBoundsOf (drums.inspectorTitle, 180, 16), {} },
        { "Kit selector + opslaan",
          "Kies een meegeleverde kit, of bouw je eigen en sla op via SAVE in de header.",
          expandedBoundsOf (drums.kitSelector, 8, 8), {} },
        { "SLICER view",
          "Hier woont je sample. Laad een drumloop, breakbeat of vocal en QORA hakt hem voor je in stukjes.",
          boundsOf (slicer.waveform),
          [this, &slicer] {
              // This step moves to the slicer route. Later steps set the sequencer view
              // themselves, so stepping back with previous restores the right view.
              setRoute (1);
              slicer.setShowSequencer (false);
          } },
        { "Slice modes",
          "AUTO = N gelijke stukken, TRANSIENT = op aanslagdetectie, MANUAL = klik markers zelf in de waveform. RND speelt willekeurig, DET detecteert de BPM.",
          boundsOf (slicer.toolbar), {} },
        { "Slice pads + AI tags",
          "Elke slice krijgt een tag-chip (KCK, SNR, HH, CLP, ...) op basis van de ingebouwde DSP classifier. Klik om te spelen, sleep naar een drum pad om te laden.",
          boundsOf (slicer.padView), [&slicer] { slicer.setShowSequencer (false); } },
        { "AUTOKIT",
          juce::String::fromUTF8 ("Eén klik en QORA scoort alle slices, kiest de sterkste kick, snare, hat, clap en tom, en zet ze in de pads 1-8 met tag-aware defaults (mono kick, choke-groep hi-hat, ...)."),
          expandedBoundsOf (slicer.autoKitButton, 4, 4), {} },
        { "STEPS sequencer",
          "Schakel naar de 16-step sequencer per slice. Iedere rij is een slice, iedere cel een 1/16 noot.",
          expandedBoundsOf (slicer.stepsButton, 4, 4), [&slicer] { slicer.setShowSequencer (true); } },
        { "Step cellen",
          "Klik om aan/uit. Rechtsklik voor probability (100/75/50/25%) en bar-condities (Every2, Every4, Fill, First, Not2). Ook CLEAR / COPY / PASTE row vanuit hier.",
          boundsOf (slicer.sequencerView), [&slicer] { slicer.setShowSequencer (true); } },
        { "PLAY + host sync",
          "Druk PLAY voor free-run. Heeft je DAW transport aan, dan klemt het step-grid op ppqPosition zodat First/Fill/Every4 echt iets betekenen.",
          expandedBoundsOf (slicer.playButton, 4, 4), {} },
        { "BPM SYNC + NO OVERLAP",
          "BPM SYNC time-stretcht elke slice (WSOLA) naar host BPM. NO OVERLAP dwingt mono playback voor strakke melodische chops.",
          [this, &slicer] {
              // Both buttons are highlighted as one area with a 4 px margin.
              return unite (getLocalArea (&slicer.bpmSyncButton, slicer.bpmSyncButton.getLocalBounds()),
                            getLocalArea (&slicer.noOverlapButton, slicer.noOverlapButton.getLocalBounds()))
                  .expanded (4, 4);
          },
          {} },
        { juce::String::fromUTF8 ("QORA logo \xe2\x86\x92 over deze plugin"),
          "Klik linksboven op het logo om de about pagina te openen. Daar kun je deze rondleiding herhalen.",
          [this] { return getLocalArea (&header, header.getLogoBounds()); }, {} },
        { "Klaar",
          "Je bent klaar voor lift-off. Veel chops. ESC sluit deze tour; opnieuw kijken kan via het QORA logo, daar vind je ook de UPDATE knop.",
          {}, {} },
    };

    // The tour shows both views; when it ends (or is skipped) the user gets back the route they had.
    const int routeBefore = processor.slicerOwnsKeyboard.load() != 0 ? 1 : 0;
    // Runs on every ending, including Escape and the close button: it restores the earlier route
    // and records that the tour was seen.
    tourOverlay.start (std::move (steps), [this, routeBefore] {
        setRoute (routeBefore);
        markTourSeen();
    });
}

// The in-memory flag is set even if writing the marker file fails.
void MainComponent::markTourSeen()
{
    processor.tourSeen.store (true);

    const auto marker = tourMarkerFile();
    // A failure to create the folder or the file is only logged; the tour still counts as seen for
    // this session.
    if (! marker.getParentDirectory().createDirectory() || ! marker.create())
        spdlog::warn ("MainComponent: cannot write the tour marker '{}'", marker.getFullPathName().toStdString());
}

void MainComponent::startAboutTour()
{
    // The about page is opened first so this tour's steps describe what is on screen.
    if (! infoOverlay.isVisible())
        infoOverlay.show();

    std::vector<TourStep> steps {
        { "QORA AUDIO", "QORA is een onafhankelijke plugin-studio. MORVA is de eerste plugin van de QORA suite.", {}, {} },
        { "Live sample rate",
          "Je DAW draait op de sample rate die hier wordt getoond. Alle slicer-engines, AUTOKIT-render en time-stretching draaien op dezelfde rate.",
          [this] {
              // A fixed 280 by 80 rectangle centred in the editor, recomputed on every paint so it
              // follows resizing.
              const auto b = getLocalBounds();
              return juce::Rectangle<int> (b.getX() + b.getWidth() / 2 - 140, b.getY() + b.getHeight() / 2 - 40, 280, 80);
          },
          {} },
        { "Knoppen onderin",
          "PLUGIN TOUR start de rondleiding door de cockpit. ABOUT TOUR herhaalt deze uitleg. UPDATE checkt of er een nieuwere MORVA versie klaarstaat.",
          {}, {} },
        { "Sluiten", "Klik CLOSE rechtsboven om terug naar de plugin. Veel plezier.", {}, {} },
    };

    // The empty callback means this tour neither changes the route nor writes the marker.
    tourOverlay.start (std::move (steps), [] {});
}

void MainComponent::checkForUpdate()
{
    // Returns at once; the check runs elsewhere.
    updateChecks.start(); // its own thread; the answer comes back as a message box
}
} // namespace qora
