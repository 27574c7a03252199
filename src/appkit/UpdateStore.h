#pragma once

#include "appkit/KitProduct.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace corvanel::appkit
{
// The update checker's memory of one product ("update.settings" in its data folder), shared by
// every holder in the process and guarded against the product's other processes.
class UpdateStore
{
public:
    explicit UpdateStore (const juce::File& file);
    juce::PropertiesFile& properties() noexcept { return props; }

    // A properties file that knows the inter-process lock it is guarded by.
    class LockedFile : public juce::PropertiesFile
    {
    public:
        LockedFile (const juce::File&, juce::InterProcessLock&);
        juce::InterProcessLock& processLock() const noexcept { return lock; }

    private:
        juce::InterProcessLock& lock;
    };

private:
    juce::InterProcessLock lock;
    LockedFile props;
};

// One store per product while anyone holds it.
std::shared_ptr<UpdateStore> updateStoreFor (const ProductFacts&);

// Lock name for an update file: "corvanel.update." and the hex of the lower-cased path's hash.
juce::String updateLockName (const juce::File& updateFile);

// Changes a properties file that other processes write too, without losing their values: under
// the file's inter-process lock the file is read again, `change` is applied and the file is
// saved at once. Returns whether the save succeeded.
bool editSharedProperties (juce::PropertiesFile&, const std::function<void (juce::PropertiesFile&)>& change);

// Brings the in-memory values up to what the file holds now (unless unsaved changes are
// pending), so that a reader sees another process's writes.
void refreshSharedProperties (juce::PropertiesFile&);
} // namespace corvanel::appkit
