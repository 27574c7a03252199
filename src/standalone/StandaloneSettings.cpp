#include "standalone/StandaloneSettings.h"

#include "appkit/DataFolder.h"

namespace dunmere::standalone
{
juce::PropertiesFile::Options StandaloneSettings::options (juce::InterProcessLock* processLock)
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Quorvela Amp";
    o.filenameSuffix = ".settings";
    o.folderName = "";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = processLock;
    return o;
}

juce::String StandaloneSettings::lockName (const juce::File& file)
{
    return "corvanel.standalone." + juce::String::toHexString (file.getFullPathName().toLowerCase().hashCode64());
}

StandaloneSettings::StandaloneSettings (const juce::File& file)
    : juce::PropertiesFile (file, options (nullptr))
{
    lastSynced = getAllProperties();
}

StandaloneSettings::~StandaloneSettings()
{
    // The base class would save the whole set over the other copies' values.
    saveIfChanged();
    setNeedsToBeSaved (false);
}

void StandaloneSettings::timerCallback() { saveIfChanged(); }

bool StandaloneSettings::saveMerged()
{
    const auto mine = getAllProperties();
    // A fresh reader of the file, guarded by the same lock name, applies only what changed here.
    juce::InterProcessLock diskLock (lockName (getFile()));
    corvanel::appkit::UpdateStore::LockedFile disk (getFile(), diskLock);
    const auto synced = lastSynced;
    const bool saved = corvanel::appkit::editSharedProperties (disk, [&] (juce::PropertiesFile& f) {
        for (const auto& key : synced.getAllKeys())
            if (! mine.containsKey (key))
                f.removeValue (key);
        for (const auto& key : mine.getAllKeys())
            if (! synced.containsKey (key) || synced[key] != mine[key])
                f.setValue (key, mine[key]);
    });
    if (! saved)
        return false;
    // Take over the other copies' values too; what this copy holds now is what the file holds.
    auto& values = getAllProperties();
    values = disk.getAllProperties();
    lastSynced = values;
    setNeedsToBeSaved (false);
    return true;
}

juce::File standaloneSettingsFile (const juce::String& productDisplayName)
{
    return corvanel::appkit::userApplicationDataFolder()
        .getChildFile ("Brannoch")
        .getChildFile ("Amps/" + productDisplayName)
        .getChildFile ("standalone.settings");
}
} // namespace dunmere::standalone
