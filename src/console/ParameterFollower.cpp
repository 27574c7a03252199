#include "console/ParameterFollower.h"

namespace dunmere::face
{
ParameterFollower::ParameterFollower (juce::RangedAudioParameter& p, std::function<void (float)> f, juce::UndoManager* undo)
    : parameter (p), onChange (std::move (f)), undoManager (undo), messageThread (juce::Thread::getCurrentThreadId())
{
    parameter.addListener (this);
    startTimerHz (pollHz);
}

ParameterFollower::~ParameterFollower()
{
    stopTimer();
    parameter.removeListener (this);
}

void ParameterFollower::sendInitialUpdate() { deliver (parameter.getValue()); }

void ParameterFollower::deliver (float normalised)
{
    shown = normalised;
    if (onChange)
        onChange (parameter.convertFrom0to1 (normalised));
}

void ParameterFollower::parameterValueChanged (int, float normalised)
{
    // Another thread's change waits for the next look: nothing here may lock or allocate.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        deliver (normalised);
}

void ParameterFollower::timerCallback()
{
    if (const auto v = parameter.getValue(); v != shown)
        deliver (v);
}

void ParameterFollower::setValueAsCompleteGesture (float plain)
{
    const auto v = parameter.convertTo0to1 (plain);
    if (parameter.getValue() == v)
        return;
    beginGesture();
    parameter.setValueNotifyingHost (v);
    endGesture();
}

void ParameterFollower::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void ParameterFollower::setValueAsPartOfGesture (float plain)
{
    const auto v = parameter.convertTo0to1 (plain);
    if (parameter.getValue() != v)
        parameter.setValueNotifyingHost (v);
}

void ParameterFollower::endGesture() { parameter.endChangeGesture(); }
} // namespace dunmere::face
