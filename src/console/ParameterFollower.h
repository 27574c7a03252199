#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace dunmere::face
{
// Ties a control to a parameter, as the framework's ParameterAttachment does, without ever
// posting from the thread that changes the parameter: a change made on the message thread is
// shown at once, one made elsewhere (the host's automation on the audio thread) is picked up
// by a steady look at the value there. The audio thread then takes no lock and makes no
// message for an open editor. Message thread only.
class ParameterFollower final : private juce::AudioProcessorParameter::Listener
{
public:
    // onChange gets the parameter's plain value.
    ParameterFollower (juce::RangedAudioParameter&, std::function<void (float)> onChange, juce::UndoManager* = nullptr);
    ~ParameterFollower() override;

    void sendInitialUpdate();
    void setValueAsCompleteGesture (float plain);
    void beginGesture();
    void setValueAsPartOfGesture (float plain);
    void endGesture();

    // How often a change from another thread is looked for.
    static constexpr int pollHz = 30;
    // Looks for a change from another thread now (every follower's shared timer calls it).
    void poll();

private:
    struct Poller;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void deliver (float normalised);

    juce::RangedAudioParameter& parameter;
    std::function<void (float)> onChange;
    juce::UndoManager* undoManager;
    const juce::Thread::ThreadID messageThread;
    float shown = -1.0f;
};
} // namespace dunmere::face
