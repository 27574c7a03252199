#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace dunmere
{
class AmpProcessor;
}

namespace dunmere::face
{
class Console;

// The whole model file of a capture and its name.
struct CaptureToSave
{
    juce::MemoryBlock bytes;
    juce::String name;
};

// The capture slot 0 of the rig player plays, read from its device; none without one.
std::optional<CaptureToSave> playingCapture (AmpProcessor&);
// Where the bytes come from; tests replace it. Empty means the playing capture.
std::function<std::optional<CaptureToSave> (AmpProcessor&)>& captureSource();

// Display name + "-ZozE2-" + the cleaned capture name + ".neural", inside `folder`.
juce::File defaultCaptureFile (const juce::String& displayName, const juce::String& captureName, const juce::File& folder);
// The knob position a capture's angle text gives on a clock face, in (0, 12]; 0 when unknown.
double clockPosition (const juce::String& angleText, double fullRange);

// Asks where to save and writes the capture there; nothing without a capture.
void saveCapture (Console&);
} // namespace dunmere::face
