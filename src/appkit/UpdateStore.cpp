#include "appkit/UpdateStore.h"

#include "appkit/DataFolder.h"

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
    options.processLock = &lock;
    return options;
}

// Replaces the in-memory values by the file's; the caller holds the file's lock.
void reloadExactly (juce::PropertiesFile& file)
{
    // reload() only adds and overwrites keys; a key another process removed must go too.
    auto& values = file.getAllProperties();
    const auto kept = values;
    values.clear();
    if (! file.reload())
        values = kept;
}
} // namespace

juce::String updateLockName (const juce::File& updateFile)
{
    return "corvanel.update." + juce::String::toHexString (updateFile.getFullPathName().toLowerCase().hashCode64());
}

UpdateStore::LockedFile::LockedFile (const juce::File& file, juce::InterProcessLock& l)
    : juce::PropertiesFile (file, updateFileOptions (l)), lock (l)
{
}

UpdateStore::UpdateStore (const juce::File& file) : lock (updateLockName (file)), props (file, lock) {}

namespace
{
// Holds a store's inter-process lock for a read-change-save; other files have none.
class HeldLock
{
public:
    explicit HeldLock (juce::PropertiesFile& file)
    {
        if (auto* locked = dynamic_cast<UpdateStore::LockedFile*> (&file))
            if (locked->processLock().enter (2000))
                lock = &locked->processLock();
    }
    ~HeldLock()
    {
        if (lock != nullptr)
            lock->exit();
    }
    bool held() const noexcept { return lock != nullptr; }

private:
    juce::InterProcessLock* lock = nullptr;
};
} // namespace

std::shared_ptr<UpdateStore> updateStoreFor (const ProductFacts& product)
{
    static std::mutex registryMutex;
    static std::map<juce::String, std::weak_ptr<UpdateStore>> registry;

    const std::lock_guard<std::mutex> guard (registryMutex);
    auto& entry = registry[toJuceString (product.id)];
    if (auto store = entry.lock())
        return store;
    auto store = std::make_shared<UpdateStore> (updateSettingsFile (product));
    entry = store;
    return store;
}

bool editSharedProperties (juce::PropertiesFile& file, const std::function<void (juce::PropertiesFile&)>& change)
{
    const HeldLock held (file);
    const bool guarded = dynamic_cast<UpdateStore::LockedFile*> (&file) != nullptr;
    if (held.held() && ! file.needsToBeSaved())
        reloadExactly (file);
    if (change)
        change (file);
    // Without the lock the change stays in memory; the file's own timer saves it later.
    if (guarded && ! held.held())
        return false;
    return file.saveIfNeeded();
}

void refreshSharedProperties (juce::PropertiesFile& file)
{
    if (file.needsToBeSaved())
        return;
    const HeldLock held (file);
    if (held.held() || dynamic_cast<UpdateStore::LockedFile*> (&file) == nullptr)
        reloadExactly (file);
}
} // namespace corvanel::appkit
