/*
 * Hosts a plugin editor in a desktop window and drives JUCE's message loop by hand, so a benchmark
 * can wait for a condition such as the first painted frame. It also reads the CPU time used by the
 * whole process, across its threads.
 */
#pragma once

#include "editor/KestrineEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <ctime>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace benchhost
{
inline double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Runs the message loop until the condition holds or the time is up.
template <typename Condition>
bool pumpUntil (Condition&& done, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        // Empties the queue without blocking, testing the condition between messages; the time
        // limit is tested only once the queue is drained.
        while (juce::dispatchNextMessageOnSystemQueue (true) && ! done()) {}
        if (! done())
            juce::Thread::sleep (1);
    }
    // Tested once more, so a condition met just as time runs out still counts. A condition that is
    // always false makes this a plain timed pump.
    return done();
}

// The window a host gives the editor; it notes when the editor's first frame is painted.
class HostWindow final : public juce::Component
{
public:
    explicit HostWindow (juce::AudioProcessorEditor* e) : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    ~HostWindow() override
    {
        // The processor must drop its pointer to the editor before the editor is destroyed.
        editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    // JUCE calls this after the children have painted, so the flag means the editor has drawn too.
    void paintOverChildren (juce::Graphics&) override { painted = true; }
    dunmere::kestrine::KestrineEditor* dashboard() const { return dynamic_cast<dunmere::kestrine::KestrineEditor*> (editor.get()); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool painted = false;
};
} // namespace benchhost
