#pragma once

#include <juce_events/juce_events.h>

namespace dunmere::standalone
{
// The standalone program's application object (the framework's main loop runs it).
juce::JUCEApplicationBase* createStandaloneApp();
} // namespace dunmere::standalone
