/*
 * Turns a cabinet choice into the impulse response that the cabinet stage plays. cabSource
 * resolves the choice from the live state and the cab_ir parameter, and applyCabinetSelection
 * loads what it finds. A drawn cabinet is first synthesised, inline or on the pool, then interned
 * in irCache; its key is written to the state before the selection is applied. A generation number
 * orders the synthesis requests, and an epoch tells a finished one that another IR was chosen or a
 * state restored meanwhile.
 */
#include "processor/AmpProcessor.h"

#include "processor/CabRequests.h"
#include "processor/DataFolders.h"
#include "processor/FactoryIrs.h"
#include "processor/UserIrLibrary.h"

#include "cabir/CabDocuments.h"
#include "cabir/CabState.h"
#include "cabir/CabText.h"
#include "cabir/FactoryCabinets.h"
#include "cabir/IrFile.h"
#include "cabir/SynthWav.h"
#include "cabir/UserIrs.h"

#include <cmath>
#include <map>
#include <mutex>

namespace dunmere
{
namespace
{
// cab_ir_user holds the key of the bytes in irCache, cab_ir_name the name to show, and
// cab_ir_from, for a drawn cabinet, the definition text it was rendered from.
const juce::Identifier irUser { "cab_ir_user" };
const juce::Identifier irName { "cab_ir_name" };
const juce::Identifier irFrom { "cab_ir_from" };

// Drawn cabinets are rendered once per definition text per process.
struct DrawnTable
{
    // Guards parts during a look-up or an insertion, not during a render. Two threads may
    // therefore render the same text at once; emplace then keeps the entry that came first.
    std::mutex lock;
    std::map<std::string, AmpProcessor::CabParts> parts;
};
DrawnTable& drawnTable()
{
    static DrawnTable table;
    return table;
}

// The synthesiser; shared by the jobs so that it outlives the last one.
struct Synthesiser
{
    cabir::synth::PairRenderer renderer;
};

int roundHalfEven (float value)
{
    return (int) std::nearbyint (value); // the default rounding mode breaks ties to even
}

using channels::setCabIrSource;

// No exception leaves a pool job: the pool thread would end the host.
template <typename Fn>
auto guardedJob (Fn fn)
{
    return [fn = std::move (fn)]() mutable {
        try
        {
            fn();
        }
        catch (...)
        {
        }
    };
}

// Calls fn on the outermost elements of stateType. The search stops at a match, so an element
// nested inside another match is not visited; an invalid tree gives no call.
template <typename Fn>
void forEachStateElement (const juce::ValueTree& tree, const juce::Identifier& stateType, Fn&& fn)
{
    if (! tree.isValid())
        return;
    if (tree.hasType (stateType))
    {
        fn (tree);
        return;
    }
    for (const auto& child : tree)
        forEachStateElement (child, stateType, fn);
}
} // namespace

juce::String cabNameOf (const cabir::Cab& cab)
{
    for (int kind : { cabir::guitarKind, 1 })
        for (const auto& entry : cabir::factoryCabinets (kind))
            if (entry.cab == cab)
                return entry.title;
    return cab.box;
}

AmpProcessor::CabParts renderCab (cabir::synth::PairRenderer& renderer, const cabir::Cab& cab, bool shortIr, bool bassProduct)
{
    // Pool threads must not see an exception: a synthesis that fails gives no bytes, which
    // the completion drops as it drops any synthesis without a result.
    try
    {
        return renderCabOrThrow (renderer, cab, shortIr, bassProduct);
    }
    catch (...)
    {
        return {};
    }
}

AmpProcessor::CabParts renderCabOrThrow (cabir::synth::PairRenderer& renderer, const cabir::Cab& cab, bool shortIr,
                                         bool bassProduct)
{
    const int family = cabir::cabFamilyOf (cab.box);
    // The box decides which document is used; the product matters only for a box of neither
    // family. A family 1 box in a guitar product still renders with kind 1, while a box of, say,
    // family 0 takes kind 1 in a bass product and guitarKind in another.
    const int kind = family == 2 ? cabir::guitarKind : family == 1 ? 1 : (bassProduct ? 1 : cabir::guitarKind);
    const auto state = cabir::stateOf (cab);
    cabir::synth::PairParts parts;
    if (! renderer.renderPair (parts, cabir::cabDocument (kind), state, cabir::synth::buildPair (state),
                               shortIr ? 8192 : 16384, 48000.0))
        return {};

    AmpProcessor::CabParts result;
    std::vector<uint8_t> wav;
    cabir::synth::writeWav24 (wav, parts);
    if (wav.empty())
        return {};
    result.bytes = std::make_shared<const juce::MemoryBlock> (wav.data(), wav.size());
    if (! parts.partA.empty() && ! parts.partB.empty())
        result.mics = std::make_shared<const std::pair<std::vector<float>, std::vector<float>>> (parts.partA, parts.partB);
    return result;
}

std::optional<cabir::Cab> parseCabState (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return cabir::cabFromText (text.toStdString());
}

juce::String cabText (const cabir::Cab& cab) { return juce::String (cabir::cabToText (cab)); }

juce::String AmpProcessor::CabSource::id() const
{
    return channels::irSourceText (missing, key, factoryIndex);
}

// A user key in the state takes precedence over the cab_ir parameter. When irCache does not hold
// that key, entry stays unset and missing carries the name, or the key itself if there is no name.
// The factory index is filled in either way, provided the parameter exists.
AmpProcessor::CabSource AmpProcessor::cabSource() const
{
    CabSource source;
    if (auto* param = findParameter ("cab_ir"))
    {
        const int index = roundHalfEven (param->convertFrom0to1 (param->getValue()));
        source.factoryIndex = juce::jlimit (0, choices::factoryIrTitles().size() - 1, index);
    }

    const auto& live = parameters.state;
    const auto key = live[irUser].toString();
    if (key.isNotEmpty())
    {
        if (auto entry = irCache.find (key))
        {
            source.entry = std::move (entry);
            source.key = key;
            source.name = live[irName].toString();
            source.from = live[irFrom].toString();
        }
        else
        {
            const auto name = live[irName].toString();
            source.missing = name.isNotEmpty() ? name : key;
        }
        return source;
    }

    // A factory row is reported missing when the loader calls it available but returns no bytes.
    // With cabinet slots this is skipped, so missing stays empty whenever there is no user key;
    // completeCabSynth depends on that.
    if (engine == nullptr || ! engine->usesCabinetSlots())
        if (factoryRowFits (*product, source.factoryIndex))
            if (const auto view = loadFactoryIr (*product, source.factoryIndex); ! view.hasBytes() && view.available)
                source.missing = view.file;
    return source;
}

void AmpProcessor::ensureFactoryIr()
{
    const auto source = cabSource();
    if (source.missing.isNotEmpty() && source.key.isEmpty() && parameters.state[irUser].toString().isEmpty())
        factoryIrAvailable (*product, source.factoryIndex);
}

cabir::Cab AmpProcessor::cabStateFor (const CabSource& source) const
{
    // An origin that is not a definition falls back to a default Cab.
    if (source.entry != nullptr)
        return parseCabState (source.from).value_or (cabir::Cab {});
    cabir::Cab defaults;
    defaults.micA.model = "u87";
    return defaults;
}

juce::String AmpProcessor::hostDescription() const
{
    const auto wrapper = wrapperType == wrapperType_Undefined ? juce::String ("CLAP")
                                                              : juce::String (getWrapperTypeDescription (wrapperType));
    auto text = displayNameOf (product->id) + "  " + wrapper;
    if (wrapperType == wrapperType_Standalone)
        return text;
    // The host is named by its program's file name (the framework's host detection would
    // pull its interface code into programs that need none).
    const auto exe = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension();
    return exe.isNotEmpty() ? text + " in " + exe : text;
}

juce::File AmpProcessor::userIrFolder() const { return cabir::userIrFolder (userFolder (product->id)); }

// The state is touched only after the file has been read, decoded and interned, so a refused file
// leaves the current cabinet playing and its settings unchanged.
juce::Result AmpProcessor::useUserIrFile (const juce::File& file)
{
    const auto name = "\"" + file.getFileName() + "\"";
    if (! file.existsAsFile())
        return juce::Result::fail (name + " could not be found.");
    if (file.getSize() > (juce::int64) cabir::IrContentCache::maxIrBytes)
        return juce::Result::fail (name + " is over 8 MB, more than a cabinet takes.");
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() != file.getSize())
        return juce::Result::fail (name + " could not be read.");
    cabir::DecodedIr decoded;
    if (const auto decodedOk = cabir::decodeIr (bytes.getData(), bytes.getSize(), decoded); decodedOk.failed())
        return juce::Result::fail (name + " is not an impulse response the cabinet can play: "
                                   + decodedOk.getErrorMessage());
    juce::String why;
    const auto key = irCache.intern (bytes, &why);
    if (key.isEmpty())
        return juce::Result::fail (name + " could not be kept: " + why);

    // Raised before the state changes: a synthesis still under way carries the older epoch, and
    // completeCabSynth then drops it instead of replacing the file just chosen.
    cabEpoch.fetch_add (1);
    setCabIrSource (parameters.state, file, userIrFolder(), key);
    tellHostStateChanged();
    applyCabinetSelection();
    return juce::Result::ok();
}

void AmpProcessor::tellHostStateChanged()
{
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void AmpProcessor::requestCabSynth (const cabir::Cab& cab, bool live)
{
    // fetch_add returns the old value, so a counter at 4 gives generation 5. The next request
    // takes the counter to 6, which is how job 5 learns that it has been overtaken.
    const int generation = synthGeneration->fetch_add (1) + 1;
    const int epoch = cabEpoch.load();
    if (synthesiser == nullptr)
        synthesiser = std::make_shared<Synthesiser>();
    auto synth = std::static_pointer_cast<Synthesiser> (synthesiser);
    const bool bass = product->isBass();
    if (synthesiseInline)
    {
        // Later instances of the process find the first cabinet in the drawn-IR table.
        auto& table = drawnTable();
        const auto key = cabText (cab).toStdString();
        CabParts parts;
        {
            const std::lock_guard<std::mutex> hold (table.lock);
            // The table holds full-length renders, so a live request, which wants 8192 samples,
            // must not take its parts from there.
            if (auto found = table.parts.find (key); found != table.parts.end() && ! live)
                parts = found->second;
        }
        if (! parts.hasBytes())
        {
            parts = renderCab (synth->renderer, cab, live, bass);
            if (parts.hasBytes() && ! live)
            {
                const std::lock_guard<std::mutex> hold (table.lock);
                table.parts.emplace (key, parts);
            }
        }
        completeCabSynth (generation, epoch, cab, parts, live);
        return;
    }
    // The processor may be gone by the time the job runs, so the job works on its own captures and
    // calls a free function. The members are reached only on the message thread, after the token
    // has been checked.
    pool->addJob (guardedJob ([this, token = std::weak_ptr<bool> (alive), counter = synthGeneration, synth, generation, epoch, cab,
                   live, bass, ticket = workTicket()] {
        // A newer request makes this one pointless before it costs anything.
        if (counter->load() != generation)
            return;
        auto parts = renderCab (synth->renderer, cab, live, bass);
        juce::MessageManager::callAsync ([this, token, generation, epoch, cab, parts, live, ticket] {
            if (auto running = token.lock(); running != nullptr && *running)
                completeCabSynth (generation, epoch, cab, parts, live);
        });
    }));
}

std::shared_ptr<void> AmpProcessor::workTicket()
{
    // Counts the request until its last copy (the job, then its completion) is gone.
    pendingCabWork.fetch_add (1);
    // A shared_ptr runs its deleter even for a null pointer, so the ticket owns nothing yet counts
    // down once, when the last copy goes. That also covers a job that returns early.
    return std::shared_ptr<void> (nullptr, [count = pendingCabWorkCount] (void*) { count->fetch_sub (1); });
}

void AmpProcessor::completeCabSynth (int generation, int epoch, const cabir::Cab& cab, const CabParts& parts, bool live)
{
    if (! parts.hasBytes())
        return;
    if (live)
    {
        // A live result may be older than the newest request, as long as nothing later was
        // applied. If 7 has been applied, 6 is dropped; if 5 has, 6 is played.
        if (appliedGeneration < generation && cabEpoch.load() == epoch)
        {
            appliedGeneration = generation;
            if (loadIntoCabStage (*parts.bytes))
                installIr (parts.bytes, "live:" + juce::String (generation), false, parts);
        }
        return;
    }
    if (synthGeneration->load() != generation)
        return;

    // An epoch that moved on makes the result stale. The exception is a slot product whose state
    // holds no user key: cabSource then reports nothing missing, and the result is accepted
    // because no other IR has taken the place.
    bool stale = cabEpoch.load() != epoch;
    if (stale && parameters.state[irUser].toString().isEmpty() && engine != nullptr && engine->usesCabinetSlots())
        stale = cabSource().missing.isNotEmpty();
    if (stale)
    {
        // setCabinetText declines a cabinet it believes was already requested, so the engine must
        // drop the text whose result is discarded here.
        if (engine != nullptr)
            engine->forgetCabinetText();
        return;
    }
    appliedGeneration = generation;
    applySynthResult (parameters.state, cab, parts);
    tellHostStateChanged();
    applyCabinetSelection();
}

// Renders a cabinet named by a restored state whose bytes are absent. It takes no generation
// number, so several stored definitions can be rendered side by side and an ordinary request does
// not cancel them.
void AmpProcessor::requestDrawnOnce (const cabir::Cab& cab, const juce::String& text)
{
    if (synthesiser == nullptr)
        synthesiser = std::make_shared<Synthesiser>();
    auto synth = std::static_pointer_cast<Synthesiser> (synthesiser);
    const bool bass = product->isBass();
    pool->addJob (guardedJob ([this, token = std::weak_ptr<bool> (alive), synth, cab, text, bass, ticket = workTicket()] {
        auto& table = drawnTable();
        const auto key = text.toStdString();
        CabParts parts;
        {
            const std::lock_guard<std::mutex> hold (table.lock);
            if (auto found = table.parts.find (key); found != table.parts.end())
                parts = found->second;
        }
        if (! parts.hasBytes())
        {
            parts = renderCab (synth->renderer, cab, false, bass);
            if (parts.hasBytes())
            {
                const std::lock_guard<std::mutex> hold (table.lock);
                table.parts.emplace (key, parts);
            }
        }
        juce::MessageManager::callAsync ([this, token, cab, text, parts, ticket] {
            if (auto running = token.lock(); running != nullptr && *running)
                completeDrawnOnce (cab, text, parts);
        });
    }));
}

void AmpProcessor::completeDrawnOnce (const cabir::Cab& cab, const juce::String& text, const CabParts& parts)
{
    if (! parts.hasBytes())
        return;
    // A ValueTree is a handle to shared data, so writing to this copy changes the processor's
    // state.
    auto live = parameters.state;
    const auto key = live[irUser].toString();
    // A restored state may name the bytes by a key it did not carry; those are made again here.
    if ((key.isNotEmpty() && irCache.find (key) != nullptr) || live[irFrom].toString() != text)
        return;
    auto scope = workspace.beginChange();
    cabDirty.exchange (true);
    if (const auto newKey = irCache.intern (*parts.bytes); newKey.isNotEmpty())
    {
        // irCache gives back bytes alone; the key remembered here lets applyCabinetSelection pass
        // the microphone parts along with them.
        lastSynthKey = newKey;
        lastSynthParts = parts;
        live.setProperty (irUser, newKey, nullptr);
        live.setProperty (irName, cabNameOf (cab), nullptr);
        live.setProperty (irFrom, text, nullptr);
    }
    applyCabinetSelection();
}

void AmpProcessor::applySynthResult (juce::ValueTree tree, const cabir::Cab& cab, const CabParts& parts)
{
    // Forces a reload even when the source id is unchanged, as when a live result has replaced the
    // same cabinet in the stage. If interning fails, the tree keeps its former cabinet.
    cabDirty.exchange (true);
    const auto key = irCache.intern (*parts.bytes);
    if (key.isEmpty())
        return;
    lastSynthKey = key;
    lastSynthParts = parts;
    tree.setProperty (irUser, key, nullptr);
    tree.setProperty (irName, cabNameOf (cab), nullptr);
    tree.setProperty (irFrom, cabText (cab), nullptr);
}

// Records what is playing but does not load it. Callers load the stage first and come here on
// success, so reloadCabinetIr brings back bytes that were accepted once.
void AmpProcessor::installIr (std::shared_ptr<const juce::MemoryBlock> block, const juce::String& sourceId, bool live,
                              CabParts parts)
{
    if (live && irLive && sourceId != irSourceId)
        return;
    {
        const std::lock_guard<std::mutex> hold (currentIrLock);
        currentIr = std::move (block);
    }
    ++irSequence;
    irLive = live;
    irParts = std::move (parts);
    irSourceId = sourceId;
}

bool AmpProcessor::loadIntoCabStage (const juce::MemoryBlock& bytes)
{
    const auto result = cabStage.loadFromMemory (bytes.getData(), bytes.getSize());
    cabError = result.failed() ? result.getErrorMessage() : juce::String();
    return result.wasOk();
}

// After a prepare the stage holds no IR; the one playing before comes back.
void AmpProcessor::reloadCabinetIr()
{
    std::shared_ptr<const juce::MemoryBlock> playing;
    {
        const std::lock_guard<std::mutex> hold (currentIrLock);
        playing = currentIr;
    }
    if (playing != nullptr && playing->getSize() > 0)
        cabStage.loadFromMemory (playing->getData(), playing->getSize());
}

void AmpProcessor::applyCabinetSelection()
{
    const auto source = cabSource();
    const auto id = source.id();
    // Read and cleared in one step, outside the condition below, so the mark is consumed even when
    // the id alone would cause a reload.
    const bool dirty = cabDirty.exchange (false);
    if (dirty || id != appliedSourceId)
    {
        // Set before the load: a source that fails to load is not tried again until its id changes
        // or cabDirty is raised.
        appliedSourceId = id;
        if (source.entry != nullptr)
        {
            if (loadIntoCabStage (*source.entry))
                installIr (source.entry, id, false, source.key == lastSynthKey ? lastSynthParts : CabParts {});
        }
        else if (const auto view = loadFactoryIr (*product, source.factoryIndex); source.missing.isEmpty() && view.hasBytes())
        {
            // Not reached when a user IR is missing: the factory row does not stand in for it.
            if (loadIntoCabStage (*view.bytes))
                installIr (view.bytes, id, false, {});
        }
        else if (product->isBass())
        {
            // A bass product with nothing to play goes silent, and the null block keeps
            // reloadCabinetIr from reviving the last IR. Other products keep what the stage
            // already has.
            cabStage.loadSilence();
            installIr (nullptr, id, false, {});
        }
    }

}

// For a bass state without a user IR whose factory index does not fit, picks the first playable
// file in the user folder. A tree that wraps the state element is searched through its children.
void AmpProcessor::restoreCab (juce::ValueTree tree)
{
    if (! product->isBass() || ! tree.isValid())
        return;
    const auto stateType = parameters.state.getType();
    if (! tree.hasType (stateType))
    {
        for (auto child : tree)
            restoreCab (child);
        return;
    }
    if (tree[irUser].toString().isNotEmpty())
        return;

    int index = factoryIrFallback;
    // For the live state the parameter holds the current value; another tree is read through its
    // stored PARAM child. factoryIrFallback stands if neither is found.
    if (tree == parameters.state)
    {
        if (auto* param = findParameter ("cab_ir"))
            index = (int) std::lround (param->convertFrom0to1 (param->getValue()));
    }
    else
    {
        for (const auto& child : tree)
            if (child.hasType ("PARAM") && child["id"].toString() == "cab_ir")
                index = (int) std::lround ((double) child["value"]);
    }
    if (index <= 30 && factoryRowFits (*product, index))
        return;

    const auto folder = userIrFolder();
    for (const auto& file : cabir::irFiles (folder))
    {
        // Files that are too large, unreadable or undecodable are passed over; if none remains,
        // the tree is left as it was.
        if (! file.existsAsFile() || file.getSize() > (juce::int64) cabir::IrContentCache::maxIrBytes)
            continue;
        juce::MemoryBlock bytes;
        cabir::DecodedIr decoded;
        if (! file.loadFileAsData (bytes) || cabir::decodeIr (bytes.getData(), bytes.getSize(), decoded).failed())
            continue;
        if (const auto key = irCache.intern (bytes); key.isNotEmpty())
        {
            setCabIrSource (tree, file, folder, key);
            return;
        }
    }
}

void AmpProcessor::restoreCabinets (const juce::ValueTree& tree)
{
    cabEpoch.fetch_add (1);
    if (engine == nullptr || ! engine->usesCabinetSlots())
    {
        restoreCab (tree);
        return;
    }
    forEachStateElement (tree, parameters.state.getType(), [this] (const juce::ValueTree& element) {
        const auto text = element[irFrom].toString();
        const auto key = element[irUser].toString();
        if (key.isNotEmpty() && irCache.find (key) != nullptr)
            return;
        if (const auto cab = parseCabState (text))
            requestDrawnOnce (*cab, text);
    });
}
} // namespace dunmere
