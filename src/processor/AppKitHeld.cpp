/*
 * Hands out one shared settings store per product id within the process, built on first request
 * and rebuilt once its last holder has let go; an interprocess lock covers access from other
 * processes.
 */
#include "processor/AppKitHeld.h"

#include "processor/DataFolders.h"
#include "processor/Product.h"

#include <map>
#include <mutex>

namespace corvanel::appkit
{
namespace
{
juce::PropertiesFile::Options updateFileOptions (juce::InterProcessLock& lock)
{
    juce::PropertiesFile::Options options;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Only the address is kept, so the lock must outlive the properties file.
    options.processLock = &lock;
    return options;
}
} // namespace

// Paths differing only in case yield the same lock name.
UpdateStore::UpdateStore (const juce::File& file)
    : lock ("corvanel.update." + juce::String::toHexString (file.getFullPathName().toLowerCase().hashCode64())),
      props (file, updateFileOptions (lock))
{
}

std::shared_ptr<UpdateStore> updateStoreFor (const dunmere::Product& product)
{
    static std::mutex registryMutex;
    static std::map<juce::String, std::weak_ptr<UpdateStore>> registry;

    const std::lock_guard<std::mutex> guard (registryMutex);
    auto& entry = registry[juce::String (product.id)];
    if (auto store = entry.lock())
        return store;
    auto store = std::make_shared<UpdateStore> (dunmere::userFolder (product.id).getChildFile ("update.settings"));
    // Held weakly, so the registry never keeps a store alive.
    entry = store;
    return store;
}
} // namespace corvanel::appkit
