#pragma once

#include "face/Emblem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace dunmere
{
class AmpProcessor;
}

namespace dunmere::face
{
// A plain view of the per-stage DSP load the processor publishes: the mean and the worst share
// of the block time per stage and the count of overruns, with RESET and COPY.
class LoadBreakdown : public juce::Component, private juce::Timer
{
public:
    explicit LoadBreakdown (AmpProcessor&);

    struct Row
    {
        juce::String name;
        int slot = 0;
    };
    const std::vector<Row>& rows() const noexcept { return shownRows; }

    // The report COPY puts on the clipboard.
    juce::String reportText() const;
    void copyReport();
    // Clears the worst figures and the overrun count.
    void resetFigures();

    panel::WordKey& getResetKey() noexcept { return resetKey; }
    panel::WordKey& getCopyKey() noexcept { return copyKey; }

    static constexpr int width = 360, headHeight = 164, rowHeight = 22;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { repaint(); }

    AmpProcessor& amp;
    std::vector<Row> shownRows;
    panel::WordKey resetKey { "RESET" }, copyKey { "COPY" };
};
} // namespace dunmere::face
