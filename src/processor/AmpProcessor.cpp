/*
 * Sets up and looks after an amplifier plug-in's processor: its parameters, device list, cabinet,
 * undo history and timer. The constructor runs in a fixed order, from parameter pointers and
 * device list through engine, device and cabinet to the undo history, and starts the timer last.
 * Captures from the user's folder are loaded once on trial; those that fail are left out of the
 * device list, logged, and named in the text shown to the player. Later methods answer the host's
 * questions on layouts and tail length, and pass sample snapshots to an analyser through a flag.
 */
#include "processor/AmpProcessor.h"

#include "processor/DataFolders.h"
#include "processor/EditorHook.h"
#include "processor/WindowAtoms.h"
#include "appkit/SettingsStore.h"

#include "modelfiles/ModelLoading.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace dunmere
{
namespace
{
const juce::Identifier workspaceType { "Workspace" };
const juce::Identifier liveType { "Live" };
const juce::Identifier snapsType { "Snaps" };
const juce::Identifier snapType { "Snap" };

// Why model bytes do not load; empty when they do.
juce::String whyModelFails (const void* data, size_t size)
{
    if (size == 0)
        return "it is empty";
    try
    {
        // The models are built only as a trial and go when the block ends; just the verdict is
        // kept.
        std::unique_ptr<::neural::DSP> models[2];
        corvanel::neural::ModelSummary summary;
        if (corvanel::neural::loadModels (data, size, 1, models, summary) < 1)
            return "it holds no model";
    }
    catch (const std::exception& e)
    {
        // The reader's own texts are for developers; a parse failure means a damaged file.
        const juce::String what (e.what());
        // The JSON library starts its exception texts with this prefix. Such texts, and empty
        // ones, are replaced by a plain sentence; other messages go through as they are.
        return what.isEmpty() || what.startsWith ("[json.") ? juce::String ("its model text is damaged or cut short") : what;
    }
    catch (...)
    {
        return "it is not a capture";
    }
    return {};
}

// Verdicts are kept per process and file version, so that rescans build no model twice.
juce::String cachedVerdict (const juce::String& key, const std::function<juce::String()>& judge)
{
    // Shared by every processor in the process, hence the lock.
    static std::mutex lock;
    static std::map<juce::String, juce::String> verdicts;
    {
        // The lock covers only the lookup, not the judging, since building a model is slow and
        // would hold up other instances. Two threads may therefore judge the same key at once; the
        // later result simply replaces the earlier. An empty verdict counts as found too, so
        // captures that load are also not judged again.
        const std::lock_guard<std::mutex> hold (lock);
        if (auto found = verdicts.find (key); found != verdicts.end())
            return found->second;
    }
    const auto why = judge();
    const std::lock_guard<std::mutex> hold (lock);
    verdicts[key] = why;
    return why;
}

juce::String versionOf (const juce::File& file)
{
    // Path, size and modification time together: a file replaced under the same name gets a new
    // key, and so a new verdict, once its size or time differs.
    return file.getFullPathName() + "\n" + juce::String (file.getSize()) + "\n"
           + juce::String (file.getLastModificationTime().toMilliseconds());
}

// Why a capture file of the user's does not load as a model; empty when it does.
juce::String whyCaptureFails (const juce::File& file)
{
    return cachedVerdict (versionOf (file), [&]() -> juce::String {
        juce::MemoryBlock bytes;
        // Tested before the read, so that an oversized file is never pulled into memory.
        if (file.getSize() > device::kMaxPackFileBytes)
            return "it is larger than a capture can be";
        if (! file.loadFileAsData (bytes) || bytes.isEmpty())
            return "it could not be read";
        return whyModelFails (bytes.getData(), bytes.getSize());
    });
}

// Why one capture of a user rig pack does not load; empty when it does. A package is known by
// its own version; a rig folder by the capture file's, or by the folder's when the name only
// matches in another case or names nothing.
juce::String whyPackCaptureFails (const device::DeviceLibrary::Pack& pack, const juce::String& name)
{
    // The prefix keeps these keys apart from those of single capture files, which begin with a
    // path. The name belongs in the key because all captures of a package share one file version.
    juce::String key = "pack\n" + name + "\n";
    if (pack.isPackage)
        key << versionOf (pack.file);
    else if (const auto exact = pack.file.getChildFile (name); exact.existsAsFile())
        key << versionOf (exact);
    else
        key << versionOf (pack.file);
    return cachedVerdict (key, [&]() -> juce::String {
        juce::String whyNot;
        const auto bytes = device::readPackFile (pack, name, device::kMaxPackFileBytes, &whyNot);
        // Empty bytes stand for every failed read, and whyNot tells which. The comparison depends
        // on the exact words readPackFile uses; with other wording the text falls to the general
        // message with the reason in brackets.
        if (bytes.empty())
            return whyNot == "not found" ? juce::String ("it is not in the pack")
                                         : "it could not be read" + (whyNot.isNotEmpty() ? " (" + whyNot + ")" : juce::String());
        return whyModelFails (bytes.data(), bytes.size());
    });
}

juce::String quotedName (const juce::String& name)
{
    // The quote marks are spelled as UTF-8 bytes and wrapped in CharPointer_UTF8, because a
    // juce::String made from a plain char pointer expects ASCII.
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}

// Checks the captures of a user pack's playing stage and keeps only those that load, so that
// no control leads to a capture that plays nothing. Returns the report line (empty when all
// load) and sets `offered` false when none loads.
juce::String checkPackCaptures (device::DeviceLibrary::Pack& pack, bool& offered)
{
    // Stays true for a pack without a neural stage or without captures: there is nothing in it
    // that could fail to load.
    offered = true;
    // Only the first neural stage is looked at.
    auto stage = std::find_if (pack.rig.stages.begin(), pack.rig.stages.end(),
                               [] (const auto& s) { return s.kind == corvanel::rigplayer::StageKind::Neural; });
    if (stage == pack.rig.stages.end() || stage->captures.captures.empty())
        return {};
    auto& captures = stage->captures.captures;
    std::map<std::string, juce::String> verdicts; // per file: captures may share one
    juce::StringArray failures;
    for (const auto& capture : captures)
        if (verdicts.find (capture.file) == verdicts.end())
        {
            const auto why = whyPackCaptureFails (pack, juce::String::fromUTF8 (capture.file.c_str()));
            verdicts[capture.file] = why;
            if (why.isNotEmpty())
                failures.add (quotedName (juce::String::fromUTF8 (capture.file.c_str())) + ": " + why);
        }
    if (failures.isEmpty())
        return {};
    // Every capture's file has a verdict by now, so the lookup adds no entries. Captures that
    // share a failed file all go, and the rest keep their order.
    captures.erase (std::remove_if (captures.begin(), captures.end(),
                                    [&] (const auto& c) { return verdicts[c.file].isNotEmpty(); }),
                    captures.end());
    offered = ! captures.empty();

    constexpr int listed = 3;
    // Counts files, not captures. With five failures more is 2: two entries are cut from position
    // 3 on and the list ends in "; and 2 more". With three or fewer it is zero or negative and
    // nothing is cut.
    const int more = failures.size() - listed;
    if (more > 0)
        failures.removeRange (listed, more);
    auto list = failures.joinIntoString ("; ");
    if (more > 0)
        list << "; and " << more << " more";
    const auto where = quotedName (pack.file.getFileName()) + " in " + pack.file.getParentDirectory().getFullPathName();
    // A non-empty line does not mean refusal; the caller has to look at offered for that.
    return offered ? where + " plays without the captures that do not load (" + list + ")."
                   : where + " is not offered: none of its captures loads (" + list + ").";
}

bool isFlaggedForProduct (const juce::String& id)
{
    // Matches whole ids only: comp_ratio is flagged, comp_attack is not.
    return id == "octave" || id == "filter" || id == "chorus" || id == "comp" || id == "comp_threshold"
           || id == "comp_ratio";
}
} // namespace

namespace
{
// The processor's own duties on its timer: a foot controller is served while no console polls
// (the plug-in's window closed), and the running flag goes down when the blocks stop.
struct ServicesTick final : AmpProcessor::TickClient
{
    explicit ServicesTick (AmpProcessor& p) : amp (p) {}
    void tick() override
    {
        amp.getLiveReadings().age (juce::Time::getMillisecondCounterHiRes());
        // takeAll is called only while nobody else polls; otherwise commands meant for the console
        // would be taken away from it here.
        if (auto& remote = amp.getRemoteCommands(); ! remote.polledElsewhere())
            applyRemoteCommands (amp, remote.takeAll());
    }
    AmpProcessor& amp;
};
} // namespace

// Runs while the constructor's members are still being initialised. The product's hooks are
// optional: fillOptions goes first and addParameters last, on the finished common layout.
ParameterLayout AmpProcessor::buildLayout (const Product& p, int autoStereo)
{
    LayoutOptions options;
    if (p.fillOptions != nullptr)
        p.fillOptions (p, options, autoStereo);
    // Set after the product's hook, so the mode worked out from the wrapper and the channels wins
    // over whatever the hook put there.
    options.stereoMode = autoStereo;
    options.takeNamedMeasures = p.isBass();
    auto layout = createParameterLayout (options, p.id);
    if (p.addParameters != nullptr)
        p.addParameters (p, layout);
    return layout;
}

// computeAutoStereoMode reads product while parameters is being built, so product has to stay
// declared ahead of parameters.
AmpProcessor::AmpProcessor (const Product& p)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      product (&p),
      parameters (*this, nullptr, "state", buildLayout (p, computeAutoStereoMode())),
      workspace (
          parameters.state, [this] { return parameters.copyState(); },
          [this] (const juce::ValueTree& tree) {
              // A ValueTree is a reference to shared data. Without the copy, later parameter
              // changes would also alter the tree the undo history handed over.
              parameters.replaceState (tree.createCopy());
              markDirty();
              postRestoreStep();
          },
          4, 64, 12)
{
    const int autoMode = computeAutoStereoMode();

    updateStore = corvanel::appkit::updateStoreFor (kitFacts (p));
    updateChecker = std::make_unique<corvanel::appkit::UpdateChecker> (updateCheckerConfig (
        p, wrapperType == wrapperType_Standalone,
        [this]() -> juce::PropertiesFile* { return updateStore != nullptr ? &updateStore->properties() : nullptr; }));

    scratch = std::make_unique<ScratchBuffer>();
    pool = std::make_shared<juce::ThreadPool> (2);

    // Added to the processor directly and not through the layout, so its value is not part of
    // parameters.state. addParameter takes ownership, which is why the raw pointer is kept before
    // the release.
    auto bypassParam = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    bypass = bypassParam.get();
    addParameter (bypassParam.release());

    midiProgram.store (programSlotInitial);
    for (auto& slot : midiControllers)
        slot.store (-1);

    autoStereoMode = autoMode;
    cacheParameterPointers();
    cacheTimerInputs();
    demoLoops.setCatalogue (demoCatalogue (p.kind == 1, factoryFolder (p.id)));

    try
    {
        // A new device's first capture loads at once in the pump, not a tick later on the pool.
        capturedBlock.setFirstLoadAtOnce (true);
        refreshDeviceList();
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Quorvela Amp: the device list could not be read");
    }
    // Without its factory data the program plays silence; at least the log says why and where
    // the data was looked for.
    if (! factoryFolder (p.id).isDirectory())
    {
        juce::StringArray places;
        for (const auto& folder : factoryFolderCandidates (p.id))
            places.add (folder.getFullPathName());
        juce::Logger::writeToLog ("Quorvela Amp: no factory data found; looked in " + places.joinIntoString (", "));
    }
    // Has to come after the device list and before the defaults below, because defaultFor turns
    // preferredDevice into the default of the device parameter. When the named device is absent,
    // preferredDevice keeps its initial value.
    if (const int preferred = capturedBlock.indexOfDevice (defaultDeviceLabel); preferred >= 0)
        preferredDevice = preferred;

    // Pairs each parameter's live value with its default in the 0 to 1 range. Parameters for which
    // raw finds no value are left out.
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (auto* value = raw (ranged->getParameterID()))
                defaultOverrides.push_back ({ value, defaultFor (*ranged), isFlaggedForProduct (ranged->getParameterID()) });

    buildParameterGuard();

    // A host must never see an exception from here: a step that fails leaves the processor
    // usable without what that step would have added (a channel engine, a device, a cabinet).
    auto guarded = [] (const char* step, auto&& fn) {
        try
        {
            fn();
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog (juce::String ("Quorvela Amp: ") + step + " failed: " + e.what());
        }
        catch (...)
        {
            juce::Logger::writeToLog (juce::String ("Quorvela Amp: ") + step + " failed");
        }
    };
    if (p.createEngine != nullptr)
    {
        // Raised only while the engine is being created. guarded lets no exception out, so the
        // line that lowers it again is always reached.
        synthesiseInline = true;
        guarded ("the channel engine", [&] { engine = p.createEngine (*this); });
        synthesiseInline = false;
    }

    // Each step has its own guard, so a failed engine or device does not keep the cabinet from
    // being set up.
    guarded ("the device selection", [&] { selectPreampDevice(); });
    firstSelectionDone = 1;

    parameters.state.setProperty ("cab_opening", 29, nullptr);
    // The choice in place now is no change: the cabinet the engine just drew stays.
    if (auto* cabIr = raw ("cab_ir"))
        lastCabIr = (int) std::lround (cabIr->load());
    // If one of these three calls throws, those after it are skipped.
    guarded ("the cabinet", [&] {
        ensureFactoryIr();
        restoreCab (parameters.state);
        applyCabinetSelection();
    });

    // These properties, preamp_device_dev and preamp_meas1_pos to preamp_meas6_pos, make no undo
    // steps. They are named before the history starts.
    juce::Array<juce::Identifier> published { "preamp_device_dev" };
    for (int n = 1; n <= 6; ++n)
        published.add ("preamp_meas" + juce::String (n) + "_pos");
    workspace.ignoreForUndo (published);
    workspace.start();

    // Attached only now, so that the constructor's own writes to the state, such as cab_opening
    // above, do not call back into the processor.
    parameters.state.addListener (this);
    refreshStateCache (true);

    // A host may have no play head, position or tempo to give this early; hostTempo then keeps its
    // initial value. Zero and negative tempos are ignored.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                hostTempo = (float) *bpm;
    if (p.isBass())
    {
        bassChain.hostTempo = hostTempo;
    }
    else
    {
        // The delay and reverb hold the parameters' settings from the start: the tail a host
        // asks for before preparing is theirs.
        sessionBpm = hostTempo;
        pushDelayAndReverbSettings();
    }

    settingsStore = &corvanel::appkit::SettingsStore::forProduct (kitFacts (p));
    litByGuitar = &corvanel::appkit::SettingsStore::litByGuitar (kitFacts (p));
    servicesTick = std::make_unique<ServicesTick> (*this);
    // The client is set and the timer started, at 30 milliseconds, after everything above is in
    // place, so no tick meets a half-built processor.
    setTickClient (servicesTick.get());
    startTimer (30);
}

int AmpProcessor::lightQuery() const noexcept
{
    if (bypassOn())
        return 0;
    const bool played = readings.isRunning() && readings.quietSeconds() < guitarLightSeconds;
    // Zero when the guitar option is on and nothing was played within guitarLightSeconds, or when
    // the blocks have stopped. With the option off the answer is 1 whether anyone plays or not.
    return litByGuitar != nullptr && *litByGuitar && ! played ? 0 : 1;
}

// The flag goes down first, so whatever still runs while the pool is being waited for finds it
// already false.
AmpProcessor::~AmpProcessor()
{
    *alive = false;
    // Stopped ahead of the pool, which is moved away next and must not be reached from a tick.
    stopTimer();
    // Queued jobs go now; a running one is waited for and its result dropped.
    retirePool (std::move (pool));
    parameters.state.removeListener (this);
}

void AmpProcessor::cacheParameterPointers()
{
    // Position is meaning here: the list below fills slots 0 to 9, the mode is 10, b3_on is 11,
    // and the bands take 12 to 20, three each, so band 2's frequency is 16. An id inserted in the
    // middle shifts all later slots, and the code that reads them has to follow.
    size_t e = 0;
    for (const char* key : { "hpf_on", "hpf_hz", "hpf_slope", "lo_db", "lo_hz", "hi_db", "hi_hz", "lpf_on", "lpf_hz",
                             "lpf_slope" })
        eqValues[e++] = raw (eqId (key));
    eqValues[e++] = raw (ampPrefix + "_eq_mode");
    eqValues[e++] = raw (eqId ("b3_on"));
    for (int band = 1; band <= 3; ++band)
        for (const char* part : { "_db", "_hz", "_q" })
            eqValues[e++] = raw (eqId ("b" + juce::String (band) + part));

    inTrim = raw ("in_trim");
    outTrim = raw ("out_trim");
    tunerMute = raw ("tuner_mute");
    stereoMode = raw ("stereo_mode");
    ampSmooth = raw (ampPrefix + "_smooth");

    size_t c = 0;
    for (const char* id : { "cab_hpf_on", "cab_hpf_hz", "cab_hpf_slope", "cab_lpf_on", "cab_lpf_hz", "cab_lpf_slope",
                            "cab_trim_on", "cab_trim", "cab_phase" })
        cabValues[c++] = raw (id);

    limiterCeiling = raw ("limiter_ceiling");
    outBoost = raw ("out_boost");
    preampBoost = raw ("preamp_boost");
    selectValues[0] = raw (selectId (ampPrefix, 1));
    selectValues[1] = raw (selectId (ampPrefix, 2));

    // A null entry marks a stage without such a parameter. isStageEnabled hands both pointers on
    // as they are.
    for (size_t s = 0; s < stageTable.size(); ++s)
    {
        onValues[s] = stageTable[s].onParam != nullptr ? raw (stageTable[s].onParam) : nullptr;
        presentValues[s] = stageTable[s].presentParam != nullptr ? raw (stageTable[s].presentParam) : nullptr;
    }
    // Clears the pointer the loop may just have set, for a product without a tuner switch.
    if (product->tunerSwitch == 0)
        onValues[stageTuner] = nullptr;

    // Stores the values in the order listed. The slots must be at least as many as the ids, as
    // nothing here checks it.
    auto fill = [this] (auto& slots, std::initializer_list<const char*> ids) {
        size_t i = 0;
        for (const char* id : ids)
            slots[i++] = raw (id);
    };
    if (product->isBass())
    {
        // The same parameter sits at different places in different arrays: comp_ratio is slot 29
        // here but slot 4 in compValues.
        fill (bassValues, { "comp", "comp_attack", "comp_release", "comp_character", "amp_blend_wet", "amp_blend_hz",
                            "amp_blend_invert", "cab_mix", "bass_hpf", "bass_hpf_hz_4", "bass_hpf_hz_5", "bass_lpf",
                            "bass_lpf_hz_fingers", "bass_lpf_hz_slap", "octave", "octave_tone_hz", "filter",
                            "filter_mode", "filter_direction", "filter_resonance", "filter_range", "filter_keep_lows",
                            "filter_keep_hz", "filter_release_ms", "chorus", "chorus_rate_hz", "chorus_crossover_hz",
                            "bass_hpf_on", "bass_lpf_on", "comp_ratio", "comp_threshold" });
        // The bass chain's compressor and octave read the same ids as the guitar path's.
        fill (compValues, { "comp", "comp_attack", "comp_release", "comp_character", "comp_ratio", "comp_threshold" });
        fill (octaveValues, { "octave", "octave_tone_hz" });
    }
    else
    {
        // For a feature the product lacks, these pointers are left untouched, so code that uses
        // them has to look at the same product flags or test for null.
        if (product->hasComp)
            fill (compValues, { "comp", "comp_attack", "comp_release", "comp_character", "comp_ratio", "comp_threshold" });
        if (product->hasOctave)
            fill (octaveValues, { "octave", "octave_tone_hz" });
        if (product->hasDrive)
        {
            driveGain = raw ("drive_gain");
            driveTone = raw ("drive_tone");
            driveVolume = raw ("drive_volume");
        }
        if (product->hasPhaser)
            fill (phaserValues, { "phaser_mix", "phaser_rate", "phaser_depth", "phaser_feedback", "phaser_stages",
                                  "phaser_place" });
    }
    fill (gateValues, { "gate_threshold", "gate_pos", "gate_decay" });
    fill (delayValues, { "delay_sync", "delay_time_ms", "delay_div", "delay_bpm", "delay_host_tempo", "delay_repeats",
                         "delay_dark", "delay_offset" });
    fill (reverbValues, { "delay_mix", "reverb_type", "reverb_mix", "reverb_decay", "reverb_predelay", "reverb_hpf_hz" });
    delayPlace = raw ("delay_place");
    reverbPlace = raw ("reverb_place");
    packLevelComp = raw ("pack_level_comp");
    preampGain = raw ("preamp_gain");
}

void AmpProcessor::refreshDeviceList()
{
    // Only the packs' headers are read, so a rescan is cheap enough for the restore's retries.
    const auto factory = factoryFolder (product->id);
    const device::DeviceFolders folders { factory, factorySets (factory, product->id),
                                          userFolder (product->id).getChildFile ("Devices") };
    auto packs = device::buildDeviceLibrary (folders, device::SlotKind::Any).packs;
    // A user's capture that does not load is not offered: it would play silence. Factory content
    // is trusted.
    juce::StringArray refused;
    // The predicate does more than answer: checkPackCaptures also removes failing captures from a
    // pack that stays. That works because remove_if applies it exactly once to each pack, before
    // moving it.
    packs.erase (std::remove_if (packs.begin(), packs.end(),
                                 [&] (device::DeviceLibrary::Pack& pack) {
                                     if (pack.isFactory)
                                         return false;
                                     if (! pack.isCaptureFile)
                                     {
                                         bool offered = true;
                                         // A pack can be reported and still be offered, when only
                                         // some of its captures fail.
                                         if (const auto line = checkPackCaptures (pack, offered); line.isNotEmpty())
                                             refused.add (line);
                                         return ! offered;
                                     }
                                     const auto why = whyCaptureFails (pack.file);
                                     if (why.isNotEmpty())
                                         refused.add (quotedName (pack.file.getFileName()) + " in "
                                                      + pack.file.getParentDirectory().getFullPathName()
                                                      + " is not offered: it does not load as a capture (" + why + ").");
                                     return why.isNotEmpty();
                                 }),
                 packs.end());
    // Only lines absent from the last scan are logged, so repeated scans do not fill the log. A
    // file that recovers and later fails again is logged anew.
    for (const auto& line : refused)
        if (! refusedDevices.contains (line))
            juce::Logger::writeToLog ("Quorvela Amp: " + line);
    refusedDevices = refused;
    // packs is empty of use after the move, so the preamp devices are drawn from the list the
    // block now holds.
    capturedBlock.setDeviceList (std::move (packs));
    devices = preampDevicesOf (capturedBlock.deviceList());
}

// Acts when the parameter's index changed, or when the block has another device selected although
// the index is in the list. With index 4 in use and only three devices known, nothing happens;
// after a rescan that finds six, the same index gets selected. The parameter is stored as a float,
// hence the rounding.
void AmpProcessor::selectPreampDevice()
{
    // A new device starts a new set of loads: results still on their way keep their models
    // but no longer name the slot.
    if (auto* device = raw (ampPrefix + "_device"))
        if (const int index = (int) std::lround (device->load());
            index != deviceInUse
            || (index != capturedBlock.selectedDevice() && index < (int) capturedBlock.deviceList().size()))
        {
            // A device chosen after a restored name went missing ends the wait for that name.
            if (index != deviceInUse && ! capturedBlock.missingDeviceName().empty())
                capturedBlock.selectByName ({}, index);
            capturedBlock.select (index);
            deviceInUse = index;
            ++loadGeneration;
        }
}

const juce::String AmpProcessor::getName() const { return displayNameOf (product->id); }

bool AmpProcessor::isStageEnabled (int stage) const noexcept
{
    // The range test comes first, because a negative stage cast to size_t would index far outside
    // the arrays.
    return stage >= 0 && stage < numStages && dunmere::isStagePresent (*product, stage)
           && stageSwitchesOn (presentValues[(size_t) stage], onValues[(size_t) stage]);
}

double AmpProcessor::getTailLengthSeconds() const
{
    const double tail = product->isBass()
                            ? ((double) bassChain.delay.tailSeconds + 0.17101265341043473) + (double) bassChain.reverb.tailSeconds
                            : ((double) delayStage.getTailSeconds() + 0.1) + (double) reverbStage.getTailSeconds();
    const double total = tail + (double) cabStage.getIrSeconds();
    // NaN needs its own test, since every comparison with it is false and the clamp would let it
    // through. Finite sums are held between 8 and 30 seconds: a total of 5.6 is reported as 8.
    return std::isnan (total) ? 30.0 : juce::jlimit (8.0, 30.0, total);
}

bool AmpProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    // Mono to mono and stereo to stereo are the only accepted pairs; the output must equal the
    // input.
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo())
           && layouts.getMainOutputChannelSet() == in;
}

int AmpProcessor::computeAutoStereoMode() const
{
    // The order decides: a bass product gets 0 even when standalone, any other standalone gets 2,
    // and in a host more than one input channel gives 1.
    if (product->isBass())
        return 0;
    if (wrapperType == wrapperType_Standalone)
        return 2;
    return getTotalNumInputChannels() > 1 ? 1 : 0;
}

void AmpProcessor::processorLayoutsChanged()
{
    // After a restore the saved mode stands, whatever layout the host chooses next.
    if (stateRestored.load())
        return;
    const int mode = computeAutoStereoMode();
    auto* param = findParameter ("stereo_mode");
    if (param == nullptr)
        return;
    const int current = (int) std::lround (param->convertFrom0to1 (param->getValue()));
    // Follows the layout only while the parameter still holds the last automatic value. If that
    // was 1 and the bus turns mono, a current 1 becomes 0, but a 2 chosen by the player stays.
    if (current == autoStereoMode && current != mode)
    {
        param->setValueNotifyingHost (param->convertTo0to1 ((float) mode));
        // Remembered so that the next layout change recognises this value as automatic.
        autoStereoMode = mode;
    }
}

juce::RangedAudioParameter* AmpProcessor::findParameter (const juce::String& id) const
{
    return parameters.getParameter (id);
}

// Every branch answers in the normalised 0 to 1 range, not in the parameter's own units.
float AmpProcessor::defaultFor (const juce::RangedAudioParameter& param) const
{
    const auto& id = param.getParameterID();
    if (id == "preamp_device")
        return param.convertTo0to1 ((float) preferredDevice);
    if (id == "stereo_mode")
        return param.convertTo0to1 (0.0f);
    if (id == "reverb_type")
    {
        // indexOf gives -1 for a name that is not in the list; jmax turns that into the first
        // entry.
        const int index = choices::reverbType().indexOf ("Plate");
        return param.convertTo0to1 ((float) juce::jmax (0, index));
    }
    if (id == "reverb_mix")
        return param.convertTo0to1 (30.0f);
    if (id == "delay_mix")
        return param.convertTo0to1 (0.0f);
    return param.getDefaultValue();
}

juce::String AmpProcessor::missingFileText() const
{
    auto sentence = [] (const juce::String& name, const char* what) {
        return "This project uses " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name
               + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"))
               + ", which is not on this computer. Ask whoever sent the project for it, or choose another " + what
               + ".";
    };
    juce::StringArray lines;
    // A missing capture takes precedence, and a missing cabinet is named only when no capture is
    // missing. With nothing missing and nothing refused the text is empty.
    if (missingCapture.isNotEmpty())
        lines.add (sentence (missingCapture, "channel"));
    else if (const auto missing = cabSource().missing; missing.isNotEmpty())
        lines.add (sentence (missing, "cabinet"));
    // A file of the user's Devices folder that does not load says so here too: the device list
    // leaves it out, and the player would otherwise never learn why it is not there.
    constexpr int shown = 3;
    // With five refusals, three are listed and the line after the loop says two more.
    for (int i = 0; i < juce::jmin (shown, refusedDevices.size()); ++i)
        lines.add (refusedDevices[i]);
    if (refusedDevices.size() > shown)
        lines.add ("And " + juce::String (refusedDevices.size() - shown) + " more in the Devices folder.");
    return lines.joinIntoString ("\n");
}

juce::AudioProcessorEditor* AmpProcessor::createEditor()
{
    // Every wrapper puts the editor on the display after asking for it.
    makeWindowManagerAtoms();
    auto* editor = product->createEditor != nullptr ? product->createEditor (*this) : nullptr;
    // The banner gets a function, not a text, so each call describes the files as they stand at
    // that moment.
    if (editor != nullptr && product->createEngine != nullptr)
        if (auto* lay = editorMaker().layBanner)
            lay (*editor, [this] { return missingFileText(); });
    return editor;
}

double AmpProcessor::feedAnalyzer (const float* samples, int count) noexcept
{
    constexpr std::uint64_t ringSize = 16384, snapshotSize = 2048;
    // analyzerWritten counts all samples ever fed and is never reset here; the remainder gives the
    // place in the ring.
    for (int i = 0; i < count; ++i)
        analyzerRing[(size_t) (analyzerWritten++ % ringSize)] = samples[i];

    // Aims at 30 snapshots a second: at 48000 Hz the gap is 1600 samples. Rates under 8000,
    // including an unset zero, count as 8000.
    const double interval = juce::jmax (sampleRate, 8000.0) / 30.0;
    const auto minimumGap = (std::uint64_t) juce::jmax (1.0, std::round (interval));
    const auto since = analyzerWritten - analyzerAtSnapshot;
    // While pending is set the snapshot belongs to the reader and must not be written. The first
    // one also waits for 2048 samples, so that no unwritten part of the ring is copied; the gap
    // counts only when the last snapshot came from this same tap.
    if (analyzerWritten >= snapshotSize && ! analyzerSnapshot.pending.load (std::memory_order_acquire)
        && (analyzerLastTap != 11 || since >= minimumGap))
    {
        // Copies the newest 2048 samples, oldest first, across the ring's end where needed.
        const auto start = analyzerWritten - snapshotSize;
        for (std::uint64_t i = 0; i < snapshotSize; ++i)
            analyzerSnapshot.samples[(size_t) i] = analyzerRing[(size_t) ((start + i) % ringSize)];
        analyzerSnapshot.tap = 11;
        // Limited to the ring's length, so a long wait for the reader cannot overflow the 32-bit
        // field.
        analyzerSnapshot.samplesSincePrevious = (std::int32_t) juce::jmin (since, ringSize);
        analyzerAtSnapshot = analyzerWritten;
        analyzerLastTap = 11;
        // Must stay the last write: the release store makes the samples and fields above visible
        // to a reader that sees the flag with acquire.
        analyzerSnapshot.pending.store (true, std::memory_order_release);
    }
    return interval;
}


} // namespace dunmere
