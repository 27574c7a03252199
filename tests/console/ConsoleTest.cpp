/*
 * Exercises the amp's console editor from layout arithmetic up to painted pixels, mostly by
 * calling widget callbacks and console methods directly. The fixture tests share `amp`, the
 * processor, and `console`, the editor on it. Input goes in through parameters, replaced hooks
 * such as `clock` or `takeRemoteCommand`, or made-up mouse and key events, and results are read
 * back from parameters, widgets and snapshots. Work that waits for timers or the message loop
 * needs a `pump` before it is checked. Where a test swaps the processor, the console must be gone
 * first and be opened again afterwards.
 */
#include "ConsoleTestKit.h"
#include "../processor/DeviceShelf.h"

#include "console/EditorCreation.h"
#include "processor/Workspace.h"
#include "appkit/SettingsStore.h"

#include <set>

using dunmere::face::canvasHeight;
using dunmere::face::canvasWidth;
using dunmere::face::Console;
using dunmere::face::fitCanvas;
using qvtest::ConsoleTest;
using qvtest::pump;

TEST (CanvasFit, ScalesUniformlyAndCentres)
{
    struct Case
    {
        int w, h;
        float scale;
        int x, y;
    };
    // The canvas is 1672 by 941. At 2000 wide the spare 328 pixels give x = 164, and at 1200 high
    // the spare 259 give 129.5, rounded to 130. At 836x300 the height decides: 1672 * 300 / 941 is
    // about 533, which leaves 303 and so x = 151.
    for (const auto& c : std::vector<Case> { { 1672, 941, 1.0f, 0, 0 },
                                             { 2000, 941, 1.0f, 164, 0 },
                                             { 1024, 576, 1024.0f / 1672.0f, 0, 0 },
                                             { 1672, 940, 1.0f, 0, 0 },      // one pixel short still scales by width
                                             { 1672, 1200, 1.0f, 0, 130 },
                                             { 836, 300, 300.0f / 941.0f, 151, 0 } })
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        const auto fit = fitCanvas (c.w, c.h);
        // The tolerance is tight enough to tell the two axes apart. For 1024x576 the width gives
        // 0.61244 and the height 0.61211, and the width's scale is expected although the canvas
        // then overshoots the height by a third of a pixel.
        EXPECT_NEAR (fit.scale, c.scale, 1e-6f);
        EXPECT_EQ (fit.x, c.x);
        EXPECT_EQ (fit.y, c.y);
    }
}

TEST_F (ConsoleTest, OpensAtItsSizeWithAFixedAspectAndPaintsBarsOnlyOutsideTheCanvas)
{
    open();
    EXPECT_EQ (console->getWidth(), 1024);
    EXPECT_EQ (console->getHeight(), 576);
    ASSERT_NE (console->getConstrainer(), nullptr);
    // The opening size has the ratio 1.7778 because of its whole pixels, while the canvas has
    // 1.7768, so the constrainer must hold the canvas's ratio and not that of the window.
    EXPECT_NEAR (console->getConstrainer()->getFixedAspectRatio(), 1672.0 / 941.0, 1e-9);
    EXPECT_TRUE (console->isResizable());

    // Calling `paint` directly leaves the child components out, and the image starts fully
    // transparent. An alpha of 0 therefore means that the console itself drew nothing at that
    // spot.
    auto paintOnly = [this] (int w, int h) {
        console->setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        console->paint (g);
        return image;
    };
    auto exact = paintOnly (1672, 941);
    EXPECT_EQ (exact.getPixelAt (5, 5).getAlpha(), 0);
    auto wide = paintOnly (2000, 941);
    // With the canvas shifted by 164, the bars cover x 0 to 163 and 1836 to 1999. The samples at
    // 10 and 1990 lie in the bars, the one at 1000 over the canvas.
    EXPECT_EQ (wide.getPixelAt (10, 400), juce::Colour (0xff08080d));
    EXPECT_EQ (wide.getPixelAt (1990, 400), juce::Colour (0xff08080d));
    EXPECT_EQ (wide.getPixelAt (1000, 400).getAlpha(), 0);
    EXPECT_EQ (console->getStage().getTransform().getTranslationX(), 164.0f);
}

TEST_F (ConsoleTest, WithoutSwitchesTheFilterButtonsStayHiddenAndUnbound)
{
    auto layout = dunmere::face::productLayout();
    layout.hasSwitches = false;
    open (layout);
    EXPECT_FALSE (console->getSwitch (0).isVisible());
    // An empty callback shows that no parameter was bound, so a hidden switch cannot change one.
    EXPECT_EQ (console->getSwitch (0).onToggle, nullptr);
    console.reset();
    open();
    EXPECT_TRUE (console->getSwitch (0).isVisible());
    EXPECT_NE (console->getSwitch (1).onToggle, nullptr);
}

TEST_F (ConsoleTest, AKnobDragIsOneGestureAndAHostChangeComesBack)
{
    open();
    auto& gain = param ("preamp_gain");
    qvtest::HostSide host (gain);
    auto& knob = console->getDriveKnob();
    knob.onBegin();
    knob.onChange (0.7f);
    knob.onChange (0.8f);
    knob.onEnd();
    // The whole list is compared, so a second begin or end between the two values would fail. A
    // host records automation by these brackets, and one drag has to reach it as one gesture.
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "value 0.700", "value 0.800", "end" }));
    // The last value sent wins: normalised 0.8 reads as 8.0 in the parameter's own units.
    EXPECT_NEAR (plain ("preamp_gain"), 8.0f, 1e-4f);

    gain.setValueNotifyingHost (0.25f);
    // The host's change is given time on the message loop before the knob is read, so the knob
    // need not follow within the call itself.
    pump (20);
    EXPECT_NEAR (knob.getValue(), 0.25f, 1e-6f);
    EXPECT_NEAR (knob.defaultValue, amp->defaultFor (gain), 1e-6f);
}

TEST_F (ConsoleTest, AttachmentsClampAndIgnoreUnknownIdsAndTinyMoves)
{
    open();
    const int before = console->attachmentCount();
    dunmere::face::ArtKnob stray ({}, {});
    // An unknown id must leave no trace: a null result, the same attachment count, and callbacks
    // still empty on the knob.
    EXPECT_EQ (console->attach (stray, "no_such_parameter"), nullptr);
    EXPECT_EQ (console->attachmentCount(), before);
    EXPECT_EQ (stray.onBegin, nullptr);
    EXPECT_EQ (stray.onChange, nullptr);

    // A button whose parameter reads exactly 0.5 shows off.
    dunmere::face::PushButton button ("X");
    // The binding is tried both ways: the host's 1.0 must turn the button on, and the button's own
    // toggle to off must bring the parameter below a half.
    console->bindButton (button, "cab_on");
    param ("cab_on").setValueNotifyingHost (1.0f);
    pump (10);
    EXPECT_TRUE (button.isOn());
    button.onToggle (false);
    EXPECT_LT (param ("cab_on").getValue(), 0.5f);

    // A move below 1e-6 leaves the shown value (and so the picture) alone.
    auto& fader = console->getInputFader();
    param ("in_trim").setValueNotifyingHost (0.3f);
    pump (10);
    // The baseline is read from the fader itself, so the next check can ask for exactly the same
    // float. Neighbouring floats near 0.3 are about 3e-8 apart, so adding 4.0e-7 does make a
    // different number, yet one below the limit.
    const float shown = fader.getValue();
    param ("in_trim").setValueNotifyingHost (0.3f + 4.0e-7f);
    pump (10);
    EXPECT_EQ (fader.getValue(), shown);
    param ("in_trim").setValueNotifyingHost (0.31f);
    pump (10);
    EXPECT_NEAR (fader.getValue(), 0.31f, 1e-3f);
}

TEST_F (ConsoleTest, AHostChangeRepaintsOnlyForAMoveOfAMillionthOrMore)
{
    open();
    // A parent that counts the paints its child's repaints cause.
    struct Counter final : juce::Component
    {
        int paints = 0;
        // The knob does not cover its parent opaquely, so a repaint of the knob also paints what
        // lies beneath it, and that raises the count.
        void paint (juce::Graphics&) override { ++paints; }
    } counter;
    auto& knob = console->getDriveKnob();
    // The knob leaves the stage so that repaints of other widgets there cannot reach the counter.
    console->getStage().removeChildComponent (&knob);
    counter.setSize (200, 200);
    counter.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 97, 97);
    // Without a native window of its own the component would get no paint calls, and the count
    // would stay at zero whatever the knob did.
    counter.addToDesktop (0);
    counter.setVisible (true);
    // The window's first paints come when the display gets to them: wait for a quiet spell.
    for (int i = 0, seen = -1; i < 30 && counter.paints != seen; ++i)
    {
        // The loop ends once a pump of 100 ms brings no new paint, or after 30 rounds, about three
        // seconds. `seen` starts at -1 so that at least one round runs even when nothing has been
        // painted yet.
        seen = counter.paints;
        pump (100);
    }
    counter.paints = 0;
    // Half a millionth lies under the limit and 0.01 far above it. The small step comes first,
    // from a count of zero, so that no paint of the larger one can be mistaken for it.
    param ("preamp_gain").setValueNotifyingHost (param ("preamp_gain").getValue() + 5.0e-7f);
    pump (100);
    EXPECT_EQ (counter.paints, 0);
    param ("preamp_gain").setValueNotifyingHost (param ("preamp_gain").getValue() + 0.01f);
    pump (100);
    EXPECT_GT (counter.paints, 0);
    // The knob belongs to the console and outlives this local parent, so it is unhooked before the
    // parent goes.
    counter.removeChildComponent (&knob);
    counter.removeFromDesktop();
}

TEST_F (ConsoleTest, OpeningTheEditorLeavesTheSavedStateByteEqual)
{
    juce::MemoryBlock before, after;
    amp->getStateInformation (before);
    {
        // The first editor gets a lookup that answers with an empty `juce::File`, and stays open
        // while the fixture's console opens on the same processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (dunmere::face::createEditorWith (*amp, [] (const juce::String&) {
            return juce::File();
        }));
        open();
        // Timers and deferred calls of both editors get to run, so a parameter or setting they
        // wrote late would show in the second state. Both editors are closed before that state is
        // taken.
        pump (300);
        console.reset();
    }
    amp->getStateInformation (after);
    EXPECT_TRUE (before == after);
}

TEST_F (ConsoleTest, TapTempoAveragesTheLastFourIntervalsAndTimesOut)
{
    open();
    double now = 1000.0;
    // With the clock replaced, the intervals are exact and do not depend on how fast the test
    // runs. It counts in milliseconds: 60000 / 500 gives the 120 beats checked below.
    console->clock = [&now] { return now; };
    const auto undoBefore = amp->getWorkspace().history (amp->getWorkspace().active()).undo.size();
    console->tapTempo();
    EXPECT_TRUE (console->isTapActive());
    now += 500.0;
    console->tapTempo();
    EXPECT_NEAR (plain ("delay_bpm"), 120.0f, 0.05f);
    // Intervals 500, 400, 400, 400, 400: the sixth tap keeps only the last four.
    for (int i = 0; i < 4; ++i)
    {
        // All five intervals would average 420 ms, or about 142.9 beats a minute. Dropping the 500
        // leaves 400 ms, which is 150.
        now += 400.0;
        console->tapTempo();
    }
    EXPECT_NEAR (plain ("delay_bpm"), 150.0f, 0.05f);
    // A long pause changes no tempo but starts a new time-out.
    now += 2500.0;
    // Counting the 2500 ms pause would give (2500 + 3 * 400) / 4 = 925 ms, about 65 beats, so an
    // unchanged 150 shows that the interval was left out.
    console->tapTempo();
    EXPECT_NEAR (plain ("delay_bpm"), 150.0f, 0.05f);
    EXPECT_TRUE (console->isTapActive());
    console->endTapTempo();
    EXPECT_FALSE (console->isTapActive());
    // Seven taps changed the tempo more than once but leave one undo step, because the gesture
    // stays open from the first tap until `endTapTempo`.
    EXPECT_EQ (amp->getWorkspace().history (amp->getWorkspace().active()).undo.size(), undoBefore + 1);
    EXPECT_EQ (amp->getWorkspace().history (amp->getWorkspace().active()).undo.back().name, "Tap tempo");
}

TEST_F (ConsoleTest, TheTapTempoTimeOutEndsTheGesture)
{
    open();
    console->tapTempo();
    // The clock is not replaced here, and no further tap follows. The gesture has to close by
    // itself while the message loop runs.
    pump (2300);
    EXPECT_FALSE (console->isTapActive());
}

TEST_F (ConsoleTest, RemoteCommandsMapControllerValues)
{
    open();
    std::array<int, 8> slots;
    slots.fill (-1);
    // Reading a slot empties it: `std::exchange` returns the waiting value and puts -1, meaning
    // none, in its place. A command is thus delivered once, and an untouched slot reads as none.
    console->takeRemoteCommand = [&slots] (int i) { return std::exchange (slots[(size_t) i], -1); };
    struct Case
    {
        int slot, value;
        const char* id;
        float normalised;
    };
    // Slot 4 maps the controller's 0 to 127 onto the full range of the gain. Slots 2 and 3 work as
    // switches that split the range in the middle: 64 is on and 63 is off.
    for (const auto& c : std::vector<Case> { { 4, 127, "preamp_gain", 1.0f },
                                             { 4, 0, "preamp_gain", 0.0f },
                                             { 2, 64, "cab_hpf_on", 1.0f },
                                             { 2, 63, "cab_hpf_on", 0.0f },
                                             { 3, 100, "cab_lpf_on", 1.0f } })
    {
        slots[(size_t) c.slot] = c.value;
        console->pollRemoteCommands();
        EXPECT_NEAR (param (c.id).getValue(), c.normalised, 1e-6f) << c.id << " " << c.value;
        // The slot being back at -1 proves that the poll took the command, even where the
        // parameter already had the expected value.
        EXPECT_EQ (slots[(size_t) c.slot], -1);
    }
    // Entry numbers out of range change nothing.
    slots[0] = 99;
    EXPECT_NO_THROW (console->pollRemoteCommands());
}

TEST (ConsoleTexts, MemoryAndLeverTexts)
{
    EXPECT_EQ (Console::memoryText (0.0), "");
    // Megabytes are rounded to whole numbers, and 1536 / 1024 gives the 1.5 GB of the next line.
    EXPECT_EQ (Console::memoryText (512.4), "512 MB");
    EXPECT_EQ (Console::memoryText (1536.0), "1.5 GB");
    // A value that rounds to zero loses its sign, so the text never flickers between "0.0" and
    // "-0.0". Positive values carry a plus. -6.25 is an exact tie in binary and comes out as -6.2.
    EXPECT_EQ (Console::decibelText (-0.04f), "0.0 dB");
    EXPECT_EQ (Console::decibelText (3.0f), "+3.0 dB");
    EXPECT_EQ (Console::decibelText (-6.25f), "-6.2 dB");
    // This process's resident memory, read from the system.
    const double mb = Console::residentMegabytes();
    // The range is wide but still catches a wrong unit: 50 MB given in bytes would be far above
    // the upper limit.
    EXPECT_GT (mb, 1.0);
    EXPECT_LT (mb, 100000.0);
}

TEST_F (ConsoleTest, LeverAnnouncementsKeepEarlierCallbacksAndFollowTheFader)
{
    open();
    auto& fader = console->getInputFader();
    std::vector<juce::String> order;
    // This is the handler that `open` left on the fader, the one that moves the parameter. It is
    // kept inside the new one, and `sayLever` then adds its own layer on top.
    auto previous = fader.onChange;
    fader.onChange = [&order, previous] (float v) {
        order.push_back ("earlier");
        if (previous)
            previous (v);
    };
    console->sayLever (fader, "TEST", "in_trim");
    fader.onBegin();
    EXPECT_TRUE (console->getNameTag().getText().startsWith ("TEST  "));
    // The fader speaks in normalised values, so 3 dB is converted first. The call must pass
    // through the announcement, the recorder and the parameter's handler, since the tag, `order`
    // and `in_trim` are checked in turn.
    fader.onChange (param ("in_trim").convertTo0to1 (3.0f));
    EXPECT_EQ (console->getNameTag().getText(), "TEST  +3.0 dB");
    EXPECT_EQ (order.size(), 1u);
    EXPECT_NEAR (plain ("in_trim"), 3.0f, 0.05f);
    fader.onEnd();
    EXPECT_TRUE (console->getNameTag().getText().isEmpty());
    // Centred on the fader, 24 above its top.
    fader.onBegin();
    // The tag's bounds are whole pixels, hence the tolerance of one.
    EXPECT_NEAR ((float) console->getNameTag().getBounds().getCentreY(), (float) fader.getY() - 24.0f, 1.0f);
    fader.onEnd();
}

TEST_F (ConsoleTest, KeysToggleTheGateAndHintsKeepTheirFullTime)
{
    open();
    // The starting state is read and not assumed, so the test holds for either default of the
    // gate.
    const bool gateBefore = param ("gate_on").getValue() > 0.5f;
    EXPECT_TRUE (console->keyPressed (juce::KeyPress ('g', juce::ModifierKeys(), 'g')));
    EXPECT_NE (param ("gate_on").getValue() > 0.5f, gateBefore);
    EXPECT_EQ (console->getNameTag().getText(), gateBefore ? "GATE OFF" : "GATE ON");
    // The Cyrillic letter on the same key does the same.
    EXPECT_TRUE (console->keyPressed (juce::KeyPress (0, juce::ModifierKeys(), (juce::juce_wchar) 0x043F)));
    // A second press has to bring the gate back to where it began. This key press carries no key
    // code, so it can be matched by its character alone.
    EXPECT_EQ (param ("gate_on").getValue() > 0.5f, gateBefore);
    // Keys without a meaning here return false, which lets JUCE offer them to other components.
    EXPECT_FALSE (console->keyPressed (juce::KeyPress ('q', juce::ModifierKeys::shiftModifier, 'Q')));
    EXPECT_FALSE (console->keyPressed (juce::KeyPress ('q', juce::ModifierKeys(), 'q')));

    console->sayForAMoment ({ 100.0f, 100.0f }, "FIRST");
    // "SECOND" comes 900 ms after "FIRST" and must still stand 900 ms later, when the time-out of
    // "FIRST" would have cleared it. It is gone after another 900 ms, so a hint lasts between 0.9
    // and 1.8 seconds, counted anew for each text.
    pump (900);
    console->sayForAMoment ({ 100.0f, 100.0f }, "SECOND");
    pump (900);
    EXPECT_EQ (console->getNameTag().getText(), "SECOND");
    pump (900);
    EXPECT_TRUE (console->getNameTag().getText().isEmpty());
}

TEST_F (ConsoleTest, DoubleClickOnTheGateLampStartsLearning)
{
    open();
    console->setSize (1672, 941);
    auto& lamp = console->getLamp (2);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = lamp.getBounds().getCentre().toFloat();
    // The event is given in the stage's coordinates, in which the lamp's bounds are also
    // expressed. The click count of 2 marks it as a double click.
    juce::MouseEvent e (source, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                        &console->getStage(), &console->getStage(), juce::Time::getCurrentTime(), at,
                        juce::Time::getCurrentTime(), 2, false);
    console->mouseDoubleClick (e);
    EXPECT_TRUE (console->getGateLearner().isRunning());
    EXPECT_TRUE (console->getLearnGlass().isShowing());
    // The run is ended here so that the learner does not go on into the teardown.
    console->getGateLearner().cancel();
}

TEST_F (ConsoleTest, TheGateLearnerHearsANoiseThatFallsBetweenTwoOfItsReadings)
{
    open();
    amp->prepareToPlay (48000.0, 256);
    auto& learner = console->getGateLearner();
    ASSERT_TRUE (learner.start());
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto play = [&] (float peak) {
        // The samples alternate between plus and minus the peak, so the block's highest level is
        // exactly the amplitude asked for: 0.0316 is -30 dB and 0.0001 is -80 dB.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, i % 2 == 0 ? peak : -peak);
        amp->processBlock (buffer, midi);
    };
    for (int tick = 1; tick <= dunmere::GateLearner::ticksPerRun; ++tick)
    {
        // Four blocks a reading; at the fortieth one block of a -30 dB noise among quiet ones.
        play (tick == 40 ? 0.0316f : 0.0001f);
        // Three quiet blocks follow the loud one before the reading. A learner that looked just at
        // the latest block would find -80 dB and miss the noise.
        for (int block = 0; block < 3; ++block)
            play (0.0001f);
        // The timer is called by hand, so the run takes exactly `ticksPerRun` readings and needs
        // no real time.
        learner.timerCallback();
    }
    EXPECT_FALSE (learner.isRunning());
    // The threshold follows from the loudest block heard: -30 dB plus 6 dB is -24 dB.
    EXPECT_NEAR (plain ("gate_threshold"), -24.0f, 0.2f) << "6 dB above the noise";
    EXPECT_FALSE (amp->gateListenFeed().listening.load()) << "the chain stops telling once the run ends";
}

TEST_F (ConsoleTest, OneSheetAtATimeAndItsCloseWaitsForTheNextTurn)
{
    open();
    console->showSheet (std::make_unique<juce::Component>());
    auto* first = console->currentSheet();
    console->showSheet (std::make_unique<juce::Component>());
    EXPECT_NE (console->currentSheet(), first);
    int sheets = 0;
    // The children are counted as well, because a replaced sheet could otherwise remain in the
    // console behind the current one.
    for (auto* child : console->getChildren())
        sheets += dynamic_cast<dunmere::face::Sheet*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (sheets, 1);
    auto* sheet = dynamic_cast<dunmere::face::Sheet*> (console->currentSheet());
    ASSERT_NE (sheet, nullptr);
    sheet->onClose();
    // The sheet is still there when `onClose` returns. The callback belongs to the sheet, so
    // deleting it at once would destroy the object whose code is running. The removal happens on
    // the message loop.
    EXPECT_EQ (console->currentSheet(), sheet);
    pump (20);
    EXPECT_EQ (console->currentSheet(), nullptr);
}

TEST_F (ConsoleTest, PendingContinuationsDoNothingOnceTheConsoleIsGone)
{
    // The processor's constructor reads this type, so it is set just before and put back right
    // after. Otherwise processors made later would also count as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    amp = qvtest::makeAmpProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    open();
    // A pending sheet close, a hint time-out, a tap flash and a menu item of the window section.
    console->showSheet (std::make_unique<juce::Component>());
    dynamic_cast<dunmere::face::Sheet*> (console->currentSheet())->onClose();
    console->sayForAMoment ({ 10.0f, 10.0f }, "BYE");
    console->tapTempo();
    juce::PopupMenu menu;
    console->addWindowSections (menu);
    // The action is copied out of the menu so that it can be called after the console, which made
    // the entry, has been destroyed.
    std::function<void()> action;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Full screen")
            action = it.getItem().action;
    ASSERT_NE (action, nullptr);
    console.reset();
    action();
    // What was left pending gets its chance to run with no console behind it. Getting through this
    // without a crash is the result, which is why nothing else is checked afterwards.
    pump (1700);
    SUCCEED();
}


TEST_F (ConsoleTest, PaintsAFaceOffscreen)
{
    open();
    console->setSize (1672, 941);
    const auto image = console->createComponentSnapshot (console->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 1672);
    // Not one flat colour: the backdrop, the widgets and their texts show.
    std::set<juce::uint32> colours;
    // Steps of 7 pixels in both directions give about 32,000 samples instead of 1.6 million, still
    // plenty to tell a drawn face from an empty one.
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 20u);
    // With the variable set, the picture is also written out for a look by eye. An existing file
    // is deleted first because `juce::FileOutputStream` appends to it.
    if (const auto* path = std::getenv ("QV_CONSOLE_PNG"))
    {
        juce::File file (path);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (ConsoleTest, TheStandaloneWindowTakesTheMakerAndProductNames)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    amp = qvtest::makeAmpProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    open();
    juce::DocumentWindow window ("untitled", juce::Colours::black, 0);
    // Being placed in a `juce::DocumentWindow` is what lets the console rename it. The window does
    // not own the console, so the fixture can still delete it.
    window.setContentNonOwned (console.get(), true);
    EXPECT_EQ (window.getName(), "Brannoch Quorvela Amp");
    // Outside the standalone program the window is left alone.
    window.clearContentComponent();
    // An editor must be gone before its processor is destroyed, so the console is reset before
    // `amp` is replaced.
    console.reset();
    amp = qvtest::makeAmpProcessor();
    open();
    juce::DocumentWindow other ("host", juce::Colours::black, 0);
    other.setContentNonOwned (console.get(), true);
    EXPECT_EQ (other.getName(), "host");
    other.clearContentComponent();
}

namespace
{
// How many pixels of a legend's painting are near this colour.
int pixelsNear (dunmere::face::Legend& legend, juce::Colour wanted)
{
    const auto image = legend.createComponentSnapshot (legend.getLocalBounds(), true, 1.0f);
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The alpha limit leaves out the faint edge pixels of antialiased glyphs, and a slack
            // of up to 11 per channel absorbs rounding in the blending.
            if (p.getAlpha() > 200 && std::abs (p.getRed() - wanted.getRed()) < 12
                && std::abs (p.getGreen() - wanted.getGreen()) < 12 && std::abs (p.getBlue() - wanted.getBlue()) < 12)
                ++n;
        }
    return n;
}
} // namespace

TEST_F (ConsoleTest, StatusLegendsPaintTheUpdateMarkAndTheLoadInTheStylesColours)
{
    dunmere::face::ConsoleStyle style;
    // Ink, dim and alert are almost pure green, blue and red, so `pixelsNear` cannot take one for
    // another.
    style.ink = juce::Colour (0xff20ff20);
    style.dim = juce::Colour (0xff2020ff);
    style.alert = juce::Colour (0xffff2020);
    style.textSize = 20.0f;
    console = std::make_unique<Console> (*amp, nullptr, dunmere::face::productLayout(), style);
    auto& version = console->getLegend (Console::versionLegend);
    auto& cpu = console->getLegend (Console::cpuLegend);
    auto& gate = console->getLegend (Console::gateLegend);
    const juce::Colour alert (style.alert);

    // A newer release seen by the processor's checker marks the version legend; an older one does not.
    auto* store = amp->getUpdateChecker().request.openStore();
    ASSERT_NE (store, nullptr);
    // The load is written straight into the processor's figures, because a real load could not be
    // brought to a chosen value.
    auto& load = const_cast<dunmere::AmpProcessor::LoadFigures&> (amp->getLoadFigures());
    struct Case
    {
        const char* seen;
        float load;
        bool marked;
        juce::Colour value;
    };
    const juce::Colour status = dunmere::face::productLayout().statusColour;
    // The three loads cover both ends and the middle of the colour scale: 10 shows the plain
    // status colour, 90 the alert colour and 60 an even mix, so the colour blends and does not
    // jump.
    for (const auto& c : std::vector<Case> { { "v0.0.1", 10.0f, false, status },
                                             { "v99.0.0", 90.0f, true, alert },
                                             { "", 60.0f, false, status.interpolatedWith (alert, 0.5f) } })
    {
        SCOPED_TRACE (c.seen);
        store->setValue (amp->getUpdateChecker().request.lastSeenLatestKey, c.seen);
        load.smoothedLoad = c.load;
        // The legends take up the stored version and the load in this call, so both must be set
        // before it.
        console->refreshStatus();
        // More than four pixels are needed, so that a few stray ones in a similar shade do not
        // count as a mark.
        EXPECT_EQ (pixelsNear (version, alert) > 4, c.marked);
        EXPECT_GT (pixelsNear (cpu, c.value), 4);
    }
    // The gate and limiter legends are larger and dim; the title of a legend is in the dim ink.
    EXPECT_FLOAT_EQ (gate.getTextSize(), 32.0f);
    EXPECT_FLOAT_EQ (console->getLegend (Console::limiterLegend).getTextSize(), 32.0f);
    EXPECT_GT (pixelsNear (gate, style.dim), 4);
    EXPECT_EQ (pixelsNear (gate, style.ink), 0);
    EXPECT_GT (pixelsNear (cpu, style.dim), 4);  // the caption "CPU"
}

TEST_F (ConsoleTest, TheTunerFaceShowsTheDisplayTheProcessorRuns)
{
    open();
    // The face is found by its type among the stage's children, and the lambda runs on the spot to
    // return the first match or null.
    auto* face = dynamic_cast<dunmere::face::TunerFace*> ([this]() -> juce::Component* {
        for (auto* c : console->getStage().getChildren())
            if (dynamic_cast<dunmere::face::TunerFace*> (c) != nullptr)
                return c;
        return nullptr;
    }());
    ASSERT_NE (face, nullptr);
    auto prefs = corvanel::appkit::productPreferences (dunmere::kitFacts (amp->getProduct()));
    using Display = dunmere::face::TunerFace::Display;
    struct Case
    {
        int mode;
        Display display;
        bool strobe, poly;
    };
    const auto strobeDisplay = dunmere::face::productLayout().tunerArc ? Display::strobeDial : Display::strobeRows;
    // The poly display keeps the needle face and differs in its reading. Mode 0 comes last, so it
    // also shows that the strobe and poly states are left again.
    for (const auto& c : std::vector<Case> { { 1, strobeDisplay, true, false },
                                             { 2, Display::needle, false, true },
                                             { 0, Display::needle, false, false } })
    {
        SCOPED_TRACE (c.mode);
        // The mode is set in the preferences and not on the face. The processor picks it up in its
        // timer call, and the face then learns of it at its own next feed, so these steps must
        // stay in this order.
        prefs.tunerDisplay = c.mode;
        amp->timerCallback();  // the processor decides what its tuner runs
        pump (60);             // the face's 30 Hz feed
        EXPECT_EQ (face->display, c.display);
        EXPECT_EQ (face->strobeRunning, c.strobe);
        EXPECT_EQ (face->getReading().poly, c.poly);
        if (c.poly)
        {
            EXPECT_EQ (face->getReading().stringCount, amp->getTunerStringCount());
        }
        // A full display keeps to its box: the face around it shows what lies beneath.
        const auto layout = dunmere::face::productLayout();
        // The layout gives its boxes in canvas coordinates. Subtracting the tuner's corner turns
        // them into positions within the face, which is where the snapshot is read.
        const auto box = (c.strobe ? layout.strobeBox : layout.polyBox).translated (-layout.tuner.getX(), -layout.tuner.getY());
        if (c.strobe || c.poly)
        {
            const auto image = face->createComponentSnapshot (face->getLocalBounds(), true, 1.0f);
            // A pixel just inside the box must be fully opaque, while one near the face's corner
            // and one 4 pixels right of the box must be clear.
            EXPECT_EQ (image.getPixelAt ((int) box.getCentreX(), (int) box.getY() + 3).getAlpha(), 255);
            EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt ((int) box.getRight() + 4, (int) box.getCentreY()).getAlpha(), 0);
        }
    }
}

TEST_F (ConsoleTest, TheVersionBadgeStandsBesideTheLegendsWithTheProductsEmblem)
{
    dunmere::face::ConsoleStyle style;
    // A plain red square serves as the mark, so one pixel of the painted emblem is enough to
    // recognise it at the end.
    style.mark = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="#ff0000"/></svg>)";
    console = std::make_unique<Console> (*amp, nullptr, dunmere::face::productLayout(), style);
    console->setSize (1672, 941);
    auto* badge = console->getVersionBadge();
    ASSERT_NE (badge, nullptr);
    EXPECT_EQ (badge->getParentComponent(), console.get());
    EXPECT_TRUE (badge->isVisible());
    EXPECT_EQ (badge->getFormatName(), juce::AudioProcessor::getWrapperTypeDescription (amp->wrapperType));
    EXPECT_TRUE (badge->getTooltip().contains (badge->getFormatName())) << badge->getTooltip();
    // On the canvas, clear of every legend shown.
    const auto area = badge->getBounds();
    EXPECT_TRUE (console->getLocalBounds().contains (area));
    for (int i = 0; i < Console::legendCount; ++i)
    {
        auto& legend = console->getLegend (i);
        if (legend.isVisible())
        {
            // `getLocalArea` brings the legend's bounds into the console's coordinates, in which
            // the badge's bounds are given. Without that the two rectangles could not be compared.
            EXPECT_FALSE (console->getLocalArea (&legend, legend.getLocalBounds()).intersects (area)) << i;
        }
    }
    // A smaller window takes the badge along.
    console->setSize (836, 470);
    // 836 is half of 1672, and the width sets the scale even though 470 is half a pixel short of
    // half of 941. The badge's position and size are therefore halved and rounded.
    EXPECT_EQ (badge->getBounds(), (area.toFloat() * 0.5f).toNearestInt());

    // In a window, a click opens the call-out inside the console (where a GL surface cannot
    // cover it), pointing at the badge.
    {
        juce::Component window;
        window.setSize (900, 560);
        window.addAndMakeVisible (*console);
        juce::Component* parent = nullptr;
        juce::Rectangle<int> at;
        // The replaced launcher notes its arguments and opens nothing, so the parent and the
        // target area can be checked without a real call-out.
        badge->launchCallOut = [&] (auto, juce::Rectangle<int> a, juce::Component* p) { parent = p, at = a; };
        badge->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          badge, badge, juce::Time::getCurrentTime(), { 2.0f, 2.0f }, juce::Time::getCurrentTime(), 1, false));
        EXPECT_EQ (parent, console.get());
        EXPECT_EQ (at, badge->getBounds());
        // The console is taken out before the local window goes, since the fixture still owns it.
        window.removeChildComponent (console.get());
    }

    // The about panel's emblem is the product's mark.
    ASSERT_TRUE (badge->getConfig().paintEmblem != nullptr);
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        badge->getConfig().paintEmblem (g, 20.0f, 20.0f, 30.0f);
    }
    // The emblem is drawn around (20, 20) at a size of 30, so this pixel lies well inside the
    // square.
    EXPECT_EQ (image.getPixelAt (20, 20).getRed(), 255);
    EXPECT_EQ (image.getPixelAt (20, 20).getGreen(), 0);
}

namespace
{
// The update checker's transport with one answer of the maker's service.
struct Answer
{
    std::string body;
    // Atomic, so that a request made off the message thread can raise it while the test is reading
    // it.
    std::atomic<int> made { 0 };
};
// Plays one shared `Answer` as a successful download. The text is held by reference, so the
// `Answer` must outlive the request, while the read position is the request's own and lets the
// next one start from the beginning.
class AnsweredRequest final : public corvanel::appkit::UpdateChecker::WebRequest
{
public:
    explicit AnsweredRequest (Answer& a) : answer (a) {}
    bool connect() override { return true; }
    int statusCode() override { return 200; }
    int read (void* buffer, int bytes) override
    {
        // Hands out no more than is left: a body of 100 bytes read 64 at a time gives 64, then 36,
        // then 0. `finished` turns true as soon as the last byte has been copied.
        const auto n = std::min ((size_t) bytes, answer.body.size() - at);
        std::memcpy (buffer, answer.body.data() + at, n);
        at += n;
        return (int) n;
    }
    bool finished() override { return at == answer.body.size(); }
    void cancel() override {}

private:
    Answer& answer;
    size_t at = 0;
};
} // namespace

TEST_F (ConsoleTest, TheUpdateCheckRunsOnceADayWhileItIsOn)
{
    auto& checker = const_cast<corvanel::appkit::UpdateChecker&> (amp->getUpdateChecker());
    ASSERT_TRUE (checker.usesMakerService());
    Answer answer;
    answer.body = juce::String::formatted (R"({"schema": 1, "latest": "99.0.0", "outdated": true, "url": "%s", "notes": ""})",
                                           (checker.request.siteBase + "/get").toRawUTF8())
                      .toStdString();
    // A new request is made for each call and counted before it is returned, so `made` tells how
    // many checks reached the transport.
    checker.request.makeRequest = [&answer] (const juce::String&, const juce::String&, int) {
        ++answer.made;
        return std::make_unique<AnsweredRequest> (answer);
    };
    auto& store = *checker.request.openStore();
    const auto& request = checker.request;
    // Stamps left by an earlier run would decide whether a check is due, so they are removed
    // before the console opens.
    store.removeValue (request.lastCheckEpochKey);
    store.removeValue (request.lastSeenLatestKey);
    open();
    auto& version = console->getLegend (Console::versionLegend);
    auto waitFor = [&] (int made) {
        // Waits up to four seconds for the running total to arrive and for the checker to have
        // taken in the answer. With no check expected it returns early, and the final 20 ms give
        // the legends, or an unwanted request, time to show.
        for (int i = 0; i < 400 && (answer.made < made || checker.newerVersionKnown() != (made > 0)); ++i)
            pump (10);
        pump (20);
    };

    struct Case
    {
        const char* what;
        bool autoCheck;
        juce::int64 lastAgoMs;  // < 0: never checked
        bool checks;
    };
    const juce::int64 day = request.autoCheckIntervalMs;
    // `day / 24` is one hour, so the stamps lie one hour, 25 hours and two days back. A negative
    // day puts the stamp in the future, as after the clock was set back. That counts as due, or
    // checks would stop until the clock caught up.
    for (const auto& c : std::vector<Case> { { "never checked", true, -1, true },
                                             { "checked an hour ago", true, day / 24, false },
                                             { "a day and an hour ago", true, day + day / 24, true },
                                             { "switched off", false, 2 * day, false },
                                             { "a clock set back", true, -day, true } })
    {
        SCOPED_TRACE (c.what);
        store.setValue (request.autoCheckKey, c.autoCheck);
        // Just -1 stands for a missing stamp. The -day of the last case takes the other branch,
        // where subtracting it gives a time one day ahead.
        if (c.lastAgoMs == -1)
            store.removeValue (request.lastCheckEpochKey);
        else
            store.setValue (request.lastCheckEpochKey, juce::String (juce::Time::currentTimeMillis() - c.lastAgoMs));
        // The count runs on over the cases, so each case is measured from its own start.
        const int before = answer.made;
        EXPECT_EQ (console->checkForUpdatesIfDue(), c.checks);
        waitFor (before + (c.checks ? 1 : 0));
        EXPECT_EQ (answer.made, before + (c.checks ? 1 : 0));
        if (c.checks)
        {
            // The answer is stored and the legend and badge show it at once.
            EXPECT_TRUE (checker.newerVersionKnown());
            EXPECT_TRUE (version.hasMark());
            // The check must also write a fresh stamp, within a minute of now. In the last case
            // this replaces the one lying in the future.
            EXPECT_NEAR ((double) store.getValue (request.lastCheckEpochKey).getLargeIntValue(),
                         (double) juce::Time::currentTimeMillis(), 60000.0);
        }
    }
}

TEST_F (ConsoleTest, EveryEntryHasItsRigsChannelChoices)
{
    // Two channels whose rigs switch between captures: one by a labelled "Voice", one by "Mode".
    qvtest::DeviceShelf shelf;
    const nlohmann::json gain = { { "name", "Gain" }, { "role", "gain" }, { "values", { "0", "10" } } };
    const nlohmann::json voice = { { "name", "Voice" }, { "values", { "0", "1" } }, { "labels", { "Warm", "Hot" } } };
    const nlohmann::json mode = { { "name", "Mode" }, { "values", { "A", "B", "C" } } };
    const auto capture = qvtest::identityCapture();
    // Lists a capture for each pairing of gain and control value, numbered in order. "Voice" gives
    // 2 * 2 files, c0 to c3, and "Mode" gives 2 * 3, c0 to c5, which is why six captures are laid
    // out for both rigs.
    auto files = [] (const char* control, std::initializer_list<const char*> values) {
        nlohmann::json list = nlohmann::json::array();
        int n = 0;
        for (const auto* g : { "0", "10" })
            for (const auto* v : values)
                list.push_back ({ { "file", ("c" + juce::String (n++) + ".neural").toStdString() }, { "settings", { { "Gain", g }, { control, v } } } });
        return list;
    };
    std::vector<std::pair<juce::String, std::string>> six;
    for (int i = 0; i < 6; ++i)
        six.push_back ({ "c" + juce::String (i) + ".neural", capture });
    shelf.addRig ("quorvela-clean", qvtest::rigOf ("Clean", files ("Voice", { "0", "1" }), { gain, voice }), six);
    shelf.addRig ("quorvela-dirty", qvtest::rigOf ("Dirty", files ("Mode", { "A", "B", "C" }), { gain, mode }), six);
    console.reset();
    // The processor is made anew after the shelf has been filled, so that it starts with these two
    // rigs in place, and `settle` comes before the console opens on it.
    amp = qvtest::makeAmpProcessor();
    qvtest::settle (*amp);
    open();
    ASSERT_NE (amp->getEngine(), nullptr);
    const int current = amp->getEngine()->currentChannel();
    struct Case
    {
        const char* name;
        juce::StringArray choices;
        int defaultChoice;
    };
    const Case cases[] { { "Voice", { "Warm", "Hot" }, 0 }, { "Mode", { "A", "B", "C" }, 0 } };
    for (int entry = 0; entry < 2; ++entry)
    {
        SCOPED_TRACE (entry);
        const auto found = console->choiceDescriptions (entry);
        ASSERT_EQ (found.size(), 1u);  // the gain is no channel choice
        // The choice takes slot 0 although its control stands second in the rig, because the gain
        // before it does not use up a slot.
        EXPECT_EQ (found[0].slot, 0);
        EXPECT_EQ (found[0].name, cases[entry].name);
        // "Voice" is shown by its labels, Warm and Hot, and not by its values 0 and 1. "Mode" has
        // no labels, so its values serve as the texts.
        EXPECT_EQ (found[0].choices, cases[entry].choices);
        EXPECT_EQ (found[0].defaultChoice, cases[entry].defaultChoice);
    }
    // The playing entry's choices become its channel buttons.
    EXPECT_FALSE (console->getSwitchTable().empty());
    // Either entry may be the playing one, so the test does not depend on which channel the new
    // processor starts with.
    EXPECT_TRUE (current == 0 || current == 1);
}
