#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace dunmere
{
class AmpProcessor;
}

namespace dunmere::face
{
// The editor a host gets: the console over the product's art when "dashboard.webp" resolves,
// else the missing data screen.
juce::AudioProcessorEditor* createEditor (AmpProcessor&);
// The same with the art looked up under this factory folder source.
juce::AudioProcessorEditor* createEditorWith (AmpProcessor&, std::function<juce::File (const juce::String&)> factoryFolderSource);

// Lays the missing-file banner over a new editor.
void layMissingFileBanner (juce::AudioProcessorEditor&, std::function<juce::String()> textSource);

// Installs both into the processor's editor hook (the deliverables call it once).
void installConsoleEditor();
} // namespace dunmere::face
