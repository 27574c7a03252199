/*
 * Drives a Windscreen by calling render, onVBlank and the mouse and key handlers directly, with
 * the fixture's clock moved on by hand. Checks read the calls the FakeDrive recorded, the view's
 * status and the captured log lines. A simulated second is usually some render calls, then fakeNow
 * moved on by 1, then onVBlank, which judges the frames just drawn; that order matters. The frame
 * time ring and the ScaleStepper are also tested alone, without a view.
 */
#include "AudioThreadGuard.h"
#include "WindscreenFixture.h"

#include <cmath>

TEST_F (WindscreenTest, AFrameFeedsTheDriveInOrderAndAllocatesNothing)
{
    Subject s;
    auto& ws = *s.view;
    ws.monitoringSource = [] { return true; };
    ws.levelSource = [] { return std::pair<float, float> { -0.5f, 1.0f }; };
    ws.steer.setPart (Steer::a, 0.25f);
    ws.driveMode = 2;

    // Drops the calls made while the view was set up, so that the list below holds this one frame.
    s.drive->clearCalls();
    fakeNow += 1.0;
    ws.render (0, 0, 64, 48, 0);
    EXPECT_EQ (s.drive->callList(), "setMode setModeFlag setHalted setSteer setLevel setSwitches setMonitoring setExternalValue "
                                     "pulse advance speed setOverlay setFoot render isReady gpuMs outputWidth outputHeight");
    EXPECT_DOUBLE_EQ (s.drive->lastDt, 0.05) << "a long gap advances at most 50 ms";
    EXPECT_FLOAT_EQ (s.drive->lastPeak, -0.5f);
    EXPECT_FLOAT_EQ (s.drive->lastSteer, 0.25f);
    EXPECT_EQ (s.drive->lastMode, 2);
    EXPECT_TRUE (s.drive->lastOverlay);

    // The frame above ran outside the guard, so what it may set up once is not counted; from here
    // on no frame may allocate.
    for (int i = 0; i < 300; ++i)
    {
        fakeNow += 0.016;
        QV_EXPECT_REALTIME_SAFE (ws.render (0, 0, 64, 48, 0));
    }

    ws.monitoringSource = [] { return false; };
    s.drive->clearCalls();
    // The clock has not moved since the last frame, so the drive is advanced by 0. Without
    // monitoring the pulse is left out.
    ws.render (0, 0, 64, 48, 0);
    EXPECT_EQ (s.drive->callList().find ("pulse"), std::string::npos);
    EXPECT_DOUBLE_EQ (s.drive->lastDt, 0.0) << "no time passed";

    s.drive->clearCalls();
    ws.render (0, 0, 0, 48, 0);
    EXPECT_EQ (s.drive->callCount.load(), 0) << "an empty rectangle draws nothing";
}

TEST_F (WindscreenTest, TheFrameTimeRingCountsAcrossTheWrap)
{
    std::array<std::atomic<float>, Windscreen::frameRingSize> ring {};
    std::vector<float> scratch;
    auto fill = [&ring] (std::uint32_t from, std::uint32_t to, float base)
    {
        for (std::uint32_t i = from; i != to; ++i)
            ring[i % Windscreen::frameRingSize] = base + static_cast<float> (i % 7);
    };
    // Equal counters mean no new samples, reported as -1.
    EXPECT_EQ (Windscreen::medianFrameTime (ring, 5, 5, scratch), -1.0f);

    // Eleven samples written across the wrap of the 32-bit counter.
    const std::uint32_t read = 0xFFFFFFFBu, written = 6u;
    // From 0xFFFFFFFB to 6 is 11 steps in 32-bit arithmetic, so the values are 0 to 10 and their
    // median is 5. The loop must test for inequality, since the end is smaller than the start. The
    // slots run on smoothly, because 256 divides 2^32.
    for (std::uint32_t i = read, k = 0; i != written; ++i, ++k)
        ring[i % Windscreen::frameRingSize] = static_cast<float> (k);
    EXPECT_EQ (Windscreen::medianFrameTime (ring, read, written, scratch), 5.0f);

    // More than a ring's worth since the last pass: only the last 256 count.
    fill (0, 1000, 10.0f);
    for (std::uint32_t i = 1000 - 256; i != 1000; ++i)
        ring[i % Windscreen::frameRingSize] = 2.0f;
    EXPECT_EQ (Windscreen::medianFrameTime (ring, 0, 1000, scratch), 2.0f);
}

TEST_F (WindscreenTest, TheRenderScaleStepsDownOnSlowSecondsAndBackOnCalmOnes)
{
    ScaleStepper s;
    // Four slow seconds are one short of the five a step down needs.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (s.step (4.5f, true), ScaleStepper::unchanged);
    EXPECT_EQ (s.step (2.0f, true), ScaleStepper::unchanged) << "an easy second resets the slow count";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (s.step (4.5f, true), ScaleStepper::unchanged);
    ASSERT_EQ (s.step (4.5f, true), ScaleStepper::slower);
    EXPECT_FLOAT_EQ (s.scale, 0.75f);
    EXPECT_EQ (s.describe (ScaleStepper::slower, 4.5f, 0), "scale 0.75: 4.5 ms a frame for 5 s");

    // (1.0 / 0.75)^2 x 1.2 ms is about 2.13 ms: thirty calm seconds step back up.
    s.slowCount = s.calmCount = 0;
    // Twenty-nine calm seconds are not enough; the thirtieth brings the step.
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ (s.step (1.2f, true), ScaleStepper::unchanged);
    ASSERT_EQ (s.step (1.2f, true), ScaleStepper::eased);
    EXPECT_FLOAT_EQ (s.scale, 1.0f);
    EXPECT_EQ (s.describe (ScaleStepper::eased, 1.2f, 0), "scale 1.00: calm again");

    // Without the square (the landscape) 2.5 ms at 0.75 predicts 3.33: no step up; unknown
    // seconds change nothing.
    s.scale = 0.75f;
    // Forty rounds are more than the thirty calm seconds a step up takes, so it is the predicted
    // time and not the count that holds the scale.
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ (s.step (2.5f, false), ScaleStepper::unchanged);
        EXPECT_EQ (s.step (-1.0f, true), ScaleStepper::unchanged);
    }

    // Below 0.5 only foot steps are left, and only when the drive offers them.
    ScaleStepper f;
    f.scale = 0.5f;
    // Allows a single foot step, which is taken once the scale can go no lower.
    f.footMax = 1;
    for (int i = 0; i < 4; ++i)
        f.step (6.0f, true);
    ASSERT_EQ (f.step (6.0f, true), ScaleStepper::slower);
    EXPECT_EQ (f.foot, 1);
    EXPECT_EQ (f.describe (ScaleStepper::slower, 6.0f, 0), "foot 1: 6.0 ms a frame for 5 s");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (f.step (6.0f, true), ScaleStepper::unchanged) << "no foot step beyond the drive's";
}

TEST_F (WindscreenTest, ANegativeFootCountGivesNoFootSteps)
{
    Subject s ([] (FakeDrive& d) { d.feet = -3; });
    auto& ws = *s.view;
    // applyMode is not called, so no GL context is attached and the frames come from the direct
    // calls below.
    ws.mode = 0;
    // Two steps of five seconds bring the scale from 1 to 0.5. The thirty slow seconds left would
    // be enough for foot steps, so a foot of 0 shows that the count of -3 is taken as none.
    for (int second = 0; second < 40; ++second)
    {
        for (int frame = 0; frame < 10; ++frame)
        {
            s.drive->gpu = 9.0f;
            ws.render (0, 0, 64, 48, 0);
        }
        fakeNow += 1.0;
        ws.onVBlank();
    }
    EXPECT_FLOAT_EQ (ws.status().renderScale, 0.5f);
    EXPECT_EQ (ws.status().foot, 0);
    EXPECT_EQ (ws.status().statusText, "scale 0.5: 9.0 ms a frame for 5 s");
}

TEST_F (WindscreenTest, MouseDragsAndArrowKeysSteer)
{
    Steer steer;
    steer.setPart (Steer::a, 0.75f);
    steer.setPart (Steer::keys, 0.5f);
    // The sum 0.75 + 0.5 = 1.25 is limited to 1.
    EXPECT_FLOAT_EQ (steer.total(), 1.0f);
    // Each part is limited before the sum is taken: -7 is stored as -1, so the total is 0.75 + 0.5
    // - 1 = 0.25. With the raw value it would be -1.
    steer.setPart (Steer::mouse, -7.0f);
    EXPECT_FLOAT_EQ (steer.part (Steer::mouse), -1.0f);
    EXPECT_FLOAT_EQ (steer.total(), 0.25f);
    // A value that is not a number is stored as 0, or it would make the total unusable too.
    steer.setPart (Steer::keys, std::nanf (""));
    EXPECT_FLOAT_EQ (steer.part (Steer::keys), 0.0f);
    float seen = 9.0f;
    steer.onChange = [&seen] (float t) { seen = t; };
    steer.setPart (Steer::mouse, 0.0f);
    // The callback receives the new total and not the part that changed; only the 0.75 of part a
    // is left.
    EXPECT_FLOAT_EQ (seen, 0.75f);

    Subject s;
    auto& ws = *s.view;
    ws.setSize (200, 100);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds a drag that began at x = 20, so the distance dragged is x - 20.
    auto event = [&] (float x)
    {
        return juce::MouseEvent (source, { x, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &ws, &ws, juce::Time::getCurrentTime(),
                                 { 20.0f, 10.0f }, juce::Time::getCurrentTime(), 1, true);
    };
    ws.mouseDown (event (20.0f));
    ws.mouseDrag (event (45.0f));
    EXPECT_FLOAT_EQ (ws.steer.part (Steer::mouse), 0.5f) << "25 px over max(40, 200 / 4)";
    ws.mouseDrag (event (120.0f));
    EXPECT_FLOAT_EQ (ws.steer.part (Steer::mouse), 1.0f) << "100 px / 50 = 2, stored as 1";
    ws.mouseUp (event (120.0f));
    EXPECT_FLOAT_EQ (ws.steer.part (Steer::mouse), 0.0f);

    EXPECT_TRUE (ws.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (ws.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    // Only the left and right arrows are claimed. False lets JUCE offer the other keys to the
    // parent components.
    EXPECT_FALSE (ws.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (ws.keyPressed (juce::KeyPress ('a')));
    // The first value is the steering and the second tells whether an arrow is held. Both arrows
    // cancel to 0 but still count as held, unlike no arrow at all.
    EXPECT_EQ (Windscreen::keySteer (true, true), std::make_pair (0.0f, true));
    EXPECT_EQ (Windscreen::keySteer (true, false), std::make_pair (-1.0f, true));
    EXPECT_EQ (Windscreen::keySteer (false, true), std::make_pair (1.0f, true));
    EXPECT_EQ (Windscreen::keySteer (false, false), std::make_pair (0.0f, false));
    // A view without the focus is not told when the key is released, so losing the focus must
    // clear the part, or the view would go on steering.
    ws.steer.setPart (Steer::keys, 1.0f);
    ws.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FLOAT_EQ (ws.steer.part (Steer::keys), 0.0f);

    // The drive decides hits, given the pointer in 0..1 of the view.
    EXPECT_FALSE (ws.hitTest (99, 49));
    EXPECT_EQ (s.drive->hits.load(), 1);
    // The middle of the pixel is used: 99.5 / 200 = 0.4975 and 49.5 / 100 = 0.495.
    EXPECT_FLOAT_EQ (s.drive->lastU, 0.4975f);
    EXPECT_FLOAT_EQ (s.drive->lastV, 0.495f);
    // With no width or height the division for the pointer's place would have no meaning.
    ws.setSize (0, 0);
    ws.hitTest (0, 0);
    EXPECT_EQ (s.drive->hits.load(), 1) << "an empty view is not asked";
    ws.setSize (200, 100);
    // With mouse clicks turned off the view answers false itself and the count of hits stays at 1.
    ws.setInterceptsMouseClicks (false, false);
    EXPECT_FALSE (ws.hitTest (10, 10));
    EXPECT_EQ (s.drive->hits.load(), 1);
}

TEST_F (WindscreenTest, TheSettingValuesChooseModeAndRate)
{
    EXPECT_EQ (Windscreen::modeForSetting ("world"), 0);
    EXPECT_EQ (Windscreen::modeForSetting ("desert"), 1);
    EXPECT_EQ (Windscreen::modeForSetting ("still"), 2);
    // Names are matched with their case, and a name that is not known chooses mode 0.
    EXPECT_EQ (Windscreen::modeForSetting ("Desert"), 0);
    EXPECT_EQ (Windscreen::modeForSetting (""), 0);
    EXPECT_EQ (Windscreen::fpsForSetting (60), 60);
    // Two rates are possible: 60 for settings of 60 and above, and 30 for those below.
    EXPECT_EQ (Windscreen::fpsForSetting (144), 60);
    EXPECT_EQ (Windscreen::fpsForSetting (59), 30);
    EXPECT_EQ (Windscreen::fpsForSetting (0), 30);
}

TEST_F (WindscreenTest, TheDesertFliesAtThePacedRateAndHaltsSmoothly)
{
    Subject s ([] (FakeDrive& d) { d.style = 2; });
    auto& ws = *s.view;
    // The view is only 30 pixels high, fewer than the smallest number of rows.
    ws.setSize (400, 30);
    ws.mode = 1;
    ws.landscapeFps = 30;
    ws.applyMode();
    EXPECT_FALSE (ws.isAttached());
    ASSERT_TRUE (ws.getLandscapeImage().isValid());
    EXPECT_EQ (ws.getLandscape().rows, 50) << "at least 50 rows";
    EXPECT_EQ (ws.getLandscape().style, 2);
    EXPECT_DOUBLE_EQ (ws.getLandscapeForward(), 1000.0) << "applying the mode does not move the camera";

    // The drive's style changes after the landscape is in place; the check further down shows that
    // the landscape keeps style 2.
    s.drive->style = 0;
    ws.setSize (400, 250);
    // The paced tick runs once at least 1/30 - 0.004 s have passed since the last one.
    const double start = fakeNow;
    // The limit is 29.3 ms after the last frame; this tick comes at 28.3 ms and must draw nothing.
    fakeNow = start + 1.0 / 30.0 - 0.004 - 0.001;
    ws.onVBlank();
    EXPECT_DOUBLE_EQ (ws.getLandscapeForward(), 1000.0);
    // Now 30.3 ms after the last frame, though just 2 ms after the last tick. The tick that was
    // turned down must not restart the wait.
    fakeNow = start + 1.0 / 30.0 - 0.004 + 0.001;
    ws.onVBlank();
    EXPECT_GT (ws.getLandscapeForward(), 1000.0);
    EXPECT_EQ (ws.getLandscape().rows, 250);
    EXPECT_EQ (ws.getLandscape().style, 2) << "the look is chosen once";
    EXPECT_EQ (ws.getLandscapeImage().getWidth(), ws.getLandscape().columns);

    ws.setSize (100, 50); // small frames from here on: only the camera is watched
    // Calls renderLandscape directly, past the pacing in onVBlank, so each round moves the camera
    // by 0.05 s.
    auto tick = [&] (int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            fakeNow += 0.05;
            ws.renderLandscape (true);
        }
    };
    ws.driveMode = 4;
    // Five seconds, long enough for the speed to settle at its cruising value.
    tick (100);
    EXPECT_NEAR (ws.getLandscapeSpeed(), 16.0, 0.01);
    ws.halted = true;
    const double cruising = ws.getLandscapeSpeed();
    tick (1);
    // One step multiplies the speed by exp (-0.05 / 0.28), about 0.836, which takes 16 down to
    // about 13.4.
    EXPECT_NEAR (ws.getLandscapeSpeed(), cruising * std::exp (-0.05 / 0.28), 1e-9) << "a 0.28 s time constant";
    tick (200);
    EXPECT_LT (ws.getLandscapeSpeed(), 1e-6);
    const double forward = ws.getLandscapeForward(), lateral = ws.getLandscapeLateral();
    ws.steer.setPart (Steer::a, 1.0f);
    tick (10);
    EXPECT_NEAR (ws.getLandscapeForward(), forward, 1e-3) << "a halted view stops";
    // Ten frames of 0.05 s at full steer move the view 96 x 0.5 = 48 to the side. The position
    // wraps at 65536, so the expected value must wrap as well.
    EXPECT_NEAR (ws.getLandscapeLateral(), std::fmod (lateral + 96.0 * 0.5, 65536.0), 1e-6) << "but still steers";
}

TEST_F (WindscreenTest, AContextThatCannotStartFallsBackToTheLandscapeAndIsLoggedOnce)
{
    Subject s;
    auto& ws = *s.view;
    ws.label = "Quorvela Amp  Standalone";
    ws.mode = 0;
    ws.applyMode();
    EXPECT_TRUE (ws.isAttached());

    // No GL context is current on this thread: the start fails before the drive is asked.
    ws.newOpenGLContextCreated();
    EXPECT_TRUE (ws.hasFailed());
    EXPECT_EQ (s.drive->created.load(), 0);
    const auto lines = loggedLines();
    ASSERT_EQ (lines.size(), 1u);
    // A log line holds the view's label, the GL text and the detail, in that order.
    EXPECT_EQ (lines[0][0], "Quorvela Amp  Standalone");
    EXPECT_EQ (lines[0][1], "") << "no context: no GL text";
    EXPECT_EQ (lines[0][2], "Fake: this GL runs no shaders");

    s.drive->clearCalls();
    ws.render (0, 0, 64, 48, 0);
    EXPECT_EQ (s.drive->callCount.load(), 0) << "a failed view never renders";

    // The failed start only marks the view. The landscape takes over and the context is detached
    // in the next onVBlank.
    fakeNow += 1.0;
    ws.onVBlank();
    EXPECT_EQ (ws.mode, 1);
    EXPECT_EQ (ws.status().statusText, "the GPU's shaders did not build");
    EXPECT_TRUE (ws.status().failed);
    EXPECT_TRUE (ws.getLandscapeImage().isValid());
    EXPECT_FALSE (ws.isAttached());

    // Asking for mode 0 again after a failure ends in mode 1, with no new attempt and no second
    // log line.
    ws.mode = 0;
    ws.applyMode();
    EXPECT_EQ (ws.mode, 1) << "mode 0 is never entered again";
    ws.mode = 2;
    ws.applyMode();
    EXPECT_TRUE (ws.getStillImage().isValid()) << "a still becomes a landscape frame";
    EXPECT_FALSE (ws.isAttached());
    EXPECT_EQ (loggedLines().size(), 1u);

    bool answered = false;
    // A request for a first frame is answered even on a failed view, with an invalid image. The
    // answer may arrive through the message queue, so the loop has to run.
    ws.firstFrame (std::make_unique<FakeDrive>(), 10, 10, [&answered] (juce::Image image) { answered = ! image.isValid(); });
    EXPECT_TRUE (pumpUntil ([&] { return answered; }));
}

TEST_F (WindscreenTest, AViewFarBelowItsRateAtTheLowestQualityStepsDownToTheLandscape)
{
    Subject s;
    auto& ws = *s.view;
    ws.label = "Quorvela Amp  Standalone";
    bool lowest = false;
    ws.atLowestQuality = [&lowest] { return lowest; };
    ws.mode = 0;
    ws.applyMode();
    // Draws the given number of frames while the clock stands still, then ends the second and lets
    // onVBlank judge it.
    const auto seconds = [&] (int count, int framesEach)
    {
        for (int second = 0; second < count; ++second)
        {
            for (int frame = 0; frame < framesEach; ++frame)
                ws.render (0, 0, 64, 48, 0);
            fakeNow += 1.0;
            ws.onVBlank();
        }
    };
    seconds (10, 8);
    EXPECT_EQ (ws.mode, 0) << "the scene can still lower its quality";
    lowest = true;
    // Two runs of four slow seconds with a good one between them: eight slow seconds in all, but
    // not the five in a row that are needed.
    seconds (4, 8);
    seconds (1, 40);
    seconds (4, 8);
    EXPECT_EQ (ws.mode, 0) << "a second near the rate starts the count again";
    ws.landscapeFps = 30;
    seconds (10, 20);
    EXPECT_EQ (ws.mode, 0) << "20 of 30 frames is slow, not far too slow";
    EXPECT_TRUE (loggedLines().empty());

    // The fifth second in a row at 8 of 30 frames makes the step down.
    seconds (5, 8);
    EXPECT_EQ (ws.mode, 1);
    EXPECT_TRUE (ws.steppedDown());
    EXPECT_FALSE (ws.hasFailed()) << "the view may be asked for again";
    EXPECT_FALSE (ws.isAttached());
    EXPECT_TRUE (ws.getLandscapeImage().isValid());
    const auto lines = loggedLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0][0], "Quorvela Amp  Standalone");
    EXPECT_EQ (lines[0][2], "Fake: 8.0 frames a second at the lowest quality for 5 s, 30 asked: the landscape instead");
    EXPECT_EQ (ws.status().statusText, "8.0 frames a second at the lowest quality for 5 s, 30 asked: the landscape instead");
    // Ten seconds without a frame would be far too slow for mode 0, but the landscape is not
    // judged by this count.
    seconds (10, 0);
    EXPECT_EQ (loggedLines().size(), 1u) << "the landscape is no view to step down from";

    // Unlike a failed start, a step down is forgotten when mode 0 is applied again, and the
    // context is attached once more.
    ws.mode = 0;
    ws.applyMode();
    EXPECT_EQ (ws.mode, 0);
    EXPECT_FALSE (ws.steppedDown());
    EXPECT_TRUE (ws.isAttached());
}

// A software rasteriser spreads each frame over every core: frames then come no faster than
// keeps the view's CPU at its share, whatever rate was asked for; elsewhere the rate holds.
TEST_F (WindscreenTest, OnACpuRasteriserFramesComeNoFasterThanTheViewsCpuShare)
{
    Subject s;
    auto& ws = *s.view;
    double cpu = 0.0;
    // Stands in for the view's CPU clock: a running total in seconds, which the helper below
    // raises by cpuEach for each frame.
    ws.viewCpuSource = [&cpu] { return cpu; };
    ws.atLowestQuality = [] { return false; }; // no step-down to the landscape here
    ws.mode = 0;
    ws.applyMode();
    const auto seconds = [&] (int count, int frames, double cpuEach)
    {
        for (int second = 0; second < count; ++second)
        {
            for (int frame = 0; frame < frames; ++frame)
            {
                ws.render (0, 0, 64, 48, 0);
                cpu += cpuEach;
            }
            fakeNow += 1.0;
            ws.onVBlank();
        }
    };
    // The asked rate of 60 less 4 ms of slack, about 12.7 ms between frames.
    const double rateInterval = 1.0 / 60 - 0.004;
    // Each frame costs 0.3 s of CPU, yet this must not matter while rendersOnCpu is off.
    seconds (3, 10, 0.3);
    EXPECT_NEAR (ws.frameInterval(), rateInterval, 1e-9) << "a GPU keeps the asked rate";

    ws.rendersOnCpu = true;
    seconds (3, 10, 0.3);
    // A frame costing 0.3 s of CPU may come once in 0.3 / viewCpuShare seconds, which keeps the
    // average use at the share.
    EXPECT_NEAR (ws.frameInterval(), 0.3 / Windscreen::viewCpuShare, 1e-6);
    // A frame that has not finished when the second ends costs at least that second.
    seconds (1, 0, 0.0);
    // Two seconds of CPU are spent in a second in which no frame is finished, so the running frame
    // is taken to cost at least 2.
    cpu += 2.0;
    seconds (1, 0, 0.0);
    EXPECT_NEAR (ws.frameInterval(), 2.0 / Windscreen::viewCpuShare, 1e-6);
    // At 1 ms of CPU a frame the share would allow frames closer together than the asked rate
    // does, so the longer interval, that of the rate, applies.
    seconds (2, 10, 0.001);
    EXPECT_NEAR (ws.frameInterval(), rateInterval, 1e-9) << "a cheap frame keeps the asked rate";

    // The interval is made long again first, so the check after the change to mode 1 shows that it
    // really goes back.
    seconds (2, 10, 0.3);
    ws.mode = 1;
    ws.applyMode();
    fakeNow += 1.0;
    ws.onVBlank();
    EXPECT_NEAR (ws.frameInterval(), rateInterval, 1e-9) << "the landscape is not the GL's";
}

TEST_F (WindscreenTest, WithoutALogWriterTheFailureIsStillHandled)
{
    // Takes away the hook that SetUp installed. The failure must then be marked just the same,
    // with no call through the null pointer.
    dunmere::brisel::gpuLogHook.store (nullptr);
    Subject s;
    auto& ws = *s.view;
    ws.newOpenGLContextCreated();
    EXPECT_TRUE (ws.hasFailed());
    EXPECT_TRUE (loggedLines().empty());
}


// The prefix in its name makes GoogleTest skip this one unless disabled tests are asked for. It
// writes a picture to the folder named by the environment variable, to be looked at by eye.
TEST_F (WindscreenTest, DISABLED_PaintsTheDesertForViewing)
{
    const char* dir = std::getenv ("QV_LANDSCAPE_PNG_DIR");
    ASSERT_NE (dir, nullptr);
    Subject s;
    auto& ws = *s.view;
    ws.setSize (800, 450);
    ws.mode = 1;
    ws.applyMode();
    // Two seconds of flight, so the picture shows the landscape in motion and not its first frame.
    for (int i = 0; i < 40; ++i)
    {
        fakeNow += 0.05;
        ws.renderLandscape (true);
    }
    const auto snapshot = ws.createComponentSnapshot (ws.getLocalBounds());
    const auto file = juce::File (dir).getChildFile ("windscreen-desert.png");
    // A JUCE file stream opens an existing file at its end, so an old picture would stay in front
    // of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (snapshot, out);
}
