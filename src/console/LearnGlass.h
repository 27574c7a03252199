#pragma once

#include "processor/GateLearner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dunmere::face
{
// The overlay over the gate area while the gate learns its threshold: a headline, the level
// curve as it is read, the threshold the learner would choose, and at the end the result.
class LearnGlass final : public juce::Component, private juce::Timer
{
public:
    static constexpr int resultTicks = 300;  // about ten seconds at 30 Hz

    explicit LearnGlass (GateLearner&);
    ~LearnGlass() override;

    void setInset (float x, float y);

    bool isShowing() const noexcept { return showing; }
    const juce::String& getResultText() const noexcept { return resultText; }

    // What a mouse press does: cancels a running learner, else dismisses the overlay.
    void click();
    // One tick of the overlay's 30 Hz timer.
    void tick();

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (bool)> onShown;

    // The text a take shows: the rounded threshold in dB, "NOTHING HEARD" or "CANCELLED".
    static juce::String resultTextOf (GateLearner::Take);

private:
    void timerCallback() override { tick(); }
    void started();
    void finished (GateLearner::Take);
    void hide();

    GateLearner& learner;
    juce::Point<float> inset;
    bool showing = false;
    juce::String resultText;
    bool learned = false;
    int countdown = 0;
};
} // namespace dunmere::face
