/*
 * Drives a GateLearner by hand and checks what the LearnGlass attached to it draws, when it shows
 * and how clicks act on it. Each tick sets the level and calls timerCallback() directly, so no
 * real time passes. The glass follows the learner through callbacks it installs there. Painting
 * goes through a recording renderer, which yields both the pixels and the text runs with their
 * font, height and colour.
 */
#include "console/LearnGlass.h"

#include "../processor/ProcessorTestKit.h"
#include "DrawnText.h"
#include "face/FaceKit.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using dunmere::GateLearner;
using dunmere::face::LearnGlass;

constexpr juce::uint32 lilac = 0xffc9b8f5, ink = 0xffece9f6, accent = 0xff9778ff, accentSoft = 0xffb9a6ff;
// A result text is drawn at the height result when there is room, and shrinks no further than
// smallestResult.
constexpr float headline = 21.226563f, result = 39.1875f, smallestResult = 26.125002f;
// Recorded runs contain no spaces, so expected texts are written without them, as in "-64dB" for
// what getResultText() returns as "-64 dB".
const juce::String quiet = juce::String (juce::CharPointer_UTF8 ("LEARN\xe2\x80\x94STAYQUIET"));

struct Painted
{
    juce::Image image;
    std::vector<qvtest::DrawnRun> runs;
};

class LearnGlassTest : public ::testing::Test
{
protected:
    LearnGlassTest()
    {
        glass.setBounds (0, 0, 300, 135);
        glass.setInset (10.0f, 4.0f);
        glass.onShown = [this] (bool on) { shown.push_back (on); };
    }

    void learnTicks (int count, float db)
    {
        for (int i = 0; i < count; ++i)
        {
            // Set before the tick, because the learner holds a reference to this level and reads
            // it from there.
            level = db;
            learner.timerCallback();
        }
    }

    Painted paint()
    {
        juce::Image image (juce::Image::ARGB, glass.getWidth(), glass.getHeight(), true);
        qvtest::RecordingRenderer renderer (image, dunmere::face::faceTypeface());
        {
            juce::Graphics g (renderer);
            glass.paint (g);
        }
        return { image, renderer.runs };
    }

    // The graph's y of a level, for an overlay of 300 x 135 with an inset of (10, 4).
    static float yOf (float db) { return 131.0f - (db + 90.0f) * (135.0f - 8.0f - 28.655859f - 4.0f) / 80.0f; }

    // The order matters: the learner refers to holder and level, and the glass to the learner.
    // Destruction runs backwards, so the glass can still detach from a living learner.
    qvtest::LayoutHolder holder { dunmere::createParameterLayout ({}, "Quorvela Amp") };
    std::atomic<float> level { -90.0f };
    GateLearner learner { holder.tree, level };
    LearnGlass glass { learner };
    std::vector<bool> shown;
};

TEST_F (LearnGlassTest, DrawsTheTextsOfEachState)
{
    struct Case
    {
        const char* name;
        int ticks;  // of a run at the level below; -1: never started
        float db;
        bool click;  // after the ticks
        std::vector<qvtest::DrawnRun> expected;  // height 0: shrunk to fit; baselines not compared
    };
    // After 15 ticks no reading counts yet, so only the headline is drawn. After 20 the proposal
    // appears, 6 dB above the level: -70 + 6 = -64. By 90 ticks the run is over and the result
    // replaces it.
    const std::vector<Case> cases {
        { "hidden", -1, 0.0f, false, {} },
        { "learning, nothing counted yet", 15, -70.0f, false, { { quiet, "Michroma", headline, 0.04f, lilac } } },
        { "learning", 20, -70.0f, false,
          { { quiet, "Michroma", headline, 0.04f, lilac }, { "-64dB", "Michroma", headline, 0.04f, ink } } },
        { "learned", 90, -70.0f, false,
          { { "LEARN", "Michroma", headline, 0.04f, lilac }, { "-64dB", "Michroma", result, 0.06f, ink } } },
        { "nothing heard", 90, -90.0f, false,
          { { "LEARN", "Michroma", headline, 0.04f, lilac }, { "NOTHINGHEARD", "Michroma", 0.0f, 0.06f, lilac } } },
        { "cancelled", 10, -70.0f, true,
          { { "LEARN", "Michroma", headline, 0.04f, lilac }, { "CANCELLED", "Michroma", result, 0.06f, lilac } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.ticks >= 0)
        {
            learner.start();
            learnTicks (c.ticks, c.db);
        }
        // The click comes while the learner still runs, so it cancels the run and leaves the
        // result on view.
        if (c.click)
            glass.click();
        const auto painted = paint();
        ASSERT_EQ (painted.runs.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto& run = painted.runs[i];
            const auto& want = c.expected[i];
            EXPECT_EQ (run.text, want.text);
            EXPECT_EQ (run.typefaceName, want.typefaceName);
            EXPECT_FLOAT_EQ (run.kerning, want.kerning);
            EXPECT_EQ (juce::String::toHexString ((int) run.argb), juce::String::toHexString ((int) want.argb));
            // Only NOTHING HEARD has height 0, as its fitted height depends on the measured text
            // width; it is held to a range instead.
            if (want.height > 0.0f)
                EXPECT_FLOAT_EQ (run.height, want.height);
            else  // a result too wide for the overlay shrinks to fit it, down to a floor
                EXPECT_TRUE (juce::approximatelyEqual (run.height, smallestResult)
                             || (run.height > smallestResult && run.height < result
                                 && dunmere::face::textWidth (glass.getResultText(), run.height, 0.06f) <= 280.5f))
                    << run.height;
        }
        glass.click();  // dismiss for the next case
        learner.cancel();
        // If the case was still learning, the first click only cancelled it and left CANCELLED
        // showing, so a second one is needed to dismiss that. After a finished run this click
        // finds nothing to do.
        glass.click();
    }
}

TEST_F (LearnGlassTest, ResultHeightFollowsTheOverlaySize)
{
    struct Case
    {
        int width, height;
        float expected;
    };
    // At a width of 800 the short text always fits, so the height alone decides: 135 allows the
    // full size, 60 forces the floor.
    for (const auto& c : { Case { 800, 135, result }, Case { 800, 60, smallestResult } })
    {
        glass.setSize (c.width, c.height);
        learner.start();
        learnTicks (90, -70.0f);
        const auto painted = paint();
        ASSERT_EQ (painted.runs.size(), 2u);
        EXPECT_FLOAT_EQ (painted.runs[1].height, c.expected) << c.width << " x " << c.height;
        // Dismisses the result, so the next size starts from a hidden overlay.
        glass.click();
    }
}

TEST_F (LearnGlassTest, DrawsTheCurveAndTheDashedThreshold)
{
    learner.start();
    learnTicks (20, -70.0f);
    auto painted = paint();
    const auto& image = painted.image;

    // The line through the readings, the area under it, nothing above or past the last reading.
    const int curveX = 41, curveY = (int) yOf (-70.0f);
    // -70 dB lies at 131 - 20 * 94.34 / 80 = 107.4, so row 107 is read. Column 41 is among the 20
    // readings taken so far, while 150 is past them.
    const auto onCurve = image.getPixelAt (curveX, curveY);
    EXPECT_GT (onCurve.getAlpha(), 200);
    EXPECT_NEAR (onCurve.getBlue(), juce::Colour (accent).getBlue(), 12);
    // The area under the line is filled at 18 % opacity, about 46 of 255.
    EXPECT_NEAR (image.getPixelAt (curveX, 125).getAlpha(), 0.18f * 255.0f, 6.0f);
    EXPECT_EQ (image.getPixelAt (curveX, 60).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (150, 125).getAlpha(), 0);

    // Dashes of 8 with gaps of 6 from the graph's left edge, at the proposed -64 dB.
    const int lineY = (int) yOf (-64.0f);
    // The first dash covers x from 10 to 18, the gap runs to 24 and the next dash to 32, so 12 and
    // 27 are drawn and 21 is empty.
    EXPECT_EQ (image.getPixelAt (12, lineY).getARGB(), accentSoft);
    EXPECT_EQ (image.getPixelAt (21, lineY).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (27, lineY).getARGB(), accentSoft);
    ASSERT_EQ (painted.runs.size(), 2u);
    EXPECT_LT (painted.runs[1].baselineY, yOf (-64.0f));  // label above the line

    // Near the graph's top the label moves below the line.
    learnTicks (1, -16.0f);
    painted = paint();
    ASSERT_EQ (painted.runs.size(), 2u);
    EXPECT_EQ (painted.runs[1].text, "-10dB");
    EXPECT_GT (painted.runs[1].baselineY, yOf (-10.0f) + 2.0f);

    // With the result shown the curve fades and the proposal goes.
    learnTicks (70, -70.0f);
    painted = paint();
    EXPECT_NEAR (painted.image.getPixelAt (curveX, curveY).getAlpha(), 0.35f * 255.0f, 12.0f);
    EXPECT_EQ (painted.image.getPixelAt (12, lineY).getAlpha(), 0);
}

TEST_F (LearnGlassTest, ShowsFromTheStartUntilTheResultTimesOutOrIsDismissed)
{
    // While hidden the overlay refuses hits, so the mouse reaches whatever lies beneath it.
    EXPECT_FALSE (glass.hitTest (5, 5));
    learner.start();
    EXPECT_EQ (shown, std::vector<bool> { true });
    EXPECT_TRUE (glass.isShowing());
    EXPECT_TRUE (glass.hitTest (5, 5));

    learnTicks (90, -70.0f);
    EXPECT_EQ (glass.getResultText(), "-64 dB");
    // Counting from 1 stops one tick short of the limit, so the single tick after the loop must be
    // the one that hides the overlay.
    for (int i = 1; i < LearnGlass::resultTicks; ++i)
        glass.tick();
    EXPECT_TRUE (glass.isShowing());
    glass.tick();
    EXPECT_FALSE (glass.isShowing());
    EXPECT_TRUE (glass.getResultText().isEmpty());
    EXPECT_FALSE (glass.hitTest (5, 5));
    // One call per change: the ticks that left the overlay up reported nothing.
    EXPECT_EQ (shown, (std::vector<bool> { true, false }));

    // A click while learning cancels and keeps the overlay up; the next one dismisses it.
    learner.start();
    learnTicks (30, -70.0f);
    glass.click();
    EXPECT_FALSE (learner.isRunning());
    EXPECT_EQ (glass.getResultText(), "CANCELLED");
    EXPECT_TRUE (glass.isShowing());
    glass.click();
    EXPECT_FALSE (glass.isShowing());
    EXPECT_EQ (shown, (std::vector<bool> { true, false, true, false }));
}

TEST_F (LearnGlassTest, ResultTexts)
{
    struct Case
    {
        int outcome;
        float db;
        const char* text;
    };
    // Halves go to the even number, so -64.5 and -63.5 both read -64. The -999 values show that
    // the other two outcomes ignore the level.
    for (const auto& c : { Case { GateLearner::learned, -64.0f, "-64 dB" }, Case { GateLearner::learned, -64.5f, "-64 dB" },
                           Case { GateLearner::learned, -63.5f, "-64 dB" }, Case { GateLearner::learned, -57.4f, "-57 dB" },
                           Case { GateLearner::learned, -10.0f, "-10 dB" },
                           Case { GateLearner::nothingHeard, -999.0f, "NOTHING HEARD" },
                           Case { GateLearner::cancelled, -999.0f, "CANCELLED" } })
        EXPECT_EQ (LearnGlass::resultTextOf ({ c.outcome, c.db }), c.text) << c.db;
}

TEST_F (LearnGlassTest, LetsGoOfTheLearnerWhenDestroyed)
{
    // Declared outside the block so that it outlives the glass attached to it.
    GateLearner other (holder.tree, level);
    {
        LearnGlass shortLived (other);
        EXPECT_TRUE (other.onStart != nullptr);
    }
    EXPECT_TRUE (other.onStart == nullptr);
    EXPECT_TRUE (other.onResult == nullptr);
    // Starting would call onStart if it were still set, and that would reach into the destroyed
    // glass.
    EXPECT_TRUE (other.start());
    other.cancel();
}
} // namespace
