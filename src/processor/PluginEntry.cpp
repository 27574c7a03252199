#include "processor/AmpProcessor.h"

#include <new>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    dunmere::registerApplicationName ("Quorvela Amp");
    return new (std::nothrow) dunmere::AmpProcessor (dunmere::quorvelaProduct());
}
