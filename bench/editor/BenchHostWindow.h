#pragma once

#include "editor/KestrineEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace benchhost
{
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
        editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void paintOverChildren (juce::Graphics&) override { painted = true; }
    dunmere::kestrine::KestrineEditor* dashboard() const { return dynamic_cast<dunmere::kestrine::KestrineEditor*> (editor.get()); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool painted = false;
};
} // namespace benchhost
