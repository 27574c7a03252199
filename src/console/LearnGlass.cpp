/*
 * Draws the gate learner's run over the gate area and shows its outcome for a while. The learner
 * drives it through two callbacks: started shows the overlay and starts the timer, finished stores
 * the result text and a countdown. Each tick repaints, and once a result stands it also counts
 * down to hide. An empty resultText means that no result is there yet, and tick and paint both
 * decide by it.
 */
#include "console/LearnGlass.h"

#include "face/FaceKit.h"

#include <cmath>

namespace dunmere::face
{
namespace
{
constexpr juce::uint32 headlineColour = 0xffc9b8f5;
constexpr float headlineHeight = 21.226563f, headlineKerning = 0.04f, headlineRow = 28.655859f, headlineGap = 4.0f;
constexpr float resultHeight = 39.1875f, resultKerning = 0.06f, resultMinHeight = 26.125002f;
constexpr float curveFillAlpha = 0.18f, curveThickness = 2.4f, resultCurveAlpha = 0.35f;
constexpr float labelWidth = 160.0f, labelHeight = 25.471876f, labelGap = 2.0f;
constexpr float graphLowDb = -90.0f, graphHighDb = -10.0f;
constexpr float heardSomethingDb = -119.0f;  // the learner's loudest level has left its start value

// Rounded to the nearest whole dB, halves to even.
juce::String dbText (float db)
{
    // Example: -42.5 gives "-42 dB" and -43.5 gives "-44 dB".
    return juce::String ((int) std::nearbyint (db)) + " dB";
}

float yOfDb (juce::Rectangle<float> graph, float db)
{
    const auto clamped = juce::jlimit (graphLowDb, graphHighDb, db);
    // In a graph 160 high one dB is 2 pixels, so -50 dB lies 80 above the bottom. Levels outside
    // -90 to -10 sit on the edge.
    return graph.getBottom() - (clamped - graphLowDb) * graph.getHeight() / (graphHighDb - graphLowDb);
}
} // namespace

// Takes over the learner's two callbacks, replacing what was set there. They capture this object,
// so the destructor clears them, and the learner has to outlive the overlay.
LearnGlass::LearnGlass (GateLearner& l) : learner (l)
{
    learner.onStart = [this] { started(); };
    learner.onResult = [this] (GateLearner::Take take) { finished (take); };
}

LearnGlass::~LearnGlass()
{
    stopTimer();
    learner.onStart = nullptr;
    learner.onResult = nullptr;
}

void LearnGlass::setInset (float x, float y)
{
    inset = { x, y };
    repaint();
}

juce::String LearnGlass::resultTextOf (GateLearner::Take take)
{
    switch (take.outcome)
    {
        case GateLearner::learned: return dbText (take.thresholdDb);
        case GateLearner::nothingHeard: return "NOTHING HEARD";
        default: return "CANCELLED";
    }
}

void LearnGlass::started()
{
    // A new run may start while an old result still shows; clearing the text stops the countdown
    // from hiding the overlay in mid-run.
    resultText.clear();
    countdown = 0;
    showing = true;
    if (onShown)
        onShown (true);
    startTimerHz (GateLearner::ticksPerSecond);
    repaint();
}

void LearnGlass::finished (GateLearner::Take take)
{
    // Kept for paint, which draws a learned threshold in another colour than the other outcomes.
    learned = take.outcome == GateLearner::learned;
    resultText = resultTextOf (take);
    countdown = resultTicks;
    repaint();
}

void LearnGlass::hide()
{
    stopTimer();
    resultText.clear();
    // Cleared before the callback, so a listener that asks isShowing gets the new state.
    // Repainting is left to the callers, tick and click.
    showing = false;
    if (onShown)
        onShown (false);
}

void LearnGlass::tick()
{
    // The countdown falls only while a result stands, since the text is tested first. From 300 it
    // reaches 0 on the 300th tick, which hides the overlay.
    if (resultText.isNotEmpty() && --countdown < 1)
        hide();
    repaint();
}

void LearnGlass::click()
{
    if (learner.isRunning())
    {
        // Cancelling does not hide the overlay; a take the learner then reports through onResult
        // is shown like any other result.
        learner.cancel();
        return;
    }
    hide();
    repaint();
}

bool LearnGlass::hitTest (int, int)
{
    // While hidden, the component lets mouse presses through to the controls beneath it.
    return showing;
}

void LearnGlass::mouseDown (const juce::MouseEvent&)
{
    click();
}

void LearnGlass::paint (juce::Graphics& g)
{
    if (! showing)
        return;

    auto area = getLocalBounds().toFloat();
    area = { area.getX() + inset.x, area.getY() + inset.y, juce::jmax (0.0f, area.getWidth() - 2.0f * inset.x),
             juce::jmax (0.0f, area.getHeight() - 2.0f * inset.y) };
    const bool learning = learner.isRunning();
    const bool hasResult = resultText.isNotEmpty();

    auto graph = area;
    const auto headline = graph.removeFromTop (juce::jmin (graph.getHeight(), headlineRow));
    graph.removeFromTop (juce::jmin (graph.getHeight(), headlineGap));

    const auto headlineFont = faceFont (headlineHeight).withExtraKerningFactor (headlineKerning);
    g.setFont (headlineFont);
    g.setColour (juce::Colour (headlineColour));
    g.drawText (hasResult ? juce::String ("LEARN") : juce::String (juce::CharPointer_UTF8 ("LEARN \xe2\x80\x94 STAY QUIET")),
                headline, juce::Justification::centredLeft, false);

    const auto& readings = learner.getReadings();
    if (readings.size() > 1)
    {
        const float baseAlpha = hasResult ? resultCurveAlpha : 1.0f;
        // The spacing is set by the length of a full run, so the curve grows from the left and
        // reaches the right edge with the last reading. With 31 ticks and a width of 300, readings
        // lie 10 apart.
        const float step = graph.getWidth() / (float) (GateLearner::ticksPerRun - 1);
        juce::Path line, fill;
        fill.startNewSubPath (graph.getX(), graph.getBottom());
        for (size_t i = 0; i < readings.size(); ++i)
        {
            const juce::Point<float> p { graph.getX() + (float) i * step, yOfDb (graph, readings[i]) };
            if (i == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
            fill.lineTo (p);
        }
        // Drops to the bottom under the last reading, so the closed shape covers just the part
        // read so far.
        fill.lineTo (graph.getX() + (float) (readings.size() - 1) * step, graph.getBottom());
        fill.closeSubPath();

        const juce::Colour accent (colours::accent);
        g.setColour (accent.withMultipliedAlpha (curveFillAlpha * baseAlpha));
        g.fillPath (fill);
        g.setColour (accent.withMultipliedAlpha (baseAlpha));
        g.strokePath (line, juce::PathStrokeType (curveThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (learning && learner.getLoudestDb() > heardSomethingDb)
    {
        const auto threshold = learner.proposedThresholdDb();
        const auto y = yOfDb (graph, threshold);
        const float dashes[] { 8.0f, 6.0f };
        g.setColour (juce::Colour (colours::accentSoft));
        g.drawDashedLine ({ graph.getX(), y, graph.getRight(), y }, dashes, 2, 2.0f);

        // The label sits above the line; near the top, where it would leave the graph, it moves
        // below.
        auto labelY = y - labelGap - labelHeight;
        if (labelY < graph.getY())
            labelY = y + labelGap;
        g.setColour (juce::Colour (colours::ink));
        g.drawText (dbText (threshold), juce::Rectangle<float> (graph.getRight() - labelWidth, labelY, labelWidth, labelHeight),
                    juce::Justification::centredRight, false);
    }

    if (hasResult)
    {
        auto height = resultHeight;
        const auto width = textWidth (resultText, height, resultKerning);
        // Text width is taken to grow in proportion to height: 500 wide in an area of 400 scales
        // 39.1875 to 31.35.
        if (width > area.getWidth() && width > 0.0f)
            height *= area.getWidth() / width;
        if (height > graph.getHeight())
            height = graph.getHeight();
        // Applied last, so the minimum height wins over both fits above.
        height = juce::jmax (height, resultMinHeight);
        g.setFont (faceFont (height).withExtraKerningFactor (resultKerning));
        g.setColour (juce::Colour (learned ? colours::ink : headlineColour));
        g.drawText (resultText, graph, juce::Justification::centred, false);
    }
}
} // namespace dunmere::face
