/*
 * Remembers the settings of each amp channel and moves them between the processor's parameters and
 * a child tree of its state. Channels does the storing and loading, resolves a channel to a
 * captured device, and turns a cabinet slot into definition text that the processor renders.
 * Engine listens to the parameters and, in sync, settles differences between the host's channel
 * parameter and the active channel in the tree. The listener callback just records stamps and
 * values; the switch itself waits for sync, which stores the channel being left before loading the
 * next.
 */
#include "processor/ChannelEngine.h"

#include "processor/AmpProcessor.h"
#include "processor/CabRequests.h"
#include "processor/DataFolders.h"
#include "processor/FactoryIrs.h"
#include "processor/Parameters.h"
#include "processor/StateFormat.h"

#include "cabir/CabDocuments.h"
#include "cabir/FactoryCabinets.h"
#include "cabir/UserIrs.h"

#include <cmath>

namespace dunmere::channels
{
namespace
{
// The child tree is named by the product id. It holds active, cabinet_slot and the switches, and
// below it a channel node for a row or pair, found by its i property, with the values stored for
// it.
const juce::Identifier activeId { "active" };
const juce::Identifier channelType { "channel" };
const juce::Identifier indexId { "i" };
const juce::Identifier cabinetId { "cabinet" };
const juce::Identifier slotId { "cabinet_slot" };
const char* const switchNames[] = { "fat", "bright", "depth", "presence" };

float plainOf (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }

// The factory definition of a slot's catalogue name, searched in the bass list, then the guitar list.
std::optional<cabir::Cab> catalogueCab (const char* name)
{
    if (name == nullptr)
        return std::nullopt;
    for (int kind : { 1, cabir::guitarKind })
        for (const auto& listed : cabir::factoryCabinetNames (kind))
            if (listed == name)
                return cabir::readFamilyCab (cabir::resourceText (kind, listed));
    return std::nullopt;
}

UserIrLibrary::Setup librarySetup (AmpProcessor& processor, const ChannelSpec& spec)
{
    const auto& id = processor.getProduct().id;
    UserIrLibrary::Setup setup;
    setup.factoryFolder = factoryFolder (id);
    setup.factorySets = factorySets (setup.factoryFolder, id);
    setup.userFolder = userFolder (id);
    setup.usesCabinetSlots = false; // the slots are drawn cabinets; files stay choosable beside them
    setup.defaultCabinet = spec.defaultCab;
    setup.channelTreeType = juce::Identifier (id);
    setup.liveState = [&processor] { return processor.getParameterTree().state; };
    setup.addToStore = [&processor] (const juce::MemoryBlock& bytes) { return processor.getIrStore().intern (bytes); };
    setup.nonParameterStateChanged = [&processor] {
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    };
    return setup;
}
} // namespace

// The relative bound shrinks to nothing near zero, where the fixed one takes over. At a magnitude
// of 0.5 the relative bound allows a difference of about 6e-8.
bool nearlyEqual (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= 1.1754944e-38f || diff <= 1.1920929e-7f * std::max (std::abs (a), std::abs (b));
}

// --- Channels ---

Channels::Channels (AmpProcessor& p, const ChannelSpec& s) : processor (p), spec (s), library (librarySetup (p, s))
{
    // An id is admitted only if the product has such a parameter; soundMemory relies on that when
    // it dereferences findParameter. The order is fixed here, and LaterMoves and Engine address
    // the ids by position.
    const auto addId = [this] (juce::StringArray& list, const juce::String& id) {
        if (id.isNotEmpty() && processor.findParameter (id) != nullptr)
            list.addIfNotAlreadyThere (id);
    };
    addId (channelIds, "preamp_gain");
    addId (channelIds, "preamp_boost");
    for (int channel = 0; channel < rows(); ++channel)
        for (int position = 0; position < 6; ++position)
            addId (eqIds, measurementId (channel, position));
    for (const auto& id : eqIds)
        channelIds.add (id);
    if (processor.getProduct().isBass())
        for (int m = 0; m < 6; ++m)
            addId (channelIds, measureId (m));
    for (const char* id : { "preamp_sel1", "preamp_sel2", "cab_hpf_on", "cab_lpf_on", "reverb_mix", "reverb_type",
                            "delay_mix", "delay_div" })
        addId (channelIds, id);
    for (const auto& id : spec.extraIds)
        addId (channelIds, id);
}

juce::ValueTree Channels::tree() const
{
    return processor.getParameterTree().state.getChildWithName (processor.getProduct().id);
}

// Adds the tree on first use. The returned handle shares its data with the state, so properties
// set through it are stored.
juce::ValueTree Channels::createTree()
{
    auto t = tree();
    if (! t.isValid())
    {
        t = juce::ValueTree (processor.getProduct().id);
        t.setProperty (activeId, defaultChannel(), nullptr);
        processor.getParameterTree().state.appendChild (t, nullptr);
    }
    return t;
}

int Channels::current() const
{
    const auto t = tree();
    return clampRow (t.isValid() ? (int) t.getProperty (activeId, 0) : 0);
}

// Gives -1 when there are no rows or the row names no capture. Callers treat any negative result
// as no device.
int Channels::deviceOf (int channel) const
{
    if (rows() == 0)
        return -1;
    const auto* name = spec.channels[(size_t) clampRow (channel)].capture;
    if (name == nullptr)
        return -1;
    // A channel names its capture by rig id; a device's menu name or alias serves as well.
    const auto& devices = processor.getCapturedBlock().deviceList();
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].rigId == name)
            return (int) i;
    return processor.getCapturedBlock().indexOfDeviceOrAlias (name);
}

// Names the tone controls of the channel's device with their starting positions from 0 to 1. They
// come from the first group that is not skipped, six at most; without a device the list is empty.
std::vector<std::pair<juce::String, float>> Channels::measurementsOf (int channel) const
{
    std::vector<std::pair<juce::String, float>> result;
    const int device = deviceOf (channel);
    if (device < 0 || device >= (int) processor.getDevices().size())
        return result;
    for (const auto& group : processor.getDevices()[(size_t) device].groups)
    {
        if (group.skipped)
            continue;
        for (const auto& m : group.measurements)
        {
            if (result.size() == 6)
                break;
            float position = 0.5f;
            if (! m.options.empty())
            {
                // Options are spread evenly over the range: option 2 of 0 to 4 lies at 2 / 4 =
                // 0.5. A single option sits at 0, which also avoids dividing by zero, and an
                // absent default leaves the middle position.
                if (m.options.size() < 2)
                    position = 0.0f;
                else if (m.defaultOption >= 0)
                    position = (float) m.defaultOption / (float) (m.options.size() - 1);
            }
            else if (m.steps > 0 && m.defaultStep >= 0)
            {
                position = juce::jlimit (0.0f, 1.0f, (float) m.defaultStep / (float) m.steps);
            }
            result.emplace_back (m.name, position);
        }
        break;
    }
    return result;
}

juce::StringArray Channels::knobNames (int channel) const
{
    juce::StringArray names;
    for (const auto& [name, position] : measurementsOf (channel))
        names.add (name);
    if (names.isEmpty() && processor.getProduct().isBass())
        names.addArray ({ "Bass", "Middle", "Treble" });
    return names;
}

std::vector<PreampMeasurement> Channels::controlDescriptions (int channel) const
{
    std::vector<PreampMeasurement> result;
    const int device = deviceOf (channel);
    if (device < 0 || device >= (int) processor.getDevices().size())
        return result;
    for (const auto& group : processor.getDevices()[(size_t) device].groups)
        if (! group.skipped)
            for (const auto& m : group.measurements)
                if (result.size() < 6)
                    result.push_back (m);
    return result;
}

std::vector<PreampDevice::Choice> Channels::choiceDescriptions (int channel) const
{
    const int device = deviceOf (channel);
    if (device < 0 || device >= (int) processor.getDevices().size())
        return {};
    return processor.getDevices()[(size_t) device].choices;
}

// Maps a knob position to its parameter id, or to an empty string where the channel has no such
// knob. With four knobs, position 3 gives measureId (3) and position 4 nothing.
juce::String Channels::measurementId (int channel, int position) const
{
    const int knobs = (int) measurementsOf (channel).size();
    if (knobs > 0)
        return position < knobs ? measureId (position) : juce::String();
    // A channel without tone controls of its own keeps the preamp EQ's three bands.
    static const char* const bands[] = { "preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db" };
    return position >= 0 && position < 3 ? juce::String (bands[position]) : juce::String();
}

// The plain value a channel starts with when its node holds none. The row's own value comes first
// where it has one; otherwise the parameter's default is used.
float Channels::channelDefault (int channel, const juce::String& id) const
{
    auto* param = processor.findParameter (id);
    const float own = param != nullptr ? param->convertFrom0to1 (param->getDefaultValue()) : 0.0f;
    if (rows() == 0)
        return own;
    // Clearing the lowest bit maps a pair to its first row: channels 2 and 3 both read row 2.
    const auto& row = spec.channels[(size_t) clampRow (spec.paired ? (channel & ~1) : channel)];
    if (id == "reverb_type")
        return row.reverbType != nullptr ? (float) juce::jmax (0, choices::reverbType().indexOf (row.reverbType)) : 0.0f;
    if (id == "reverb_mix")
        return row.hasReverbMix ? row.reverbMix : own;
    if (id == "amp_blend_wet")
        return row.hasAmpBlend ? row.ampBlend : own;
    if (id == "delay_mix")
        return row.delayMix;
    if (id == "preamp_gain")
        return row.hasPreampGain ? row.preampGain : own;
    if (id.startsWith ("preamp_sel"))
    {
        // The switch starts where the channel's rig starts it.
        const int device = deviceOf (channel);
        // Ids count from 1 and selector indices from 0: preamp_sel2 looks for index 1.
        const int n = id.getTrailingIntValue() - 1;
        if (device >= 0 && device < (int) processor.getDevices().size())
            for (const auto& selector : processor.getDevices()[(size_t) device].selectors)
                if (selector.index == n && selector.hasValue)
                    return (float) selector.value;
        return own;
    }
    if (id.startsWith ("preamp_meas"))
    {
        const int m = id.getTrailingIntValue() - 1;
        const auto measurements = measurementsOf (channel);
        return m >= 0 && m < (int) measurements.size() ? measurements[(size_t) m].second : own;
    }
    return own;
}

// Takes a plain value and compares it in the host's 0 to 1 range. An unchanged value is not sent,
// so neither the host nor the listeners, Engine among them, see a move that did not happen.
void Channels::setParameter (const juce::String& id, float plain)
{
    auto* param = processor.findParameter (id);
    if (param == nullptr)
        return;
    const float normalised = param->convertTo0to1 (plain);
    if (! nearlyEqual (normalised, param->getValue()))
        param->setValueNotifyingHost (normalised);
}

// The two channels of a pair share a node, so 3 finds the node of 2. A new node holds just its
// index, and load then falls back to the channel defaults.
juce::ValueTree Channels::nodeFor (int channel)
{
    auto t = createTree();
    const int index = spec.paired ? (channel & ~1) : channel;
    auto node = t.getChildWithProperty (indexId, index);
    if (! node.isValid())
    {
        node = juce::ValueTree (channelType);
        node.setProperty (indexId, index, nullptr);
        t.appendChild (node, nullptr);
    }
    return node;
}

juce::String Channels::userIrName() const
{
    const auto& live = processor.getParameterTree().state;
    if (live["cab_ir_user"].toString().isEmpty())
        return {};
    // A drawn cabinet is kept by the store too; its origin is a definition, not a file.
    if (parseCabState (live["cab_ir_from"].toString()))
        return {};
    return live["cab_ir_name"].toString();
}

// Saves the current settings as those of the channel being left. Where the host moved a parameter
// after switching, the present value belongs to the new channel and the earlier one is saved: with
// gain 5 at the switch and 8 afterwards, the node gets 5 and load leaves 8 alone.
void Channels::store (juce::ValueTree node, const LaterMoves* later)
{
    for (int i = 0; i < channelIds.size(); ++i)
        if (auto* param = processor.findParameter (channelIds[i]))
            node.setProperty (channelIds[i],
                              later != nullptr && later->moved[(size_t) i] ? later->before[(size_t) i] : plainOf (*param),
                              nullptr);
    const auto t = tree();
    for (const char* name : switchNames)
        node.setProperty (name, (bool) t.getProperty (name, false), nullptr);
    node.setProperty (cabinetId, userIrName(), nullptr);
    if (spec.usesCabinetSlots)
        node.setProperty (slotId, currentSlot(), nullptr);
}

// The reverse of store. Values the node lacks come from channelDefault; the cabinet is settled
// last, in the order user IR by name, slot, library default.
void Channels::load (int channel, const juce::ValueTree& node, const LaterMoves* later)
{
    for (int i = 0; i < channelIds.size(); ++i)
        if (later == nullptr || ! later->moved[(size_t) i])
        {
            const auto& id = channelIds[i];
            setParameter (id, node.hasProperty (id) ? (float) node[id] : channelDefault (channel, id));
        }
    auto t = createTree();
    for (const char* name : switchNames)
        if (node.hasProperty (name) && t.getProperty (name, false) != node[name])
            t.setProperty (name, node[name], nullptr);

    const auto& row = spec.channels[(size_t) clampRow (channel)];
    if (row.hasAmpBlend && row.applyBlend)
        setParameter ("amp_blend_wet", row.ampBlend);

    // The channel's slot comes back even when a user IR file plays on it, so that the slot
    // shown, and stored again when the channel is left, is this channel's own.
    if (spec.usesCabinetSlots)
        t.setProperty (slotId, node.hasProperty (slotId) ? (int) node[slotId] : row.defaultSlot, nullptr);
    const auto userIr = node[cabinetId].toString();
    if (userIr.isNotEmpty() && chooseUserIrNamed (userIr))
        return;
    if (spec.usesCabinetSlots)
        setCabinetText (slotText (currentSlot()));
    else if (const int fallback = library.defaultIndex(); fallback >= 0)
        chooseFile (fallback); // a cabinet that is gone, or none kept: the product's default
}

// Builds a full description of what the channels would play, on a copy, without changing the live
// tree. The playing row is read from the parameters, the others from their nodes, and parameter
// values a node lacks come from channelDefault. Preset ids and the active channel and slot are
// left out at the top level.
juce::ValueTree Channels::soundMemory() const
{
    const auto t = tree();
    if (! t.isValid())
        return {};
    auto memory = t.createCopy();
    for (const auto& id : { Presets::presetId, Presets::presetSoundId, activeId, slotId })
        memory.removeProperty (id, nullptr);
    for (const char* name : switchNames)
        memory.removeProperty (name, nullptr);
    for (int i = memory.getNumChildren(); --i >= 0;)
        if (memory.getChild (i).hasType (channelType))
            memory.removeChild (i, nullptr);

    // Values as a parameter holds them: a stored value comes back through the parameter's
    // range when the channel is played again.
    const auto held = [this] (const juce::String& id, float plain) {
        // Converting to 0 to 1 and back applies the parameter's limits and steps: 12 on a range
        // that ends at 10 is written as 10.
        auto* param = processor.findParameter (id);
        return param == nullptr ? plain : param->convertFrom0to1 (param->convertTo0to1 (plain));
    };
    const int playing = spec.paired ? (current() & ~1) : current();
    for (int row = 0; row < rows(); row += spec.paired ? 2 : 1)
    {
        const auto stored = t.getChildWithProperty (indexId, row);
        juce::ValueTree node (channelType);
        node.setProperty (indexId, row, nullptr);
        for (const auto& id : channelIds)
        {
            float plain = channelDefault (row, id);
            if (row == playing)
                plain = plainOf (*processor.findParameter (id));
            else if (stored.hasProperty (id))
                plain = (float) stored[id];
            node.setProperty (id, held (id, plain), nullptr);
        }
        // A channel that never kept its switches plays with those in place when it is chosen.
        for (const char* name : switchNames)
            node.setProperty (name, row != playing && stored.hasProperty (name) ? (bool) stored[name] : (bool) t.getProperty (name, false),
                              nullptr);
        node.setProperty (cabinetId, row == playing ? userIrName() : stored[cabinetId].toString(), nullptr);
        if (spec.usesCabinetSlots)
            node.setProperty (slotId,
                              row == playing         ? currentSlot()
                              : stored.hasProperty (slotId) ? (int) stored[slotId]
                                                            : juce::jlimit (0, juce::jmax (0, slotCount() - 1),
                                                                            spec.channels[(size_t) row].defaultSlot),
                              nullptr);
        for (int i = 0; i < stored.getNumProperties(); ++i)
            if (const auto name = stored.getPropertyName (i); ! node.hasProperty (name))
                node.setProperty (name, stored[name], nullptr);
        memory.appendChild (node, nullptr);
    }
    return memory;
}

// The callbacks refer to the processor and to this object, so the presets must not outlive either.
// liveState hands out the live tree itself, so changes made through it take effect directly.
Presets::Setup Channels::presetSetup()
{
    auto& p = processor;
    const auto& product = p.getProduct();
    Presets::Setup setup;
    setup.productId = product.id;
    setup.productName = product.id;
    setup.productIsBass = product.isBass();
    setup.userFolder = userFolder (product.id);
    setup.channelTreeType = juce::Identifier (product.id);
    setup.channelParam = spec.channelParam;
    setup.perChannelIds = channelIds;
    setup.paired = spec.paired;
    setup.workspace = &p.getWorkspace();
    setup.liveState = [&p] {
        auto& parameters = p.getParameterTree();
        (void) parameters.copyState(); // the parameter values reach the tree
        return parameters.state;
    };
    setup.copyLiveState = [&p] { return p.copyLiveState (false); };
    setup.embedCabIrs = [&p] (juce::ValueTree& tree) {
        auto embedded = state::buildEmbeddedIrs (state::userIrNames (tree, tree.getType()), [&p] (const juce::String& key) {
            auto bytes = p.getIrStore().find (key);
            return bytes != nullptr ? *bytes : juce::MemoryBlock();
        });
        if (embedded.isValid())
            tree.appendChild (embedded, nullptr);
    };
    setup.parameterValue = [&p] (const juce::String& id) -> std::optional<float> {
        if (auto* param = p.findParameter (id))
            return plainOf (*param);
        return std::nullopt;
    };
    setup.addToStore = [&p] (const juce::MemoryBlock& bytes) { p.getIrStore().intern (bytes); };
    const auto factory = factoryFolder (product.id);
    state::CabinetMigration migration;
    migration.hasFactoryFolder = factory != juce::File() && factory.isDirectory();
    migration.fallbackBytes = [factory] {
        const auto bytes = loadFactoryIr (factory, factoryIrFallback);
        return bytes != nullptr ? *bytes : juce::MemoryBlock();
    };
    migration.addToStore = [&p] (const juce::MemoryBlock& bytes) { return p.getIrStore().intern (bytes); };
    setup.cabinetMigration = migration;
    setup.restoreCab = [&p] (juce::ValueTree& tree) { p.restoreCab (tree); };
    setup.channelMemory = [this] { return soundMemory(); };
    return setup;
}

juce::Result Channels::chooseFile (int index)
{
    const auto& files = library.files();
    if (index < 0 || index >= files.size())
        return juce::Result::fail ("There is no cabinet file " + juce::String (index + 1) + ".");
    if (index == library.currentIndex())
        return juce::Result::ok();
    return processor.useUserIrFile (files[index]);
}

// Succeeds at once when that IR already plays. A renamed file is tried again under its new name; a
// name that maps to itself ends the search with false, and load then picks another cabinet.
bool Channels::chooseUserIrNamed (const juce::String& name)
{
    if (name == userIrName())
        return true;
    const auto& files = library.files();
    for (int i = 0; i < files.size(); ++i)
        if (files[i].getFileNameWithoutExtension() == name)
            return chooseFile (i).wasOk();
    // A channel kept before a factory IR file was renamed names it as it was.
    if (const auto now = renamedFactoryIrName (name); now != name)
        return chooseUserIrNamed (now);
    return false;
}

// Leaves the current channel and enters another. The later moves, when given, mark parameters the
// host moved after its own switch; their new values are neither saved to the old channel nor
// overwritten by the load.
bool Channels::select (int index, const LaterMoves* later)
{
    index = clampRow (index);
    if (rows() == 0 || index == current())
        return true;

    const auto& row = spec.channels[(size_t) index];
    const int device = deviceOf (index);
    // Must come before active is changed, because current() reads it; afterwards the old settings
    // would land in the new channel's node.
    store (nodeFor (current()), later);
    createTree().setProperty (activeId, index, nullptr);
    if (device < 0)
    {
        load (index, nodeFor (index), later);
        // A channel whose capture is not installed plays nothing rather than another device:
        // the block waits for it by name.
        const juce::String capture (row.capture);
        auto* deviceParam = processor.findParameter ("preamp_device");
        const int deviceValue = deviceParam != nullptr ? (int) std::lround (plainOf (*deviceParam)) : 0;
        if (capture != processor.getCaptureId() || deviceValue != processor.getCapturedBlock().selectedDevice())
        {
            processor.setCaptureId (capture);
            processor.selectMissingCapture (capture, deviceValue);
        }
        for (int n = 1; n <= 6; ++n)
            processor.getParameterTree().state.removeProperty ("preamp_meas" + juce::String (n) + "_pos", nullptr);
    }
    else
    {
        processor.setCaptureId ({});
        setParameter ("preamp_device", (float) device);
        load (index, nodeFor (index), later);
        processor.selectCaptureDevice (device);
    }
    return true;
}

// Puts the active channel's device, prescribed blend and slot into effect without loading its
// stored settings, so the other parameter values stay as they are. A user IR keeps its place over
// the slot.
void Channels::apply()
{
    if (rows() == 0)
        return;
    const int channel = current();
    const auto& row = spec.channels[(size_t) channel];
    const int device = deviceOf (channel);
    if (device >= 0)
    {
        setParameter ("preamp_device", (float) device);
        processor.selectCaptureDevice (device);
    }
    else if (juce::String (row.capture) != processor.getCaptureId())
    {
        processor.setCaptureId (row.capture);
    }
    if (row.hasAmpBlend && row.applyBlend)
        setParameter ("amp_blend_wet", row.ampBlend);

    if (spec.usesCabinetSlots && userIrName().isEmpty())
        setCabinetText (slotText (currentSlot()));
}

bool Channels::cabinetOn() const
{
    auto* param = processor.findParameter ("cab_on");
    return param != nullptr && plainOf (*param) > 0.5f;
}

void Channels::setCabinetOn (bool on)
{
    if (cabinetOn() != on)
        setParameter ("cab_on", on ? 1.0f : 0.0f);
}

// A stored slot wins over the row's default, and the result is clamped to the slots on offer.
// Paired channels take the default of their first row: channel 3 uses row 2. Without slots it is
// 0.
int Channels::currentSlot() const
{
    if (slotCount() == 0)
        return 0;
    const auto t = tree();
    int slot = 0;
    if (t.isValid() && t.hasProperty (slotId))
        slot = (int) t[slotId];
    else if (rows() > 0)
        slot = spec.channels[(size_t) clampRow (spec.paired ? (current() & ~1) : current())].defaultSlot;
    return juce::jlimit (0, slotCount() - 1, slot);
}

juce::String Channels::slotName (int n) const
{
    if (slotCount() == 0)
        return {};
    const auto& option = spec.cabs[(size_t) juce::jlimit (0, slotCount() - 1, n)];
    if (const auto cab = catalogueCab (option.id))
        return cabNameOf (*cab);
    return option.name != nullptr ? juce::String (option.name) : juce::String();
}

// Finds a slot's definition in three places: the factory catalogue, then a text stored in the tree
// as, for slot 2, cabinet_slot_2, and last a cabinet built from the slot option. A stored text
// that does not parse is passed over.
juce::String Channels::slotText (int n) const
{
    if (slotCount() == 0)
        return {};
    n = juce::jlimit (0, slotCount() - 1, n);
    const auto& option = spec.cabs[(size_t) n];
    if (const auto cab = catalogueCab (option.id))
        return cabText (*cab);
    const auto t = tree();
    const auto stored = t.isValid() ? t["cabinet_slot_" + juce::String (n)].toString() : juce::String();
    if (parseCabState (stored))
        return stored;
    cabir::Cab cab;
    cab.box = option.name != nullptr ? option.name : "";
    cab.horn = option.flag;
    cab.micA.model = "u87";
    if (option.speaker != nullptr)
    {
        cab.speaker = option.speaker;
        cab.micA.x = 0.3;
        cab.blend = 0.35;
    }
    return cabText (cab);
}

void Channels::selectSlot (int n)
{
    // With four slots, 9 is stored as 3; with none, the upper bound is held at 0.
    createTree().setProperty (slotId, juce::jlimit (0, juce::jmax (0, slotCount() - 1), n), nullptr);
    setCabinetText (slotText (currentSlot()));
}

// Asks for a render unless the same cabinet is playing or already requested, and returns true only
// when it asked. Parsed definitions are compared, so a difference in the text alone causes no
// render.
bool Channels::setCabinetText (const juce::String& text)
{
    const auto cab = parseCabState (text);
    if (! cab)
        return false;
    const auto now = parseCabState (cabinetTextNow());
    if (now && *now == *cab)
        return false;
    // Must be noted before the request: an inline synthesis finishes inside the call and writes
    // its own text to cab_ir_from.
    cabinetFrom = processor.getParameterTree().state["cab_ir_from"].toString();
    cabinetText = text;
    processor.requestCabSynth (*cab, false);
    return true;
}

// The requested text counts while cab_ir_from still has the value it had at the request. Once that
// changes, because the result arrived or another IR was chosen, the state is believed and the
// request forgotten.
juce::String Channels::cabinetTextNow()
{
    const auto from = processor.getParameterTree().state["cab_ir_from"].toString();
    if (cabinetText.isNotEmpty() && from == cabinetFrom)
        return cabinetText;
    cabinetText.clear();
    return parseCabState (from) ? from : juce::String();
}

// --- Engine ---

Engine::Engine (AmpProcessor& p, const ChannelSpec& s)
    : model (p, s), processor (p), spec (s), parameter (p.findParameter (s.channelParam))
{
    // The arrays follow the order of the stored ids. watchedAt goes the other way, from a host
    // parameter index to that position: if stored id 2 is parameter 17, watchedAt[17] is 2, and -1
    // marks a parameter that is not stored.
    const auto& ids = model.storedIds();
    watchedAt.assign ((size_t) p.getParameters().size(), -1);
    movedAt = std::make_unique<std::atomic<std::uint64_t>[]> ((size_t) ids.size());
    valueAtSwitch = std::make_unique<std::atomic<float>[]> ((size_t) ids.size());
    for (int i = 0; i < ids.size(); ++i)
    {
        auto* param = p.findParameter (ids[i]);
        watched.push_back (param);
        if (param != nullptr && juce::isPositiveAndBelow (param->getParameterIndex(), (int) watchedAt.size()))
        {
            watchedAt[(size_t) param->getParameterIndex()] = i;
            param->addListener (this);
        }
    }
    // Listening to the channel comes last, because its callback walks the complete watched list.
    if (parameter != nullptr)
        parameter->addListener (this);
}

Engine::~Engine()
{
    for (auto* param : watched)
        if (param != nullptr)
            param->removeListener (this);
    if (parameter != nullptr)
        parameter->removeListener (this);
}

// May be called on whichever thread the host uses, so it records stamps and values in atomics and
// leaves the model to sync. The clock rises with each call, which puts a channel switch and other
// moves in order.
void Engine::parameterValueChanged (int index, float)
{
    const auto stamp = moveClock.fetch_add (1) + 1;
    if (parameter != nullptr && index == parameter->getParameterIndex())
    {
        // The values the channel had when the host left it, for the first move away.
        if (! switchHeld.load (std::memory_order_acquire))
        {
            // A second switch before the next sync keeps this snapshot, since the model is still
            // on the channel it describes.
            for (size_t i = 0; i < watched.size(); ++i)
                valueAtSwitch[i].store (watched[i] != nullptr ? plainOf (*watched[i]) : 0.0f, std::memory_order_relaxed);
            // The release pairs with the acquire in takeLaterMoves: a reader that sees true also
            // sees the values written above.
            switchHeld.store (true, std::memory_order_release);
        }
        switchedAt.store (stamp);
        return;
    }
    if (juce::isPositiveAndBelow (index, (int) watchedAt.size()))
        if (const int slot = watchedAt[(size_t) index]; slot >= 0)
            movedAt[(size_t) slot].store (stamp);
}

// Lists, in the order of the stored ids, which parameters moved after the switch and what they
// held at it. With the switch at stamp 7, a move at 8 counts and one at 6 does not; with no switch
// held, none count.
Channels::LaterMoves Engine::takeLaterMoves()
{
    Channels::LaterMoves later;
    const auto switched = switchedAt.load();
    const bool held = switchHeld.load (std::memory_order_acquire);
    for (size_t i = 0; i < watched.size(); ++i)
    {
        later.moved.push_back (held && movedAt[i].load() > switched);
        later.before.push_back (valueAtSwitch[i].load (std::memory_order_relaxed));
    }
    return later;
}

int Engine::parameterChannel() const
{
    if (parameter == nullptr)
        return model.current();
    const int index = (int) std::lround (plainOf (*parameter));
    return model.clampRow (juce::jmax (0, index));
}

int Engine::currentParameterChannel() { return lastChannel = parameterChannel(); }

// Writing the parameter calls parameterValueChanged, which takes it for a switch; sync clears that
// mark when it finishes. An equal value is not written.
void Engine::pushChannelToParameter()
{
    if (parameter != nullptr && parameterChannel() != model.current())
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) model.current()));
}

std::optional<float> Engine::channelBlend() const
{
    if (model.rows() == 0)
        return std::nullopt;
    const auto& row = spec.channels[(size_t) model.current()];
    if (row.hasAmpBlend && row.applyBlend)
        return row.ampBlend;
    return std::nullopt;
}

// Picks the channel to begin with when the state has no channel memory. If the device parameter is
// off its default, a channel using that device is preferred, searched from the default channel
// with wrap-around: with 4 rows and start 2 the order is 2, 3, 0, 1.
int Engine::startChannel() const
{
    const int start = model.defaultChannel();
    auto* device = processor.findParameter ("preamp_device");
    if (device == nullptr)
        return start;
    const int value = (int) std::lround (plainOf (*device));
    const int byDefault = (int) std::lround (device->convertFrom0to1 (processor.defaultFor (*device)));
    if (value == byDefault)
        return start;
    for (int k = 0; k < model.rows(); ++k)
    {
        const int row = (start + k) % model.rows();
        if (model.deviceOf (row) == value)
            return row;
    }
    return start;
}

// Returns true when channel memory was already there; in that case just the standing values are
// set. Otherwise active is written first, because apply works on the current channel.
bool Engine::initialise()
{
    if (model.tree().isValid())
    {
        applyDefaults (false);
        return true;
    }
    const int start = startChannel();
    model.createTree().setProperty ("active", start, nullptr);
    model.apply();
    applyDefaults (true);
    return false;
}

// Values under fresh are set when initialise creates the memory and are left alone on other calls.
// The rest are written on every call.
void Engine::applyDefaults (bool fresh)
{
    const int channel = model.current();
    if (fresh)
        setParameter ("tuner_on", 1.0f);
    for (const char* id : { "preamp_on", "delay_on", "delay_sync", "delay_host_tempo", "reverb_on" })
        setParameter (id, 1.0f);
    if (fresh)
    {
        setParameter ("reverb_type", model.channelDefault (channel, "reverb_type"));
        if (model.rows() > 0 && spec.channels[(size_t) channel].hasReverbMix)
            setParameter ("reverb_mix", model.channelDefault (channel, "reverb_mix"));
        setParameter ("cab_on", 1.0f);
        setParameter ("preamp_boost", 0.0f);
        setParameter ("delay_mix", model.channelDefault (channel, "delay_mix"));
        setParameter ("preamp_sel1", model.channelDefault (channel, "preamp_sel1"));
        setParameter ("preamp_sel2", model.channelDefault (channel, "preamp_sel2"));
    }
    if (! processor.getProduct().isBass())
    {
        setParameter ("preamp_eq_mode", (float) juce::jmax (0, choices::ampEqMode().indexOf ("Device Tone")));
        for (const char* id : { "preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db" })
            setParameter (id, 0.0f);
    }
    setParameter ("cab_hpf_hz", 80.0f);
    setParameter ("cab_lpf_hz", 7000.0f);
    // Applied last, so a product's fixed value wins over the ones set above.
    for (const auto& [name, value] : spec.fixedValues)
        setParameter (name, value);
}

bool Engine::selectChannel (int index)
{
    const bool result = model.select (index);
    pushChannelToParameter();
    // Recorded so that the next sync does not take this change for one made by the host.
    lastChannel = parameterChannel();
    return result;
}

// Makes the parameter's channel the active one without storing or loading settings: the present
// values become that channel's.
void Engine::adoptParameterChannel()
{
    if (model.tree().isValid() && parameter != nullptr)
        model.createTree().setProperty ("active", parameterChannel(), nullptr);
    lastChannel = parameterChannel();
}

// Compares the channel parameter with its value at the last sync to tell who moved. Last 0,
// parameter 0, tree 1: the tree changed, and the parameter follows. Last 0, parameter 2, tree 0:
// the host switched, and the model follows. If both moved, the parameter wins.
int Engine::sync()
{
    const int a = parameterChannel();
    if (model.tree().isValid())
    {
        const int stored = model.current();
        if (a == lastChannel)
        {
            if (stored != a)
            {
                auto scope = processor.getWorkspace().beginChange();
                pushChannelToParameter();
            }
        }
        else if (a != stored)
        {
            // The switch is taken in a tick after the host made it: what the host sent since
            // is newer than the channel's memory.
            const auto later = takeLaterMoves();
            model.select (a, &later);
            pushChannelToParameter();
        }
    }
    else
    {
        auto scope = processor.getWorkspace().beginChange();
        model.createTree().setProperty ("active", startChannel(), nullptr);
        model.apply();
        applyDefaults (false);
        // Applied again because the defaults, spec.fixedValues among them, may have overwritten
        // the channel's device or blend.
        model.apply();
        pushChannelToParameter();
    }
    lastChannel = parameterChannel();
    // Cleared after the push, which can raise it again; from here the next switch takes a new
    // snapshot.
    switchHeld.store (false, std::memory_order_release);
    return onChange ? onChange() : lastChannel;
}

// The order matters: initialise makes sure the tree exists, apply works from its active channel,
// and the parameter is then matched to it. Reading the parameter last sets lastChannel, so the
// first sync does not mistake the starting channel for a switch.
std::unique_ptr<ProductEngine> createEngine (AmpProcessor& processor, const ChannelSpec& spec)
{
    auto engine = std::make_unique<Engine> (processor, spec);
    engine->initialise();
    engine->channels().apply();
    engine->pushChannelToParameter();
    engine->currentParameterChannel();
    return engine;
}
} // namespace dunmere::channels
