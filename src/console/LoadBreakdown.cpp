/*
 * Lists the DSP load of each stage present in the product, as a live view and as a text report.
 * The constructor fixes the rows once, and paint and reportText both walk that list, so they show
 * the same stages in the same order. The figures themselves are read from the processor at each
 * use and not stored here.
 */
#include "console/LoadBreakdown.h"

#include "face/FaceKit.h"
#include "processor/AmpProcessor.h"
#include "processor/StageTable.h"

namespace dunmere::face
{
namespace
{
// Takes a value already in percent: 12.34 gives "12.3%", and a negative one gives "0.0%".
juce::String percent (float v) { return juce::String (juce::jmax (0.0f, v), 1) + "%"; }
} // namespace

LoadBreakdown::LoadBreakdown (AmpProcessor& processor) : amp (processor)
{
    // Slot 0 holds the total, which is why the stages below need a slot above 0 to get a row.
    shownRows.push_back ({ "TOTAL", 0 });
    for (int s = 0; s < numStages; ++s)
    {
        const auto& row = stageTable[(size_t) s];
        if (! isStagePresent (amp.getProduct(), s))
            continue;
        // The upper bound keeps the slot a valid index into the load arrays that paint and
        // reportText read unchecked.
        if (row.loadSlot > 0 && row.loadSlot < numLoadSlots)
            shownRows.push_back ({ row.title, row.loadSlot });
        if (row.loadSlot2 > 0 && row.loadSlot2 < numLoadSlots)
            shownRows.push_back ({ juce::String (row.title) + " 2", row.loadSlot2 });
    }
    resetKey.onClick = [this] { resetFigures(); };
    copyKey.onClick = [this] { copyReport(); };
    addAndMakeVisible (resetKey);
    addAndMakeVisible (copyKey);
    // Needs the finished row list, since the height grows with it.
    setSize (width, headHeight + rowHeight * (int) shownRows.size());
    startTimerHz (15);
}

juce::String LoadBreakdown::reportText() const
{
    const auto& load = amp.getLoadFigures();
    juce::StringArray lines;
    lines.add (juce::String (amp.getName()) + " " + juce::String (amp.getProduct().version) + " DSP load");
    lines.add ("block " + juce::String (amp.getPreparedBlockSize()) + " samples at " + juce::String (juce::roundToInt (amp.getSampleRate())) + " Hz");
    lines.add ("stage, mean, worst (share of the block time)");
    // A row reads like "TOTAL, 12.3%, 40.0%".
    for (const auto& r : shownRows)
        lines.add (r.name + ", " + percent (load.stageLoad[(size_t) r.slot]) + ", " + percent (load.stageLoadPeak[(size_t) r.slot]));
    lines.add ("overruns, " + juce::String (load.overruns.load()));
    return lines.joinIntoString ("\n") + "\n";
}

void LoadBreakdown::copyReport()
{
    juce::SystemClipboard::copyTextToClipboard (reportText());
    copyKey.flashText = "COPIED";
    copyKey.repaint();
    // This is the key's own timer, set to 1200 ms, apart from the view's timer at 15 Hz.
    copyKey.startTimer (1200);
}

// Clears the worst figures and the overrun count; the means are left as they are.
void LoadBreakdown::resetFigures()
{
    // The audio thread only raises the worst figures; a reset that races one block loses nothing
    // that matters.
    auto& load = const_cast<AmpProcessor::LoadFigures&> (amp.getLoadFigures());
    load.stageLoadPeak.fill (0.0f);
    load.overruns.store (0);
    repaint();
}

void LoadBreakdown::resized()
{
    // The keys hang from the bottom edge, while paint places its rows from the top at 74. The
    // overrun line ends 28 below the last row, so headHeight must be at least 74 + 28 + 44 = 146
    // to keep the two apart.
    const int y = getHeight() - 44;
    resetKey.setBounds (24, y, 120, 28);
    copyKey.setBounds (getWidth() - 144, y, 120, 28);
}

void LoadBreakdown::paint (juce::Graphics& g)
{
    const auto& load = amp.getLoadFigures();
    const auto ink = juce::Colour (colours::ink);
    const float w = (float) getWidth();
    g.setColour (ink);
    drawSpacedText (g, "DSP LOAD", { 24.0f, 18.0f, w - 48.0f, 24.0f }, faceFont (20.0f), 0.18f, juce::Justification::centredLeft);
    g.setColour (ink.withAlpha (0.6f));
    drawSpacedText (g, "MEAN / WORST", { 24.0f, 50.0f, w - 48.0f, 18.0f }, faceFont (13.0f), 0.14f, juce::Justification::centredRight);
    float y = 74.0f;
    for (const auto& r : shownRows)
    {
        const float mean = load.stageLoad[(size_t) r.slot], worst = load.stageLoadPeak[(size_t) r.slot];
        g.setColour (ink.withAlpha (0.85f));
        g.setFont (faceFont (15.0f));
        g.drawText (r.name, juce::Rectangle<float> (24.0f, y, 140.0f, (float) rowHeight), juce::Justification::centredLeft);
        g.drawText (percent (mean) + " / " + percent (worst), juce::Rectangle<float> (164.0f, y, w - 188.0f, (float) rowHeight),
                    juce::Justification::centredRight);
        // A bar of the mean share under the figures.
        g.setColour (juce::Colour (colours::accent).withAlpha (0.5f));
        // The bar stops at full width for a mean above 100, while the figure still shows the true
        // value. At w = 368 a mean of 25 draws 320 x 0.25 = 80 pixels.
        g.fillRect (juce::Rectangle<float> (24.0f, y + (float) rowHeight - 3.0f, (w - 48.0f) * juce::jlimit (0.0f, 1.0f, mean / 100.0f), 2.0f));
        y += (float) rowHeight;
    }
    g.setColour (ink.withAlpha (0.6f));
    drawSpacedText (g, "OVERRUNS", { 24.0f, y + 8.0f, 160.0f, 20.0f }, faceFont (13.0f), 0.14f, juce::Justification::centredLeft);
    g.setColour (ink);
    g.setFont (faceFont (15.0f));
    g.drawText (juce::String (load.overruns.load()), juce::Rectangle<float> (164.0f, y + 8.0f, w - 188.0f, 20.0f),
                juce::Justification::centredRight);
}
} // namespace dunmere::face
