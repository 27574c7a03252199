#pragma once

// How the processor gets its editor: the deliverable that links the editor side installs a maker
// here, so that the processor itself links no editor code.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace dunmere
{
class AmpProcessor;

struct EditorMaker
{
    // Builds the editor for the processor; null leaves the processor with a plain parameter editor.
    juce::AudioProcessorEditor* (*make) (AmpProcessor&) = nullptr;
    // Lays the missing-file notice over a new editor; the editor's deletion takes it along.
    void (*layBanner) (juce::AudioProcessorEditor&, std::function<juce::String()> textSource) = nullptr;
};

// Message thread or static initialisation; the last call wins.
void setEditorMaker (EditorMaker);
EditorMaker editorMaker();

// The processor's editor factory: the installed maker, else the framework's parameter editor.
juce::AudioProcessorEditor* makeEditorFor (AmpProcessor&);
} // namespace dunmere
