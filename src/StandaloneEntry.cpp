// The standalone program's application factory, which the framework's main calls.
#include "standalone/StandaloneApp.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return dunmere::standalone::createStandaloneApp(); }
