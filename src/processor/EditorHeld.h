#pragma once

// The product editor and the interface widgets the processor places; held here until the
// editor and widget folders land.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace dunmere
{
class AmpProcessor;

// Until the dashboard lands, the framework's generic parameter editor.
juce::AudioProcessorEditor* dashboardEditorFactory (AmpProcessor&);

namespace ui
{
// A strip over the editor that shows the source's text while it is not empty.
class MissingFileBanner : public juce::Component,
                          private juce::Timer
{
public:
    MissingFileBanner (juce::Component& editor, std::function<juce::String()> textSource);

    const juce::String& currentText() const noexcept { return text; }
    void refresh();
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { refresh(); }
    void parentSizeChanged() override { place(); }
    void place();

    std::function<juce::String()> source;
    juce::String text;
};

// Puts a banner on the editor; the editor's component tree owns it.
MissingFileBanner& attachMissingFileBanner (juce::Component& editor, std::function<juce::String()> textSource);
} // namespace ui
} // namespace dunmere
