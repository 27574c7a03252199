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

// The parameter tree's type, fixed when the parameters are made. Hosts restore from threads of
// their own, while the message thread may be replacing the live tree.
const juce::Identifier stateType { "state" };

// How long a host's thread waits for the message thread to bring the state up to date before it
// takes the last cached one.
constexpr int hostWaitMilliseconds = 1000;

// The parameter tree a document restores as the live one.
juce::ValueTree liveTreeOf (const juce::ValueTree& document)
{
    if (document.hasType (stateType))
        return document;
    return document.getChildWithName ("Live").getChild (0);
}
} // namespace

juce::ValueTree AmpProcessor::copyLiveState (bool stripLocal)
{
    if (juce::MessageManager::existsAndIsCurrentThread() && restoreDepth.load() < 1)
        applyPendingChanges();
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

// What the next timer tick would take in: a channel switch the host made, and the loads and
// cabinet choices pending, so that a state taken now plays what plays once the tick has run.
void AmpProcessor::applyPendingChanges()
{
    const std::scoped_lock oneAtATime (pumpLock);
    if (engine != nullptr)
        engine->sync();
    pump();
}

juce::String AmpProcessor::lastStateError() const
{
    const juce::ScopedLock lock (stateLock);
    return stateError;
}

juce::MemoryBlock AmpProcessor::buildStateTree()
{
    auto doc = workspace.toTree();
    const auto names = state::userIrNames (doc, stateType);
    irCache.setKeysInUse (names);
    auto embedded = state::buildEmbeddedIrs (names, [this] (const juce::String& key) {
        auto bytes = irCache.find (key);
        return bytes != nullptr ? *bytes : juce::MemoryBlock();
    });
    if (embedded.isValid())
        doc.appendChild (embedded, nullptr);
    state::stampProductAndChain (doc, juce::String (product->id), product->isBass());
    doc.setProperty ("input", state::inputModeName (inputMode.load()), nullptr);
    doc.setProperty ("bypass", bypassOn() ? 1 : 0, nullptr);
    return state::writeContainer (doc);
}

void AmpProcessor::refreshStateCache (bool force)
{
    if (restoreDepth.load() > 0)
        return;
    ticksSinceRebuild = juce::jmin (ticksSinceRebuild + 1, 10);

    bool registersChanged = workspace.active() != cachedActive || workspace.count() != (int) cachedRegisters.size()
                            || bypassOn() != cachedBypass;
    for (int i = 0; ! registersChanged && i < workspace.count(); ++i)
        registersChanged = workspace.registerTree (i) != cachedRegisters[(size_t) i]; // identity, not content

    if (! force && ! ((stateDirty.load() != 0 || registersChanged) && ticksSinceRebuild >= 10))
        return;

    // A change made while the block is built marks it again, so it is not lost.
    const int wasDirty = stateDirty.exchange (0);
    const auto serial = restoreSerial.load();
    auto block = buildStateTree();
    {
        const juce::ScopedLock lock (stateLock);
        // A restore that arrived from another thread meanwhile keeps its own bytes.
        if (restoreDepth.load() > 0 || restoreSerial.load() != serial)
        {
            stateDirty.fetch_or (wasDirty);
            return;
        }
        stateBlob.swapWith (block);
    }
    ticksSinceRebuild = 0;
    cachedActive = workspace.active();
    cachedBypass = bypassOn();
    cachedRegisters.clear();
    for (int i = 0; i < workspace.count(); ++i)
        cachedRegisters.push_back (workspace.registerTree (i));
}

void AmpProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (restoreDepth.load() < 1)
        {
            applyPendingChanges();
            refreshStateCache (true);
        }
    }
    else
    {
        // Only the message thread walks the trees. A host asking from its own thread waits for
        // it, so the state holds every change made before the call; a restore posted earlier
        // is applied first, as the messages run in order.
        auto done = std::make_shared<juce::WaitableEvent>();
        const bool posted = juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive), done] {
            if (auto running = token.lock(); running != nullptr && *running && restoreDepth.load() < 1)
            {
                applyPendingChanges();
                refreshStateCache (true);
            }
            done->signal();
        });
        if (posted)
            done->wait (hostWaitMilliseconds);
    }
    const juce::ScopedLock lock (stateLock);
    destination = stateBlob;
}

void AmpProcessor::setStateInformation (const void* data, int sizeInBytes) { takeState (data, sizeInBytes); }

bool AmpProcessor::takeState (const void* data, int sizeInBytes)
{
    stateRestored.store (true);

    juce::String error;
    const auto limits = stateLimits();
    auto doc = state::readContainer (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0, error, limits);
    const auto kind = doc.isValid() ? state::acceptedAs (doc, stateType) : state::Accepted::none;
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
        return false;
    }

    if (const int mode = state::inputModeOf (doc); mode >= 0)
        inputMode.store (mode);
    restoreDepth.fetch_add (1);
    {
        const juce::ScopedLock lock (stateLock);
        stateBlob.replaceAll (data, (size_t) sizeInBytes);
        ++restoreSerial;
        stateError.clear();
    }

    prepareRestoredTree (doc);
    setRestoredParameters (doc);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyWhenFree (doc);
        return true;
    }
    juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive), doc] {
        if (auto running = token.lock(); running != nullptr && *running)
            applyWhenFree (doc);
    });
    return true;
}

// The tree work that needs no message thread: the carried IRs go into the store (which has
// its own lock) and older conventions are brought forward, so that the parameter values are
// final before they are set.
void AmpProcessor::prepareRestoredTree (juce::ValueTree& tree)
{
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
    if (tree.hasType (stateType) && product->fixParameters != nullptr)
        product->fixParameters (tree);
}

// The host reads the parameters back as soon as its restore returns: the restored values are
// set on its thread, as the parameter tree would set them, and the tree that follows on the
// message thread finds them in place.
void AmpProcessor::setRestoredParameters (const juce::ValueTree& document)
{
    for (const auto& child : liveTreeOf (document))
    {
        if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
            continue;
        if (auto* param = parameters.getParameter (child["id"].toString()))
        {
            const float normalised = param->convertTo0to1 ((float) child["value"]);
            if (normalised != param->getValue())
                param->setValueNotifyingHost (normalised);
        }
    }
    if (document.hasProperty ("bypass"))
        if (const bool wanted = (bool) document["bypass"]; wanted != bypass->get())
            bypass->setValueNotifyingHost (wanted ? 1.0f : 0.0f);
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
        parameters.replaceState (tree.createCopy());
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
