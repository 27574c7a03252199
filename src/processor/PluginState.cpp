#include "processor/AmpProcessor.h"

#include "processor/ChannelEngine.h"

#include "processor/DataFolders.h"
#include "processor/FactoryIrs.h"
#include "processor/StateFormat.h"

namespace dunmere
{
namespace
{
state::Limits stateLimits()
{
    state::Limits limits;
    limits.maxIrBytes = cabir::IrContentCache::maxIrBytes;
    return limits;
}

const char* const machineLocal[] = { "preamp_device_dev", "cab_ir_user", "cab_ir_name", "cab_ir_from" };
} // namespace

juce::ValueTree AmpProcessor::copyLiveState (bool stripLocal)
{
    selectPreampDevice();
    auto copy = parameters.copyState();
    if (stripLocal)
    {
        for (const char* name : machineLocal)
            copy.removeProperty (name, nullptr);
        for (int n = 1; n <= 6; ++n)
            copy.removeProperty ("preamp_meas" + juce::String (n) + "_pos", nullptr);
    }
    return copy;
}

juce::String AmpProcessor::lastStateError() const
{
    const juce::ScopedLock lock (stateLock);
    return stateError;
}

juce::MemoryBlock AmpProcessor::buildStateTree()
{
    auto doc = workspace.toTree();
    const auto names = state::userIrNames (doc, parameters.state.getType());
    irCache.setKeysInUse (names);
    auto embedded = state::buildEmbeddedIrs (names, [this] (const juce::String& key) {
        auto bytes = irCache.find (key);
        return bytes != nullptr ? *bytes : juce::MemoryBlock();
    });
    if (embedded.isValid())
        doc.appendChild (embedded, nullptr);
    state::stampProductAndChain (doc, juce::String (product->id), product->isBass());
    doc.setProperty ("input", state::inputModeName (inputMode.load()), nullptr);
    return state::writeContainer (doc);
}

void AmpProcessor::refreshStateCache (bool force)
{
    if (restoreDepth.load() > 0)
        return;
    ticksSinceRebuild = juce::jmin (ticksSinceRebuild + 1, 10);

    bool registersChanged = workspace.active() != cachedActive || workspace.count() != (int) cachedRegisters.size();
    for (int i = 0; ! registersChanged && i < workspace.count(); ++i)
        registersChanged = workspace.registerTree (i) != cachedRegisters[(size_t) i]; // identity, not content

    if (! force && ! ((stateDirty.load() != 0 || registersChanged) && ticksSinceRebuild >= 10))
        return;

    auto block = buildStateTree();
    stateDirty.store (0);
    ticksSinceRebuild = 0;
    cachedActive = workspace.active();
    cachedRegisters.clear();
    for (int i = 0; i < workspace.count(); ++i)
        cachedRegisters.push_back (workspace.registerTree (i));

    const juce::ScopedLock lock (stateLock);
    stateBlob.swapWith (block);
}

void AmpProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    if (juce::MessageManager::existsAndIsCurrentThread() && restoreDepth.load() < 1)
    {
        // A channel switch the host made since the last timer tick is taken first, so the
        // saved channel memory agrees with the channel parameter.
        if (engine != nullptr)
            engine->sync();
        selectPreampDevice();
        refreshStateCache (true);
    }
    const juce::ScopedLock lock (stateLock);
    destination = stateBlob;
}

void AmpProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    stateRestored.store (true);

    juce::String error;
    const auto limits = stateLimits();
    auto doc = state::readContainer (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0, error, limits);
    const auto kind = doc.isValid() ? state::acceptedAs (doc, parameters.state.getType()) : state::Accepted::none;
    if (doc.isValid() && kind == state::Accepted::none)
        error = "The state is not a state of this program.";
    else if (kind != state::Accepted::none && ! state::chainMatches (doc, product->isBass()))
        error = "The state belongs to a product of another kind.";
    else if (kind != state::Accepted::none)
        state::embeddedIrsWithinLimits (doc, error, limits);
    if (error.isNotEmpty())
    {
        const juce::ScopedLock lock (stateLock);
        stateError = error;
        return;
    }

    if (const int mode = state::inputModeOf (doc); mode >= 0)
        inputMode.store (mode);
    restoreDepth.fetch_add (1);
    {
        const juce::ScopedLock lock (stateLock);
        stateBlob.replaceAll (data, (size_t) sizeInBytes);
        stateError.clear();
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyWhenFree (doc);
        return;
    }
    juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive), doc] {
        if (auto running = token.lock(); running != nullptr && *running)
            applyWhenFree (doc);
    });
}

// A workspace in the middle of an operation cannot be replaced; the host's state is applied as
// soon as it is free rather than dropped.
void AmpProcessor::applyWhenFree (juce::ValueTree tree)
{
    if (! workspace.isBusy())
    {
        applyState (std::move (tree));
        return;
    }
    juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive), tree] {
        if (auto running = token.lock(); running != nullptr && *running)
            applyWhenFree (tree);
    });
}

void AmpProcessor::applyState (juce::ValueTree tree)
{
    const auto stateType = parameters.state.getType();
    state::importEmbeddedIrs (tree, [this] (const juce::MemoryBlock& bytes) { irCache.intern (bytes); });
    state::stripProductAndChain (tree);

    const auto factory = factoryFolder (product->id);
    state::CabinetMigration migration;
    migration.hasFactoryFolder = factory != juce::File() && factory.isDirectory();
    migration.fallbackBytes = [&] {
        const auto bytes = loadFactoryIr (factory, factoryIrFallback);
        return bytes != nullptr ? *bytes : juce::MemoryBlock();
    };
    migration.addToStore = [this] (const juce::MemoryBlock& bytes) { return irCache.intern (bytes); };
    state::migrateCabinet (tree, stateType, migration);
    restoreCabinets (tree);

    if (tree.hasType ("Workspace"))
    {
        int savedCount = workspace.count();
        if (tree.hasProperty ("count"))
            savedCount = tree.getProperty ("count");
        else if (const auto snaps = tree.getChildWithName ("Snaps"); snaps.isValid())
            savedCount = snaps.getNumChildren();
        workspace.loadFromState (tree, savedCount);
        selectPreampDevice();
    }
    else if (tree.hasType (stateType))
    {
        auto copy = tree.createCopy();
        if (product->fixParameters != nullptr)
            product->fixParameters (copy);
        parameters.replaceState (copy);
        workspace.resetAll();
        selectPreampDevice();
    }

    if (auto* channelEngine = dynamic_cast<channels::Engine*> (engine.get()))
        channelEngine->adoptParameterChannel();
    postRestoreStep();
    restoreDepth.fetch_sub (1);
    refreshStateCache (true);
}
} // namespace dunmere
