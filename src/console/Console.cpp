/*
 * Builds and runs the amplifier's editor: a stage of fixed canvas size holds the knobs, faders,
 * buttons, legends and lamps at the places a ConsoleLayout gives, and one transform fits it to the
 * window. Followers made by attach, bindButton and watch carry values between parameters and
 * widgets, while timers poll what comes without a parameter, such as levels, tuner readings, CPU
 * load and remote commands. Tap tempo keeps a named workspace action open between taps, so
 * attached widgets, undo, redo and remote commands end it before they act. The constructor opens
 * an action of its own only when it changes a parameter, and the destructor undoes full screen and
 * drops the followers while the widgets still exist.
 */
#include "console/Console.h"
#include "console/ConsoleMenus.h"

#include "appkit/AboutContent.h"
#include "appkit/LinkOpener.h"
#include "appkit/SettingsStore.h"
#include "appkit/TextHelpers.h"
#include "appkit/VersionTexts.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"
#include "appkit/GpuLog.h"
#include "face/Picture.h"
#include "standalone/GpuLogWriter.h"
#include "standalone/InputPicker.h"
#include "standalone/StandaloneHolder.h"

#include <cmath>
#include <numeric>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace dunmere::face
{
namespace
{
// Used both to make the delay legends and to measure their text in layDelayRow; if the two sizes
// differed, the row would be laid out for text of another width.
constexpr float tapLegendSize = 21.2265625f;
// The tap time-out is both the longest gap that counts as an interval and the delay after which a
// run of taps is closed.
constexpr double tapTimeoutMs = 2000.0, hintMs = 1500.0;
const char* const switchLabels[2] { "HPF", "LPF" };
const char* const historyLabels[6] { "UNDO", "REDO", "A", "B", "C", "D" };

// Raises the dim colour's opacity to at least 0.85 and leaves a more opaque one as it is: alpha
// 0.5 becomes 0.85, alpha 0.9 stays 0.9.
juce::Colour dimInk (const ConsoleStyle& style) { return style.dim.withAlpha (std::max (style.dim.getFloatAlpha(), 0.85f)); }

// A plain backdrop for a console that was given none.
struct PlainBackdrop final : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff08080d)); }
};
} // namespace

// Finds the largest scale at which the whole canvas fits, and centres it. A window twice as wide
// as the canvas and just as tall first gets scale 2 from its width, fails the height test and
// falls back to scale 1, with half a canvas width as margin on either side.
CanvasFit fitCanvas (int w, int h)
{
    CanvasFit fit;
    float s = (float) w / (float) canvasWidth;
    // The extra pixel absorbs rounding of the window height: a window up to one pixel too short
    // still takes its scale from the width, so it gets no thin side margins.
    if (! ((float) h + 1.0f >= s * (float) canvasHeight))
        s = (float) h / (float) canvasHeight;
    fit.scale = std::max (s, 0.0f);
    // With the one-pixel tolerance the scaled canvas may be slightly taller than the window; the
    // clamp then keeps the offset at zero instead of a negative value.
    fit.x = (int) std::lround (std::max (0.0f, ((float) w - (float) canvasWidth * fit.scale) / 2.0f));
    fit.y = (int) std::lround (std::max (0.0f, ((float) h - (float) canvasHeight * fit.scale) / 2.0f));
    return fit;
}

// The numbers are canvas units, not window pixels; the stage's transform scales them together.
// Points and boxes inside the tuner are given on the canvas too, and the constructor makes them
// relative to the tuner face.
ConsoleLayout productLayout()
{
    ConsoleLayout l;
    l.driveKnob = { 436.8333f, 794.5f, 97.0f, 97.0f };
    l.switchCentres = { { { 572.0f, 805.0f }, { 572.0f, 869.0f } } };
    l.buttonSize = 30.0f;
    l.switchWidth = 74.0f;
    l.switchHeight = 30.0f;
    l.buttonCentres[0] = { 1232.0f, 707.0f };
    l.buttonRects[0] = { 1195.0f, 692.0f, 74.0f, 30.0f };
    l.buttonCentres[1] = { 1322.0f, 707.0f };
    l.buttonRects[1] = { 1285.0f, 692.0f, 74.0f, 30.0f };
    // The register buttons stand 64 units apart, and centre and rectangle must agree. For i = 3
    // the centre is 1399 + 192 = 1591, and the rectangle starts at 1375 + 192 = 1567 with width
    // 48, whose middle is again 1591.
    for (int i = 0; i < 4; ++i)
    {
        l.buttonCentres[(size_t) (2 + i)] = { 1399.0f + 64.0f * (float) i, 707.0f };
        l.buttonRects[(size_t) (2 + i)] = { 1375.0f + 64.0f * (float) i, 692.0f, 48.0f, 30.0f };
    }
    l.hasSwitches = true;
    l.inputMeter = { 99.0f, 793.0f, 10.0f, 80.0f };
    l.inputFader = { 52.0f, 789.0f, 40.0f, 88.0f };
    l.outputMeter = { 1563.0f, 793.0f, 10.0f, 80.0f };
    l.outputFader = { 1580.0f, 789.0f, 40.0f, 88.0f };
    l.faderCapSize = 16.0f;
    l.faderSquash = 0.5f;
    l.lampSize = 7.0f;
    l.tuner = { 117.0f, 610.0f, 300.0f, 135.0f };
    l.version = { 782.0f, 36.0f, 108.0f, 20.0f };
    l.badge = { 900.0f, 8.0f, 110.0f, 30.0f };
    l.cpu = { 1298.0f, 28.0f, 66.0f, 20.0f };
    l.memory = { 1184.0f, 28.0f, 104.0f, 20.0f };
    l.preset = { 268.0f, 25.0f, 220.0f, 26.0f };
    l.gate = { 40.0f, 560.0f, 120.0f, 30.0f };
    l.limiter = { 1480.0f, 560.0f, 150.0f, 30.0f };
    l.needleCentre = { 267.0f, 770.0f };
    l.needleRadius = 141.0f;
    l.needleAngle = 0.6981317f;
    l.strobeBox = { 232.0f, 687.0f, 70.0f, 44.0f };
    l.polyBox = { 150.0f, 612.0f, 234.0f, 76.0f };
    // A status colour that is not transparent makes refreshStatus use it for the CPU figure in
    // place of the style's ink.
    l.statusColour = l.alertColour = juce::Colour (0xffefe4c9);
    l.statusTextSize = 21.2265625f;
    // With this flag refreshStatus writes the loaded preset's name beside the word PRESET; without
    // it the word alone stays as the legend's value.
    l.presetFlag = true;
    // On the pedestal below the tone knobs' row.
    l.emblemPoints = { { 816.0f, 894.0f }, { 856.0f, 894.0f }, { 836.0f, 926.0f } };
    // The tone knobs share the row of the compressor and drive wells (centres at y 843), centred
    // on the pedestal, with their names on the label line at y 763.
    l.toneRow = { 602.0f, 805.0f, 468.0f, 76.0f, 88.0f, 76.0f, 0.7f, false, false };
    l.toneKnobSize = 76.0f;
    l.toneLabelTop = 777.0f;
    l.labelTextSize = 21.2265625f;
    l.delay = { 640.0f, 40.0f, 130.0f, 26.0f };
    return l;
}

namespace
{
// The function-local static is made at first use, so it exists whatever order static initialisers
// run in.
std::function<juce::PropertySet*()>& settingsSource()
{
    static std::function<juce::PropertySet*()> source;
    return source;
}
} // namespace

// A source given here takes precedence over the standalone holder; passing an empty function
// brings the holder back into use.
void setStandaloneSettingsSource (std::function<juce::PropertySet*()> source) { settingsSource() = std::move (source); }

// Null means there is no settings store, as when no standalone holder exists, so callers must test
// the result. A source that was set is final: if it returns null, the holder is not asked.
juce::PropertySet* standaloneSettings()
{
    if (auto& source = settingsSource(); source != nullptr)
        return source();
    auto* holder = standalone::StandalonePluginHolder::getInstance();
    return holder != nullptr ? holder->settings : nullptr;
}

juce::RangedAudioParameter* findParameterOf (AmpProcessor& amp, const juce::String& id)
{
    return amp.findParameter (id);
}

// ---- construction ----

Console::Console (AmpProcessor& processor, std::unique_ptr<juce::Component> backdropIn, const ConsoleLayout& layoutIn,
                  const ConsoleStyle& styleIn)
    : juce::AudioProcessorEditor (processor),
      amp (processor),
      layout (layoutIn),
      style (styleIn),
      backdrop (backdropIn != nullptr ? std::move (backdropIn) : std::make_unique<PlainBackdrop>()),
      driveKnob (styleIn.driveKnob, ArtKnob::Pointer {}),
      inputFader (styleIn.faderCap),
      outputFader (styleIn.faderCap),
      inputMeter ([&processor] { return processor.getInputLevelDb(); }),
      outputMeter ([&processor] { return processor.getOutputLevelDb(); }),
      gateLearner (processor.getParameterTree(), processor.inputLevelAtomic(), &processor.gateListenFeed()),
      learnGlass (gateLearner)
{
    // Milliseconds with a fraction. tapTempo reads the time through this member, so another time
    // source can be put in its place.
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    look.face = style.knobColour;
    look.text = style.ink;

    // Legends (the delay row at its own size, status legends at the layout's).
    for (int i = 0; i < legendCount; ++i)
    {
        float size = style.textSize;
        if (i == delayCaption || i == delayDivision || i == delayTempo)
            size = tapLegendSize;
        else if (i == cpuLegend || i == memoryLegend)
            size = layout.statusTextSize;
        else if (i == gateLegend || i == limiterLegend)
            size = 1.6f * style.textSize;
        legends[(size_t) i] = std::make_unique<Legend> (size);
        legends[(size_t) i]->setColours (style.ink, dimInk (style), style.accent, style.alert);
    }

    // Timers, faders, meters and lamps.
    after.action = [this] { endTapTempo(); };
    // The lamps' functions go on reading these meters after the constructor has returned, so the
    // meters must belong to the processor, which outlives its editor.
    const auto& meters = processor.getMeters();
    // The exchange reads the clip flag and clears it in one atomic step, so a clip that the audio
    // thread reports between a separate read and write could not get lost. The cast is needed
    // because getMeters gives a const view and clearing writes to it.
    lamps[0] = std::make_unique<Lamp> (style.lamps[0],
                                       [&meters] { return const_cast<std::atomic<std::uint8_t>&> (meters.inputClip).exchange (0) != 0 ? 1.0f : 0.0f; },
                                       1000.0, 500.0);
    lamps[1] = std::make_unique<Lamp> (style.lamps[1],
                                       [&meters] { return const_cast<std::atomic<std::uint8_t>&> (meters.outputClip).exchange (0) != 0 ? 1.0f : 0.0f; },
                                       1000.0, 500.0);
    // Turns decibels into brightness: a gate level of -20 dB gives 1, -10 dB gives 0.5 and 0 dB
    // gives 0. The limiter lamp below does the same on a scale of 3 dB, so 1.5 dB of reduction is
    // half brightness.
    lamps[2] = std::make_unique<Lamp> (style.lamps[2], [&meters] { return meters.gateLevelDb.load() / -20.0f; }, 150.0, 350.0);
    lamps[3] = std::make_unique<Lamp> (style.lamps[3], [&meters] { return meters.limiterGainReduction.load() / -3.0f; }, 300.0, 400.0);

    // Tuner face on the processor's readings, refreshed at 30 Hz.
    tunerFace = std::make_unique<TunerFace> (tunerReading, strobe);
    tunerPulse.action = [this] {
        const auto& readout = amp.getTunerReadout();
        tunerReading.frequency = readout.shownFrequency();
        tunerReading.cents = readout.shownCents();
        tunerReading.reference = (float) amp.getTunerReference();
        refreshTunerDisplay();
    };
    tunerPulse.startTimerHz (30);

    // The GPU log writer and, in the standalone program, the input picker (made once).
    standalone::installGpuLogWriter (&standalone::writeGpuLog);
    if (isStandalone())
        standaloneInputs::ensureInputPicker();

    // Construction must leave the processor's state as it found it; what it changes is one step.
    // Only what must change opens a step, so that opening the editor leaves the state untouched.
    driveSteps = (bool) amp.getSettingsStore().get ("drive_steps", false);
    // Opens the named action at the first call only, however many changes follow. The end of the
    // constructor closes it if transactionOpen is set, so begin and close stay paired.
    auto openStep = [this] {
        if (! transactionOpen)
            amp.getWorkspace().beginNamedAction ("Open");
        transactionOpen = true;
    };
    // The drive's smoothing follows the drive-steps setting when that setting changes, not here:
    // opening the editor must not dirty a session.
    if (isStandalone())
        if (auto* settings = standaloneSettings(); settings != nullptr && ! settings->containsKey ("stereoSpaceSet"))
        {
            // The key is written before the mode is set and whether or not the parameter exists,
            // so this happens once per settings store. Without it, each start would overwrite the
            // mode the user has chosen since.
            settings->setValue ("stereoSpaceSet", true);
            if (auto* mode = amp.findParameter ("stereo_mode"))
            {
                openStep();
                mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
            }
        }

    // Stage, backdrop and drive knob.
    addAndMakeVisible (stage);
    // The stage keeps the canvas size for good; resized changes its transform, not its bounds.
    // That is why each place call for a child of the stage can use layout numbers as they are.
    stage.setBounds (0, 0, canvasWidth, canvasHeight);
    const auto lines = brandLines (amp.getProduct());
    // The backdrop is held as a plain juce::Component, so the two lines are left in its property
    // set under fixed names instead of going through a setter.
    backdrop->getProperties().set ("makerLine", lines.first);
    backdrop->getProperties().set ("productLine", lines.second);
    stage.addAndMakeVisible (*backdrop);
    backdrop->setBounds (stage.getLocalBounds());
    stage.addAndMakeVisible (driveKnob);
    place (driveKnob, layout.driveKnob);

    // Tone knobs and their hover spots; bound by the slot refresh.
    for (int i = 0; i < 6; ++i)
    {
        // The six knobs and spots are made once and reused for whichever channel is selected.
        // addChildComponent leaves them hidden, so an unused one does not show.
        toneKnobs.push_back (std::make_unique<ArtKnob> (style.toneKnob, ArtKnob::Pointer {}));
        hoverSpots.push_back (std::make_unique<HoverSpot>());
        stage.addChildComponent (*toneKnobs.back());
        stage.addChildComponent (*hoverSpots.back());
    }

    // Switch buttons.
    for (int i = 0; i < 8; ++i)
    {
        // Buttons 0 and 1 are the two filter switches, bound further down if the layout has them.
        // Buttons 2 to 7 belong to the channel and start hidden and without a name.
        auto button = std::make_unique<PushButton> (i < 2 ? switchLabels[i] : "");
        buttonNames[(size_t) i] = i < 2 ? switchLabels[i] : "";
        stage.addChildComponent (*button);
        if (i < 2 && layout.hasSwitches)
        {
            // A switch width or height of zero means the square button size. The product layout's
            // 74 by 30 around (572, 805) gives a button from x 535 to 609 and y 790 to 820.
            const float w = layout.switchWidth > 0.0f ? layout.switchWidth : layout.buttonSize;
            const float h = layout.switchHeight > 0.0f ? layout.switchHeight : layout.buttonSize;
            place (*button, juce::Rectangle<float> (w, h).withCentre (layout.switchCentres[(size_t) i]));
            button->setVisible (true);
        }
        switches.push_back (std::move (button));
    }

    // History and register buttons; their actions belong to the registers and history.
    for (int i = 0; i < 6; ++i)
    {
        auto button = std::make_unique<PushButton> (historyLabels[i]);
        button->latching = false;
        // A rectangle with an area wins; otherwise the button is a square of buttonSize on its
        // centre point, so a layout needs to fill in only one of the two.
        const auto r = layout.buttonRects[(size_t) i];
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            place (*button, r);
        else
            place (*button, juce::Rectangle<float> (layout.buttonSize, layout.buttonSize).withCentre (layout.buttonCentres[(size_t) i]));
        stage.addAndMakeVisible (*button);
        historyButtons.push_back (std::move (button));
    }

    // Plate sliders.
    for (int i = 0; i < 3; ++i)
    {
        auto slider = std::make_unique<PlateSlider> (style.sliderCap);
        slider->capAngle = layout.sliderAngle;
        slider->capSize = layout.sliderCapSize;
        if (i == 2)
            slider->steps = 2;
        // The sliders are made and placed even when the layout has no full face, so code that
        // indexes them finds all three; they are then hidden and get no parameter.
        stage.addChildComponent (*slider);
        slider->setVisible (layout.fullFace);
        place (*slider, layout.sliders[(size_t) i]);
        sliders.push_back (std::move (slider));
    }

    // JUCE paints children in the order they were added, so adding the legends here puts them over
    // the backdrop, knobs and buttons.
    for (auto& legend : legends)
        stage.addChildComponent (*legend);

    // Reverb, delay and cabinet legends.
    legends[reverbLegend]->setVisible (layout.fullFace);
    place (*legends[reverbLegend], layout.reverb);
    // watch gives null when the parameter is missing, and the legend then stays without text. The
    // initial update runs the same function that later changes run, so the first text needs no
    // code of its own.
    if (auto* a = watch ("reverb_type", [this] (float plain) {
            if (auto* p = dynamic_cast<juce::AudioParameterChoice*> (amp.findParameter ("reverb_type")))
                legends[reverbLegend]->setTexts ("REVERB", reverbTypeText (p->choices, (int) std::lround (plain)));
        }))
        a->sendInitialUpdate();
    auto& caption = *legends[delayCaption];
    // The caption stays clickable while the host sets the tempo, but the click then does nothing;
    // the hover text tells the user which of the two cases holds.
    caption.onClick = [this] {
        if (tapEnabled)
            tapTempo();
    };
    caption.onHover = [this] (bool in) {
        auto& c = *legends[delayCaption];
        if (in)
            nameTag.show ({ (float) c.getX() + (float) c.getWidth() / 2.0f, (float) c.getY() - 22.0f },
                          tapEnabled ? "TAP TEMPO" : "HOST TEMPO");
        else
            nameTag.show ({}, {});
    };
    // Ignores the value it is handed and reads both parameters again, so one function can serve
    // both watches. The row is laid out last because its places depend on the widths of the new
    // texts.
    auto delayTexts = [this] (float) {
        auto* div = amp.findParameter ("delay_div");
        auto* bpm = amp.findParameter ("delay_bpm");
        legends[delayCaption]->setTexts ({}, "DELAY");
        legends[delayDivision]->setTexts ({}, div != nullptr ? div->getCurrentValueAsText() : juce::String());
        legends[delayTempo]->setTexts ({}, bpm != nullptr ? juce::String (juce::roundToInt (bpm->convertFrom0to1 (bpm->getValue()))) + " BPM"
                                                          : juce::String());
        layDelayRow();
    };
    if (auto* a = watch ("delay_div", delayTexts))
        a->sendInitialUpdate();
    if (auto* a = watch ("delay_bpm", delayTexts))
        a->sendInitialUpdate();
    // The initial updates above have already laid out the row with tapEnabled as it was before;
    // now that it is known, the row is laid out again so that the tempo legend shows or hides
    // correctly.
    tapEnabled = isStandalone() || ! hostGivesTempo();
    layDelayRow();
    legends[cabinetLegend]->setVisible (layout.fullFace);
    place (*legends[cabinetLegend], layout.cabinet);

    // Faders, meters, tuner face and lamps.
    for (auto* c : std::initializer_list<juce::Component*> { &inputFader, &outputFader, &inputMeter, &outputMeter, tunerFace.get() })
        stage.addAndMakeVisible (*c);
    place (inputFader, layout.inputFader);
    place (outputFader, layout.outputFader);
    place (inputMeter, layout.inputMeter);
    place (outputMeter, layout.outputMeter);
    place (*tunerFace, layout.tuner);
    // The needle is drawn in the tuner face's own coordinates. In the product layout the pivot
    // becomes (267 - 117, 770 - 610) = (150, 160), which lies below the face's lower edge at 135.
    tunerFace->needle.pivot = layout.needleCentre - layout.tuner.getPosition();
    // A radius of zero or less in the layout keeps the one the face came with.
    tunerFace->needle.radius = layout.needleRadius > 0.0f ? layout.needleRadius : tunerFace->needle.radius;
    tunerFace->needle.arc = layout.tunerArc;
    tunerFace->strobeBox = layout.strobeBox.translated (-layout.tuner.getX(), -layout.tuner.getY());
    tunerFace->polyBox = layout.polyBox.translated (-layout.tuner.getX(), -layout.tuner.getY());
    for (auto* f : { &inputFader, &outputFader })
    {
        f->capSize = layout.faderCapSize;
        f->capSquash = layout.faderSquash;
    }
    for (auto* m : { &inputMeter, &outputMeter })
    {
        m->dots = layout.meterDots;
        m->dotSize = layout.meterDotSize;
    }
    // The order must match the lamps made above: input clip, output clip, gate, limiter. The place
    // of the third is also the spot that starts gate learning on a double click.
    const std::array<juce::Rectangle<float>, 4> lampPlaces { { { 98.0f, 879.0f, 12.0f, 12.0f },
                                                               { 1562.0f, 879.0f, 12.0f, 12.0f },
                                                               { 48.0f, 901.0f, 12.0f, 12.0f },
                                                               { 1544.0f, 901.0f, 12.0f, 12.0f } } };
    for (size_t i = 0; i < lamps.size(); ++i)
    {
        lamps[i]->size = layout.lampSize;
        stage.addAndMakeVisible (*lamps[i]);
        place (*lamps[i], lampPlaces[i]);
    }

    // Bindings.
    attach (driveKnob, "preamp_gain");
    if (layout.fullFace)
    {
        attach (*sliders[0], "reverb_mix");
        attach (*sliders[1], "delay_mix");
    }
    attach (outputFader, "out_trim");
    attach (inputFader, "in_trim");
    watch ("cab_on", [this] (float) { sayCabinet(); });
    // Mute counts only while the tuner is on: with tuner_on off and tuner_mute on, both flags are
    // false. Each of the two parameters can change the result, so both watches run this.
    auto tunerState = [this] (float) {
        tunerFace->tunerOn = plainValue ("tuner_on") > 0.5f;
        tunerFace->mute = tunerFace->tunerOn && plainValue ("tuner_mute") > 0.5f;
        tunerFace->repaint();
    };
    if (auto* a = watch ("tuner_on", tunerState))
        a->sendInitialUpdate();
    if (auto* a = watch ("tuner_mute", tunerState))
        a->sendInitialUpdate();
    // This must come after attach for the two faders. sayLever wraps the handlers it finds, while
    // attach replaces them, so in the other order the announcements would be lost.
    sayLever (inputFader, "INPUT", "in_trim");
    sayLever (outputFader, "OUTPUT", "out_trim");
    if (layout.hasSwitches)
    {
        bindButton (*switches[0], "cab_hpf_on");
        bindButton (*switches[1], "cab_lpf_on");
    }
    wireControls();
    // The watches send no initial update; the single refreshSlots after the loop sets up both
    // slots at once.
    for (int slot = 0; slot < 2; ++slot)
        watch (choiceParameterId (slot), [this] (float) { refreshSlots(); });
    refreshSlots();

    // Emblem.
    stage.addAndMakeVisible (emblem);
    if (! layout.emblemPoints.empty())
    {
        juce::Rectangle<float> box (layout.emblemPoints.front(), layout.emblemPoints.front());
        for (auto p : layout.emblemPoints)
            box = box.getUnion (juce::Rectangle<float> (p, p));
        place (emblem, box.expanded (6.0f));
    }
    emblem.onClick = [this] { corvanel::appkit::openLink (productWebLink (amp.getProduct(), isStandalone())); };

    // The version badge, over the canvas beside the version legend.
    versionBadge = std::make_unique<corvanel::appkit::VersionBadge> (
        const_cast<corvanel::appkit::UpdateChecker&> (amp.getUpdateChecker()),
        aboutTheProduct (kitFacts (amp.getProduct()), style.mark, isStandalone()),
        juce::AudioProcessor::getWrapperTypeDescription (amp.wrapperType));
    versionBadge->setPanelTypeface (faceTypeface());
    // Its call-out opens inside the editor: a window that holds the editor may have its GL
    // surface over everything else it shows.
    versionBadge->callOutHost = this;
    addAndMakeVisible (*versionBadge);
    // The automatic update check: never while the editor opens, and only while it is on
    // screen; then once an hour it asks whether a day has passed since the last one.
    updateTimer.action = [this] {
        if (! isShowing())
            return;
        checkForUpdatesIfDue();
        updateTimer.startTimer (3600000);
    };
    updateTimer.startTimer (30000);

    // Status legends.
    auto& version = *legends[versionLegend];
    version.setTexts ({}, "v" + juce::String (amp.getProduct().version));
    version.setVisible (true);
    place (version, layout.version);
    // The memory legend is placed but not shown here, because refreshStatus shows it only when
    // there is a figure to give.
    for (auto i : { cpuLegend, presetLegend })
    {
        legends[(size_t) i]->setVisible (true);
        place (*legends[(size_t) i], i == cpuLegend ? layout.cpu : layout.preset);
    }
    place (*legends[memoryLegend], layout.memory);
    legends[presetLegend]->setTexts (layout.presetFlag ? "PRESET" : "", layout.presetFlag ? "" : "PRESET");

    legends[gateLegend]->setTexts ({}, "GATE");
    legends[limiterLegend]->setTexts ({}, layout.limiterText);
    for (auto i : { gateLegend, limiterLegend })
    {
        legends[(size_t) i]->setValueColour (dimInk (style));
        legends[(size_t) i]->setVisible (true);
    }
    placeRotated (*legends[gateLegend], layout.gate, layout.gateAngle);
    placeRotated (*legends[limiterLegend], layout.limiter, layout.limiterAngle);

    // The learn glass over the gate area.
    stage.addChildComponent (learnGlass);
    // The glass takes the tuner's rectangle, and startGateLearning brings it to the front.
    place (learnGlass, layout.tuner);
    learnGlass.setInset (10.0f, 4.0f);

    // Timers.
    refreshStatus();
    startTimerHz (4);
    // Fetching goes through a function object so that the source of commands can be exchanged;
    // pollRemoteCommands does nothing while it is empty.
    takeRemoteCommand = [this] (int slot) { return amp.getRemoteCommands().take (slot); };
    // Pairs with pollerClosed in the destructor.
    amp.getRemoteCommands().pollerOpened();
    pulse.action = [this] {
        pollRemoteCommands();
        paceByAudio (pulse, 100);
    };
    pulse.startTimerHz (100);

    setWantsKeyboardFocus (true);
    // The console's own one-shot timers go with it, so none of them can outlive it.
    focusTimer.action = [this] {
        if (isShowing())
            grabKeyboardFocus();
    };
    focusTimer.startTimer (300);

    // Added after the stage's other children so that the hints lie over them; the functions that
    // show a hint after something else was raised call toFront as well.
    stage.addChildComponent (nameTag);
    setResizable (true, true);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) canvasWidth / (double) canvasHeight);
    setResizeLimits (960, 540, 2048, 1153);
    // setSize runs resized, which scales the stage and places the badge, so it comes after both
    // exist and after the limits are in force.
    setSize (1024, 576);

    artList = { { "knob-drive", style.driveKnob }, { "knob-tone", style.toneKnob }, { "slider-cap", style.sliderCap },
                { "fader-cap", style.faderCap } };
    // A style may leave out lamp pictures; those without a valid image do not enter the list.
    for (int i = 0; i < 4; ++i)
        if (style.lamps[(size_t) i].isValid())
            artList.emplace_back ("lamp-" + juce::String (i), style.lamps[(size_t) i]);
#if QV_DEVELOPER_HOOKS
    // Posted to the message loop so that the export starts on a finished console. The weak token
    // drops the call if the console has gone by the time it runs.
    if (const auto folder = developerVariable ("DUNMERE_WEB_EXPORT"); folder.isNotEmpty())
        juce::MessageManager::callAsync ([token = std::weak_ptr<bool> (alive), this, folder] {
            if (token.lock() != nullptr)
                startWebExport (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
        });
#endif

    if (transactionOpen)
        amp.getWorkspace().closeNamedAction();
    transactionOpen = false;
    wireMenus (*this);
    // With nested children included, the console hears mouse events from whatever lies on the
    // stage. Their positions are relative to the child that was hit, which mouseDoubleClick has to
    // convert.
    stage.addMouseListener (this, true);
    cabinetsChanged();
    refreshHistory();
    // From now on a workspace change may bring the channel memory and the smoothing in line;
    // opening the editor itself changes nothing.
    historyReconciles = true;
}

Console::~Console()
{
    // Cleared before anything else, so that closing the tap action two lines down cannot call back
    // into a console that is being taken apart.
    amp.getWorkspace().onChanged = nullptr;
    amp.getRemoteCommands().pollerClosed();
    endTapTempo();
    // The window would otherwise stay in kiosk mode, without its title bar, after the editor has
    // gone.
    if (fullScreen)
        leaveFullScreen();
    gateLearner.cancel();
    *alive = false;
    stopTimer();
    pulse.stopTimer();
    tunerPulse.stopTimer();
    after.stopTimer();
    focusTimer.stopTimer();
    flashTimer.stopTimer();
    hintTimer.stopTimer();
    sheet.reset();
    versionBadge.reset();
    // The followers call functions that refer to widgets and to this console. Dropping them here,
    // before the members are destroyed, means no parameter change can reach a widget that no
    // longer exists.
    for (auto& binding : toneBindings)
        binding.attachment.reset();
    attachments.clear();
}

// ---- bindings ----

namespace
{
// These give attach one name for three setters whose argument lists differ, so that a single
// template serves the three widget types.
void setShown (ArtKnob& knob, float u) { knob.setValue (u); }
void setShown (PlateSlider& slider, float u) { slider.setValue (u, false); }
void setShown (ColumnFader& fader, float u) { fader.setValue (u, false); }
} // namespace

// Ties a widget to a parameter in both directions. Widgets work in 0 to 1 and followers in the
// parameter's plain units, so each direction converts. The result is owned by `attachments`; it is
// null when the parameter does not exist, and the widget then gets no handlers. The widget is held
// by reference and must outlive its follower.
template <class Widget>
ParameterFollower* Console::attach (Widget& widget, const juce::String& id)
{
    auto* param = amp.findParameter (id);
    if (param == nullptr)
        return nullptr;
    auto attachment = std::make_unique<ParameterFollower> (
        *param,
        [&widget, param] (float plain) {
            const float u = juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (plain));
            // The widgets repaint themselves only for a move of 1e-6 or more.
            if (std::abs (u - widget.getValue()) >= 0.000001f)
                setShown (widget, u);
        },
        nullptr);
    // The raw pointer stays good after the move into `attachments`, because only the owning
    // pointer moves, not the follower itself.
    auto* a = attachment.get();
    // A run of taps is closed before the drag begins, so that the drag does not become part of the
    // tap tempo action.
    widget.onBegin = [this, a] {
        endTapTempo();
        a->beginGesture();
    };
    widget.onChange = [a, param] (float u) { a->setValueAsPartOfGesture (param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, u))); };
    widget.onEnd = [a] { a->endGesture(); };
    widget.defaultValue = amp.defaultFor (*param);
    // Brings the widget to the parameter's present value at once; without it the widget would wait
    // for the next change.
    a->sendInitialUpdate();
    attachments.push_back (std::move (attachment));
    return a;
}

// The template's body is in this source file, so each widget type that other sources attach must
// be listed here, and each needs a setShown of its own.
template ParameterFollower* Console::attach<ArtKnob> (ArtKnob&, const juce::String&);
template ParameterFollower* Console::attach<PlateSlider> (PlateSlider&, const juce::String&);
template ParameterFollower* Console::attach<ColumnFader> (ColumnFader&, const juce::String&);

// The two-state counterpart of attach: a parameter above 0.5 shows as on, and a press writes 1 or
// 0 as one complete gesture, since a button has no drag. A missing parameter leaves the button
// without a handler.
void Console::bindButton (PushButton& button, const juce::String& id)
{
    auto* param = amp.findParameter (id);
    if (param == nullptr)
        return;
    auto attachment = std::make_unique<ParameterFollower> (
        *param, [&button] (float plain) { button.setOn (plain > 0.5f, false); }, nullptr);
    auto* a = attachment.get();
    button.onToggle = [this, a] (bool on) {
        endTapTempo();
        a->setValueAsCompleteGesture (on ? 1.0f : 0.0f);
    };
    a->sendInitialUpdate();
    attachments.push_back (std::move (attachment));
}

// Runs an action with the plain value when the parameter changes, but not at once: a caller that
// wants a first run calls sendInitialUpdate on the result, after testing it for null. The follower
// lives in `attachments`, so an action may use the console without a token.
ParameterFollower* Console::watch (const juce::String& id, std::function<void (float)> action)
{
    auto* param = amp.findParameter (id);
    if (param == nullptr)
    {
        // A parameter of its own that nothing else moves: the attachment never calls.
        static juce::AudioParameterFloat nowhere (juce::ParameterID { "console_nowhere", 1 }, "", 0.0f, 1.0f, 0.0f);
        attachments.push_back (std::make_unique<ParameterFollower> (nowhere, nullptr, nullptr));
        return nullptr;
    }
    attachments.push_back (std::make_unique<ParameterFollower> (*param, std::move (action), nullptr));
    return attachments.back().get();
}

// A missing parameter reads as 0, which the on/off tests in this class take as off.
float Console::plainValue (const juce::String& id) const
{
    auto* p = amp.findParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

// Writes the value without opening a gesture; an unknown id is ignored.
void Console::setPlainValue (const juce::String& id, float plain)
{
    if (auto* p = amp.findParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// ---- engine entries and slots ----

void Console::selectEngineEntry (int n)
{
    // The cast gives null both for no engine and for an engine without channels. The range test
    // matters because the number can come from a remote command, which may name a channel that
    // does not exist.
    auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine());
    if (engine == nullptr || n < 0 || n >= engine->channels().rows())
        return;
    endTapTempo();
    engine->selectChannel (n);
    // Chosen here: the status refresh must not take it for a switch of the engine's own, and a
    // later switch of the host's back to the previous channel must still count as one.
    lastEngineEntry = engine->currentChannel();
    refreshSlots();
}

// ---- layout and painting ----

void Console::place (juce::Component& c, juce::Rectangle<float> r)
{
    // Rounds outwards so that no edge is cut off. The product layout's drive knob spans x 436.83
    // to 533.83 and y 794.5 to 891.5, and gets the bounds 436 to 534 by 794 to 892, which is 98 by
    // 98.
    c.setBounds (r.getSmallestIntegerContainer());
}

// Turns the component about the middle of its own rectangle, by an angle in radians. An angle of
// zero leaves the component's transform alone.
void Console::placeRotated (juce::Component& c, juce::Rectangle<float> r, float angle)
{
    place (c, r);
    if (angle != 0.0f)
        c.setTransform (juce::AffineTransform::rotation (angle, r.getCentreX(), r.getCentreY()));
}

// Must run after a change of any of the three texts or of tapEnabled, since it measures the texts
// to share out the row. A hidden tempo asks for no width, and an empty row rectangle hides all
// three legends.
void Console::layDelayRow()
{
    const auto row = layout.delay;
    auto widthOf = [] (const Legend& legend) { return textWidth (legend.getValueText(), tapLegendSize, 0.0f) + 8.0f; };
    const bool tempoShown = tapEnabled && layout.fullFace;
    const auto places = placeDelayRow (row, widthOf (*legends[delayCaption]), widthOf (*legends[delayDivision]),
                                       tempoShown ? widthOf (*legends[delayTempo]) : 0.0f);
    place (*legends[delayCaption], places.caption);
    place (*legends[delayDivision], places.division);
    place (*legends[delayTempo], places.tempo);
    legends[delayCaption]->setVisible (! row.isEmpty());
    legends[delayDivision]->setVisible (! row.isEmpty());
    legends[delayTempo]->setVisible (! row.isEmpty() && tempoShown);
}

void Console::resized()
{
    const auto fit = fitCanvas (getWidth(), getHeight());
    stage.setTransform (juce::AffineTransform::scale (fit.scale).translated ((float) fit.x, (float) fit.y));
    // The badge is a child of the console, not of the stage, so the stage's transform does not
    // reach it and its rectangle is converted here. The test covers a resize before the badge is
    // made.
    if (versionBadge != nullptr)
        versionBadge->setBounds (layout.badge.transformedBy (stage.getTransform()).toNearestInt());
    afterResized();
    if (sheet != nullptr)
        sheet->setBounds (getLocalBounds());
}

void Console::paint (juce::Graphics& g)
{
    const auto fit = fitCanvas (getWidth(), getHeight());
    const float w = (float) canvasWidth * fit.scale, h = (float) canvasHeight * fit.scale;
    // When the canvas covers the window to within a pixel there is no margin to fill, and the
    // stage paints everything.
    if (w + 1.0f >= (float) getWidth() && h + 1.0f >= (float) getHeight())
        return;
    g.saveState();
    // The area left out is one pixel smaller than the canvas on each side, so the fill runs
    // slightly under its edge and rounding leaves no unpainted line between the two.
    g.excludeClipRegion (juce::Rectangle<float> ((float) fit.x + 1.0f, (float) fit.y + 1.0f, std::max (0.0f, w - 2.0f),
                                                 std::max (0.0f, h - 2.0f))
                             .toNearestInt());
    g.fillAll (juce::Colour (0xff08080d));
    g.restoreState();
}

// ---- standalone window ----

bool Console::isStandalone() const { return amp.wrapperType == juce::AudioProcessor::wrapperType_Standalone; }

bool Console::hostGivesTempo() const
{
    // A tempo of zero or less counts as none, which enables tap tempo.
    return amp.hostBpm() > 0.0;
}

juce::DocumentWindow* Console::documentWindow() const { return findParentComponentOfClass<juce::DocumentWindow>(); }

void Console::parentHierarchyChanged()
{
    if (! isStandalone())
        return;
    const auto* info = findProductInfo (amp.getProduct().id);
    // The console has a window only once it has been added to one, so the name is set here and not
    // in the constructor.
    if (auto* window = documentWindow(); window != nullptr && info != nullptr)
        window->setName (corvanel::appkit::joinNames (juce::String (std::string (info->maker)), juce::String (std::string (info->displayName))));
}

void Console::addWindowSections (juce::PopupMenu& menu)
{
    if (! isStandalone())
        return;
    menu.addSectionHeader ("WINDOW");
    juce::PopupMenu::Item item ("Full screen");
    item.setTicked (fullScreen);
    // The menu item may run after the console has gone, so the weak token is tested before `this`
    // is used.
    item.setAction ([token = std::weak_ptr<bool> (alive), this] {
        if (token.lock() != nullptr)
            toggleFullScreen();
    });
    menu.addItem (std::move (item));
}

void Console::toggleFullScreen()
{
    if (fullScreen)
    {
        leaveFullScreen();
        return;
    }
    auto* window = documentWindow();
    if (! isStandalone() || window == nullptr)
        return;
    // The title bar height, the position and the editor's size are each saved before the step that
    // alters them; leaveFullScreen depends on the windowed values.
    savedTitleBarHeight = window->getTitleBarHeight();
    window->setTitleBarHeight (0);
    for (auto* child : window->getChildren())
        if (child->getName() == "Options")
            child->setVisible (false);
    savedWindowPosition = window->getPosition();
    // A screen seldom has the canvas's exact ratio, so the fixed ratio and the upper size limit
    // are lifted before the window grows; either would stop the editor from filling it.
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (0.0);
    setResizeLimits (960, 540, 1073741823, 1073741823);
    savedEditorSize = getLocalBounds();
    // fullScreen is still false during this call, so size changes it causes do not reach
    // fillParent through parentSizeChanged; the editor is fitted once, after the flag is set.
    juce::Desktop::getInstance().setKioskModeComponent (window, false);
    fullScreen = true;
    fillParent();
}

void Console::parentSizeChanged()
{
    if (fullScreen)
        fillParent();
}

void Console::fillParent()
{
    // Takes off the console's own offset so that it ends at the parent's edge: at (0, 30) in a
    // parent of 1920 by 1080 it becomes 1920 by 1050. At least one pixel remains in a parent that
    // is still empty.
    if (auto* parent = getParentComponent())
        setSize (juce::jmax (1, parent->getWidth() - getX()), juce::jmax (1, parent->getHeight() - getY()));
}

void Console::leaveFullScreen()
{
    if (! fullScreen)
        return;
    // Cleared first, because the steps below resize the parent, and parentSizeChanged would
    // otherwise stretch the editor to fill it again.
    fullScreen = false;
    auto* window = documentWindow();
    // The ratio and limits come back before the saved size is set, so the editor is again held to
    // them when it gets that size.
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) canvasWidth / (double) canvasHeight);
    juce::Desktop::getInstance().setKioskModeComponent (nullptr, false);
    setResizeLimits (960, 540, 2048, 1153);
    if (! savedEditorSize.isEmpty())
        setSize (savedEditorSize.getWidth(), savedEditorSize.getHeight());
    // Without a window, for instance when the console has already been taken out of it, there is
    // no title bar, button or position to restore.
    if (window == nullptr)
        return;
    // The title bar returns before the content size is set, because the window's outer size is
    // worked out from the content and the bar together.
    window->setTitleBarHeight (savedTitleBarHeight);
    for (auto* child : window->getChildren())
        if (child->getName() == "Options")
            child->setVisible (true);
    // The window round the editor as before, its title bar back: the content fits the editor
    // again (and with it the resize corner, at the editor's corner).
    window->setContentComponentSize (getX() + getWidth(), getY() + getHeight());
    window->setTopLeftPosition (savedWindowPosition);
    // Stores the windowed position, so that the next start does not take the place the window had
    // in full screen.
    if (auto* settings = standaloneSettings())
    {
        settings->setValue ("windowX", savedWindowPosition.x);
        settings->setValue ("windowY", savedWindowPosition.y);
    }
}

// ---- status and remote commands ----

juce::String Console::memoryText (double m)
{
    // Written as a negated comparison so that a value that is not a number gives an empty text
    // too, like zero and negative values.
    if (! (m > 0.0))
        return {};
    // The switch to GB comes at 1000, not 1024, which keeps the text short: 512.4 gives "512 MB",
    // 1000 gives "1.0 GB" (1000 / 1024 is 0.98) and 1536 gives "1.5 GB".
    if (m < 1000.0)
        return juce::String (juce::roundToInt (m)) + " MB";
    return juce::String (m / 1024.0, 1) + " GB";
}

// Reads the resident set from the second field of statm, which counts pages: 25600 pages of 4096
// bytes are 100 MB. Where it cannot be read, and on other platforms, the result is 0, which hides
// the memory legend.
double Console::residentMegabytes()
{
#if JUCE_LINUX
    juce::File statm ("/proc/self/statm");
    const auto fields = juce::StringArray::fromTokens (statm.loadFileAsString(), false);
    if (fields.size() < 2)
        return 0.0;
    const auto pages = fields[1].getLargeIntValue();
    const auto pageSize = (juce::int64) sysconf (_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? (double) (pages * pageSize) / 1048576.0 : 0.0;
#else
    return 0.0;
#endif
}

// With audio running, 100 Hz gives an interval of 10 ms; without it the timer ticks each 250 ms.
// The caller passes its own timer at each tick, which is how the rate follows audio that starts or
// stops.
void Console::paceByAudio (juce::Timer& timer, int hz)
{
    // What this timer follows comes with the audio: while none runs, a slow tick notices it start.
    const int interval = amp.getLiveReadings().isRunning() ? std::max (1, 1000 / hz) : 250;
    // startTimer begins the countdown anew, so it is called only when the interval really changes.
    if (timer.getTimerInterval() != interval)
        timer.startTimer (interval);
}

void Console::refreshTunerDisplay()
{
    // The display the stored choice asks for; the processor says whether the strobe runs and
    // whether the per-string analysis is what the tuner shows now ("Auto" included).
    const int mode = corvanel::appkit::tunerDisplayRef (kitFacts (amp.getProduct()));
    auto& analysis = amp.getTunerAnalysis();
    tunerFace->strobeRunning = amp.isStrobeActive();
    if (tunerFace->strobeRunning)
        strobe = strobeView (analysis.strobeState());
    tunerReading.poly = amp.isAnalysisShown();
    if (tunerReading.poly)
    {
        const auto& tuning = analysis.tuning();
        // Takes the smaller of the tuning's string count and the processor's, so that neither
        // number can ask for strings the other does not have.
        readPoly (tunerReading, analysis.published(), tuning.notes, std::min (tuning.strings, amp.getTunerStringCount()));
    }
    const double hum = analysis.humHz();
    // Zero stands for no hum, so a measured hum is rounded to at least 1: 49.8 gives 50 and 0.3
    // gives 1. Hum is reported only together with the per-string view.
    tunerReading.hum = tunerReading.poly && hum > 0.0 ? std::max (1, (int) std::lround (hum)) : 0;
    tunerFace->display = mode == 1 ? (layout.tunerArc ? TunerFace::Display::strobeDial : TunerFace::Display::strobeRows)
                                   : TunerFace::Display::needle;
}

bool Console::checkForUpdatesIfDue()
{
    auto& checker = const_cast<corvanel::appkit::UpdateChecker&> (amp.getUpdateChecker());
    // The answer may come long after the call, when the console may be closed, so the callback
    // holds a pointer that turns null with the component.
    return checker.checkIfDue ([safe = juce::Component::SafePointer<Console> (this)] (corvanel::appkit::UpdateChecker::Result) {
        if (auto* console = safe.getComponent())
        {
            console->refreshStatus();
            if (console->versionBadge != nullptr)
                console->versionBadge->repaint();
        }
    });
}

void Console::refreshStatus()
{
    // Update mark.
    const bool newer = amp.getUpdateChecker().newerVersionKnown();
    // The legend is told only when the state flips, since this function runs several times a
    // second.
    if (newer != versionMark)
    {
        versionMark = newer;
        legends[versionLegend]->setMark (newer);
    }

    // Preset: the loaded preset's name, marked while the sound has moved away from it.
    if (auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine()))
    {
        const channels::Presets presets (engine->channels().presetSetup());
        const auto name = presets.currentName();
        // With no preset loaded there is nothing to have moved away from, so an empty name never
        // shows the mark.
        const bool changed = name.isNotEmpty() && ! presets.isUnchanged();
        auto& legend = *legends[presetLegend];
        if (layout.presetFlag)
            legend.setTexts ("PRESET", name);
        if (changed != presetMark)
        {
            presetMark = changed;
            legend.getProperties().set ("mark", changed);
            legend.repaint();
        }
    }

    // Drive knob: a stepped drive maps its value.
    if (driveKnob.snap != nullptr)
    {
        // The stepped position is compared with the one shown, and the knob is refreshed only when
        // they differ by more than rounding error.
        const float mapped = juce::jlimit (0.0f, 1.0f, driveKnob.snap (driveKnob.getValue()));
        if (std::abs (mapped - driveKnob.getValue()) > 0.000001f)
            driveKnob.refresh();
    }

    // CPU.
    const float load = amp.getLoadFigures().smoothedLoad.load();
    // A transparent status colour means the layout sets none; the style's ink is then used at an
    // opacity of at least 0.85.
    const auto status = layout.statusColour.isTransparent() ? style.ink.withAlpha (std::max (style.ink.getFloatAlpha(), 0.85f))
                                                            : layout.statusColour;
    juce::Colour colour = status;
    // Both limits are exclusive: a load of exactly 80 still gets the half blend towards the alert
    // colour, and one of exactly 50 keeps the normal colour.
    if (load > 80.0f)
        colour = style.alert;
    else if (load > 50.0f)
        colour = (layout.statusColour.isTransparent() ? style.dim : layout.statusColour).interpolatedWith (style.alert, 0.5f);
    legends[cpuLegend]->setTexts ("CPU", juce::String (juce::roundToInt (load)) + "%");
    if (colour != cpuColour)
    {
        cpuColour = colour;
        legends[cpuLegend]->setValueColour (colour);
    }

    // Memory, once a second.
    if (statusTicks++ % 4 == 0)
    {
        const double m = isStandalone() ? residentMegabytes() : 0.0;
        legends[memoryLegend]->setVisible (m > 0.0);
        legends[memoryLegend]->setTexts ("MEM", memoryText (m));
    }

    // A channel the engine switched to by itself (a restore, the host) gets its controls.
    if (auto* engine = amp.getEngine(); engine != nullptr && engine->currentChannel() != lastEngineEntry)
    {
        // Stored before the controls are rebuilt, so that a status refresh during the rebuild does
        // not see the same switch a second time.
        lastEngineEntry = engine->currentChannel();
        engineChanged();
    }

    // Tap tempo follows whether the host gives a tempo.
    const bool enabled = isStandalone() || ! hostGivesTempo();
    if (enabled != tapEnabled)
    {
        // When a host begins to give a tempo in the middle of a run of taps, the run is closed
        // here, since further clicks on the caption are ignored.
        tapEnabled = enabled;
        if (! tapEnabled)
            endTapTempo();
        layDelayRow();
    }
}

void Console::pollRemoteCommands()
{
    if (takeRemoteCommand == nullptr)
        return;
    // Each slot is taken at each poll, and -1 means that nothing is waiting in it.
    RemoteCommands::Values values {};
    for (int i = 0; i < RemoteCommands::slotCount; ++i)
        values[(size_t) i] = takeRemoteCommand (i);
    if (values[RemoteCommands::engineEntry] != -1)
        selectEngineEntry (values[RemoteCommands::engineEntry]);
    // The first value is skipped because the channel has been handled above; this relies on
    // engineEntry being slot 0. Returning here keeps the many idle polls from opening empty
    // workspace actions.
    if (std::all_of (values.begin() + 1, values.end(), [] (int v) { return v == -1; }))
        return;
    // Closes a tap tempo action that may be open before "Remote" begins, so the two do not
    // overlap.
    endTapTempo();
    auto& workspace = amp.getWorkspace();
    workspace.beginNamedAction ("Remote");
    // Values from 64 up pass true, lower ones false.
    if (values[RemoteCommands::switchSlot] != -1)
        remoteSwitch (values[RemoteCommands::switchSlot] >= 64);
    applyRemoteSettings (amp, values);
    workspace.closeNamedAction();
}

// ---- menus ----

void Console::addInputLines (juce::PopupMenu& menu, bool heading)
{
    auto* picker = standaloneInputs::Picker::current();
    if (picker == nullptr || picker->getNumInputs() <= 0)
        return;
    if (heading)
        menu.addSectionHeader (standaloneInputs::selectionText (picker->getApplied()));
    picker->addTo (menu);
}

// ---- tap tempo ----

void Console::tapTempo()
{
    // The first tap only opens the action and notes the time; the tempo is set from the second tap
    // on, from the mean of up to four intervals. Gaps of 500, 510, 490 and 500 ms average 500 ms,
    // which gives 60000 / 500 = 120 BPM.
    const double now = clock();
    if (tapActive)
    {
        const double d = now - lastTap;
        // A longer gap gives no interval, but the tap still becomes the start of the next one.
        if (d <= tapTimeoutMs)
        {
            tapIntervals.push_back (d);
            // Drops the oldest interval once there are five, so the tempo follows the last four
            // and adapts when the player changes speed.
            if (tapIntervals.size() >= 5)
                tapIntervals.erase (tapIntervals.begin());
            const double mean = std::accumulate (tapIntervals.begin(), tapIntervals.end(), 0.0) / (double) tapIntervals.size();
            if (auto* p = amp.findParameter ("delay_bpm"))
            {
                // The limits catch extreme taps: a mean of 1750 ms would be 34 BPM and becomes 40,
                // and intervals of zero give an infinite quotient, which becomes 240.
                const float bpm = juce::jlimit (40.0f, 240.0f, (float) std::round (60000.0 / mean));
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->convertTo0to1 (bpm));
                p->endChangeGesture();
            }
        }
    }
    else
    {
        // This action stays open until endTapTempo, which makes the whole run of taps one step in
        // the history instead of one for each tap.
        amp.getWorkspace().beginNamedAction ("Tap tempo");
        tapActive = true;
        tapIntervals.clear();
    }
    lastTap = now;
    flashUntil = now + 110.0;
    legends[delayCaption]->flash();
    flashTimer.action = [this] { legends[delayCaption]->repaint(); };
    // The repaint comes at 120 ms, just after the flash ends at 110 ms; an earlier one could still
    // draw the caption lit.
    flashTimer.startTimer (120);
    // Each tap restarts the time-out, so the run ends two seconds after the last tap.
    after.startTimer ((int) tapTimeoutMs);
}

// May be called at any time: without a run of taps it does nothing, so callers need no test of
// their own.
void Console::endTapTempo()
{
    if (! tapActive)
        return;
    // Cleared before the action is closed, so that a callback from the workspace that ends up here
    // again cannot close it twice.
    tapActive = false;
    after.stopTimer();
    tapIntervals.clear();
    amp.getWorkspace().closeNamedAction();
}

// ---- hints, keys and gate learning ----

void Console::sayForAMoment (juce::Point<float> point, const juce::String& text)
{
    // Each hint takes a number, and the time-out clears the tag only if its hint is still the
    // latest.
    const int said = ++sayCounter;
    nameTag.show (point, text);
    nameTag.toFront (false);
    // A newer hint restarts the time-out, so it keeps its full time.
    hintTimer.action = [this, said] {
        if (sayCounter == said)
            nameTag.show ({}, {});
    };
    hintTimer.startTimer ((int) hintMs);
}

// Returns true for a key it has used; false lets the key travel on, for example to the host.
bool Console::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const auto upper = juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
    const bool ctrl = mods.isCommandDown() || mods.isCtrlDown();
    // Redo is tested before undo because the undo test does not look at Shift and would take
    // Ctrl+Shift+Z for itself.
    if ((ctrl && mods.isShiftDown() && (code == 'Z' || code == 'z')) || (ctrl && (code == 'Y' || code == 'y')))
    {
        endTapTempo();
        redo();
        return true;
    }
    if (ctrl && (code == 'Z' || code == 'z'))
    {
        endTapTempo();
        undo();
        return true;
    }
    if ((ctrl && (code == 'F' || code == 'f')) || code == juce::KeyPress::F11Key)
    {
        toggleFullScreen();
        return true;
    }
    // Escape is taken only in full screen; otherwise it goes on to the tests below.
    if (code == juce::KeyPress::escapeKey && fullScreen)
    {
        leaveFullScreen();
        return true;
    }
    // From here on plain keys are meant, so that shortcuts with a modifier stay available to the
    // host.
    if (mods.isShiftDown() || ctrl || mods.isAltDown())
        return false;
    if (extraKey (key))
        return true;
    // Latin letters and the Cyrillic letters on the same keys, either case.
    const auto typed = key.getTextCharacter();
    // Adding 32 turns a capital into its small letter in both alphabets: 'A' is 65 and 'a' 97, and
    // 0x0424 becomes 0x0444. Testing the key code as well finds a Latin key when the typed
    // character is of another script.
    auto is = [typed, upper, code] (juce::juce_wchar latin, juce::juce_wchar cyrillicUpper) {
        return upper == latin || code == (int) latin || code == (int) latin + 32 || typed == cyrillicUpper
               || typed == cyrillicUpper + 32;
    };
    static const juce::juce_wchar registerKeys[4][2] { { 'A', 0x0424 }, { 'B', 0x0418 }, { 'C', 0x0421 }, { 'D', 0x0412 } };
    for (int n = 0; n < 4; ++n)
        if (is (registerKeys[n][0], registerKeys[n][1]))
        {
            endTapTempo();
            recallRegister (n);
            return true;
        }
    if (is ('G', 0x041F))
    {
        endTapTempo();
        if (auto* p = amp.findParameter ("gate_on"))
        {
            const bool on = p->getValue() <= 0.5f;
            p->setValueNotifyingHost (on ? 1.0f : 0.0f);
            auto& legend = *legends[gateLegend];
            sayForAMoment ({ (float) legend.getBounds().getCentreX(), (float) legend.getY() - 22.0f }, on ? "GATE ON" : "GATE OFF");
        }
        return true;
    }
    return false;
}

void Console::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // The event may come from any child of the stage, so its position is converted to stage
    // coordinates before it is compared with the gate lamp's bounds.
    const auto onStage = e.getEventRelativeTo (&stage).position;
    if (lamps[2]->getBounds().toFloat().contains (onStage))
        startGateLearning();
}

void Console::startGateLearning()
{
    endTapTempo();
    // The glass is raised only if learning really began.
    if (gateLearner.start())
        learnGlass.toFront (false);
}

// ---- lever announcements ----

juce::String Console::decibelText (float db)
{
    // Values that would round to zero are set to zero, so neither "+0.0 dB" nor "-0.0 dB" appears:
    // 0.04 gives "0.0 dB", while 2.5 gives "+2.5 dB".
    if (std::abs (db) < 0.05f)
        db = 0.0f;
    return (db > 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

// Wraps the fader's present handlers: each new one first calls the one it replaces, so the
// parameter is written before the text appears. Calling this twice on one fader would stack the
// wrappers.
void Console::sayLeverAs (ColumnFader& fader, const juce::String& label, std::function<juce::String (float)> format)
{
    auto show = [this, &fader, label, format] (float v) {
        nameTag.show ({ (float) fader.getX() + (float) fader.getWidth() / 2.0f, (float) fader.getY() - 24.0f },
                      label + "  " + format (v));
        nameTag.toFront (false);
    };
    fader.onBegin = [before = fader.onBegin, show, &fader] {
        if (before)
            before();
        show (fader.getValue());
    };
    fader.onChange = [before = fader.onChange, show] (float v) {
        if (before)
            before (v);
        show (v);
    };
    fader.onEnd = [before = fader.onEnd, this] {
        if (before)
            before();
        nameTag.show ({}, {});
    };
}

void Console::sayLever (ColumnFader& fader, const juce::String& label, const juce::String& parameterId)
{
    auto* param = amp.findParameter (parameterId);
    // The text is computed from the fader's own position, converted to the parameter's units, and
    // so does not wait for the parameter to report back.
    sayLeverAs (fader, label, [param] (float u) { return decibelText (param != nullptr ? param->convertFrom0to1 (u) : u); });
}

// ---- sheet ----

void Console::showSheet (std::unique_ptr<juce::Component> content)
{
    auto next = std::make_unique<Sheet> (std::move (content));
    // The sheet itself calls onClose, so destroying it at once would delete the object whose code
    // is still running. The deletion is posted to the message loop, and the token covers a console
    // that closes in between.
    next->onClose = [token = std::weak_ptr<bool> (alive), this] {
        juce::MessageManager::callAsync ([token, this] {
            if (token.lock() == nullptr)
                return;
            sheet.reset();
            if (isShowing())
                grabKeyboardFocus();
        });
    };
    // Assigning destroys a sheet that is still open, so there is one at most.
    sheet = std::move (next);
    addAndMakeVisible (*sheet);
    sheet->setBounds (getLocalBounds());
    sheet->toFront (true);
    // A component that is not on screen cannot take the keyboard focus, hence the test.
    if (sheet->isShowing())
        sheet->grabKeyboardFocus();
}
} // namespace dunmere::face
