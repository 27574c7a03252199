#pragma once

#include "appkit/UpdateStore.h"

#include <juce_data_structures/juce_data_structures.h>

namespace dunmere::standalone
{
// "standalone.settings": several copies of the program may share it. Every save takes the
// file's inter-process lock, reads what the other copies saved meanwhile and writes only the
// keys this copy changed (or removed) on top of it, so neither copy's values are lost.
class StandaloneSettings : public juce::PropertiesFile
{
public:
    explicit StandaloneSettings (const juce::File& file);
    ~StandaloneSettings() override;

    // The options this file is made with (XML, 3000 ms before a save, keys case-sensitive).
    static juce::PropertiesFile::Options options (juce::InterProcessLock*);
    static juce::String lockName (const juce::File&);

    // Merges this copy's changes into the file; returns whether the file was written.
    bool saveMerged();
    bool saveIfChanged() { return needsToBeSaved() ? saveMerged() : true; }

private:
    void timerCallback() override;

    juce::StringPairArray lastSynced;  // the values as the file last held them for this copy
};

// <user application data>/Brannoch/Amps/<display name>/standalone.settings
juce::File standaloneSettingsFile (const juce::String& productDisplayName);
} // namespace dunmere::standalone
