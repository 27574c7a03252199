#include "processor/AmpProcessor.h"

#include <new>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    dunmere::registerApplicationName ("Quorvela Amp");
    // A host may make the plug-in on a thread of its own while the framework's message thread
    // runs: the processor's timers start before it is whole, so it is built with that thread
    // held (nothing to hold when this is the message thread).
    const juce::MessageManagerLock holdMessages;
    return new (std::nothrow) dunmere::AmpProcessor (dunmere::quorvelaProduct());
}
