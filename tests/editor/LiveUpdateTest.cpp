#include "console/Console.h"
#include "editor/DashboardLamps.h"
#include "editor/LiveUpdate.h"
#include "editor/Wiring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace dunmere::kestrine;

namespace
{
struct FakeInputs : LiveInputs
{
    int light = 1;
    float peak = -1, squeeze = -1, db = -120;
    bool tuner = false, muted = false, running = false;
    float frequency = 0, reference = 440, needle = 0;
    int lightQuery() override { return light; }
    float takePeak() override { return std::exchange (peak, -1.0f); }
    float takeSqueeze() override { return std::exchange (squeeze, -1.0f); }
    float levelDb() override { return db; }
    bool tunerOn() override { return tuner; }
    float tunerFrequency() override { return frequency; }
    float tunerReference() override { return reference; }
    bool tunerMuted() override { return muted; }
    float tunerNeedle() override { return needle; }
    bool audioRunning() override { return running; }
};

struct Repaint
{
    LiveDashboard::Area area;
    juce::Rectangle<int> r;
};

struct LiveFixture : ::testing::Test
{
    DashboardState painted;
    FakeInputs in;
    LiveDashboard live { painted, in, nullptr, nullptr };
    std::vector<Repaint> calls;
    float steer = 0;
    LiveFixture()
    {
        live.repaint = [this] (LiveDashboard::Area a, juce::Rectangle<int> r) { calls.push_back ({ a, r }); };
        live.steerTotal = [this] { return steer; };
        live.updateDashboard (0);
        live.constructed = true;
    }
    // Runs n frames of dt and returns the repaints they asked for.
    std::vector<Repaint> run (int n, float dt = 1.0f / 60.0f)
    {
        calls.clear();
        for (int i = 0; i < n; ++i)
            live.updateDashboard (dt);
        return calls;
    }
};

juce::Rectangle<int> gaugeSquare (int i)
{
    const auto& g = gauges()[(size_t) i];
    return juce::Rectangle<float> (g.pivot.x - g.radius - 2, g.pivot.y - g.radius - 2, 2 * g.radius + 4, 2 * g.radius + 4)
        .getSmallestIntegerContainer();
}
} // namespace

TEST (LevelFollowerStep, MapsTheDecibelWindowOntoTheFollowers)
{
    struct Case
    {
        float db, fast;
    };
    // -50 dB and below is 0, -12 dB and above is 1; one 40 ms step moves fast 1 - 1/e of the way.
    const Case cases[] { { -12.0f, 0.632f }, { 0.0f, 0.632f }, { -50.0f, 0.0f }, { -80.0f, 0.0f }, { -31.0f, 0.316f } };
    for (const auto& c : cases)
    {
        LevelFollower f;
        f.peak = std::pow (10.0f, c.db / 20.0f);
        f.step (0.04f);
        EXPECT_NEAR (f.fast, c.fast, 0.002f) << c.db;
        EXPECT_EQ (f.peak, 0.0f);
    }
    // A squeeze of 8 dB holds fully once the signal opens the gate; dt 0 only reads.
    LevelFollower f;
    f.peak = 1.0f;
    f.squeeze = std::pow (10.0f, 0.8f);
    f.step (0.0f);
    EXPECT_EQ (f.hold, 0.0f);
    f.peak = 1.0f;
    f.squeeze = std::pow (10.0f, 0.8f);
    f.step (0.02f);
    EXPECT_NEAR (f.hold, 1.0f, 1e-4f);
}

TEST (DrumSpringStep, SubstepsAtOneHundredTwentyAndSettles)
{
    const std::pair<float, int> cases[] { { 0.05f, 6 }, { 1.0f / 60.0f, 2 }, { 0.001f, 1 }, { 0.1f, 12 }, { 0.0f, 1 } };
    for (auto [dt, n] : cases)
    {
        DrumSpring d;
        d.step (dt);
        EXPECT_EQ (d.substeps, n) << dt;
    }
    DrumSpring d;
    d.target = 3;
    for (int i = 0; i < 120; ++i)
        d.step (1.0f / 60.0f);
    EXPECT_TRUE (d.atRest());
    EXPECT_NEAR (d.position, 3.0f, 0.001f);
}

TEST (NoteNames, ParseAndTables)
{
    const std::pair<const char*, int> names[] { { "C", 0 }, { "C#", 1 }, { "A", 9 }, { "A#", 10 }, { "B", 11 },
                                                { "E#", -1 }, { "B#", -1 }, { "H", -1 }, { "", -1 }, { "A##", -1 } };
    for (auto [name, s] : names)
        EXPECT_EQ (semitoneOfName (name), s) << name;
    for (int s = 0; s < 12; ++s)
        EXPECT_EQ (semitoneOfName (nameOfSemitone (s)), s);
    EXPECT_EQ (noteDrumCell (9), 6);
    EXPECT_TRUE (isSharp (10));
}

TEST_F (LiveFixture, TunerTurnsTheDrumsAndNothingBelowTheLowestNote)
{
    in.tuner = true;
    in.frequency = 440.0f;
    run (1);
    EXPECT_EQ (live.state.noteText, "A");
    EXPECT_TRUE (live.state.instruments.tunerOn);
    EXPECT_EQ (((live.state.drums.note.target % 8) + 8) % 8, 6);
    EXPECT_EQ (((live.state.drums.sharp.target % 8) + 8) % 8 % 2, 0);

    in.frequency = 466.16f;  // A#: a step up turns the sharp drum onto its sign
    run (1);
    EXPECT_EQ (live.state.noteText, "A#");
    EXPECT_EQ (((live.state.drums.sharp.target % 8) + 8) % 8 % 2, 1);

    // Far below the lowest note, muted or with the tuner off: no note, both drums back on a blank.
    for (auto change : { +[] (FakeInputs& i) { i.frequency = 5.0f; }, +[] (FakeInputs& i) { i.muted = true; },
                         +[] (FakeInputs& i) { i.tuner = false; } })
    {
        in = FakeInputs();
        in.tuner = true;
        in.frequency = 440.0f * std::pow (2.0f, 1.0f / 12.0f);
        run (1);
        ASSERT_EQ (live.state.noteText, "A#");
        change (in);
        run (200);
        EXPECT_EQ (live.state.noteText, "");
        EXPECT_FALSE (live.state.instruments.tunerOn);
        EXPECT_EQ (live.state.drums.note.target, 0);
        EXPECT_EQ (live.state.drums.sharp.target % 2, 0);
        EXPECT_NEAR (painted.noteDrum, 0.0f, 0.01f);
    }
}

TEST_F (LiveFixture, AHeldNoteStandsTheDrumsOnItsCells)
{
    live.state.fixedNote = 58;  // A# an octave below A 440
    live.state.fixedCents = -12.0f;
    live.updateDashboard (0.0f);
    EXPECT_EQ (live.state.noteText, "A#");
    EXPECT_FLOAT_EQ (painted.noteDrum, 6.0f);
    EXPECT_EQ ((int) painted.sharpDrum % 2, 1);
    EXPECT_FLOAT_EQ (live.state.instruments.cents, -12.0f);
    run (10);
    EXPECT_FLOAT_EQ (painted.noteDrum, 6.0f);  // and stays
}

TEST_F (LiveFixture, IdleRepaintsNothingAndMovesRepaintOnlyTheirAreas)
{
    in.db = -20.0f;  // some signal, then silence
    run (30);
    in.db = -120.0f;
    run (600);
    EXPECT_TRUE (run (120).empty());

    // A tuner reading moves the tuner needle's square and the drums' window, nothing else.
    in.tuner = true;
    in.frequency = 440.0f;
    in.needle = 20.0f;
    const auto moved = run (1);
    ASSERT_FALSE (moved.empty());
    bool needle = false;
    for (const auto& c : moved)
    {
        EXPECT_TRUE (c.r == gaugeSquare (6) || c.r == juce::Rectangle<int> (232, 687, 70, 44)) << c.r.toString();
        needle = needle || c.r == gaugeSquare (6);
    }
    EXPECT_TRUE (needle);
    run (300);
    EXPECT_TRUE (run (60).empty());

    // Steering turns the wheel: the wheel's square repaints.
    steer = 0.5f;
    bool wheel = false;
    for (const auto& c : run (5))
        wheel = wheel || c.r == juce::Rectangle<int> (534, 275, 604, 604);
    EXPECT_TRUE (wheel);
    EXPECT_GT (painted.yokeAngle, 0.0f);

    // The lights: a new step of lit repaints the sky, the picture and the layers whole.
    steer = 0.0f;
    run (600);
    in.light = 0;
    bool whole = false;
    for (const auto& c : run (1))
        whole = whole || (c.area == LiveDashboard::Area::sky && c.r.isEmpty());
    EXPECT_TRUE (whole);
    EXPECT_FLOAT_EQ (painted.lit, 1.0f);  // without light sets the lights jump
}

TEST (FramePacing, MonotonicStepsAndARestartOnABackwardsClock)
{
    FramePacer pacer;
    constexpr std::int64_t ms = 1'000'000;
    const std::int64_t base = (std::int64_t) 5'000'000'000 * ms;  // beyond any 32-bit millisecond count
    struct Step
    {
        std::int64_t at;
        float dt;  // negative: skipped
    };
    const Step steps[] { { base, 0.0f },                          // first refresh: no time passes
                         { base + 5 * ms, -1.0f },                // too soon
                         { base + 20 * ms, 0.020f },
                         { base + 1020 * ms, 0.1f },              // long pause: held to 0.1 s
                         { base - 3'000'000 * ms, 0.0f },         // the clock went back: restart
                         { base - 3'000'000 * ms + 17 * ms, 0.017f } };
    for (const auto& s : steps)
    {
        const auto dt = pacer.tick (s.at);
        if (s.dt < 0)
            EXPECT_FALSE (dt.has_value()) << s.at;
        else
        {
            ASSERT_TRUE (dt.has_value()) << s.at;
            EXPECT_NEAR (*dt, s.dt, 1e-6f) << s.at;
        }
    }
    EXPECT_GT (FramePacer::now(), 0);
}

TEST (SceneLinkPair, CrossesWholeAndResets)
{
    EXPECT_EQ (SceneLink::unpack (SceneLink::pack (0.25f, -3.5f)), std::make_pair (0.25f, -3.5f));
    SceneLink link;
    link.offer (0.5f, 2.0f);
    link.offer (0.25f, 4.0f);  // the larger of each stays
    EXPECT_EQ (link.take(), std::make_pair (0.5f, 4.0f));
    EXPECT_EQ (link.take(), std::make_pair (0.0f, 1.0f));

    // Another thread takes while this one offers pairs whose halves belong together: every
    // taken pair is one that was offered or the reset pair, never a mix of two.
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::thread gl ([&] {
        while (! done.load())
        {
            const auto [p, s] = link.take();
            if (p != 0.0f && s != 2.0f * p + 1.0f)
                torn.fetch_add (1);
            (void) link.sceneLive();
            (void) link.audioRunning();
        }
    });
    for (int i = 1; i < 200000; ++i)
    {
        const float p = (float) i;
        link.offer (p, 2.0f * p + 1.0f);
        link.setLive ((i & 1) != 0);
        link.setRunning ((i & 2) != 0);
    }
    done = true;
    gl.join();
    EXPECT_EQ (torn.load(), 0);
}

TEST (ControlMaps, KnobFaderReadoutAndLever)
{
    EXPECT_FLOAT_EQ (compTravel (-60.0f), 1.0f);  // beyond the scale: at the top
    EXPECT_FLOAT_EQ (compTravel (-24.0f), 0.5f);
    EXPECT_FLOAT_EQ (compTravel (3.0f), 0.0f);
    EXPECT_FLOAT_EQ (compThresholdAt (0.25f), -12.0f);
    EXPECT_FLOAT_EQ (mixTravel (150.0f), 1.0f);
    EXPECT_EQ (mixText (nullptr), "0%");

    const std::pair<const char*, const char*> names[] { { "12: Blue 4x10", "Blue 4x10" }, { "A1: Blue", "A1: Blue" },
                                                        { "12 : Blue", "12 : Blue" },    { ": Blue", ": Blue" },
                                                        { "7:Blue", "7:Blue" },          { "Plain", "Plain" } };
    for (auto [from, to] : names)
        EXPECT_EQ (shortCabinetName (from), to) << from;

    EXPECT_EQ (leverPositionFor (true, 1, 3), 0);
    EXPECT_EQ (leverPositionFor (false, 1, 3), 2);
    EXPECT_EQ (leverPositionFor (false, 5, 3), 2);  // clamped
}

TEST (MemoryLog, LineAndResidentMemory)
{
    EXPECT_EQ (memoryLine ("open", 2, 1.25f, 12.345, true, 300.06), "open held 2 lights at 1.250 12.3 MB, mix 1 300.1\r\n");
    CabinLight set;
    set.layers[0].image = juce::Image (juce::Image::ARGB, 1024, 256, true);
    EXPECT_DOUBLE_EQ (layerMegabytes (set), 1.0);
#if JUCE_LINUX
    // Holding 64 MB more shows in the resident figure.
    const double before = dunmere::face::Console::residentMegabytes();
    EXPECT_GT (before, 1.0);
    std::vector<char> block (64u << 20, 1);
    EXPECT_GT (dunmere::face::Console::residentMegabytes(), before + 48.0);
    EXPECT_EQ (block[12345], 1);
#endif
}

TEST (DashboardFaces, LeverLampsAndButtonFaces)
{
    LeverLamps lamps;
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 3; ++i)
        {
            const auto full = lamps.colours[(size_t) i];
            const auto shown = lamps.colourFor (i, p);
            if (i == p)
                EXPECT_EQ (shown, full);
            else
                EXPECT_NEAR (shown.getBrightness(), full.getBrightness() * 0.45f, 0.01f) << i << " at " << p;
        }

    // A disabled face is drawn at 0.4 of the enabled one's opacity; a pressed one sits 1 lower.
    const auto draw = [] (ButtonFace face) {
        juce::Image image (juce::Image::ARGB, 80, 40, true);
        juce::Graphics g (image);
        paintButtonFace (g, { 3, 3, 74, 30 }, face);
        return image;
    };
    ButtonFace undo { "UNDO", true, false, false, false };
    const auto on = draw (undo);
    undo.enabled = false;
    const auto off = draw (undo);
    EXPECT_EQ (on.getPixelAt (10, 18).getAlpha(), 255);
    EXPECT_NEAR (off.getPixelAt (10, 18).getAlpha(), 102, 2);
    undo = { "UNDO", true, true, false, false };
    const auto pressed = draw (undo);
    EXPECT_EQ (on.getPixelAt (40, 4).getAlpha(), 255);
    EXPECT_LT (pressed.getPixelAt (40, 4).getAlpha(), 200);
    EXPECT_GT (pressed.getPixelAt (40, 33).getAlpha(), on.getPixelAt (40, 33).getAlpha());
    // The arrow: ink at the centre's ring, and REDO's is the mirror of UNDO's.
    const auto a = historyArrow ({ 0, 0 }, false).getBounds(), b = historyArrow ({ 0, 0 }, true).getBounds();
    EXPECT_NEAR (a.getX(), -b.getRight(), 1e-3f);
    EXPECT_NEAR (a.getWidth(), b.getWidth(), 1e-3f);
}
