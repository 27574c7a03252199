/*
 * Keeps the installed editor functions in process-wide atomics and builds an editor through the
 * maker, or a generic parameter editor when that is null.
 */
#include "processor/EditorHook.h"

#include "processor/AmpProcessor.h"

#include <atomic>

namespace dunmere
{
namespace
{
// Constant-initialised, so a setter run from another static initialiser finds both ready.
std::atomic<juce::AudioProcessorEditor* (*) (AmpProcessor&)> maker { nullptr };
std::atomic<void (*) (juce::AudioProcessorEditor&, std::function<juce::String()>)> banner { nullptr };
} // namespace

void setEditorMaker (EditorMaker m)
{
    maker.store (m.make);
    banner.store (m.layBanner);
}

EditorMaker editorMaker()
{
    EditorMaker m;
    m.make = maker.load();
    m.layBanner = banner.load();
    return m;
}

juce::AudioProcessorEditor* makeEditorFor (AmpProcessor& processor)
{
    if (auto* make = maker.load())
        return make (processor);
    return new juce::GenericAudioProcessorEditor (processor);
}
} // namespace dunmere
