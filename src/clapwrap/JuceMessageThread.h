#pragma once

#include <memory>

namespace clapwrap
{
// Holds a share of JUCE's plug-in message thread for as long as it lives. A Linux host gives a
// plug-in without an editor no event loop of its own, so JUCE's messages and timers run on this
// thread, as they do in the framework's own VST3 and LV2 wrappers. Create it on the host's main
// thread after JUCE is initialised.
class JuceMessageThread
{
public:
    JuceMessageThread();
    ~JuceMessageThread();

    JuceMessageThread (const JuceMessageThread&) = delete;
    JuceMessageThread& operator= (const JuceMessageThread&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace clapwrap
