/*
 * Plays a rig of captured models on the audio thread while a control thread loads, blends and
 * replaces captures. Setters turn picks into wanted model ids, gains, filters, bands and curves
 * and pass them over through atomics, mailboxes and published tables. process cuts the buffer into
 * chunks, and processChunk steps a two-slot blend that posts a packed load request. takeLoadJob
 * picks it up, runLoadJob builds the model, and applyLoaded hands it back through switchSlot.
 * Replaced stages are freed only after the block epoch has moved on. prepare must not overlap
 * process, and collectRetired has to be called repeatedly.
 */
#include "rigplayer/RigPlayer.h"

#include "rigplayer/ResponseCurves.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanel::rigplayer
{
namespace
{
// Cap for the silence counter. processChunk adds the chunk length before taking the minimum, and
// from 2^61 - 1 that sum stays far below the int64_t limit.
constexpr int64_t kSilentSaturation = (int64_t(1) << 61) - 1;
constexpr int kCurveTaps = 4096; // at 48 kHz; scaled with the rate

// Levels closer to 0 dB than 0.0005 give exactly 1.0f, so an untouched control multiplies by true
// unity instead of a rounded power. Other values follow 10^(dB/20), so -6 dB gives about 0.501.
float gainOfDb(double db) { return std::fabs(db) < 5e-4 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0)); }
} // namespace

// Both slots get an empty stage before anything is loaded, because latencySamples,
// refreshSlotDelays and processChunk dereference the active stages without a null check. Code that
// changes activeStage must keep both pointers non-null.
RigPlayer::RigPlayer()
{
    for (int i = 0; i < 2; ++i)
    {
        stages[i] = std::make_unique<neural::NeuralStage>();
        activeStage[i].store(stages[i].get());
        fadeStage[i].store(nullptr);
        wantedIds[i].store(0);
        slotDelays[i].store(0);
        fileGain[i].store(1.0f);
        filterHz[i].store(0.0);
        filterOrder[i].store(0);
        filterPlace[i].store(0);
        readyEvents[i].store(0);
        publishedLaneIds[i].store(0);
        publishedReady[i].store(false);
    }
    for (auto& s : skipCurve)
        s.store(true);
}

RigPlayer::~RigPlayer() = default;

void RigPlayer::setAnalysisRing(int size)
{
    // The wish is remembered even before prepare, because the scratch copy needs maxBlock. prepare
    // then calls sizeAnalysis itself. A negative size counts as 0, which turns the ring off.
    analysisWanted = std::max(0, size);
    if (prepared)
        sizeAnalysis();
}

// Replaces the ring that processChunk writes and readAnalysis reads, with no lock around it, so
// neither may be running during the call. The counters restart at 0, and readAnalysis refuses a
// request until enough new samples have been written.
void RigPlayer::sizeAnalysis()
{
    analysisSize = analysisWanted;
    analysisRing.reset();
    if (analysisSize > 0)
    {
        // One array holds two rings back to back: the input in the first analysisSize places, the
        // output in the second. With a size of 1024, input sample 5 sits at 5 and its output at
        // 1029.
        analysisRing = std::make_unique<std::atomic<float>[]>(2 * static_cast<size_t>(analysisSize));
        for (size_t i = 0; i < 2 * static_cast<size_t>(analysisSize); ++i)
            analysisRing[i].store(0.0f, std::memory_order_relaxed);
    }
    analysisCopy.assign(static_cast<size_t>(maxBlock), 0.0f);
    analysisTotal = 0;
    analysisBegin.store(0);
    analysisEnd.store(0);
}

// Copies the newest count samples without blocking the writer. The writer raises analysisBegin
// before it touches the ring and analysisEnd after, so equal values around the copy show that no
// block was written meanwhile. On false after a copy the two buffers may hold a mix of old and new
// samples and must be discarded.
bool RigPlayer::readAnalysis(float* input, float* output, int count) const noexcept
{
    const uint64_t end = analysisEnd.load(std::memory_order_acquire);
    if (count < 0 || count > analysisSize || static_cast<uint64_t>(count) > end || analysisRing == nullptr)
        return false;
    const auto size = static_cast<uint64_t>(analysisSize);
    for (int i = 0; i < count; ++i)
    {
        // Totals count samples since the ring was sized, and the remainder gives the place. With
        // end 1000, count 4 and size 512, samples 996 to 999 are read from places 484 to 487.
        const auto at = static_cast<size_t>((end - static_cast<uint64_t>(count) + static_cast<uint64_t>(i)) % size);
        input[i] = analysisRing[at].load(std::memory_order_relaxed);
        output[i] = analysisRing[size + at].load(std::memory_order_relaxed);
    }
    // Keeps the sample reads above from moving past the load of analysisBegin. Without the fence
    // the check could pass although a later block had already overwritten part of what was copied.
    std::atomic_thread_fence(std::memory_order_acquire);
    return analysisBegin.load(std::memory_order_relaxed) == end;
}

RigPlayer::BlockCounters RigPlayer::blockCounters() const noexcept
{
    // Each counter is loaded on its own with relaxed order, so a snapshot taken while audio runs
    // may mix values from neighbouring blocks. Compare the numbers as trends, not as exact sums.
    BlockCounters c;
    c.warmingBlocks = warmingBlocks.load(std::memory_order_relaxed);
    c.jumpBlocks = jumpBlocks.load(std::memory_order_relaxed);
    c.largestJump = largestJump.load(std::memory_order_relaxed);
    c.laneABlocks = laneABlocks.load(std::memory_order_relaxed);
    c.laneBBlocks = laneBBlocks.load(std::memory_order_relaxed);
    c.bothLanesBlocks = bothLanesBlocks.load(std::memory_order_relaxed);
    for (int k = 0; k < 2; ++k)
        c.readyEvents[k] = readyEvents[k].load(std::memory_order_relaxed);
    return c;
}

// Sizes the buffers and redesigns what depends on the rate. The rate and block size are set first
// because the stages, delay lines and curves below are prepared from them, and the rig's bands and
// curves are rebuilt last, once prepared is true; loadCurve would otherwise only mark its curve as
// skipped.
void RigPlayer::prepare(double sampleRate, int newMaxBlock, int channels)
{
    // A NaN fails the first comparison and so also falls back to 48000, as do zero, negative and
    // excessive rates. Later divisions by processRate can therefore rely on a positive number.
    processRate = sampleRate > 0.0 && sampleRate <= 3000000.0 ? sampleRate : 48000.0;
    maxBlock = std::max(1, newMaxBlock);
    channelCount = std::clamp(channels, 1, maxChannels);
    // Two seconds in samples, handed to the slot blend as its idle time: 96000 at 48 kHz. The fade
    // below is 15 ms, 720 samples at 48 kHz, and at least 1 because it is used as a divisor.
    switchHold = std::llround(2.0 * processRate);
    switchFade = std::max<int64_t>(1, std::llround(0.015 * processRate));
    // A fade still owed is dropped: the audio thread does not run while it is prepared.
    retireFade();
    fading = false;
    for (auto& s : stages)
        s->prepare(processRate, maxBlock, channelCount);
    for (auto& s : ownedPreloads)
        s->prepare(processRate, maxBlock, channelCount);
    latencyCapacity = reportedLatency(processRate);
    bypassDry.prepare(channelCount, maxBlock, latencyCapacity);
    blendDry.prepare(channelCount, maxBlock, latencyCapacity);
    // Rows are sized for maxChannels although fewer may be in use, so row c starts at c * maxBlock
    // whatever the channel count. fadeRows has twice as many, because the two old lanes each need
    // a full set.
    const auto rows = static_cast<size_t>(maxChannels * maxBlock);
    scratchRows.assign(rows, 0.0f);
    laneRows.assign(rows, 0.0f);
    fadeRows.assign(2 * rows, 0.0f);
    dryRows.assign(rows, 0.0f);
    delayScratch.assign(static_cast<size_t>(maxBlock), 0.0f);
    sizeAnalysis();
    for (auto& b : bandRunner)
        b.prepare(processRate);
    // The last argument is a length in seconds: 4096 / 48000 is about 85 ms, which is the same
    // time at any rate and about 8192 taps at 96 kHz.
    for (auto& c : curves)
        c.prepare(processRate, maxBlock, channelCount, kCurveTaps / 48000.0);
    cleanBlend.prepare(processRate, maxBlock, channelCount);
    bypassStep = 1.0f / static_cast<float>(switchFade);
    // Changes of an audible lane's delay crossfade over 10 ms, 480 samples at 48 kHz. The run-down
    // after a reset without a fade lasts 2 ms, 96 samples.
    delayCrossfade = std::max(1, static_cast<int>(processRate * 0.01));
    tailLength = std::max(1, static_cast<int>(std::lround(processRate * 0.002)));
    tailLeft = 0;
    prepared = true;
    for (auto& skip : skipCurve)
        skip.store(true); // the convolvers start empty; the rebuild below refills them
    clearBlockState();
    if (swapPending.load())
    {
        // A swap announced but not yet taken carries a latency and delay worked out for the
        // previous rate and block size. They are computed again here, since takeSwap will copy
        // them as they stand.
        const neural::NeuralStage& holder = *activeStage[lastSwapSlot.load() & 1].load();
        lastSwapLatency.store(stageLatency(holder, processRate, maxBlock));
        lastSwapDelay.store(std::clamp(delayOfModel(lastSwapId.load(), holder), 0, LaneDelay::maxDelay));
    }
    rebuildAlignment();
    if (loaded)
    {
        // Bands, curves and delays are designed for the processing rate.
        rebuildBands(0);
        rebuildBands(1);
        rebuildToneCurve(0);
        rebuildToneCurve(1);
        rebuildDryCurve();
        refreshSlotDelays();
    }
}

// Takes the rig out of play. The order matters: sounding stages are moved aside first, then the
// active pointers go back to the slot holders, and only then are preloads released and holders
// cleared. Releasing earlier could free or empty a stage that the audio thread is still running.
void RigPlayer::reset()
{
    const bool wasLoaded = loaded;
    loaded = false;
    lastSteppedEntry = -1;
    // Jobs carry the generation they were started under, and applyLoaded drops a result whose
    // number differs. A build that finishes after the reset therefore cannot install its model
    // into the next rig.
    ++generation;
    for (auto& w : wantedIds)
        w.store(0);
    wantedBlend.store(0.0);
    swapPending.store(false);
    loadFailure.store(0);
    loadRequest.store(0);
    jobInFlight = false; // what is still running belongs to the old rig and will be dropped
    if (wasLoaded && prepared)
        keepPlayingStages();
    // The audio thread clears its slot state before it plays the emptied holders.
    resetRequest.store(true);
    // For a slot whose stage was moved into the fade, stages[i] is already a new empty holder, so
    // the pointer stored here differs from the one that plays on.
    for (int i = 0; i < 2; ++i)
        activeStage[i].store(stages[i].get());
    for (auto& entry : preloads)
        releasePreloadStage(entry);
    preloads.clear();
    lastKeyTable.clear();
    lastKey.clear();
    preloadBudget = 0;
    preloadsComplete = false;
    for (auto& holder : stages)
        holder->clear();
    models.clear();
    modelOfCapture.clear();
    choices.clear();
    toneChoices.clear();
    blendChoices.clear();
    extraTones.clear();
    steppedControl.clear();
    steppedCount = 0;
    steppedValue = 0.0;
    captureTable = MorphTable {};
    selectedCaptures[0] = selectedCaptures[1] = -1;
    selectedBlend = 0.0;
    selectedLevelsDb[0] = selectedLevelsDb[1] = 0.0;
    stage = RigStage {};
    stage.highPass.placement = stage.lowPass.placement = "post";
    fetchBytes = nullptr;
    alignTable = AlignmentTable {};
    for (int p = 0; p < 2; ++p)
        publishBands(p, {});
    for (int c = 0; c < 3; ++c)
        loadCurve(c, {});
    refreshBlendGains();
    dryMixOn.store(false);
    refreshGains();
    refreshFilters();
    tableGain.store(1.0f);
    for (int i = 0; i < 2; ++i)
    {
        fileGain[i].store(1.0f);
        slotDelays[i].store(0);
    }
    modelRates.clear();
    allDelaysFit = allRawDelaysShort = true;
    // Until install brings a rig, installAlignment ignores tables that are not marked as belonging
    // to a new one.
    freshTable = true;
    rebuildAlignment();
}

// Starts from reset, so no preload, pick or curve of the old rig survives. The alignment goes in
// before refreshSelection, which computes slot delays from it. The bands and curves come after the
// default picks, since they are designed from them.
void RigPlayer::install(const RigStage& rigStage, std::vector<ModelEntry> modelList, Fetcher fetcher)
{
    reset();
    stage = rigStage;
    models = std::move(modelList);
    fetchBytes = std::move(fetcher);
    // NaN marks a model whose own sample rate is not known yet. switchSlot fills it in when the
    // model first goes live, and modelRateOf passes -1 on until then.
    modelRates.assign(models.size(), std::nan(""));
    for (const auto& capture : stage.captures.captures)
    {
        // modelOfCapture runs parallel to the captures. The first model whose name equals the
        // capture's file wins, and -1 stays where none does; refreshSelection turns that into id
        // 0, so the slot asks for nothing.
        int index = -1;
        for (size_t m = 0; m < models.size() && index < 0; ++m)
            if (models[m].name == capture.file)
                index = static_cast<int>(m);
        modelOfCapture.push_back(index);
    }
    choices = stage.captures.defaultSettings();
    for (const auto& tone : stage.tones)
        toneChoices[tone.name] = tone.defaultValue.empty() ? tone.reference : tone.defaultValue;
    for (const auto& blend : stage.blends)
        blendChoices[blend.name] = blend.defaultValue.empty() ? blend.reference : blend.defaultValue;
    preloadBudget = preloadLimit;
    preloadReplan = true;
    preloadsComplete = false;
    loaded = true;
    installAlignment(buildAlignment(stage.captures.captures), true);
    refreshSelection();
    refreshFilters();
    rebuildBands(0);
    rebuildBands(1);
    rebuildToneCurve(0);
    rebuildToneCurve(1);
    rebuildDryCurve();
}

// Chooses the one capture control that may take fractional positions. An empty or unknown name
// leaves no such control. steppedValue starts from the current pick, so naming the control does
// not jump to another position by itself.
void RigPlayer::setSteppedControl(const std::string& name)
{
    steppedControl.clear();
    steppedCount = 0;
    steppedValue = 0.0;
    for (const auto& control : stage.captures.controls)
        if (! name.empty() && control.name == name)
        {
            steppedControl = name;
            // The range ends at the larger of the sweep and the highest whole number among the
            // listed values. With a sweep of 0 and the values 1, 5 and 10 the control runs from 0
            // to 10.
            int highest = control.sweep;
            for (const auto& v : control.values)
                highest = std::max(highest, smallIntOf(v));
            steppedCount = std::max(highest, 0);
            if (const auto it = choices.find(name); it != choices.end())
                steppedValue = std::clamp(static_cast<double>(std::max(smallIntOf(it->second), 0)), 0.0,
                                          static_cast<double>(steppedCount));
        }
    if (loaded)
        refreshSelection();
}

void RigPlayer::setMorphShape(double pivot, double width)
{
    tuning[0] = std::isfinite(pivot) ? pivot : 0.5;
    tuning[1] = std::isfinite(width) ? width : 1.0;
    if (loaded)
        refreshSelection();
}

// Forgets which capture the stepped mode last settled on. The next selection then picks by weight
// alone, without the hold around the middle that refreshSelection applies.
void RigPlayer::resetGainState()
{
    lastSteppedEntry = -1;
    if (loaded)
        refreshSelection();
}

void RigPlayer::setBlendMode(int mode)
{
    // Mode 1 snaps to a single capture; any other number is stored as 2, which leaves the blend
    // between neighbours in place.
    blendMode.store(mode == 1 ? 1 : 2);
    if (loaded)
        refreshSelection();
}

void RigPlayer::setLevelOffsetDb(double db)
{
    levelOffsetDb = std::isfinite(db) ? db : 0.0;
    refreshGains();
}

// An empty optional returns that side to the level in the rig. The level offset is added on top of
// an input override too, so an override of -3 dB with an offset of 1 dB gives -2 dB.
void RigPlayer::setLevelOverrides(std::optional<double> inputDb, std::optional<double> outputDb)
{
    inputOverride = inputDb;
    outputOverride = outputDb;
    refreshGains();
}

void RigPlayer::setExtraTones(std::vector<ToneControl> tones)
{
    // Picks already made under the same names are kept, and only unknown names get a default.
    // Calling this again with changed definitions therefore does not move the user's controls.
    extraTones = std::move(tones);
    for (const auto& tone : extraTones)
        if (toneChoices.find(tone.name) == toneChoices.end())
            toneChoices[tone.name] = tone.defaultValue.empty() ? tone.reference : tone.defaultValue;
    if (prepared)
    {
        rebuildBands(0);
        rebuildBands(1);
    }
}

// An extra tone takes the place of the rig's tone of the same name, at the same position in the
// list; the others follow at the end. The order counts, because rebuildBands appends its bands in
// it and publishBands keeps only the first kMaxBands.
std::vector<ToneControl> RigPlayer::effectiveTones() const
{
    std::vector<ToneControl> tones;
    for (const auto& tone : stage.tones)
    {
        const auto extra = std::find_if(extraTones.begin(), extraTones.end(), [&](const ToneControl& t) { return t.name == tone.name; });
        tones.push_back(extra != extraTones.end() ? *extra : tone);
    }
    for (const auto& extra : extraTones)
        if (std::none_of(stage.tones.begin(), stage.tones.end(), [&](const ToneControl& t) { return t.name == extra.name; }))
            tones.push_back(extra);
    return tones;
}

// Tries the names in a fixed order: the stepped control keeps the fraction, other capture controls
// go to the nearest listed value, then swept tones and blends take a whole step. A name shared
// between these groups reaches only the first. False means no rig, a NaN, or a name that accepts
// no number.
bool RigPlayer::setControl(const std::string& name, double value)
{
    if (! loaded || std::isnan(value))
        return false;
    if (! steppedControl.empty() && name == steppedControl)
    {
        steppedValue = std::clamp(value, 0.0, static_cast<double>(steppedCount));
        refreshSelection();
        return true;
    }
    for (const auto& control : stage.captures.controls)
        if (control.name == name)
        {
            const std::string text = closestValue(control, value);
            return ! text.empty() && setControl(name, text);
        }
    const auto pickOf = [&](int sweep) {
        // Clamping comes before rounding, so an infinite value ends at one end of the range
        // instead of reaching llround. With a sweep of 10, 7.6 is stored as the text 8 and 14 as
        // 10.
        return std::to_string(static_cast<long long>(std::llround(std::clamp(value, 0.0, static_cast<double>(sweep)))));
    };
    for (const auto& tone : effectiveTones())
        if (tone.name == name && tone.sweep > 0)
        {
            toneChoices[name] = pickOf(tone.sweep);
            if (prepared)
                bandRefresh(tone);
            return true;
        }
    for (const auto& blend : stage.blends)
        if (blend.name == name && blend.sweep > 0)
        {
            blendChoices[name] = pickOf(blend.sweep);
            refreshBlendGains();
            return true;
        }
    return false;
}

// The counterpart for text. The stepped control is sent on to the numeric form, which handles that
// name first, while the numeric form sends the other capture controls here. The two therefore call
// each other at most once and cannot loop.
bool RigPlayer::setControl(const std::string& name, const std::string& text)
{
    if (! loaded)
        return false;
    for (const auto& control : stage.captures.controls)
        if (control.name == name)
        {
            if (! steppedControl.empty() && name == steppedControl)
            {
                const int step = smallIntOf(text);
                return step >= 0 && setControl(name, static_cast<double>(step));
            }
            if (stage.captures.chooseCapture(choices, name, text) == nullptr)
                return false;
            refreshSelection();
            return true;
        }
    for (const auto& tone : effectiveTones())
        if (tone.name == name)
        {
            // Only a tone without a sweep must match one of its listed positions. A swept tone
            // takes the text as given, and the rebuilds decide later whether it names a step or a
            // position.
            if (tone.sweep < 1
                && std::none_of(tone.positions.begin(), tone.positions.end(), [&](const TonePosition& p) { return p.value == text; }))
                return false;
            toneChoices[name] = text;
            if (prepared)
                bandRefresh(tone);
            return true;
        }
    for (const auto& blend : stage.blends)
        if (blend.name == name)
        {
            // Text that is neither a step of the sweep nor a listed position is stored as well;
            // refreshBlendGains then falls back to full wet and no dry signal.
            blendChoices[name] = text;
            refreshBlendGains();
            return true;
        }
    return false;
}

// Rebuilds only what the changed tone can affect. Tones with sections or bands act through the
// biquads, the rest through the measured curve of their place, and a placement other than pre or
// post affects neither.
void RigPlayer::bandRefresh(const ToneControl& tone)
{
    if (! tone.positions.empty() && tone.sections.empty() && tone.positions.front().hz > 0.0)
    {
        // A frequency switch drives the sections of other controls in either place.
        rebuildBands(0);
        rebuildBands(1);
        return;
    }
    const int place = tone.placement == "pre" ? 0 : tone.placement == "post" ? 1 : -1;
    if (place < 0)
        return;
    const bool anyBands = std::any_of(tone.positions.begin(), tone.positions.end(), [](const TonePosition& p) { return ! p.bands.empty(); });
    if (tone.sections.empty() && ! anyBands)
        rebuildToneCurve(place);
    else
        rebuildBands(place);
}

void RigPlayer::refreshGains()
{
    const bool neural = stage.kind == StageKind::Neural;
    // Without a neural stage the rig's levels and both overrides are ignored: only the offset acts
    // on the input, and the output stays at unity.
    if (! neural)
    {
        inputGain.store(gainOfDb(levelOffsetDb));
        outputGain.store(1.0f);
        return;
    }
    inputGain.store(gainOfDb(inputOverride.value_or(stage.inputDb) + levelOffsetDb));
    outputGain.store(gainOfDb(outputOverride.value_or(stage.outputDb)));
}

// Publishes both cut filters as plain numbers, index 0 the high pass and index 1 the low pass. A
// slope must be a multiple of 6 from 6 to 48 dB per octave, so 24 becomes order 4. Places here are
// 1 for pre and 2 for post, with 0 meaning off, unlike the 0 and 1 used for bands.
void RigPlayer::refreshFilters()
{
    const FilterBlock* blocks[2] = { &stage.highPass, &stage.lowPass };
    for (int i = 0; i < 2; ++i)
    {
        const FilterBlock& f = *blocks[i];
        const bool slope = f.dbPerOct >= 6 && f.dbPerOct <= 48 && f.dbPerOct % 6 == 0;
        const int place = f.placement == "pre" ? 1 : f.placement == "post" ? 2 : 0;
        const bool on = stage.kind == StageKind::Neural && f.hz > 0.0 && slope && place != 0;
        filterHz[i].store(on ? f.hz : 0.0, std::memory_order_relaxed);
        filterOrder[i].store(on ? f.dbPerOct / 6 : 0, std::memory_order_relaxed);
        filterPlace[i].store(on ? place : 0, std::memory_order_relaxed);
    }
    // The release increment comes after the relaxed stores and pairs with the acquire load in
    // processChunk, which redesigns the filters only when this number has changed. Bumping it
    // earlier could leave a filter built from old values.
    filterVersion.fetch_add(1, std::memory_order_release);
}

// Turns the current picks into what the audio thread plays: a morph table, then a pair of captures
// with a blend, then model ids, file gains and delays. It only states wishes through the atomics;
// the slot blend in processChunk decides when a load is requested and when a lane is heard.
void RigPlayer::refreshSelection()
{
    refreshGains();
    const CaptureSet& set = stage.captures;
    captureTable = buildMorphTable(set, choices, steppedControl, steppedValue, { tuning[0], tuning[1] }, tuning[2]);
    const bool steps = blendMode.load() == 1;
    if (steps && captureTable.lower >= 0 && captureTable.upper >= 0)
    {
        const MorphTable& t = captureTable;
        // Hysteresis for the stepped mode. While the weight is within 0.1 of the middle, the
        // capture already playing is kept: coming from the lower one, 0.57 still gives the lower
        // and 0.62 gives the upper. A control resting near 0.5 thus does not flip back and forth.
        const bool keep = lastSteppedEntry >= 0 && t.lowerCapture != t.upperCapture
                          && (lastSteppedEntry == t.lowerCapture || lastSteppedEntry == t.upperCapture)
                          && std::fabs(t.weight - 0.5) <= 0.1;
        // t refers to captureTable itself, so the entry has to be settled before the fields are
        // overwritten below. lastSteppedEntry keeps the capture index rather than the table
        // position, which may change with the next table.
        int entry = t.weight >= 0.5 ? t.upper : t.lower;
        if (keep)
            entry = lastSteppedEntry == t.lowerCapture ? t.lower : t.upper;
        captureTable.lower = captureTable.upper = entry;
        captureTable.lowerCapture = captureTable.upperCapture = t.entries[static_cast<size_t>(entry)].captureIndex;
        captureTable.weight = 0.0;
        lastSteppedEntry = captureTable.lowerCapture;
    }
    else if (steps && captureTable.lowerCapture >= 0)
        lastSteppedEntry = captureTable.lowerCapture;

    // Planning compares every capture against the picks, so it is repeated only when asked for,
    // when a control other than the stepped one changed, or when the table holds other captures.
    // Moving the stepped control within the same table leaves the plan alone.
    if (preloadBudget > 0
        && (preloadReplan || keyOf(choices) != lastKey || [&] {
               std::vector<int> entries;
               for (const auto& e : captureTable.entries)
                   entries.push_back(e.captureIndex);
               return entries != lastKeyTable;
           }()))
        planPreloads();

    const bool hasPair = captureTable.lower >= 0 || captureTable.lowerCapture >= 0;
    const LanePair pair = toLanePair(captureTable, set);
    selectedCaptures[0] = hasPair ? pair.captureA : -1;
    selectedCaptures[1] = hasPair ? pair.captureB : -1;
    selectedBlend = hasPair ? pair.blend : 0.0;
    for (int i = 0; i < 2; ++i)
    {
        const int c = selectedCaptures[i];
        selectedLevelsDb[i] = c >= 0 && c < static_cast<int>(set.captures.size()) ? set.captures[static_cast<size_t>(c)].inputDb : 0.0;
    }
    // With nothing selected both slots ask for id 0 and the blend returns to the first one. The
    // file gains and slot delays keep their last values on this path.
    if (selectedCaptures[0] < 0)
    {
        wantedIds[0].store(0);
        wantedIds[1].store(0);
        wantedBlend.store(0.0);
        return;
    }
    uint64_t ids[2];
    for (int i = 0; i < 2; ++i)
    {
        const int c = selectedCaptures[i];
        const int model = c >= 0 && c < static_cast<int>(modelOfCapture.size()) ? modelOfCapture[static_cast<size_t>(c)] : -1;
        // Ids are the model index plus one, so that 0 can mean no model: model 4 is requested as
        // id 5. Code that reads an id has to subtract one before it indexes models.
        ids[i] = model >= 0 ? static_cast<uint64_t>(model) + 1 : 0;
    }
    if (steps)
        ids[selectedBlend >= 0.5 ? 0 : 1] = 0;
    wantedIds[0].store(ids[0]);
    wantedIds[1].store(ids[1]);
    wantedBlend.store(std::clamp(selectedBlend, 0.0, 1.0));
    fileGain[0].store(gainOfDb(selectedLevelsDb[0]));
    fileGain[1].store(gainOfDb(selectedLevelsDb[1]));
    tableGain.store(1.0f); // the morph table carries no level of its own
    refreshSlotDelays();
    if (! steppedControl.empty())
    {
        // Writes the chosen capture's own value back into the picks, so the text for the stepped
        // control agrees with the capture in the first slot after a fractional move.
        const auto& settings = set.captures[static_cast<size_t>(selectedCaptures[0])].settings;
        if (const auto it = settings.find(steppedControl); it != settings.end())
            choices[steppedControl] = it->second;
    }
}

void RigPlayer::setCleanBlend(float amount, float crossoverHz)
{
    // Values that are not finite would spread through the mix, so the amount then becomes 0 and
    // the crossover 150 Hz. A finite crossover is held at 1 Hz or more.
    cleanBlend.amount.store(std::isfinite(amount) ? std::max(amount, 0.0f) : 0.0f);
    cleanBlend.crossoverHz.store(std::isfinite(crossoverHz) ? std::max(crossoverHz, 1.0f) : 150.0f);
}

// Designs the biquads for one place, 0 for pre and 1 for post, from the current picks. Tones with
// sections scale gain, corner and Q by the distance from their reference step, while tones without
// sections use the bands listed for the matching position. The finished list replaces the place's
// previous set.
void RigPlayer::rebuildBands(int placement)
{
    if (placement < 0 || placement > 1)
        return;
    const auto tones = effectiveTones();
    const auto pickOf = [&](const std::string& name) -> const std::string& { return toneChoices[name]; };
    // A frequency switch that drives a section's corner and Q.
    const auto driver = [&](const std::string& name, double& hz, double& q) {
        // Looks up a frequency switch by name and writes its corner and Q. An exact position is
        // tried first, then a place between two positions of a sweep. False tells the caller to
        // use the section's own values.
        for (const auto& t : tones)
        {
            if (t.name != name || t.positions.empty() || ! t.sections.empty() || ! (t.positions.front().hz > 0.0))
                continue;
            const auto it = toneChoices.find(name);
            const std::string pick = it != toneChoices.end() ? it->second : (t.defaultValue.empty() ? t.reference : t.defaultValue);
            for (const auto& p : t.positions)
                if (p.value == pick)
                {
                    hz = p.hz;
                    q = p.q;
                    return p.hz > 0.0;
                }
            const int k = smallIntOf(pick);
            if (t.sweep <= 0 || k < 0)
                return false;
            const double f = std::clamp(static_cast<double>(k) / t.sweep, 0.0, 1.0);
            const auto& first = t.positions.front();
            const auto& last = t.positions.back();
            const TonePosition* lo = &first;
            const TonePosition* hi = &first;
            if (f >= last.norm)
                lo = hi = &last;
            else if (f > first.norm)
                for (size_t i = 0; i + 1 < t.positions.size(); ++i)
                    if (f >= t.positions[i].norm && f <= t.positions[i + 1].norm)
                    {
                        lo = &t.positions[i];
                        hi = &t.positions[i + 1];
                        break;
                    }
            if (! (lo->hz > 0.0 && hi->hz > 0.0))
                return false;
            const double x = hi->norm > lo->norm ? (f - lo->norm) / (hi->norm - lo->norm) : 0.0;
            // The corner moves evenly in log frequency and Q moves linearly. With 200 Hz at 0, 800
            // Hz at 1 and step 5 of 10, x is 0.5 and the corner is 400 Hz. Both corners were
            // checked above to be positive, which the ratio and its power need.
            hz = lo->hz * std::pow(hi->hz / lo->hz, x);
            q = lo->q + (hi->q - lo->q) * x;
            return true;
        }
        return false;
    };

    std::vector<Biquad> bands;
    const double rate = processRate;
    for (const auto& tone : tones)
    {
        const int place = tone.placement == "pre" ? 0 : tone.placement == "post" ? 1 : -1;
        if (place != placement)
            continue;
        const std::string& pick = pickOf(tone.name);
        if (tone.sections.empty())
        {
            for (const auto& p : tone.positions)
                if (! p.bands.empty() && p.value == pick)
                {
                    for (const auto& b : p.bands)
                        bands.push_back(designBiquad(static_cast<int>(b.type), b.hz, b.gainDb, b.q, rate, b.pivot));
                    break;
                }
            continue;
        }
        const int k = smallIntOf(pick);
        if (tone.sweep <= 0 || k < 0)
            continue;
        const double t = std::clamp(static_cast<double>(k) / tone.sweep, 0.0, 1.0);
        // u is the signed distance from the reference, -1 at the low end and 1 at the high end.
        // With a sweep of 10 and reference 5, step 8 gives 0.6 and step 2 gives -0.6. A reference
        // outside the sweep leaves u at 0, so the sections get no gain.
        double u = 0.0;
        const int r = smallIntOf(tone.reference);
        if (r >= 0 && r <= tone.sweep)
        {
            const double R = static_cast<double>(r) / tone.sweep;
            if (std::fabs(t - R) < 1e-12)
                u = 0.0;
            else if (t < R)
                u = R == 0.0 ? 0.0 : (t - R) / R;
            else
                u = R == 1.0 ? 0.0 : (t - R) / (1.0 - R);
        }
        u = std::clamp(u, -1.0, 1.0);
        const double a = std::fabs(u);
        const int end = u < 0.0 ? 0 : 1;
        for (const auto& section : tone.sections)
        {
            // Each side of the reference has its own range. With a distance of 0.6 and a range of
            // 12 dB at that end the section gets 7.2 dB.
            const double gainDb = a * section.rangeDb[static_cast<size_t>(end)];
            double hz = section.hz, q = section.q;
            if (! section.hzBy.empty() && driver(section.hzBy, hz, q))
            {
                bands.push_back(designBiquad(static_cast<int>(section.type), hz, gainDb, q, rate, section.pivot));
                continue;
            }
            // The driver may have written a corner and Q before it returned false, for example for
            // a position whose frequency is 0. Both are taken from the section again before they
            // are scaled.
            hz = section.hz;
            q = section.q;
            const double hzEnd = section.hzAt[static_cast<size_t>(end)];
            // The corner also travels geometrically: from 1000 Hz towards 4000 Hz, halfway gives
            // 2000 Hz. An end value of 0 means that the corner stays where it is.
            if (hzEnd > 0.0 && hz > 0.0)
                hz *= std::pow(hzEnd / hz, a);
            const double qEnd = section.qAt[static_cast<size_t>(end)];
            if (qEnd > 0.0)
                q += (qEnd - q) * a;
            bands.push_back(designBiquad(static_cast<int>(section.type), hz, gainDb, q, rate, section.pivot));
        }
    }
    publishBands(placement, bands);
}

// Copies the bands into a fixed-size set, so the audio thread receives them without touching a
// vector. publishedBands keeps the full list, while bands past kMaxBands are left out of the set.
// bandsDropped counts those of the latest call only, whichever place it was for.
void RigPlayer::publishBands(int placement, const std::vector<Biquad>& bands)
{
    BandSet set;
    publishedBands[placement] = bands;
    bandsDropped = 0;
    for (const auto& b : bands)
    {
        if (set.count < kMaxBands)
            set.bands[set.count++] = b;
        else
            ++bandsDropped;
    }
    mailbox[placement].publish(set);
}

namespace
{
// A measured response held to the range its control trusts, and flat below 50 Hz.
std::vector<double> trustedResponse(std::vector<double> v, const std::vector<double>& grid, const ResponseFrame& frame)
{
    const int n = static_cast<int>(v.size());
    if (n == 0)
        return v;
    const bool limits = frame.loHz > 0.0 || frame.hiHz > 0.0 || frame.loIndex != 0 || frame.hiIndex != 0;
    if (frame.levels > 1 && limits && frame.hiIndex >= frame.loIndex && ! (frame.hiHz > 0.0 && frame.loHz >= frame.hiHz))
    {
        const int lo = std::min(std::max(frame.loIndex, 0), n - 1);
        const int hi = std::min(frame.hiIndex, n - 1);
        // Points outside the trusted range take the value at its edge. With ten points and a range
        // from 2 to 7, points 0 and 1 copy point 2, and points 8 and 9 copy point 7.
        std::fill(v.begin(), v.begin() + lo, v[static_cast<size_t>(lo)]);
        if (hi >= 0)
            std::fill(v.begin() + hi + 1, v.end(), v[static_cast<size_t>(hi)]);
    }
    if (grid.size() == v.size() && ! grid.empty())
    {
        // A last grid point above 50 Hz guarantees that the search below finds an entry, so the
        // index stays inside v. A grid lying wholly at or below 50 Hz has nothing to hold from,
        // and its response becomes 0 dB throughout.
        if (grid.back() > 50.0)
        {
            const auto at = std::find_if(grid.begin(), grid.end(), [](double f) { return f >= 50.0; });
            const double held = v[static_cast<size_t>(at - grid.begin())];
            for (size_t i = 0; i < grid.size() && grid[i] < 50.0; ++i)
                v[i] = held;
        }
        else if (grid.back() > 0.0)
            std::fill(v.begin(), v.end(), 0.0);
    }
    return v;
}

// The response read at f by linear interpolation over log frequency, held beyond its ends.
double responseAt(const std::vector<double>& v, const std::vector<double>& grid, double f)
{
    // The two end checks also protect the search: past them f lies strictly inside the grid, so b
    // is at least 1 and below the size. The grid must be ascending, not empty and as long as v.
    // With 0 dB at 100 Hz and 6 dB at 400 Hz, 200 Hz reads 3 dB.
    if (f <= grid.front())
        return v.front();
    if (f >= grid.back())
        return v.back();
    const size_t b = static_cast<size_t>(std::lower_bound(grid.begin(), grid.end(), f) - grid.begin());
    const double fa = grid[b - 1], fb = grid[b];
    return fb > fa ? v[b - 1] + (v[b] - v[b - 1]) * std::log(f / fa) / std::log(fb / fa) : v[b - 1];
}
} // namespace

// Merges the measured responses of one place into a single filter. Each tone is read on its own
// grid, limited to its trusted range and added in dB on a common grid from 20 Hz to 20 kHz; adding
// dB equals running the filters one after another, at the cost of one convolution.
void RigPlayer::rebuildToneCurve(int placement)
{
    if (placement < 0 || placement > 1)
        return;
    const std::vector<double> grid = makeLogGrid(20.0, 20000.0, 121);
    std::vector<double> sum(grid.size(), 0.0);
    const char* place = placement == 0 ? "pre" : "post";
    for (const auto& tone : effectiveTones())
    {
        if (tone.placement != place || tone.points < 1
            || std::none_of(tone.positions.begin(), tone.positions.end(), [](const TonePosition& p) { return ! p.db.empty(); }))
            continue;
        const std::vector<double> own = makeLogGrid(tone.fLo, tone.fHi, tone.points);
        const auto it = toneChoices.find(tone.name);
        const std::string pick = it != toneChoices.end() ? it->second : std::string {};
        const int k = smallIntOf(pick);
        std::vector<double> response;
        if (tone.sweep >= 1 && k >= 0)
        {
            std::vector<std::vector<double>> family;
            std::vector<double> norms;
            for (const auto& p : tone.positions)
            {
                family.push_back(p.db);
                norms.push_back(p.norm);
            }
            // A swept tone is interpolated over the whole family of curves by its normalised
            // position, so step 3 of 10 asks for 0.3. Other tones need an exact match on the
            // position's value.
            response = interpolateResponse(family, norms, std::clamp(static_cast<double>(k) / tone.sweep, 0.0, 1.0));
        }
        else
            for (const auto& p : tone.positions)
                if (p.value == pick && p.db.size() == own.size())
                {
                    response = p.db;
                    break;
                }
        // responseAt indexes the response by positions in the tone's grid, so a curve of another
        // length, or none at all, is left out of the sum.
        if (response.size() != own.size())
            continue;
        response = trustedResponse(std::move(response), own, tone);
        for (size_t i = 0; i < grid.size(); ++i)
            sum[i] += responseAt(response, own, grid[i]);
    }
    loadCurve(placement, responseToFir(sum, grid, processRate, 0.0, 0.0));
}

// Only the first blend of the rig has a dry path. If its measured response does not fit its grid
// the taps stay empty, loadCurve marks the curve as skipped, and the dry signal passes without it.
void RigPlayer::rebuildDryCurve()
{
    std::vector<float> taps;
    if (! stage.blends.empty())
    {
        const BlendControl& blend = stage.blends.front();
        const std::vector<double> own = makeLogGrid(blend.fLo, blend.fHi, blend.points);
        if (blend.points >= 1 && blend.dry.size() == own.size())
            taps = responseToFir(trustedResponse(blend.dry, own, blend), own, processRate, 0.0, 0.0);
    }
    loadCurve(2, taps);
    refreshBlendGains();
    dryMixOn.store(! stage.blends.empty());
}

void RigPlayer::refreshBlendGains()
{
    // Levels at or below -120 dB count as full silence and give exactly 0 rather than a tiny gain.
    const auto level = [](double db) { return db <= -120.0 ? 0.0 : std::pow(10.0, db / 20.0); };
    double dry = 0.0, wet = 1.0;
    if (! stage.blends.empty())
    {
        const BlendControl& blend = stage.blends.front();
        const auto it = blendChoices.find(blend.name);
        const std::string pick = it != blendChoices.end() ? it->second : std::string {};
        const int k = smallIntOf(pick);
        const auto gainsOf = [&](const BlendPosition& p, double& d, double& w) {
            d = level(p.dryDb) * level(blend.dryLevelDb);
            w = level(p.wetDb);
        };
        if (blend.sweep >= 1 && k >= 0 && ! blend.positions.empty())
        {
            const double f = std::clamp(static_cast<double>(k) / blend.sweep, 0.0, 1.0);
            const auto& ps = blend.positions;
            if (ps.size() == 1 || f <= ps.front().norm)
                gainsOf(ps.front(), dry, wet);
            else if (f >= ps.back().norm)
                gainsOf(ps.back(), dry, wet);
            else
                for (size_t i = 0; i + 1 < ps.size(); ++i)
                    if (f >= ps[i].norm && f <= ps[i + 1].norm)
                    {
                        double d0, w0, d1, w1;
                        gainsOf(ps[i], d0, w0);
                        gainsOf(ps[i + 1], d1, w1);
                        const double span = ps[i + 1].norm - ps[i].norm;
                        const double x = span > 0.0 ? (f - ps[i].norm) / span : 0.0;
                        // Interpolates the linear gains, not the dB values. Between a fully dry
                        // position at 0 and a fully wet one at 1, step 3 of 10 gives a dry gain of
                        // 0.7 and a wet gain of 0.3.
                        dry = d0 + (d1 - d0) * x;
                        wet = w0 + (w1 - w0) * x;
                        break;
                    }
        }
        else
        {
            dry = 0.0;
            wet = 1.0;
            for (const auto& p : blend.positions)
                if (p.value == pick)
                {
                    gainsOf(p, dry, wet);
                    break;
                }
        }
        // A negative polarity turns the dry path over through the sign of its gain, which is why
        // dryTarget is clamped on both sides while wetTarget stops at 0.
        if (blend.polarity < 0)
            dry = -dry;
    }
    dryTarget.store(static_cast<float>(std::clamp(dry, -4.0, 4.0)));
    wetTarget.store(static_cast<float>(std::clamp(wet, 0.0, 4.0)));
}

// Curves 0 and 1 are the pre and post tone curves, 2 is the dry path. Empty taps, or a call before
// prepare, mark the curve as skipped, and processChunk then leaves the convolver out. The flag is
// lowered only after the impulse has been handed over.
void RigPlayer::loadCurve(int which, const std::vector<float>& taps)
{
    if (which < 0 || which > 2)
        return;
    if (taps.empty() || ! prepared)
    {
        skipCurve[which].store(true);
        return;
    }
    const float* ir = taps.data();
    curves[which].setImpulse(&ir, 1, static_cast<int>(std::min<size_t>(taps.size(), 1u << 20)), processRate);
    skipCurve[which].store(false);
}

// Frees the request mailbox so that the other slot can ask, and reports the slot as a number from
// 1. The bit in failedSlots makes the audio thread end its wait and hold the refused id.
void RigPlayer::refuseRequest(int slot)
{
    loadRequest.store(0);
    loadFailure.store(slot + 1);
    failedSlots.fetch_or(1 << slot);
}

// Chooses the next model to build, one at a time. A request packs the id and the slot as (id << 1)
// | slot, so id 5 in slot 1 is 11. Without a preload budget only requests are served; otherwise
// requests come first and planned entries fill the gaps. Entry states are 0 for not started, 1
// loading, 2 ready, 3 unusable and 4 without bytes.
std::optional<RigPlayer::LoadJob> RigPlayer::takeLoadJob()
{
    if (jobInFlight || ! loaded)
        return std::nullopt;
    const auto jobFor = [this](int slot, uint64_t id, bool forPreload) {
        // The job takes along what the build needs, including the rate and the generation, so
        // runLoadJob can work without reading the player's members while those change.
        LoadJob job;
        job.slot = slot;
        job.id = id;
        job.name = models[id - 1].name;
        job.bytes = models[id - 1].bytes;
        job.fetchBytes = fetchBytes;
        job.sampleRate = processRate;
        job.maxBlock = maxBlock;
        job.channels = channelCount;
        job.generation = generation;
        job.forPreload = forPreload;
        jobInFlight = true;
        return job;
    };
    uint64_t r = loadRequest.load();
    if (preloadBudget <= 0)
    {
        if (r == 0)
            return std::nullopt;
        const int slot = static_cast<int>(r & 1);
        const uint64_t id = r >> 1;
        if (id == 0 || id > models.size())
        {
            refuseRequest(slot);
            return std::nullopt;
        }
        return jobFor(slot, id, false);
    }

    if (r != 0)
    {
        const int slot = static_cast<int>(r & 1);
        if (PreloadEntry* entry = findPreload(r >> 1, slot))
        {
            if (entry->state == 2)
            {
                // A preloaded model needs no job: it goes live here, and switchSlot clears the
                // request. compactPreloads then rebuilds the vector, so entry must not be used
                // after it, and the request is read again below.
                makeLive(*entry);
                compactPreloads();
            }
            else if (entry->state == 3)
                refuseRequest(slot);
        }
    }
    if (! prepared)
        return std::nullopt;
    updateCompletion();
    r = loadRequest.load();
    PreloadEntry* chosen = nullptr;
    if (r != 0)
    {
        const int slot = static_cast<int>(r & 1);
        const uint64_t id = r >> 1;
        if (id == 0 || id > models.size())
        {
            refuseRequest(slot);
            return std::nullopt;
        }
        chosen = findPreload(id, slot);
        if (chosen == nullptr)
        {
            // A requested model outside the plan gets an entry that is not marked as wanted, so it
            // is kept only while it is loading or active. The pointer is taken after push_back,
            // which may move the vector's storage.
            preloads.push_back({ id, slot, false, false, 0, nullptr });
            chosen = &preloads.back();
        }
        // An entry in state 4 may be tried again on request, because its bytes may be available by
        // now. One that is loading, ready or unusable starts no second job.
        if (chosen->state != 0 && chosen->state != 4)
            return std::nullopt;
    }
    else if (! preloadsComplete || preloadAll)
        for (auto& entry : preloads)
            if (entry.wanted && entry.state == 0)
            {
                chosen = &entry;
                break;
            }
    if (chosen == nullptr)
        return std::nullopt;
    chosen->state = 1;
    return jobFor(chosen->slot, chosen->id, true);
}

bool RigPlayer::requestLoad(int slot)
{
    slot &= 1;
    const uint64_t id = wantedIds[slot].load();
    if (! loaded || id == 0)
        return false;
    uint64_t expected = 0;
    // The request is stored only if none is waiting, so an earlier one is not overwritten. True
    // therefore means that the slot wants a capture, not that this call placed the request.
    loadRequest.compare_exchange_strong(expected, (id << 1) | static_cast<uint64_t>(slot));
    return true;
}

// Fetches the bytes if the job has none and builds the model, using the job alone. Exceptions end
// as an empty model with any fetched bytes kept, and applyLoaded tells the two failures apart by
// those bytes.
RigPlayer::Loaded RigPlayer::runLoadJob(LoadJob&& job)
{
    Loaded result;
    static_cast<LoadJob&>(result) = std::move(job);
    result.fetched = result.bytes;
    try
    {
        if ((! result.fetched || result.fetched->empty()) && result.fetchBytes)
        {
            result.fetched = std::make_shared<const Bytes>(result.fetchBytes(result.name));
            result.fetchedHere = true;
        }
        if (result.fetched && ! result.fetched->empty())
            result.model = neural::NeuralStage::buildInstance(result.fetched, result.sampleRate, result.maxBlock, 0.0f,
                                                              result.channels, 1);
    }
    catch (...)
    {
        result.model.reset();
    }
    return result;
}

// Takes a finished job back into the player. Results of an earlier generation are dropped before
// jobInFlight is touched, because that flag may already belong to a job of the current rig.
void RigPlayer::applyLoaded(Loaded&& result)
{
    // A job of an earlier rig no longer counts as in flight: the reset let the next one start.
    if (result.generation != generation)
        return;
    jobInFlight = false;
    if (! loaded)
        return;
    const bool inList = result.id >= 1 && result.id <= models.size();
    // Bytes fetched by the job are kept with the model, so building the same model again needs no
    // second fetch.
    if (result.fetchedHere && result.fetched && ! result.fetched->empty() && inList && ! models[result.id - 1].bytes)
        models[result.id - 1].bytes = result.fetched;
    const int slot = result.slot & 1;
    const uint64_t request = loadRequest.load();
    // Compared before anything goes live, because switchSlot clears the request. If the audio
    // thread has asked for something else in the meantime, the model stays a ready preload and is
    // not switched in.
    const bool asked = request == ((result.id << 1) | static_cast<uint64_t>(slot));

    if (! result.forPreload)
    {
        if (result.model && inList && stages[slot]->install(std::move(result.model)))
        {
            switchSlot(slot, stages[slot].get(), result.id);
            return;
        }
        // A capture that cannot be built or is refused: keep playing what the slot has and do not
        // try it again until the wanted id changes.
        if (request != 0 && (request & 1) == static_cast<uint64_t>(slot))
            refuseRequest(slot);
        else
        {
            // The waiting request belongs to the other slot or is already gone, so only the
            // failure is reported and the mailbox is left as it is.
            loadFailure.store(slot + 1);
            failedSlots.fetch_or(1 << slot);
        }
        return;
    }

    PreloadEntry* entry = findPreload(result.id, slot);
    if (entry == nullptr || entry->state != 1)
        return;
    if (result.model)
    {
        // The new holder is prepared before the model goes in, and ownership then moves to
        // ownedPreloads. The entry keeps the raw pointer, which stays valid because moving a
        // unique_ptr does not move the stage it owns.
        auto holder = std::make_unique<neural::NeuralStage>();
        if (prepared)
            holder->prepare(processRate, maxBlock, channelCount);
        if (holder->install(std::move(result.model)))
        {
            entry->stage = holder.get();
            entry->state = 2;
            ownedPreloads.push_back(std::move(holder));
        }
        else
            entry->state = 3;
    }
    else
        entry->state = result.fetched && ! result.fetched->empty() ? 3 : 4;
    if (asked)
    {
        if (entry->state == 2)
            makeLive(*entry);
        else
            refuseRequest(slot);
    }
    compactPreloads();
    updateCompletion();
}

RigPlayer::PreloadEntry* RigPlayer::findPreload(uint64_t id, int slot)
{
    for (auto& entry : preloads)
        if (entry.id == id && entry.slot == slot)
            return &entry;
    return nullptr;
}

void RigPlayer::makeLive(PreloadEntry& entry)
{
    // Tails are flushed only before the first time the stage goes live. From then on the audio
    // thread may be running it, so a later switch to the same stage leaves its state alone.
    // retireOnDrop records that from here on it must be freed through the retired list.
    if (! entry.retireOnDrop)
        entry.stage->flushTails();
    entry.retireOnDrop = true;
    switchSlot(entry.slot, entry.stage, entry.id);
}

void RigPlayer::releasePreloadStage(PreloadEntry& entry)
{
    if (entry.stage == nullptr)
        return;
    const auto it = std::find_if(ownedPreloads.begin(), ownedPreloads.end(), [&](const auto& s) { return s.get() == entry.stage; });
    if (it != ownedPreloads.end())
    {
        // Ownership is taken out before the list shrinks. A stage that once was live is stamped
        // with the current epoch and freed later by collectRetired; one that was not ends with
        // this scope.
        std::unique_ptr<neural::NeuralStage> owned = std::move(*it);
        ownedPreloads.erase(it);
        if (entry.retireOnDrop)
            retiredStages.push_back({ std::move(owned), epoch.load() });
    }
    entry.stage = nullptr;
}

void RigPlayer::compactPreloads()
{
    std::vector<PreloadEntry> kept;
    for (auto& entry : preloads)
    {
        // A stage in play stays even if the plan no longer wants it, and so does an entry whose
        // job is still running, since applyLoaded looks it up. The vector is replaced below, so
        // pointers from findPreload do not survive this call.
        const bool active = entry.stage != nullptr && (entry.stage == activeStage[0].load() || entry.stage == activeStage[1].load());
        if (entry.wanted || active || entry.state == 1)
            kept.push_back(entry);
        else
            releasePreloadStage(entry);
    }
    preloads = std::move(kept);
}

void RigPlayer::updateCompletion()
{
    if (preloadsComplete || preloadBudget <= 0 || ! loaded)
        return;
    // An empty plan is not a finished one: nothing would ever be preloaded.
    const bool anyWanted = std::any_of(preloads.begin(), preloads.end(), [](const PreloadEntry& e) { return e.wanted; });
    // States 3 and 4 count as done too, so a model that cannot be built does not hold completion
    // back. Once true, the flag stays until reset or install clears it, and later plans then load
    // in the background only if preloadAll is set.
    preloadsComplete = anyWanted
                       && std::all_of(preloads.begin(), preloads.end(), [](const PreloadEntry& e) { return ! e.wanted || e.state >= 2; });
}

// Lists the picks in the order of the rig's controls, with an empty string for a missing one, so
// that two keys can be compared place by place. The stepped control is left out because moving it
// alone should not cause a new plan.
std::vector<std::string> RigPlayer::keyOf(const Settings& picks) const
{
    std::vector<std::string> key;
    for (const auto& control : stage.captures.controls)
        if (control.name != steppedControl)
        {
            const auto it = picks.find(control.name);
            key.push_back(it != picks.end() ? it->second : std::string {});
        }
    return key;
}

RigPlayer::SlotPairs RigPlayer::pairsFor(const Settings& picks) const
{
    const MorphTable table = buildMorphTable(stage.captures, picks, steppedControl, steppedValue, { tuning[0], tuning[1] }, tuning[2]);
    const auto idOf = [this](int capture) -> uint64_t {
        const int model = capture >= 0 && capture < static_cast<int>(modelOfCapture.size()) ? modelOfCapture[static_cast<size_t>(capture)] : -1;
        return model >= 0 ? static_cast<uint64_t>(model) + 1 : 0;
    };
    SlotPairs pairs;
    const auto add = [&](uint64_t id, int slot) {
        if (id != 0 && std::find(pairs.begin(), pairs.end(), std::make_pair(id, slot)) == pairs.end())
            pairs.emplace_back(id, slot);
    };
    if (table.entries.empty())
        add(idOf(table.lowerCapture), 0);
    // Neighbouring entries can be blended with each other, so they need different slots: entries
    // 0, 1, 2 and 3 go to slots 0, 1, 0 and 1. A table without entries has a single capture, which
    // goes to slot 0.
    for (size_t e = 0; e < table.entries.size(); ++e)
        add(idOf(table.entries[e].captureIndex), static_cast<int>(e & 1)); // neighbours alternate slots
    return pairs;
}

// Decides which model and slot pairs to hold in memory. Those for the current picks go in
// regardless of the budget; then come the settings of other captures, nearest first, as long as
// they fit. Existing entries keep their stage and state, so a new plan does not rebuild what is
// already loaded.
void RigPlayer::planPreloads()
{
    updateCompletion();
    preloadReplan = false;
    lastKeyTable.clear();
    for (const auto& e : captureTable.entries)
        lastKeyTable.push_back(e.captureIndex);
    lastKey = keyOf(choices);

    SlotPairs needed = pairsFor(choices);
    struct Candidate
    {
        Settings picks;
        int distance = 0;
    };
    std::vector<Candidate> candidates;
    for (const auto& capture : stage.captures.captures)
    {
        Settings picks = choices;
        // Distance is the number of controls that would have to change to reach this capture, the
        // stepped one not counted. Captures that lead to the same picks form one candidate, and
        // the stable sort keeps the rig's order among equal distances.
        int distance = 0;
        for (const auto& [name, value] : capture.settings)
        {
            if (name == steppedControl)
                continue;
            auto& pick = picks[name];
            if (pick != value)
            {
                pick = value;
                ++distance;
            }
        }
        if (std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.picks == picks; }))
            candidates.push_back({ std::move(picks), distance });
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (const auto& candidate : candidates)
    {
        SlotPairs fresh;
        for (const auto& pair : pairsFor(candidate.picks))
            if (std::find(needed.begin(), needed.end(), pair) == needed.end())
                fresh.push_back(pair);
        // A setting is taken whole or not at all, since half of its pairs would still mean a wait.
        // With a budget of 8 and 6 pairs taken, one that adds 3 is passed over, and a later one
        // that adds 2 still fits.
        if (preloadBudget >= static_cast<int>(fresh.size() + needed.size()))
            needed.insert(needed.end(), fresh.begin(), fresh.end());
    }

    std::vector<PreloadEntry> next;
    for (const auto& [id, slot] : needed)
    {
        PreloadEntry entry { id, slot, true, false, 0, nullptr };
        if (const PreloadEntry* old = findPreload(id, slot))
        {
            entry = *old;
            entry.wanted = true;
        }
        next.push_back(entry);
    }
    for (const auto& old : preloads)
        if (old.stage != nullptr
            && std::none_of(needed.begin(), needed.end(), [&](const auto& p) { return p.first == old.id && p.second == old.slot; }))
        {
            // A loaded stage that dropped out of the plan is carried over as unwanted, so that
            // compactPreloads can decide: it stays while active and is released otherwise. Leaving
            // it out here would lose track of its owner entry.
            PreloadEntry entry = old;
            entry.wanted = false;
            next.push_back(entry);
        }
    // Entries that were loading and are no longer planned stay until their result arrives.
    for (const auto& old : preloads)
        if (old.stage == nullptr && old.state == 1
            && std::none_of(next.begin(), next.end(), [&](const PreloadEntry& e) { return e.id == old.id && e.slot == old.slot; }))
        {
            PreloadEntry entry = old;
            entry.wanted = false;
            next.push_back(entry);
        }
    preloads = std::move(next);
    compactPreloads();
}

// Makes a stage the active one for a slot and describes the swap for the audio thread. The details
// are written relaxed and swapPending last with release, so takeSwap, which reads the flag with
// acquire, sees a matching id, latency and delay.
void RigPlayer::switchSlot(int slot, neural::NeuralStage* holder, uint64_t id)
{
    slot &= 1;
    activeStage[slot].store(holder, std::memory_order_release);
    // The model's own rate is known only now, and the alignment table is rebuilt further down with
    // it. If delays derive from input lags, this rate can change the other models' delays too, so
    // both slots are refreshed.
    if (id >= 1 && id <= modelRates.size())
        modelRates[id - 1] = holder->modelSampleRate();
    const int delay = delayOfModel(id, *holder);
    if (const uint64_t r = loadRequest.load(); r != 0 && (r & 1) == static_cast<uint64_t>(slot))
        loadRequest.store(0);
    lastSwapSlot.store(slot, std::memory_order_relaxed);
    lastSwapId.store(id, std::memory_order_relaxed);
    lastSwapLatency.store(stageLatency(*holder, processRate, maxBlock), std::memory_order_relaxed);
    lastSwapDelay.store(std::clamp(delay, 0, LaneDelay::maxDelay), std::memory_order_relaxed);
    if (id >= 1 && id <= models.size())
    {
        rebuildAlignment();
        if (alignTable.lagsFromInputLags)
            refreshSlotDelays();
    }
    swapPending.store(true, std::memory_order_release);
}

void RigPlayer::keepPlayingStages()
{
    // Message thread, at a rig change: the stages in play move out of the holders and the
    // preload list, so that nothing below frees or reloads them while they fade out. Without a
    // capture in play (a change right after a change) the fade already owed goes on.
    neural::NeuralStage* playing[2] = { activeStage[0].load(), activeStage[1].load() };
    // A stage with fingerprint 0 counts as having no model, so there is nothing of it to fade. A
    // stage found in both lanes is kept only once, because its ownership can be moved only once.
    for (auto*& stage : playing)
        if (stage != nullptr && stage->fingerprint() == 0)
            stage = nullptr;
    if (playing[1] == playing[0])
        playing[1] = nullptr;
    if (playing[0] == nullptr && playing[1] == nullptr)
        return;
    retireFade();
    for (int k = 0; k < 2; ++k)
    {
        if (playing[k] == nullptr)
            continue;
        if (playing[k] == stages[k].get())
        {
            // Moving the owner leaves the stage at its address, so the audio thread may go on
            // using the pointer it has. The slot gets a new, prepared holder for the next rig.
            fadeOwned[k] = std::move(stages[k]);
            stages[k] = std::make_unique<neural::NeuralStage>();
            stages[k]->prepare(processRate, maxBlock, channelCount);
        }
        else
        {
            const auto it = std::find_if(ownedPreloads.begin(), ownedPreloads.end(), [&](const auto& s) { return s.get() == playing[k]; });
            if (it == ownedPreloads.end())
                continue;
            fadeOwned[k] = std::move(*it);
            ownedPreloads.erase(it);
            // The entry lets go of the stage, so that releasePreloadStage in reset finds nothing
            // to free for it.
            for (auto& entry : preloads)
                if (entry.stage == playing[k])
                    entry.stage = nullptr;
        }
        fadeStage[k].store(fadeOwned[k].get());
    }
    // Raised after both pointers are stored. The audio thread copies this number when it starts
    // the fade and returns it in fadeFinished, which tells collectRetired that this fade, and not
    // an earlier one, is over.
    fadeIssued.fetch_add(1);
}

void RigPlayer::retireFade()
{
    for (int k = 0; k < 2; ++k)
    {
        // The pointer is cleared before the stamp is taken. A block that starts after the stamp
        // therefore cannot pick the stage up again, which is what the epoch rule in collectRetired
        // relies on.
        fadeStage[k].store(nullptr);
        if (fadeOwned[k])
            retiredStages.push_back({ std::move(fadeOwned[k]), epoch.load() });
    }
}

// Frees what the audio thread has let go of and passes on model and curve changes that are still
// waiting. It has to be called regularly outside the audio thread, because the destructors run
// here.
void RigPlayer::collectRetired()
{
    if ((fadeOwned[0] || fadeOwned[1]) && fadeFinished.load() == fadeIssued.load())
        retireFade();
    for (auto& s : stages)
        s->publishPending();
    for (auto& c : curves)
        c.applyPending(); // a curve that arrived while the convolver was still swapping
    const uint64_t now = epoch.load();
    size_t kept = 0;
    // process raises the epoch at the start of each call. A stage retired at 40 is kept while the
    // epoch is 40 and goes at 41, when the call that might have used it has ended. While no audio
    // runs the epoch stands still and the stage stays.
    for (size_t i = 0; i < retiredStages.size(); ++i)
        if (retiredStages[i].stamp >= now)
            retiredStages[kept++] = std::move(retiredStages[i]);
    retiredStages.resize(kept);
    alignPublisher.collect(now);
}

double RigPlayer::modelRateOf(size_t model) const
{
    const double known = model < modelRates.size() && ! std::isnan(modelRates[model]) ? modelRates[model] : -1.0;
    return neural::NeuralStage::resampleInfo(processRate > 0.0 ? processRate : 48000.0, known).modelRate;
}

double RigPlayer::modelRateNamed(const std::string& name) const
{
    for (size_t m = 0; m < models.size(); ++m)
        if (models[m].name == name)
            return modelRateOf(m);
    return 48000.0;
}

// Installs a lag table and decides whether the current shift still fits it. The shift holds for
// the same reference and rate, drops to 0 for another rig, and is otherwise converted to the new
// reference if the old one can still be found. After a reset the first table is taken with the
// shift untouched.
void RigPlayer::installAlignment(const AlignmentTable& table, bool newRig)
{
    const std::string rig = stage.captures.rigId + "|" + stage.captures.name;
    if (freshTable)
    {
        if (! newRig)
            return;
        freshTable = false;
    }
    else if (newRig && rig != storedRig)
        alignShift = 0;
    else if (table.reference == storedReference && table.lagRate == storedLagRate && (! newRig || table.lags == storedLags))
    {
        // Same reference and rate: the shift still holds.
    }
    else
    {
        const auto ref = table.lags.find(storedReference);
        bool keeps = ref != table.lags.end() && table.lagRate == storedLagRate;
        if (keeps && newRig)
        {
            const auto oldRef = storedLags.find(storedReference);
            // For a new rig table the conversion is valid only if each old model still has the
            // same lag relative to the old reference. One missing name or changed difference
            // discards the shift.
            for (const auto& [name, lag] : storedLags)
            {
                const auto now = table.lags.find(name);
                if (oldRef == storedLags.end() || now == table.lags.end()
                    || int64_t(now->second) - ref->second != int64_t(lag) - oldRef->second)
                {
                    keeps = false;
                    break;
                }
            }
        }
        // Takes the old reference's lag in the new table off the shift: a shift of 10 and a lag of
        // 4 leave 6. Results beyond 2048 samples either way fall back to 0.
        const int64_t e = keeps ? int64_t(alignShift) - ref->second : 0;
        alignShift = keeps && e >= -2048 && e <= 2048 ? static_cast<int>(e) : 0;
    }
    alignTable = table;
    storedRig = rig;
    storedReference = table.reference;
    storedLagRate = table.lagRate;
    storedLags = table.lags;
    rebuildAlignment();
    refreshSlotDelays();
}

void RigPlayer::rebuildAlignment()
{
    // Always a new table: the audio thread may be reading the published one.
    auto table = std::make_unique<ModelAlignTable>(std::max<int>(16, static_cast<int>(models.size())));
    allDelaysFit = true;
    for (size_t i = 0; i < models.size(); ++i)
    {
        const std::string& name = models[i].name;
        // The table holds the delay limited to its range, while allDelaysFit remembers whether the
        // limit was needed. A measured clean match also decides the inversion; the plain inverted
        // list is consulted only for models without one.
        const int32_t lag = alignTable.lagSamplesOf(name, processRate, modelRateOf(i), alignShift, alignExtra);
        if (prepared && (lag < 0 || lag > ModelAlignTable::delayCapacity))
            allDelaysFit = false;
        table->delays[i] = std::clamp<int32_t>(lag, 0, ModelAlignTable::delayCapacity);
        const auto match = alignTable.cleanMatches.find(name);
        if (match != alignTable.cleanMatches.end())
        {
            table->invert[i] = match->second.invert ? 1 : 0;
            table->allpass[i] = { allpassCoefficient(match->second.allpassHz1, processRate),
                                  allpassCoefficient(match->second.allpassHz2, processRate) };
        }
        else
            table->invert[i] = alignTable.inverted.count(name) != 0 ? 1 : 0;
    }
    allRawDelaysShort = true;
    if (prepared)
        for (size_t i = 0; i < models.size(); ++i)
            if (rawDelayOf(i) >= 128.5)
                allRawDelaysShort = false;
    alignPublisher.publish(std::move(table), epoch);
}

double RigPlayer::rawDelayOf(size_t model) const
{
    if (model >= models.size())
        return 0.0;
    const std::string& name = models[model].name;
    if (alignTable.lagsFromInputLags)
    {
        ModelLatencies latencies(alignTable.inputLags.begin(), alignTable.inputLags.end());
        return alignmentDelayOf(latencies, name, processRate, [this](const std::string& n) { return modelRateNamed(n); });
    }
    const double base = alignTable.lagRate > 0.0 ? alignTable.lagRate : modelRateOf(model);
    const double s = processRate > 0.0 && base > 0.0 ? processRate / base : 1.0;
    // Lags are stored at their own rate and scaled to the processing rate: 24 samples at 48 kHz
    // become 48 at 96 kHz.
    return alignTable.extraAlignmentOf(name) * s;
}

// Whole-sample delay for the model in this holder, from 0 to LaneDelay::maxDelay. Its rate comes
// from the holder rather than modelRates, so it is right even while the table does not know that
// model's rate yet.
int RigPlayer::delayOfModel(uint64_t id, const neural::NeuralStage& holder) const
{
    const std::string name = id >= 1 && id <= models.size() ? models[id - 1].name : std::string {};
    const double stageRate = neural::NeuralStage::resampleInfo(processRate, holder.modelSampleRate()).modelRate;
    if (! alignTable.lagsFromInputLags)
    {
        const double base = alignTable.lagRate > 0.0 ? alignTable.lagRate : stageRate;
        const double s = processRate > 0.0 && base > 0.0 ? processRate / base : 1.0;
        return static_cast<int>(std::clamp<long long>(std::llround(alignTable.extraAlignmentOf(name) * s), 0, LaneDelay::maxDelay));
    }
    const auto own = alignTable.inputLags.find(name);
    if (own == alignTable.inputLags.end() || ! (processRate > 0.0))
        return 0;
    const auto rateOf = [&](const std::string& n) {
        double r = n == name ? stageRate : modelRateNamed(n);
        return r > 0.0 ? r : processRate;
    };
    double largest = -1e300;
    for (const auto& [n, lag] : alignTable.inputLags)
        largest = std::max(largest, lag / rateOf(n));
    // Lags are compared in seconds because the models may run at different rates, and each model
    // waits for the largest one. With lags of 0 and 48 samples at 48 kHz, the first is delayed by
    // 48 samples and the second by 0.
    const double f = (largest - own->second / rateOf(name)) * processRate;
    if (f >= 128.0)
        return 128;
    return static_cast<int>(std::clamp<long long>(std::llround(f), 0, LaneDelay::maxDelay));
}

void RigPlayer::refreshSlotDelays()
{
    for (int i = 0; i < 2; ++i)
    {
        const uint64_t id = wantedIds[i].load();
        const int delay = delayOfModel(id, *activeStage[i].load());
        // Id and delay share one atomic word, so the audio thread cannot pair a new delay with an
        // old model. Id 3 with a delay of 20 is stored as (3 << 32) | 20.
        slotDelays[i].store((id << 32) | static_cast<uint32_t>(delay));
    }
}

int RigPlayer::latencySamples() const noexcept
{
    return std::max(activeStage[0].load()->latencySamples(), activeStage[1].load()->latencySamples());
}

void RigPlayer::clearBlockState() noexcept
{
    bypassDry.clear();
    blendDry.clear();
    for (auto& c : cuts)
        c.clearState();
    for (auto& b : bandRunner)
        b.clearState();
    for (auto& d : laneDelay)
        d.clear();
    cleanBlend.reset();
    cleanBlend.markNotStarted();
    lastChannelCount = 0;
    silentSamples = kSilentSaturation;
}

void RigPlayer::clearHeard() noexcept
{
    restartBlockState();
    for (auto& curve : curves)
        curve.clearState();
    // Silence through each model until its history is that of a model just prepared.
    for (int k = 0; k < 2; ++k)
        if (auto* stage = laneStage(k))
            stage->flushTails();
}

void RigPlayer::restartBlockState() noexcept
{
    // Makes the next chunk that is not bypassed set its gains at once, since there is no earlier
    // sound left to glide from.
    needsReset = true;
    clearBlockState();
}

void RigPlayer::applyFilters(int place, float* const* work, int m) noexcept
{
    for (int i = 0; i < 2; ++i)
        if (activePlace[i] == place)
            cuts[i].process(work, channelCount, m);
}

void RigPlayer::takeSwap() noexcept
{
    if (! swapPending.exchange(false, std::memory_order_acq_rel))
        return;
    const int k = lastSwapSlot.load(std::memory_order_relaxed) & 1;
    const uint64_t id = lastSwapId.load(std::memory_order_relaxed);
    const int delay = std::clamp(lastSwapDelay.load(std::memory_order_relaxed), 0, LaneDelay::maxDelay);
    // Takes over a swap: the lane's delay starts empty because its history belongs to the previous
    // model, and the played count returns to 0. The new model runs unheard until it has played as
    // many samples as its latency. laneReady is lowered so that the chunk notices the moment it
    // becomes ready.
    laneDelayTarget[k] = (static_cast<uint64_t>(id) << 32) | static_cast<uint32_t>(delay);
    laneDelayApplied[k] = delay;
    laneDelay[k].clear();
    laneDelay[k].setTarget(delay, 0);
    if (cleanBlend.isActive())
    {
        cleanBlend.laneDelay(k).clear();
        cleanBlend.laneDelay(k).setTarget(delay, 0);
        cleanBlend.clearAllpass(k);
    }
    laneState.loadedIds[k] = id;
    laneState.playedSamples[k] = 0;
    laneState.warmupSamples[k] = std::max<int64_t>(lastSwapLatency.load(std::memory_order_relaxed), 0);
    if (freshRig)
    {
        // The first capture of a new rig has nothing to be crossfaded with: it is heard at once,
        // from the silence it was warmed on, and the onset fade brings it in.
        freshRig = false;
        laneState.warmupSamples[k] = 0;
        laneState.blend = k == 1 ? 1.0 : 0.0;
        laneState.gain = 1.0; // the onset fade alone brings it in, also after a wait
    }
    laneState.pending[k] = false;
    laneState.idle[k] = false;
    laneState.silentSamples[k] = 0;
    laneReady[k] = false;
}

bool RigPlayer::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    // Raised before the arguments are checked, so a refused call also counts as a new block and
    // lets retired stages go.
    epoch.fetch_add(1);
    if (numChannels < 0 || numSamples < 0 || ! prepared || channels == nullptr || numChannels > channelCount)
        return false;
    if (numSamples == 0)
        return true;
    const juce::ScopedNoDenormals noDenormals;

    // When the channel count falls, the lane histories of the dropped channels are cleared.
    // Otherwise old sound would come out of the delays once those channels return.
    if (numChannels < lastChannelCount)
        for (int c = numChannels; c < std::min(lastChannelCount, 2); ++c)
        {
            for (auto& d : laneDelay)
                d.clearChannel(c);
            cleanBlend.resetChannel(c);
        }
    lastChannelCount = numChannels;

    bool ok = true;
    // Larger buffers are cut to what prepare sized the rows for: 1000 samples with a maxBlock of
    // 512 run as 512 and 488. Missing or null channels are replaced by silent scratch rows, so the
    // chunk can work on channelCount rows throughout.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
    {
        const int m = std::min(numSamples - offset, maxBlock);
        float* work[maxChannels];
        for (int c = 0; c < channelCount; ++c)
        {
            if (c < numChannels && channels[c] != nullptr)
                work[c] = channels[c] + offset;
            else
            {
                work[c] = scratchRows.data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlock);
                std::fill(work[c], work[c] + m, 0.0f);
            }
        }
        processChunk(work, numChannels, m, ok);
    }
    return ok;
}

// Runs one chunk in place: input gain, early filters, bands and curve, then the two model lanes
// with their delays, their blend and any fade from the old rig, then the late bands and curve, dry
// and clean mixes, late filters and output gain. Control changes are picked up along the way, so
// each step relies on state set by those before it.
void RigPlayer::processChunk(float* const* work, int numChannels, int m, bool& ok) noexcept
{
    const int nch = channelCount;
    const double rate = processRate;
    neural::NeuralStage* lanes[2] = { laneStage(0), laneStage(1) };
    const int latency = std::max(lanes[0]->latencySamples(), lanes[1]->latencySamples());
    // The untouched input is delayed by the larger lane latency before anything alters work.
    // Running this in each chunk keeps the history filled, so bypass can start at any time and
    // stays in step with the processed sound.
    bypassDry.process(work, nch, m, latency);

    // Bypass ramp.
    const float b = bypassed.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    const float distance = std::fabs(b - bypassMix);
    const bool ramp = ! (distance <= std::numeric_limits<float>::min()
                         || distance <= std::max(std::fabs(b), std::fabs(bypassMix)) * 0x1p-23f);
    int rampLength = 0;
    float rampStart = bypassMix, rampEnd = bypassMix;
    if (ramp)
    {
        // Length of the ramp in this chunk. With a step of 1/720 and chunks of 512 samples, a full
        // bypass takes 512 samples in the first chunk and the remaining 208 in the second.
        rampLength = std::min(m, std::max(1, static_cast<int>(std::ceil(distance / std::max(bypassStep, 1e-9f)))));
        const float move = std::min(distance, static_cast<float>(rampLength) * bypassStep);
        rampEnd = bypassMix + (b > bypassMix ? move : -move);
        bypassMix = rampEnd;
    }
    if (b == 0.0f && ! ramp)
    {
        // Fully bypassed: the filter and delay states are cleared once, on the first such chunk,
        // and the delayed input becomes the output. The lanes are still called, with no channels,
        // so the models keep track of time.
        if (! needsReset)
            restartBlockState();
        for (int c = 0; c < nch; ++c)
            std::copy(bypassDry.output(c), bypassDry.output(c) + m, work[c]);
        for (auto* lane : lanes)
            ok = lane->process(work, 0, m, true) && ok;
        return;
    }

    analysisSmoothed.target = analysisGain.load(std::memory_order_relaxed);
    if (needsReset)
    {
        needsReset = false;
        inGain.jump();
        analysisSmoothed.jump();
        cleanBlend.markNotStarted();
    }
    for (int p = 0; p < 2; ++p)
        if (mailbox[p].take(incoming))
            bandRunner[p].takeOver(incoming);
    const bool analysing = numChannels >= 1 && analysisSize > 0;
    if (analysing)
    {
        float* copy = analysisCopy.data();
        std::copy(work[0], work[0] + m, copy);
        // The analysis input is copied before the input gain and gets its own smoothed gain, so
        // changing the rig's level does not alter what readAnalysis returns as input.
        analysisSmoothed.apply(&copy, 1, m, rate);
    }

    inGain.target = inputGain.load(std::memory_order_relaxed);
    inGain.apply(work, nch, m, rate);

    const int version = filterVersion.load(std::memory_order_acquire);
    if (version != appliedFilterVersion || filterForce)
    {
        appliedFilterVersion = version;
        filterForce = false;
        for (int i = 0; i < 2; ++i)
        {
            cuts[i].design(i == 0, filterOrder[i].load(std::memory_order_relaxed),
                           filterHz[i].load(std::memory_order_relaxed), rate);
            const int place = cuts[i].count > 0 ? filterPlace[i].load(std::memory_order_relaxed) : 0;
            // A filter that was off still holds samples from when it last ran. They are cleared as
            // it comes on; one that merely changes its frequency or place keeps its state and runs
            // on.
            if (activePlace[i] == 0 && place != 0)
                cuts[i].clearState();
            activePlace[i] = place;
        }
    }
    applyFilters(1, work, m);

    const bool dryMix = dryMixOn.load(std::memory_order_relaxed);
    // The dry signal is tapped after the input gain and early filters but before the bands and
    // models, and delayed to match the lanes. It runs even with the dry mix off, so the history is
    // there when it is turned on. The copy lets the dry curve work in place later.
    blendDry.process(work, nch, m, latency);
    float* dry[maxChannels];
    for (int c = 0; c < nch; ++c)
    {
        dry[c] = dryRows.data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlock);
        std::copy(blendDry.output(c), blendDry.output(c) + m, dry[c]);
    }

    const bool resetTaken = resetRequest.exchange(false, std::memory_order_acq_rel);
    // Taken before the clean blend may start and before the slots are cleared, so its dry and lane
    // histories from the old rig are gone by the time the new one writes to it.
    if (resetTaken && cleanBlend.isActive())
        cleanBlend.reset();
    if (! cleanBlend.isActive() && cleanBlend.amount.load(std::memory_order_relaxed) > 0.0f)
        cleanBlend.start();
    const bool clean = cleanBlend.isActive();
    if (clean)
        cleanBlend.writeDry(dry, nch, m);

    bandRunner[0].process(work, nch, m);
    if (! skipCurve[0].load(std::memory_order_relaxed))
        ok = curves[0].process(work, nch, m) && ok;

    preModelGain.target = tableGain.load(std::memory_order_relaxed);
    preModelGain.apply(work, nch, m, rate);

    bool silent = true;
    for (int c = 0; c < nch && silent; ++c)
        for (int i = 0; i < m; ++i)
            if (! (work[c][i] == 0.0f))
            {
                silent = false;
                break;
            }
    silentSamples = silent ? std::min(silentSamples + m, kSilentSaturation) : 0;

    if (resetTaken)
    {
        // The old rig's lanes play on from where they are, at the blend and gains they had, until
        // the new rig is heard; then the two crossfade.
        fadeSerial = fadeIssued.load(std::memory_order_acquire);
        fading = fadeStage[0].load(std::memory_order_acquire) != nullptr || fadeStage[1].load(std::memory_order_acquire) != nullptr;
        if (fading)
        {
            fadeBlend = std::clamp(laneState.blend, 0.0, 1.0);
            fadeLevel = laneState.gain;
            fadeHeld = fadeDone = 0;
            fadeScale = 1.0f;
            for (int k = 0; k < 2; ++k)
            {
                // The gains and the filled delay lines are copied before the slots are reused, so
                // the old lanes continue with their own history while laneGain and laneDelay go on
                // to serve the new rig.
                fadeInput[k] = laneGain[k].current;
                fadeDelay[k] = laneDelay[k];
            }
        }
        else
            fadeFinished.store(fadeSerial, std::memory_order_release);
        // The slots' gain stays open: the onset fade below brings the new rig in.
        const double blend = laneState.blend;
        laneState = SlotBlendState {};
        laneState.blend = blend;
        laneState.gain = 1.0;
        onsetGain = 0.0f;
        freshRig = true;
        // Start point for the short run-down at the end of the chunk, used only if no stage is
        // left to fade. A value that is not finite would poison the output, so it becomes 0.
        for (int c = 0; c < maxChannels; ++c)
            tailFrom[c] = std::isfinite(lastOut[c]) ? lastOut[c] : 0.0f;
        tailLeft = fading ? 0 : tailLength;
        unpostedRequest = 0;
        laneReady[0] = laneReady[1] = false;
    }
    if (const int restart = laneRestart.exchange(0, std::memory_order_acq_rel); restart == 1 || restart == 2)
    {
        reviveSlot(laneState, restart - 1);
    }
    if (const int failed = failedSlots.exchange(0, std::memory_order_acq_rel); failed != 0)
        for (int k = 0; k < 2; ++k)
            if ((failed & (1 << k)) != 0 && laneState.pending[k])
            {
                // Ends the wait for a model that could not be loaded and marks its id as held.
                // This comes before takeSwap, so a swap that arrived in the same chunk still sets
                // the slot's final state.
                laneState.pending[k] = false;
                laneState.heldIds[k] = laneState.requestedIds[k];
            }
    takeSwap();

    SlotBlendRequest request;
    request.wantedIds[0] = wantedIds[0].load(std::memory_order_relaxed);
    request.wantedIds[1] = wantedIds[1].load(std::memory_order_relaxed);
    request.wantedBlend = wantedBlend.load(std::memory_order_relaxed);
    SlotBlendSettings settings;
    settings.idleAfter = switchHold;
    settings.switchMode = switchMode.load(std::memory_order_relaxed);
    // Switching fades over 15 ms each way; without switch mode the lengths are a single sample.
    settings.fadeInSamples = settings.fadeOutSamples = settings.switchMode ? switchFade : 1;
    SlotBlendAnswer answer;
    stepSlotBlend(answer, laneState, request, m, settings);

    gainEnd.store(static_cast<float>(answer.gainAfter), std::memory_order_relaxed);
    for (int k = 0; k < 2; ++k)
    {
        const bool ready = laneState.loadedIds[k] != 0 && ! laneState.pending[k] && ! laneState.idle[k]
                           && laneState.playedSamples[k] >= laneState.warmupSamples[k];
        if (ready && ! laneReady[k])
        {
            // What the model gave while it warmed up must not reach the delay's history.
            laneDelay[k].clear();
            laneDelay[k].setTarget(laneDelayApplied[k], 0);
            cleanBlend.laneDelay(k).clear();
            cleanBlend.laneDelay(k).setTarget(laneDelayApplied[k], 0);
            cleanBlend.clearAllpass(k);
            readyEvents[k].fetch_add(1, std::memory_order_relaxed);
        }
        laneReady[k] = ready;
        publishedReady[k].store(ready, std::memory_order_relaxed);
        publishedLaneIds[k].store(laneState.loadedIds[k], std::memory_order_relaxed);
    }
    publishedLaneB.store(answer.blendAfter > 0.0 && answer.gainAfter > 0.0, std::memory_order_relaxed);

    for (int k = 0; k < 2; ++k)
    {
        const double wStart = k == 0 ? 1.0 - answer.blendBefore : answer.blendBefore;
        const double wEnd = k == 0 ? 1.0 - answer.blendAfter : answer.blendAfter;
        const uint64_t packed = slotDelays[k].load(std::memory_order_relaxed);
        const int target = static_cast<int>(packed & 0xffffffffu);
        const uint64_t slotId = packed >> 32;
        if (laneDelayApplied[k] == target)
            continue;
        // A lane with no share of the mix takes its new delay at once with an empty history, as
        // nobody hears the jump. An audible lane crossfades over 10 ms, and only if the delay was
        // computed for the model it plays; otherwise the coming swap brings its own delay.
        if (wStart <= 0.0 && wEnd <= 0.0)
        {
            laneDelayApplied[k] = target;
            laneDelay[k].clear();
            laneDelay[k].setTarget(target, 0);
            cleanBlend.laneDelay(k).clear();
            cleanBlend.laneDelay(k).setTarget(target, 0);
        }
        else if (slotId != 0 && slotId == laneState.loadedIds[k])
        {
            laneDelayApplied[k] = target;
            laneDelay[k].setTarget(target, delayCrossfade);
            cleanBlend.laneDelay(k).setTarget(target, delayCrossfade);
        }
    }
    blendEnd.store(answer.blendAfter, std::memory_order_relaxed);
    for (int k = 0; k < 2; ++k)
        if (laneState.loadedIds[k] != 0 && ! laneState.idle[k] && laneState.playedSamples[k] < laneState.warmupSamples[k])
        {
            warmingBlocks.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    if (const auto move = static_cast<float>(std::fabs(answer.blendAfter - answer.blendBefore)); move > 0.02f)
    {
        jumpBlocks.fetch_add(1, std::memory_order_relaxed);
        float seen = largestJump.load(std::memory_order_relaxed);
        // Keeps the maximum without a lock. A failed exchange loads the current value into seen,
        // so the loop ends as soon as the stored jump is at least as large.
        while (move > seen && ! largestJump.compare_exchange_weak(seen, move, std::memory_order_relaxed))
        {
        }
    }

    LaneMix mix;
    const bool exclusive = settings.switchMode;
    mix.runA = ! laneState.idle[0] && ! (exclusive && laneState.loadedIds[0] == 0);
    mix.runB = ! laneState.idle[1] && ! (exclusive && laneState.loadedIds[1] == 0);
    mix.mute = exclusive && answer.gainBefore <= 0.0 && answer.gainAfter <= 0.0;
    mix.onlyA = ! mix.runB && answer.blendBefore <= 0.0 && answer.blendAfter <= 0.0;
    mix.onlyB = ! mix.runA && answer.blendBefore >= 1.0 && answer.blendAfter >= 1.0;
    mix.blendStart = answer.blendBefore;
    mix.blendEnd = answer.blendAfter;
    mix.gainStart = answer.gainBefore;
    mix.gainEnd = answer.gainAfter;
    mix.rampSamples = answer.rampSamples;

    float* laneB[maxChannels];
    for (int c = 0; c < nch; ++c)
    {
        laneB[c] = laneRows.data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlock);
        // Lane A works in place on work, so lane B needs its copy of the input before either model
        // runs.
        if (mix.runB)
            std::copy(work[c], work[c] + m, laneB[c]);
    }
    neural::NeuralStage* fadeLanes[2] = { nullptr, nullptr };
    float* fadeBuffers[2][maxChannels] = {};
    if (fading)
        for (int k = 0; k < 2; ++k)
        {
            fadeLanes[k] = fadeStage[k].load(std::memory_order_acquire);
            // An old lane that had no share when the reset came is left out, which saves a model
            // run. The others get the same input as the new lanes, with the file gain they had at
            // that moment.
            const double share = k == 0 ? 1.0 - fadeBlend : fadeBlend;
            if (fadeLanes[k] == nullptr || share <= 0.0)
            {
                fadeLanes[k] = nullptr;
                continue;
            }
            for (int c = 0; c < nch; ++c)
            {
                fadeBuffers[k][c] = fadeRows.data() + static_cast<size_t>(k * maxChannels + c) * static_cast<size_t>(maxBlock);
                for (int i = 0; i < m; ++i)
                    fadeBuffers[k][c][i] = work[c][i] * fadeInput[k];
            }
        }
    float* const* laneBuffers[2] = { work, laneB };
    const bool run[2] = { mix.runA, mix.runB };
    const bool fileGains = useFileGains.load(std::memory_order_relaxed);
    const bool levels = applyLevel.load(std::memory_order_relaxed);
    bool evaluated[2] = { false, false };
    for (int k = 0; k < 2; ++k)
    {
        if (run[k])
        {
            laneGain[k].target = fileGains ? fileGain[k].load(std::memory_order_relaxed) : 1.0f;
            laneGain[k].apply(laneBuffers[k], nch, m, rate);
        }
        // A lane that does not run is still called, with no channels, so its stage can feed out
        // its tail; tailSamplesFed then differs from the stored count and the lane counts as
        // evaluated.
        const bool played = lanes[k]->process(laneBuffers[k], run[k] ? numChannels : 0, m, levels);
        ok = played && ok;
        // A lane counts as evaluated when a model ran on the block or flushed its tail.
        const int64_t fed = lanes[k]->tailSamplesFed();
        evaluated[k] = (run[k] && played && laneState.loadedIds[k] != 0) || fed != tailsFed[k];
        tailsFed[k] = fed;
        // A lane without a model, or one that refused the block, must not pass its input on.
        if (! run[k] || ! played || laneState.loadedIds[k] == 0)
            for (int c = 0; c < nch; ++c)
                std::fill(laneBuffers[k][c], laneBuffers[k][c] + m, 0.0f);
    }

    if (evaluated[0])
        laneABlocks.fetch_add(1, std::memory_order_relaxed);
    if (evaluated[1])
        laneBBlocks.fetch_add(1, std::memory_order_relaxed);
    if (evaluated[0] && evaluated[1])
        bothLanesBlocks.fetch_add(1, std::memory_order_relaxed);

    // The request is kept here until the mailbox is free and offered again in each chunk. The
    // audio thread thus neither waits nor overwrites a request that the control thread has not
    // handled yet.
    if (answer.load)
        unpostedRequest = (answer.loadId << 1) | static_cast<uint64_t>(answer.loadSlot & 1);
    if (unpostedRequest != 0)
    {
        uint64_t expected = 0;
        if (loadRequest.compare_exchange_strong(expected, unpostedRequest, std::memory_order_acq_rel))
            unpostedRequest = 0;
    }

    for (int c = 0; c < nch; ++c)
    {
        if (mix.runA)
            laneDelay[0].process(c, work[c], m, delayScratch.data());
        if (mix.runB)
            laneDelay[1].process(c, laneB[c], m, delayScratch.data());
        combineLanes(work[c], work[c], laneB[c], m, mix);
    }
    for (auto& d : laneDelay)
        d.advance(m);

    // A new rig comes in from silence over the switch fade, once one of its captures is ready:
    // what was cut off at the reset leaves no gap longer than that, and no click. Against the
    // old rig's voice the two fade with equal power.
    const bool newHeard = laneReady[0] || laneReady[1];
    const float onsetBefore = onsetGain;
    const float step = 1.0f / static_cast<float>(std::max<int64_t>(1, switchFade));
    constexpr float quarterTurn = 1.5707963f;
    if (onsetGain < 1.0f)
    {
        if (! newHeard)
            for (int c = 0; c < nch; ++c)
                std::fill(work[c], work[c] + m, 0.0f);
        else
        {
            float g = onsetGain;
            for (int c = 0; c < nch; ++c)
            {
                // Each channel starts from the same onset value, so the channels rise together,
                // and the value is stored only after the last one. With a fade the rise follows a
                // sine that pairs with the cosine of the old voice.
                g = onsetGain;
                for (int i = 0; i < m; ++i)
                {
                    g = std::min(1.0f, g + step);
                    work[c][i] *= fading ? std::sin(quarterTurn * g) : g;
                }
            }
            onsetGain = g;
        }
    }
    if (fading)
    {
        for (int k = 0; k < 2; ++k)
        {
            if (fadeLanes[k] == nullptr)
                continue;
            if (! fadeLanes[k]->process(fadeBuffers[k], numChannels, m, true))
                for (int c = 0; c < nch; ++c)
                    std::fill(fadeBuffers[k][c], fadeBuffers[k][c] + m, 0.0f);
            for (int c = 0; c < nch; ++c)
                fadeDelay[k].process(c, fadeBuffers[k][c], m, delayScratch.data());
        }
        // The old voice holds while nothing of the new rig is heard (a late or failed load),
        // at most a tenth of a second, then fades as the new one comes in.
        const int64_t holdLimit = static_cast<int64_t>(0.1 * processRate);
        const bool release = newHeard || fadeHeld >= holdLimit;
        if (! release)
            fadeHeld += m;
        // The old voice's place on the fade: where the new one's onset is, or, after a hold
        // that ran out, how far it has faded by itself.
        const float from = release ? std::max(newHeard ? onsetBefore : 0.0f, static_cast<float>(fadeDone) * step) : 0.0f;
        const auto w0 = static_cast<float>(1.0 - fadeBlend), w1 = static_cast<float>(fadeBlend);
        const bool voiced = fadeLanes[0] != nullptr || fadeLanes[1] != nullptr;
        float x = from;
        // Two rigs need not play in phase (a stage more or less turns the signal over), so the
        // sum of the two is levelled to the power the two have apart.
        for (int c = 0; c < nch && voiced; ++c)
        {
            x = from;
            const float* a = fadeLanes[0] != nullptr ? fadeBuffers[0][c] : nullptr;
            const float* b = fadeLanes[1] != nullptr ? fadeBuffers[1][c] : nullptr;
            // The mixed old voice overwrites the buffer of the first lane present. Each sample of
            // a and b is read before old is written at the same index, so sharing the buffer does
            // no harm.
            float* old = fadeBuffers[0][c] != nullptr ? fadeBuffers[0][c] : fadeBuffers[1][c];
            for (int i = 0; i < m; ++i)
            {
                if (release)
                    x = std::min(1.0f, x + step);
                const float oldGain = x >= 1.0f ? 0.0f : static_cast<float>(fadeLevel) * std::cos(quarterTurn * x);
                old[i] = oldGain * ((a != nullptr ? w0 * a[i] : 0.0f) + (b != nullptr ? w1 * b[i] : 0.0f));
            }
        }
        // In short pieces, each levelled by its own measure and ramped from the last one's.
        constexpr int piece = 96;
        for (int start = 0; start < m && voiced; start += piece)
        {
            const int end = std::min(m, start + piece);
            double apart = 0.0, together = 0.0;
            for (int c = 0; c < nch; ++c)
            {
                const float* old = fadeBuffers[0][c] != nullptr ? fadeBuffers[0][c] : fadeBuffers[1][c];
                for (int i = start; i < end; ++i)
                {
                    const double o = old[i], n = work[c][i];
                    apart += o * o + n * n;
                    together += (o + n) * (o + n);
                }
            }
            // Compares the power of the two voices apart with that of their sum. Equal signals in
            // phase give 2 against 4 and a level of about 0.71; opposed ones would ask for a huge
            // boost, so the level stays within 0.5 and 2. A silent sum uses 1.
            const float level = together > 1e-20 ? static_cast<float>(std::clamp(std::sqrt(apart / together), 0.5, 2.0)) : 1.0f;
            for (int c = 0; c < nch; ++c)
            {
                const float* old = fadeBuffers[0][c] != nullptr ? fadeBuffers[0][c] : fadeBuffers[1][c];
                for (int i = start; i < end; ++i)
                {
                    const float g = fadeScale + (level - fadeScale) * static_cast<float>(i + 1 - start) / static_cast<float>(end - start);
                    work[c][i] = g * (work[c][i] + old[i]);
                }
            }
            fadeScale = level;
        }
        for (auto& d : fadeDelay)
            d.advance(m);
        if (release)
            fadeDone += m;
        // The fade ends only when the levelling is back at exactly 1 as well. Once the old voice
        // is 0, both sums are equal and the level becomes 1, so no step is left. The stored serial
        // lets collectRetired retire the old stages.
        if ((release && x >= 1.0f && fadeScale == 1.0f) || ! voiced)
        {
            fading = false;
            fadeFinished.store(fadeSerial, std::memory_order_release);
        }
    }

    if (clean)
    {
        const ModelAlignTable* table = alignPublisher.current();
        const bool globalInvert = cleanInvert.load(std::memory_order_relaxed);
        bool invert[2];
        float allpass[2][2];
        for (int k = 0; k < 2; ++k)
        {
            const uint64_t s = laneState.loadedIds[k];
            // A model outside the published table uses no delay, no inversion of its own and
            // allpass coefficients of 1. The global inversion is combined with the table's, so two
            // inversions cancel each other.
            const bool inTable = table != nullptr && s >= 1 && s <= static_cast<uint64_t>(table->capacity());
            const int delay = inTable ? table->delays[s - 1] : 0;
            invert[k] = (inTable && table->invert[s - 1] != 0) != globalInvert;
            allpass[k][0] = inTable ? table->allpass[s - 1][0] : 1.0f;
            allpass[k][1] = inTable ? table->allpass[s - 1][1] : 1.0f;
            const double share = std::max(k == 0 ? 1.0 - answer.blendBefore : answer.blendBefore,
                                          k == 0 ? 1.0 - answer.blendAfter : answer.blendAfter);
            // The lane takes part in the clean blend only if it ran and is audible at the start or
            // the end of the chunk, which includes a lane that is just fading in or out.
            cleanBlend.setLane(k, static_cast<int>(std::min<uint64_t>(s, 0x7fffffff)), delay, run[k] && share > 0.0);
        }
        cleanBlend.processLanes(numChannels, m, mix, invert, allpass);
    }

    bandRunner[1].process(work, nch, m);
    if (! skipCurve[1].load(std::memory_order_relaxed))
        ok = curves[1].process(work, nch, m) && ok;

    if (dryMix)
    {
        if (! skipCurve[2].load(std::memory_order_relaxed))
            ok = curves[2].process(dry, nch, m) && ok;
        wetGain.target = wetTarget.load(std::memory_order_relaxed);
        dryGain.target = dryTarget.load(std::memory_order_relaxed);
        const float wetNext = wetGain.nextFor(m, rate), dryNext = dryGain.nextFor(m, rate);
        const float wetStep = (wetNext - wetGain.current) / static_cast<float>(m);
        const float dryStep = (dryNext - dryGain.current) / static_cast<float>(m);
        for (int c = 0; c < nch; ++c)
        {
            float* cleanOut = clean && c < CleanBlend::maxChannels ? cleanBlend.output(c) : nullptr;
            for (int i = 0; i < m; ++i)
            {
                // The ramp uses i + 1, so the last sample lands on the next gain and the following
                // chunk continues without a step. The clean blend's output gets the same wet and
                // dry gains, so both stay matched when they are mixed below.
                const float w = wetGain.current + wetStep * static_cast<float>(i + 1);
                const float d = dryGain.current + dryStep * static_cast<float>(i + 1);
                work[c][i] = w * work[c][i] + d * dry[c][i];
                if (cleanOut != nullptr)
                    cleanOut[i] = w * cleanOut[i] + d * dry[c][i];
            }
        }
        wetGain.current = wetNext;
        dryGain.current = dryNext;
        publishedWet.store(wetNext, std::memory_order_relaxed);
        publishedDry.store(dryNext, std::memory_order_relaxed);
    }

    if (clean)
        cleanBlend.mixInto(work, nch, m);

    applyFilters(2, work, m);
    outGain.target = outputGain.load(std::memory_order_relaxed);
    outGain.apply(work, nch, m, rate);

    // What the old rig last gave runs down to nothing over a few milliseconds instead of stopping
    // dead at the reset.
    if (tailLeft > 0)
    {
        const int n = std::min(m, tailLeft);
        for (int c = 0; c < nch; ++c)
            for (int i = 0; i < n; ++i)
            {
                // Runs from the last output down to nothing: with a length of 96, the first sample
                // has a weight of 95/96 and the last 0. tailLeft carries the position over if the
                // chunk is shorter than the tail.
                const int at = tailLength - tailLeft + i + 1;
                work[c][i] += tailFrom[c] * (1.0f - static_cast<float>(at) / static_cast<float>(tailLength));
            }
        tailLeft -= n;
    }
    // Remembered in each chunk that is not fully bypassed, as the level a reset would have to run
    // down from.
    for (int c = 0; c < nch; ++c)
        lastOut[c] = work[c][m - 1];

    if (analysing)
    {
        const auto size = static_cast<uint64_t>(analysisSize);
        // Announces the block before the ring is touched, and the fence keeps the sample stores
        // behind that announcement. A reader that picked up any of the new samples then finds
        // analysisBegin ahead of the end it started from and rejects its copy.
        analysisBegin.store(analysisTotal + static_cast<uint64_t>(m), std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (int i = 0; i < m; ++i)
        {
            const auto at = static_cast<size_t>((analysisTotal + static_cast<uint64_t>(i)) % size);
            analysisRing[at].store(analysisCopy[static_cast<size_t>(i)], std::memory_order_relaxed);
            analysisRing[size + at].store(work[0][i], std::memory_order_relaxed);
        }
        analysisTotal += static_cast<uint64_t>(m);
        analysisEnd.store(analysisTotal, std::memory_order_release);
    }

    if (ramp)
        for (int c = 0; c < nch; ++c)
        {
            const float* d = bypassDry.output(c);
            for (int i = 0; i < m; ++i)
            {
                // The mix moves from the delayed dry signal at 0 to the processed one at 1. After
                // the ramp's last sample the rest of the chunk stays at rampEnd, which matters
                // when the ramp finishes inside the chunk.
                const float g = i < rampLength ? rampStart + (rampEnd - rampStart) * static_cast<float>(i) / static_cast<float>(rampLength)
                                               : rampEnd;
                work[c][i] = d[i] + (work[c][i] - d[i]) * g;
            }
        }
}
} // namespace corvanel::rigplayer
