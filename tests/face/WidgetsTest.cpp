/*
 * Drives the face's controls with made-up mouse events and checks what they report and draw. Hooks
 * write short codes into a facetest::Calls log, such as B for begin, C with a value for change and
 * E for end, so one string shows which hooks ran and in what order. Controls that move over time
 * are stepped by hand through tick(), stepSprings() or a replaced clock, so the results do not
 * depend on real time. Sizes are chosen so that positions work out to round values.
 */
#include "face/ArtKnob.h"
#include "face/Emblem.h"
#include "face/Linear.h"
#include "face/PushButton.h"

#include "FaceTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dunmere::face;
using facetest::mouse;

// Hook up after the starting value is set, so that the log holds just what the gestures cause.
void record (ArtKnob& knob, facetest::Calls& calls)
{
    knob.onBegin = [&] { calls.add ("B"); };
    knob.onEnd = [&] { calls.add ("E"); };
    knob.onChange = [&] (float v) { calls.add ("C" + juce::String (v, 3)); };
}

TEST (ArtKnob, PointerPointsAtTheValue)
{
    ArtKnob knob ({}, { 0.3f, 0.9f, 0.12f });
    knob.setSize (120, 100);  // square of 100 centred
    for (const float v : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        knob.setValue (v);
        const auto image = facetest::render (knob);
        // The pointer sweeps 270 degrees, from -135 at 0 to +135 at 1, clockwise from straight up.
        // A value of 0.25 stands at -67.5 degrees.
        const float angle = juce::degreesToRadians (v * 270.0f - 135.0f);
        // Angles run from the top, so sine gives x and cosine gives y, subtracted because y grows
        // downward. The centre is (60, 50), the middle of the square.
        const auto at = [&] (float a, float r) { return image.getPixelAt (juce::roundToInt (60.0f + r * std::sin (a)), juce::roundToInt (50.0f - r * std::cos (a))); };
        EXPECT_GT (at (angle, 30.0f).getBrightness(), 0.7f) << v;          // on the pointer
        EXPECT_LT (at (angle + 1.2f, 30.0f).getBrightness(), 0.25f) << v;  // the dark disc beside it
        EXPECT_NEAR (knob.pointerAngle(), v * 270.0f - 135.0f, 1e-4f);
        if (v == 0.25f)
            facetest::keepForViewing (image, "knob");
    }
}

TEST (ArtKnob, ArtWithATransparentBorderFillsTheSquare)
{
    juce::Image art (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (art);
        g.setColour (juce::Colours::red);
        g.fillRect (16, 16, 32, 32);  // visible part only in the middle
    }
    // The Graphics is gone by now, so drawing on the art has ended before the knob takes it.
    ArtKnob knob (art, { 0.3f, 0.5f, 0.05f });
    knob.setSize (80, 80);
    const auto image = facetest::render (knob);
    // Scaled with its border, the red would cover 20..60 of the 80 pixels and leave this corner
    // empty. The knob has to fit the opaque bounds instead.
    EXPECT_GT (image.getPixelAt (2, 2).getRed(), 200);   // the opaque part reaches the corners
    EXPECT_GT (image.getPixelAt (77, 77).getRed(), 200);
}

// One gesture with its expected log. setup may be empty and runs before the start value is set, so
// a snap function is in place by then.
struct KnobCase
{
    const char* name;
    float start;
    std::function<void (ArtKnob&)> setup;
    std::function<void (ArtKnob&)> events;
    const char* expected;
};

TEST (ArtKnob, GesturesCallTheHooksInOrder)
{
    const std::vector<KnobCase> cases {
        { "drag up", 0.5f, {}, [] (ArtKnob& k) {
             k.mouseDown (mouse (k, { 50, 50 }, facetest::leftButton));
             // 28 pixels upward raise the value by 0.1, so the full range takes 280. The next
             // event is 56 pixels from the press and gives 0.7, counted from the press and not
             // added to the last value.
             k.mouseDrag (mouse (k, { 50, 22 }, facetest::leftButton, { 50, 50 }));
             k.mouseDrag (mouse (k, { 50, -6 }, facetest::leftButton, { 50, 50 }));
             k.mouseUp (mouse (k, { 50, -6 }, {}, { 50, 50 }));
         }, "B C0.600 C0.700 E" },
        { "drag at the top", 1.0f, {}, [] (ArtKnob& k) {
             k.mouseDown (mouse (k, { 50, 50 }, facetest::leftButton));
             // The value is already 1, so nothing changes and no C is logged, yet begin and end
             // still come as a pair.
             k.mouseDrag (mouse (k, { 50, 10 }, facetest::leftButton, { 50, 50 }));
             k.mouseUp (mouse (k, { 50, 10 }, {}, { 50, 50 }));
         }, "B E" },
        { "shift drags five times slower", 0.5f, {}, [] (ArtKnob& k) {
             k.mouseDown (mouse (k, { 50, 50 }, facetest::shiftLeft));
             // 140 pixels would be 0.5 without shift; a fifth of that is 0.1.
             k.mouseDrag (mouse (k, { 50, -90 }, facetest::shiftLeft, { 50, 50 }));
             k.mouseUp (mouse (k, { 50, -90 }, {}, { 50, 50 }));
         }, "B C0.600 E" },
        { "snapped drag inside one step", 0.5f, [] (ArtKnob& k) { k.snap = [] (float v) { return std::round (v * 4.0f) / 4.0f; }; },
          [] (ArtKnob& k) {
              k.mouseDown (mouse (k, { 50, 50 }, facetest::leftButton));
              // 20 pixels reach 0.571, which snaps back to 0.5 and reports nothing. 50 pixels
              // reach 0.679 and snap to 0.75. The unsnapped position has to be kept between
              // events, or small moves could not add up to a step.
              k.mouseDrag (mouse (k, { 50, 30 }, facetest::leftButton, { 50, 50 }));
              k.mouseDrag (mouse (k, { 50, 0 }, facetest::leftButton, { 50, 50 }));
              k.mouseUp (mouse (k, { 50, 0 }, {}, { 50, 50 }));
          }, "B C0.750 E" },
        { "right press with a hook", 0.5f, [] (ArtKnob& k) { k.onRightClick = [] {}; }, [] (ArtKnob& k) {
             k.mouseDown (mouse (k, { 50, 50 }, facetest::rightButton));
             // With a right-click hook set, the press belongs to the hook and the drag after it
             // must not move the knob or open a gesture.
             k.mouseDrag (mouse (k, { 50, 0 }, facetest::rightButton, { 50, 50 }));
             k.mouseUp (mouse (k, { 50, 0 }, {}, { 50, 50 }));
         }, "" },
        { "right press without a hook drags", 0.5f, {}, [] (ArtKnob& k) {
             k.mouseDown (mouse (k, { 50, 50 }, facetest::rightButton));
             k.mouseDrag (mouse (k, { 50, 22 }, facetest::rightButton, { 50, 50 }));
             k.mouseUp (mouse (k, { 50, 22 }, {}, { 50, 50 }));
         }, "B C0.600 E" },
        { "double-click resets", 0.9f, {}, [] (ArtKnob& k) { k.mouseDoubleClick (mouse (k, { 50, 50 }, facetest::leftButton)); }, "B C0.500 E" },
        { "double-click at the default", 0.5f, {}, [] (ArtKnob& k) { k.mouseDoubleClick (mouse (k, { 50, 50 }, facetest::leftButton)); }, "B E" },
        { "wheel steps", 0.5f, {}, [] (ArtKnob& k) {
             // A wheel delta of 0.5 moves the value by 0.06, and the second event, with its flag
             // set, takes it back. Each wheel event is a complete gesture of its own.
             k.mouseWheelMove (mouse (k, { 50, 50 }), facetest::wheel (0.5f));
             k.mouseWheelMove (mouse (k, { 50, 50 }), facetest::wheel (0.5f, true));
         }, "B C0.560 E B C0.500 E" },
    };
    for (const auto& c : cases)
    {
        ArtKnob knob ({}, {});
        knob.setSize (100, 100);
        if (c.setup)
            c.setup (knob);
        knob.setValue (c.start);
        facetest::Calls calls;
        record (knob, calls);
        c.events (knob);
        EXPECT_EQ (calls.text, juce::String (c.expected)) << c.name;
    }
}

TEST (ArtKnob, AnOutsideValueMovesTheWheelOrigin)
{
    ArtKnob knob ({}, {});
    knob.setSize (100, 100);
    knob.mouseWheelMove (mouse (knob, { 50, 50 }), facetest::wheel (1.0f));  // 0.62, the knob's own
    knob.setValue (0.1f);                                                  // automation, a preset
    facetest::Calls calls;
    record (knob, calls);
    // Counting goes on from the outside value: 0.1 + 0.06 = 0.16. Had the knob kept its own last
    // wheel position, it would jump to 0.68.
    knob.mouseWheelMove (mouse (knob, { 50, 50 }), facetest::wheel (0.5f));
    EXPECT_EQ (calls.text, "B C0.160 E");
}

TEST (PushButton, LatchesMomentaryClicksAndIgnoresDisabledPresses)
{
    PushButton button ("UNDO");
    button.setSize (40, 40);
    facetest::Calls calls;
    button.onToggle = [&] (bool on) { calls.add (on ? "T1" : "T0"); };
    button.onClick = [&] { calls.add ("K"); };

    button.mouseDown (mouse (button, { 20, 20 }, facetest::leftButton));
    EXPECT_EQ (button.pressSpring().target, 1.0f);
    // x = 60 lies outside the 40-pixel button, so the press is dropped and its spring returns to
    // 0.
    button.mouseUp (mouse (button, { 60, 20 }, {}, { 20, 20 }));  // left before release
    EXPECT_EQ (calls.text, "");
    EXPECT_EQ (button.pressSpring().target, 0.0f);

    button.mouseDown (mouse (button, { 20, 20 }, facetest::leftButton));
    button.mouseUp (mouse (button, { 20, 20 }, {}, { 20, 20 }));
    EXPECT_EQ (calls.text, "T1");
    // A latched button rests partly pressed, at 0.45, while it is on.
    EXPECT_EQ (button.pressSpring().target, 0.45f);
    EXPECT_EQ (button.litSpring().target, 1.0f);

    button.setOn (true, true);  // no change, nothing sent
    // The second argument decides whether onToggle is called. Without it the state and the light
    // still change.
    button.setOn (false, false);
    EXPECT_EQ (calls.text, "T1");
    EXPECT_EQ (button.litSpring().target, 0.0f);

    // A momentary button calls onClick and no onToggle; the latching click above did the reverse.
    button.latching = false;
    button.mouseDown (mouse (button, { 20, 20 }, facetest::leftButton));
    button.mouseUp (mouse (button, { 20, 20 }, {}, { 20, 20 }));
    EXPECT_EQ (calls.text, "T1 K");

    button.setEnabled (false);
    button.mouseDown (mouse (button, { 20, 20 }, facetest::leftButton));
    button.mouseUp (mouse (button, { 20, 20 }, {}, { 20, 20 }));
    EXPECT_EQ (calls.text, "T1 K");

    int steps = 0;
    // stepSprings() returns true while something still moves. The bound of 600 makes springs that
    // never settle fail the test instead of hanging it.
    while (button.stepSprings() && steps < 600)
        ++steps;
    EXPECT_LT (steps, 600);  // the springs come to rest and the timer can stop
}

TEST (PushButton, DisabledDrawsAtThirtyPercent)
{
    PushButton button ("ON");
    button.setSize (80, 80);
    const auto enabled = facetest::render (button);
    button.setEnabled (false);
    const auto disabled = facetest::render (button);
    facetest::keepForViewing (enabled, "button");
    for (const auto p : { juce::Point<int> (40, 40), juce::Point<int> (40, 10), juce::Point<int> (25, 25) })
    {
        const float a = enabled.getPixelAt (p.x, p.y).getFloatAlpha(), b = disabled.getPixelAt (p.x, p.y).getFloatAlpha();
        // Makes sure the point lies on the nearly opaque body, so the ratio below means something
        // and does not divide by zero.
        ASSERT_GT (a, 0.9f);
        EXPECT_NEAR (b / a, 0.3f, 0.02f);
    }
}

TEST (Lamp, HoldsItsPeakThenFallsLinearly)
{
    float level = 1.0f;
    double now = 0.0;
    Lamp lamp ({}, [&] { return level; }, 500.0, 1000.0);
    // Time comes from this variable, so the lamp can be moved to exact moments without waiting.
    lamp.clock = [&] { return now; };
    struct Step { double t; float in; float shown; };
    // The peak at 0 is held for 500 ms and then falls over 1000 ms. At 1000 half the fall is over,
    // at 1400 nine tenths, and at 1600 the level has reached 0 and must not go below it.
    const Step steps[] = { { 0, 1.0f, 1.0f }, { 400, 0.0f, 1.0f }, { 1000, 0.0f, 0.5f }, { 1400, 0.0f, 0.1f }, { 1600, 0.0f, 0.0f } };
    for (const auto& s : steps)
    {
        now = s.t;
        level = s.in;
        lamp.tick();
        EXPECT_NEAR (lamp.shownLevel(), s.shown, 0.011f) << s.t;
    }

    Lamp quick ({}, [&] { return level; }, 0.0, 0.0);  // a fall of 0 acts as 1 ms
    quick.clock = [&] { return now; };
    now = 0.0;
    level = 1.0f;
    quick.tick();
    // Half of the 1 ms fall has passed, so half the level is left. Dividing by the given 0 would
    // have no usable result.
    now = 0.5;
    level = 0.0f;
    quick.tick();
    EXPECT_NEAR (quick.shownLevel(), 0.5f, 0.011f);
    // A lamp without a level source stays dark; tick() must not call the empty function.
    Lamp silent ({}, {}, 100.0, 100.0);
    silent.tick();
    EXPECT_EQ (silent.shownLevel(), 0.0f);
}

TEST (PlateSlider, JumpsOnlyFarFromTheCapAndReportsSteps)
{
    PlateSlider slider;
    // A margin of 26 at either end leaves 252 - 52 = 200 pixels, so one pixel is 0.005.
    slider.setSize (252, 30);  // travel 200
    facetest::Calls calls;
    slider.onBegin = [&] { calls.add ("B"); };
    slider.onEnd = [&] { calls.add ("E"); };
    slider.onChange = [&] (float v) { calls.add ("C" + juce::String (v, 3)); };
    slider.onStep = [&] (int k) { calls.add ("S" + juce::String (k)); };
    slider.setValue (0.5f, false);
    const float cap = slider.capX (0.5f);

    // A press 10 pixels beside the cap grabs it where it is. The later move of 20 pixels then adds
    // 0.1, without a jump to the pointer first.
    slider.mouseDown (mouse (slider, { cap + 10.0f, 15 }, facetest::leftButton));
    slider.mouseDrag (mouse (slider, { cap + 30.0f, 15 }, facetest::leftButton, { cap + 10.0f, 15 }));
    slider.mouseUp (mouse (slider, { cap + 30.0f, 15 }, {}, { cap + 10.0f, 15 }));
    EXPECT_EQ (calls.text, "B C0.600 E");

    calls.text.clear();
    // The cap now stands at 0.6, 80 pixels away, so this press does jump, and reports 0.2 before
    // the drag begins.
    slider.mouseDown (mouse (slider, { 26.0f + 200.0f * 0.2f, 15 }, facetest::leftButton));
    slider.mouseDrag (mouse (slider, { 26.0f + 200.0f * 0.3f, 15 }, facetest::leftButton, { 26.0f + 200.0f * 0.2f, 15 }));
    slider.mouseUp (mouse (slider, { 26.0f + 200.0f * 0.3f, 15 }, {}, {}));
    EXPECT_EQ (calls.text, "B C0.200 C0.300 E");

    calls.text.clear();
    slider.steps = 4;
    // Steps run from 0 to 3, and 9 is held to the last one.
    slider.setStep (9, false);
    EXPECT_EQ (slider.stepIndex(), 3);
    slider.mouseDown (mouse (slider, { 26.0f, 15 }, facetest::leftButton));
    slider.mouseDrag (mouse (slider, { 40.0f, 15 }, facetest::leftButton, { 26.0f, 15 }));  // stays on step 0
    // Four steps leave three gaps: 0.7 x 3 = 2.1 gives step 2, while the drag before it gave 0.07
    // x 3 = 0.21, still step 0. Moves within a step report nothing, and a stepped slider calls
    // onStep in place of onChange.
    slider.mouseDrag (mouse (slider, { 26.0f + 200.0f * 0.7f, 15 }, facetest::leftButton, { 26.0f, 15 }));
    slider.mouseUp (mouse (slider, { 26.0f + 200.0f * 0.7f, 15 }, {}, {}));
    // In stepped mode a double-click adds nothing to the log, not even a begin and end.
    slider.mouseDoubleClick (mouse (slider, { 26.0f, 15 }, facetest::leftButton));
    EXPECT_EQ (calls.text, "B S0 S2 E");
    facetest::keepForViewing (facetest::render (slider, juce::Colour (0xff303040)), "slider");
}

TEST (LinearControls, NoTravelMeansNoMovement)
{
    // The two margins take up 52 pixels, so at 52 the travel is exactly 0 and below that it would
    // be negative. Turning a position into a value must then neither divide by zero nor move the
    // control.
    for (const int width : { 10, 40, 52 })
    {
        PlateSlider slider;
        slider.setSize (width, 30);
        std::vector<float> seen;
        slider.onChange = [&] (float v) { seen.push_back (v); };
        slider.setValue (0.4f, false);
        slider.mouseDown (mouse (slider, { (float) width, 15 }, facetest::leftButton));
        slider.mouseDrag (mouse (slider, { (float) width + 80.0f, 15 }, facetest::leftButton, { (float) width, 15 }));
        slider.mouseUp (mouse (slider, { (float) width + 80.0f, 15 }, {}, {}));
        EXPECT_TRUE (seen.empty()) << width;
        EXPECT_EQ (slider.getValue(), 0.4f);
        // Drawing has to cope with the missing travel as well.
        facetest::render (slider);
    }
    for (const int length : { 20, 52 })
    {
        ColumnFader fader;
        fader.setSize (30, length);
        std::vector<float> seen;
        fader.onChange = [&] (float v) { seen.push_back (v); };
        fader.mouseDown (mouse (fader, { 15, 0 }, facetest::leftButton));
        fader.mouseDrag (mouse (fader, { 15, -60 }, facetest::leftButton, { 15, 0 }));
        fader.mouseUp (mouse (fader, { 15, -60 }, {}, {}));
        EXPECT_TRUE (seen.empty()) << length;
        EXPECT_EQ (fader.getValue(), 0.5f);
        facetest::render (fader);
    }
}

TEST (ColumnFader, RunsAlongEitherAxis)
{
    for (const bool horizontal : { false, true })
    {
        ColumnFader fader;
        fader.horizontal = horizontal;
        fader.setSize (horizontal ? 252 : 40, horizontal ? 40 : 252);  // travel 26..226
        EXPECT_FLOAT_EQ (fader.margin(), 26.0f);
        // Positions are measured from the end where the value is 1: the top when upright, the
        // right when horizontal. That is why the result is 26 for both axes, and why at() below
        // mirrors x.
        EXPECT_FLOAT_EQ (fader.capPosition (1.0f), 26.0f);
        facetest::Calls calls;
        fader.onBegin = [&] { calls.add ("B"); };
        fader.onEnd = [&] { calls.add ("E"); };
        fader.onChange = [&] (float v) { calls.add ("C" + juce::String (v, 3)); };
        // A press 10 from the cap holds; moving toward the value-1 end by 20 raises 0.1.
        const auto at = [&] (float p) { return horizontal ? juce::Point<float> (252.0f - p, 20.0f) : juce::Point<float> (20.0f, p); };
        fader.mouseDown (mouse (fader, at (136.0f), facetest::leftButton));
        fader.mouseDrag (mouse (fader, at (116.0f), facetest::leftButton, at (136.0f)));
        fader.mouseUp (mouse (fader, at (116.0f), {}, at (136.0f)));
        // The cap is at 106 after the drag, so a press at 206 is far from it and jumps to 1 - (206
        // - 26) / 200 = 0.1. The double-click then returns to 0.5.
        fader.mouseDown (mouse (fader, at (206.0f), facetest::leftButton));
        fader.mouseUp (mouse (fader, at (206.0f), {}, at (206.0f)));
        fader.mouseDoubleClick (mouse (fader, at (206.0f), facetest::leftButton));
        EXPECT_EQ (calls.text, "B C0.600 E B C0.100 E B C0.500 E") << horizontal;
        if (horizontal)
            facetest::keepForViewing (facetest::render (fader, juce::Colour (0xff303040)), "fader-horizontal");
    }
}

TEST (SegmentMeter, LightsSixtyOfSixtySixAtZeroAndFallsQuietly)
{
    float level = 0.0f;
    SegmentMeter meter ([&] { return level; });
    // 14 pixels of border above and below, and 26 segments of 10 pixels.
    meter.setSize (40, 28 + 26 * 10);
    EXPECT_TRUE (meter.tick());
    // The scale covers 66 dB with 0 dB at 60 from the bottom, so it runs from -60 to +6.
    EXPECT_NEAR (meter.fraction(), 60.0f / 66.0f, 1e-6f);
    const auto image = facetest::render (meter);
    facetest::keepForViewing (image, "meter");
    int lit = 0;
    for (int i = 0; i < SegmentMeter::segments; ++i)
    {
        // Samples the middle of segment i, counted from the bottom up.
        const auto pixel = image.getPixelAt (20, 14 + 260 - 10 * (i + 1) + 5);
        if (pixel.getAlpha() > 200)
            ++lit;
        else
            EXPECT_LT (pixel.getAlpha(), 40) << i;
    }
    // 60 / 66 of 26 segments is 23.6, and the segment that is partly reached counts as lit.
    EXPECT_EQ (lit, 24);
    EXPECT_GT (image.getPixelAt (20, 14 + 5).getRed(), 0xf0);  // the top of the scale is red
    EXPECT_LT (image.getPixelAt (20, 14 + 5).getGreen(), 0x60);

    level = -200.0f;
    for (int i = 0; i < 30; ++i)
        meter.tick();
    // 30 ticks make one second, so the shown level drops by 1.3 dB a tick however far the input
    // falls.
    EXPECT_NEAR (meter.shownLevel(), -39.0f, 0.01f);  // 39 dB a second
    int repaints = 0;
    for (int i = 0; i < 300; ++i)
        repaints += meter.tick() ? 1 : 0;
    // From -39 to the bottom of the scale at -60 is 21 dB, or 21 / 1.3 = 16.2, so at most 17 ticks
    // change the picture. The level goes on falling unseen to its floor of -90.
    EXPECT_LE (repaints, 17);  // until the shown level leaves the scale, then none
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE (meter.tick());
    EXPECT_GE (meter.shownLevel(), -90.0f);
}

TEST (Legend, ClicksDragsAndWheels)
{
    Legend legend (20.0f);
    legend.setSize (100, 40);
    facetest::Calls calls;
    legend.onClick = [&] { calls.add ("K"); };
    legend.onDragBegin = [&] { calls.add ("B"); };
    legend.onDragEnd = [&] { calls.add ("E"); };
    legend.onDragBy = [&] (float px) { calls.add ("D" + juce::String (px, 1)); };

    legend.mouseDown (mouse (legend, { 50, 20 }, facetest::leftButton));
    // 3 pixels is still a click; the drag starts at 4.
    legend.mouseDrag (mouse (legend, { 50, 17 }, facetest::leftButton, { 50, 20 }));
    legend.mouseUp (mouse (legend, { 50, 17 }, {}, { 50, 20 }));
    EXPECT_EQ (calls.text, "K");

    calls.text.clear();
    legend.mouseDown (mouse (legend, { 50, 20 }, facetest::leftButton));
    legend.mouseDrag (mouse (legend, { 50, 16 }, facetest::leftButton, { 50, 20 }));
    // onDragBy gets the distance since the last event, upward as positive: 20 to 16 is 4, then 16
    // to 10 is 6. Once a drag has begun, the release is no longer a click.
    legend.mouseDrag (mouse (legend, { 50, 10 }, facetest::leftButton, { 50, 20 }));
    legend.mouseUp (mouse (legend, { 50, 10 }, {}, { 50, 20 }));
    // The wheel goes through the same drag hooks, with a delta of 0.1 counting as 4 pixels.
    legend.mouseWheelMove (mouse (legend, { 50, 20 }), facetest::wheel (0.1f));
    EXPECT_EQ (calls.text, "B D4.0 D6.0 E B D4.0 E");

    legend.setTexts ("REVERB", "PLATE");
    legend.flash();
    EXPECT_TRUE (legend.isFlashing());
    facetest::keepForViewing (facetest::render (legend, juce::Colour (0xff101018)), "legend");
}

TEST (Emblem, TakesClicksOnlyOnItsOutline)
{
    juce::Component parent;
    parent.setSize (200, 200);
    Emblem emblem;
    parent.addAndMakeVisible (emblem);
    emblem.setBounds (50, 50, 60, 60);
    // The outline is given in the parent's coordinates. Its centre (80, 80) is (30, 30) inside the
    // emblem, which sits at (50, 50).
    emblem.outline.addEllipse (60.0f, 60.0f, 40.0f, 40.0f);
    int clicks = 0;
    emblem.onClick = [&] { ++clicks; };
    EXPECT_TRUE (emblem.hitTest (30, 30));
    EXPECT_FALSE (emblem.hitTest (1, 1));  // the transparent corner
    // A release is checked against the outline again, so one in the empty corner does not click.
    emblem.mouseUp (mouse (emblem, { 2, 2 }));
    emblem.mouseUp (mouse (emblem, { 30, 30 }));
    EXPECT_EQ (clicks, 1);
    EXPECT_GT (emblem.glowRiseSeconds(), 0.05f);
    EXPECT_LE (emblem.glowRiseSeconds(), 5.0f);

    emblem.logoImageFor (1.0f);
    // A scale this close reuses the rendered logo; 2.0 below does not.
    emblem.logoImageFor (1.0005f);
    EXPECT_EQ (emblem.renderCount(), 1);
    emblem.logoImageFor (2.0f);
    EXPECT_EQ (emblem.renderCount(), 2);
    facetest::keepForViewing (facetest::render (emblem, juce::Colour (0xff101018)), "emblem");
}

TEST (WordKey, DisabledKeysIgnoreReleasesAndFlashesEnd)
{
    panel::WordKey key ("RENAME");
    key.setSize (90, 24);
    int clicks = 0;
    key.onClick = [&] { ++clicks; };
    key.mouseUp (mouse (key, { 10, 10 }));
    // x = 100 is past the 90-pixel key, so letting go there does not click. With the disabled
    // release below, that leaves one click out of three.
    key.mouseUp (mouse (key, { 100, 10 }));
    key.setEnabled (false);
    key.mouseUp (mouse (key, { 10, 10 }));
    EXPECT_EQ (clicks, 1);
    key.flashText = "DONE";
    // Called directly in place of waiting for the timer, to show that its next run clears the
    // flash text.
    key.timerCallback();
    EXPECT_TRUE (key.flashText.isEmpty());
}
} // namespace
