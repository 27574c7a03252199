/*
 * Plays one device's captured rig inside an audio block: select installs the rig in the player,
 * serveLoads and serveFit bring in its models and clean matches step by step, and process runs the
 * audio. The control side and the audio side meet in atomics such as trim, level, mute and slot
 * gains, and in a ring of recent dry and wet samples guarded by a sequence number. Work sent to a
 * thread pool comes back through the message thread, where a generation number tells whether the
 * device has changed since. prepare sizes the buffers that process uses, so it comes first.
 */
#include "rigplayer/CapturedBlock.h"

#include "rigplayer/CleanMatchFit.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace dunmere::core
{
using corvanel::rigplayer::CaptureSet;
using corvanel::rigplayer::ControlRole;
using corvanel::rigplayer::RigControl;
using corvanel::rigplayer::RigStage;
using corvanel::rigplayer::StageKind;
using corvanel::rigplayer::smallIntOf;

namespace
{
// Masking replaces a modulo, which needs a ring size that is a power of two. It also wraps
// unsigned indices that have gone below zero, on which readRecent relies.
constexpr uint32_t ringMask = CapturedBlock::ringSize - 1;
static_assert((CapturedBlock::ringSize & ringMask) == 0);
// A pump never spins on a request that keeps coming back.
constexpr int inlineLoadsPerPump = 8;
constexpr double levelRampSeconds = 0.02;

// Numeric step values of a control, in value order.
std::vector<int> stepsOf(const RigControl& control)
{
    std::vector<int> steps;
    for (const auto& v : control.values)
        if (const int s = smallIntOf(v); s >= 0)
            steps.push_back(s);
    return steps;
}

// Switch controls that the processor's two selections drive: not a gain, at least two choices.
std::vector<const RigControl*> switchControlsOf(const CaptureSet& set)
{
    std::vector<const RigControl*> out;
    for (const auto& c : set.controls)
        if (c.role != ControlRole::Gain && c.values.size() >= 2)
            out.push_back(&c);
    return out;
}

void multiply(float* const* channels, int numChannels, int offset, int n, float gain) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply(channels[c] + offset, gain, n);
}

// Each sample adds (to - from) / n before it multiplies, so the block ends exactly at `to`.
void ramp(float* const* channels, int numChannels, int offset, int n, float from, float to) noexcept
{
    const float step = (to - from) / static_cast<float>(n);
    for (int c = 0; c < numChannels; ++c)
    {
        float g = from;
        float* x = channels[c] + offset;
        for (int i = 0; i < n; ++i)
        {
            g += step;
            x[i] *= g;
        }
    }
}
} // namespace

CapturedBlock::CapturedBlock(std::vector<Pack> deviceList) : devices(std::move(deviceList))
{
    for (auto& g : slotGains)
        g.store(1.0f);
    // Both caches start at values outside the usual ranges (positions from 0 to 1, indices from
    // 0), so the first control or selection reaches the player.
    controlCache.fill(-1.0f);
    selectionCache.fill(-1);
}

CapturedBlock::~CapturedBlock() = default;

// Sizes the scratch buffer and sets the smoothed gains straight to their present values, so that
// playback does not open with a ramp from stale ones.
void CapturedBlock::prepare(double sampleRate, int newMaxBlock, int channels)
{
    player.prepare(sampleRate, newMaxBlock, channels);
    maxBlock = std::max(1, newMaxBlock);
    playerChannels = std::clamp(channels, 1, RigPlayer::maxChannels);
    dryCopy.setSize(1, maxBlock, false, true, false);
    previousTrim = inputGain.load();
    const float db = levelDb.load();
    levelRamp.reset(sampleRate > 0.0 ? sampleRate : 48000.0, levelRampSeconds);
    // Levels at or below -100 dB count as silence, otherwise -20 dB gives 0.1. processChunk uses
    // the same formula for its target, so the two have to stay in step.
    levelRamp.setCurrentAndTargetValue(db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f);
    muteGain = muted.load() ? 0.0f : 1.0f;
}

// The returned function shares ownership of the pack, so it stays usable after the block has moved
// on to another device. A null pack yields no bytes.
CapturedBlock::RigPlayer::Fetcher CapturedBlock::fetcherOf(std::shared_ptr<const Pack> source)
{
    return [source = std::move(source)](const std::string& name) -> RigPlayer::Bytes {
        if (! source)
            return {};
        const auto bytes = device::readPackFile(*source, juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
        const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
        return RigPlayer::Bytes(first, first + bytes.size());
    };
}

// Returns the block to the state without a device. Raising the fit generation makes takeFitResult
// drop a fit that is still running, and resetLoads does the like for the bookkeeping of model
// loads. updateSwitching comes last because it reads the rig that player.reset has just cleared.
void CapturedBlock::clearDevice()
{
    firstLoadPending = false;
    deviceName.clear();
    pack.reset();
    ++fitGeneration;
    pendingFits.clear();
    fitted.clear();
    stored.clear();
    player.reset();
    status.clear();
    steppedControl.clear();
    resetLoads();
    updateSwitching();
}

void CapturedBlock::select(int index)
{
    // The index is kept as given, even when it is out of range and device 0 is played in its
    // place.
    selectedIndex = index;
    // While a device is recorded as missing, the block stays muted with nothing installed, and no
    // later load is allowed to unmute it.
    if (! missingDevice.empty())
    {
        unmuteOnLoad = false;
        muted.store(true);
        clearDevice();
        return;
    }
    // A block that is muted at this point is released by the first load that gets applied, not
    // here, so it stays silent until then.
    unmuteOnLoad = muted.load();
    const int count = static_cast<int>(devices.size());
    if (count == 0)
    {
        muted.store(false);
        unmuteOnLoad = false;
        clearDevice();
        return;
    }
    const Pack& device = devices[static_cast<size_t>(index >= 0 && index < count ? index : 0)];
    deviceName = device.name.toStdString();
    // A private copy of the device, so replacing the device list later leaves the playing pack and
    // its fetcher untouched.
    auto newPack = std::make_shared<const Pack>(device);
    installRig(*newPack, fetcherOf(newPack));
    resetLoads();
    firstLoadPending = player.isLoaded();
    pack = std::move(newPack);
    // The generation has to rise before the new fits are queued, since serveFit stamps them with
    // the current one. queueFits in turn needs the new pack and the installed rig.
    ++fitGeneration;
    queueFits();
    if (reapplyAfterSelect)
        reapplyControls();
    // The cached positions belong to the previous rig; forgetting them lets the same knob value be
    // sent again to the new one.
    controlCache.fill(-1.0f);
    selectionCache.fill(-1);
    updateSwitching();
}

// The playing device goes on as it is; just its index is looked up again by name. If the name is
// gone from the new list, the old index stays.
void CapturedBlock::setDeviceList(std::vector<Pack> list)
{
    devices = std::move(list);
    if (pack)
        if (const int at = indexOfDevice(pack->name); at >= 0)
            selectedIndex = at;
}

void CapturedBlock::installRig(const Pack& device, const RigPlayer::Fetcher& fetcher)
{
    // A device without a playable rig must not keep the previous one playing.
    player.reset();
    status.clear();
    steppedControl.clear();

    // The first neural stage of the rig is the one that plays; a rig without one, or with no
    // captures in it, leaves the player empty.
    const auto neural = std::find_if(device.rig.stages.begin(), device.rig.stages.end(),
                                     [](const RigStage& s) { return s.kind == StageKind::Neural; });
    if (neural == device.rig.stages.end() || neural->captures.captures.empty())
        return;
    // Captures naming the same file share one model.
    std::vector<RigPlayer::ModelEntry> models;
    for (const auto& capture : neural->captures.captures)
        if (! capture.file.empty()
            && std::none_of(models.begin(), models.end(), [&](const RigPlayer::ModelEntry& m) { return m.name == capture.file; }))
            models.push_back({ capture.file, nullptr });
    const size_t modelCount = models.size();
    player.install(*neural, std::move(models), fetcher);

    // The first swept control with at least one numeric value becomes the stepped one.
    // reapplyControls and nearestStep depend on this name.
    for (const auto& control : player.rigStage().captures.controls)
        if (control.sweep > 0 && ! stepsOf(control).empty())
        {
            steppedControl = control.name;
            player.setSteppedControl(control.name);
            break;
        }
    // An id of 0 in lane 0 means that no capture is chosen yet. The current choices are sent again
    // one at a time, stopping as soon as a capture is found.
    if (player.wantedId(0) == 0)
        for (const auto& control : player.rigStage().captures.controls)
        {
            const auto& choices = player.currentChoices();
            const auto it = choices.find(control.name);
            if (it == choices.end())
                continue;
            // Copied out of the player's map before the call that may alter that map.
            const std::string choice = it->second;
            if (player.setControl(control.name, choice) && player.wantedId(0) != 0)
                break;
        }
    // Defaults that no capture of the set holds (a set missing some of its captures) play the
    // first capture rather than nothing.
    if (player.wantedId(0) == 0)
        for (const auto& [control, value] : player.rigStage().captures.captures.front().settings)
            if (player.setControl(control, value) && player.wantedId(0) != 0)
                break;

    status = device.rig.name.empty() ? "load:" + std::to_string(modelCount) : "rig:" + device.rig.name;
}

// A non-empty name marks the device as missing, and select then mutes and clears the block;
// repeating the same name and index does nothing. An empty name lifts the mark but loads nothing
// itself: the index becomes -1 until select is called.
void CapturedBlock::selectByName(const std::string& name, int index)
{
    if (! name.empty())
    {
        if (name != missingDevice || index != selectedIndex)
        {
            missingDevice = name;
            select(index);
        }
    }
    else if (! missingDevice.empty())
    {
        missingDevice.clear();
        selectedIndex = -1;
    }
}

int CapturedBlock::indexOfDevice(const juce::String& name) const
{
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int CapturedBlock::indexOfDeviceOrAlias(const juce::String& name) const
{
    // Names are tried across the whole list before aliases, so a device's real name wins over an
    // equal alias of an earlier device.
    if (const int i = indexOfDevice(name); i >= 0)
        return i;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].alias.isNotEmpty() && devices[i].alias == name)
            return static_cast<int>(i);
    return -1;
}

// Lists the controls that offer a choice; swept ones and those with fewer than two values are left
// out. A default that is not among the values is reported as index 0.
std::vector<CapturedBlock::ControlItem> CapturedBlock::controlItems() const
{
    std::vector<ControlItem> items;
    for (const auto& control : player.rigStage().captures.controls)
    {
        if (control.sweep > 0 || control.values.size() < 2)
            continue;
        // The default as the device library reports it for the parameter layout.
        const auto at = std::find(control.values.begin(), control.values.end(), corvanel::rigplayer::defaultValueOf(control));
        items.push_back({ control.name, control.values,
                          at == control.values.end() ? 0 : static_cast<int>(at - control.values.begin()) });
    }
    return items;
}

std::string CapturedBlock::choiceText(int control, double position) const
{
    const auto& controls = player.rigStage().captures.controls;
    if (control < 0 || control >= static_cast<int>(controls.size()))
        return {};
    const RigControl& c = controls[static_cast<size_t>(control)];
    if (c.sweep > 0 || c.values.empty())
        return {};
    const int last = static_cast<int>(c.values.size()) - 1;
    // The position runs from 0 to 1 across the values: with three values, 0.6 gives 1.2 and so
    // index 1. NaN and infinity go to the first value, since llround has no defined result for
    // them.
    const double x = std::isfinite(position) ? position * last : 0.0;
    const auto i = std::clamp<long long>(std::llround(x), 0, last);
    return c.values[static_cast<size_t>(i)];
}

double CapturedBlock::nearestStep(double x) const
{
    for (const auto& control : player.rigStage().captures.controls)
        if (control.name == steppedControl && ! steppedControl.empty())
        {
            const auto steps = stepsOf(control);
            if (steps.empty())
                break;
            // The steps keep the order of the control's values, so on a tie the one listed first
            // wins.
            double best = steps.front();
            for (const int s : steps)
                if (std::fabs(s - x) < std::fabs(best - x))
                    best = s;
            return best;
        }
    return x;
}

// Loads the first model on the calling thread, so that a freshly selected device can sound without
// waiting for the pool. The flag is cleared before the checks, which makes this a single attempt
// per select.
void CapturedBlock::serveFirstLoad()
{
    firstLoadPending = false;
    if (! player.isLoaded() || ! player.isPrepared())
        return;
    // The slot that will be heard: the other one may follow through the usual road.
    const int slot = player.wantedShare() >= 0.5 && player.wantedId(1) != 0 ? 1 : 0;
    if (! player.requestLoad(slot))
        return;
    if (auto job = player.takeLoadJob())
    {
        applyLoaded(RigPlayer::runLoadJob(std::move(*job)), loadGeneration);
        if (unmuteOnLoad)
        {
            unmuteOnLoad = false;
            muted.store(false);
        }
    }
}

// Meant to be called repeatedly. With a pool it starts at most one job per call and the result
// arrives later on the message thread; without one it runs the jobs right here, up to the limit
// per call.
void CapturedBlock::serveLoads(juce::ThreadPool* pool)
{
    if (firstLoadAtOnce && firstLoadPending)
        serveFirstLoad();
    if (pool != nullptr)
    {
        if (auto job = player.takeLoadJob())
        {
            // The pool takes a std::function, whose callable has to be copyable, so the job is
            // moved into a shared pointer and the lambda copies just that.
            auto shared = std::make_shared<RigPlayer::LoadJob>(std::move(*job));
            const int32_t generation = loadGeneration;
            // The token expires with the block. The worker does not touch the block's members; the
            // callback on the message thread looks at the token before it does.
            std::weak_ptr<bool> token = alive;
            pool->addJob([this, shared, generation, token] {
                auto loaded = std::make_shared<RigPlayer::Loaded>(RigPlayer::runLoadJob(std::move(*shared)));
                juce::MessageManager::callAsync([this, token, generation, loaded] {
                    if (token.expired())
                        return;
                    applyLoaded(std::move(*loaded), generation);
                    if (unmuteOnLoad)
                    {
                        unmuteOnLoad = false;
                        muted.store(false);
                    }
                    if (onModelLanded)
                        onModelLanded();
                });
            });
        }
    }
    else
    {
        bool any = false;
        for (int i = 0; i < inlineLoadsPerPump; ++i)
        {
            auto job = player.takeLoadJob();
            if (! job)
                break;
            applyLoaded(RigPlayer::runLoadJob(std::move(*job)), loadGeneration);
            any = true;
        }
        if (any && unmuteOnLoad)
        {
            unmuteOnLoad = false;
            muted.store(false);
        }
    }
    player.collectRetired();
}

// The player receives the result even if the generation is old, but the slot's name and gain are
// updated just for a current one that brought a model. Slot and name are read first because the
// result is moved away.
void CapturedBlock::applyLoaded(RigPlayer::Loaded&& result, int32_t generation)
{
    const bool record = generation == loadGeneration && result.model != nullptr;
    const int slot = result.slot & 1;
    const std::string name = result.name;
    player.applyLoaded(std::move(result));
    if (record)
    {
        loadedNames[slot] = name;
        refreshSlotGains();
    }
}

void CapturedBlock::refreshSlotGains()
{
    if (! player.isLoaded())
        return;
    const auto& captures = player.rigStage().captures.captures;
    for (int slot = 0; slot < 2; ++slot)
    {
        const int c = player.selectedCapture(slot);
        if (c < 0 || c >= static_cast<int>(captures.size()))
            continue;
        const auto& capture = captures[static_cast<size_t>(c)];
        // The gain changes once the file loaded in the slot is the one selected for it. Until then
        // the slot keeps the gain of the model it still holds. An outputDb of -20 gives 0.1.
        if (capture.file == loadedNames[slot])
            slotGains[slot].store(static_cast<float>(std::pow(10.0, capture.outputDb / 20.0)));
    }
}

void CapturedBlock::resetLoads()
{
    // Results of jobs started before this point now carry an old number, so applyLoaded will not
    // record them for the new device.
    ++loadGeneration;
    for (int slot = 0; slot < 2; ++slot)
    {
        loadedNames[slot].clear();
        slotGains[slot].store(1.0f);
    }
}

// Sends the player's own current choices back through setControl, first those of the capture
// controls, then those of the tones. Controls without a recorded choice are passed over.
void CapturedBlock::reapplyControls()
{
    // The stepped control holds a continuous position that its choice text would snap; it stays.
    for (const auto& control : player.rigStage().captures.controls)
    {
        if (control.name == steppedControl)
            continue;
        const auto& choices = player.currentChoices();
        if (const auto it = choices.find(control.name); it != choices.end())
        {
            const std::string choice = it->second;
            player.setControl(control.name, choice);
        }
    }
    for (const auto& tone : player.effectiveTones())
    {
        const auto& choices = player.currentToneChoices();
        if (const auto it = choices.find(tone.name); it != choices.end())
        {
            const std::string choice = it->second;
            player.setControl(tone.name, choice);
        }
    }
}

void CapturedBlock::updateSwitching()
{
    hasSwitching = computeSwitching();
    // Crossfading needs the next capture to load into the slot not heard; a switch between
    // captures of one slot has to go through silence.
    player.setSwitchMode(hasSwitching);
}

// Tells whether some control can lead from one capture to another without a morph between them.
// One such control is enough.
bool CapturedBlock::computeSwitching() const
{
    const auto& set = player.rigStage().captures;
    for (const auto& control : set.controls)
    {
        if (control.sweep <= 0)
        {
            // A choice control: some choice has captures of its own.
            for (const auto& value : control.values)
                if (std::any_of(set.captures.begin(), set.captures.end(), [&](const corvanel::rigplayer::CaptureFile& c) {
                        const auto it = c.settings.find(control.name);
                        return it != c.settings.end() && it->second == value;
                    }))
                    return true;
            continue;
        }
        // A swept control that its captures cannot morph across.
        const auto steps = stepsOf(control);
        const bool usableRange = steps.size() >= 2 && *std::max_element(steps.begin(), steps.end()) > *std::min_element(steps.begin(), steps.end());
        // A sweep of 10 with steps 0, 5, 8 ends below the sweep and counts as switching; steps 0,
        // 5, 10 cover it and do not.
        if (steps.size() < 2 || ! usableRange || *std::max_element(steps.begin(), steps.end()) < control.sweep)
            return true;
    }
    return false;
}

// Maps a knob position from 0 to 1 onto the k-th effective tone. The cache is compared with the
// raw value, so an unchanged knob costs nothing, while NaN never equals itself and is sent again
// as 0.
void CapturedBlock::applyControl(int k, float value)
{
    if (k < 0 || k >= controlCount || ! player.isLoaded() || controlCache[static_cast<size_t>(k)] == value)
        return;
    controlCache[static_cast<size_t>(k)] = value;
    // Held as a copy, so that the tone reference below stays valid while setControl changes the
    // player.
    const auto tones = player.effectiveTones();
    if (k >= static_cast<int>(tones.size()))
        return;
    const auto& tone = tones[static_cast<size_t>(k)];
    const double x = std::isfinite(value) ? std::clamp(static_cast<double>(value), 0.0, 1.0) : 0.0;
    if (tone.sweep > 0)
        player.setControl(tone.name, x * tone.sweep);
    else if (! tone.positions.empty())
    {
        // With three positions, x = 0.7 gives 1.4 and so index 1.
        const auto j = static_cast<size_t>(std::llround(x * static_cast<double>(tone.positions.size() - 1)));
        player.setControl(tone.name, tone.positions[j].value);
    }
    refreshSlotGains();
}

void CapturedBlock::applySelection(int k, int index)
{
    if (k < 0 || k >= selectionCount || ! player.isLoaded())
        return;
    // These pointers refer to controls inside the player's rig stage and hold just as long as that
    // stage is not replaced.
    const auto switches = switchControlsOf(player.rigStage().captures);
    if (k >= static_cast<int>(switches.size()))
        return;
    const RigControl& control = *switches[static_cast<size_t>(k)];
    // The clamped index is what gets cached, so on a control with three values the indices 2 and 7
    // count as the same selection.
    const int i = std::clamp(index, 0, static_cast<int>(control.values.size()) - 1);
    if (selectionCache[static_cast<size_t>(k)] == i)
        return;
    selectionCache[static_cast<size_t>(k)] = i;
    player.setControl(control.name, control.values[static_cast<size_t>(i)]);
    refreshSlotGains();
}

// Works out which captures still need a clean match and queues one request per file. The lists are
// cleared first, so an early return leaves nothing from the previous device.
void CapturedBlock::queueFits()
{
    pendingFits.clear();
    fitted.clear();
    stored.clear();
    if (! fitsWanted || ! pack || ! player.isLoaded())
        return;
    // buildAlignment drops unusable matches, so a capture with a bad one is fitted like a capture
    // that has none.
    stored = corvanel::rigplayer::buildAlignment(player.rigStage().captures.captures).cleanMatches;
    const auto& captures = player.rigStage().captures.captures;
    if (std::all_of(captures.begin(), captures.end(),
                    [&](const auto& c) { return c.file.empty() || stored.count(c.file) != 0; }))
        return;

    // The modification stamp is part of the key, so a changed pack under the same name is fitted
    // anew. Empty cache entries are ignored, which means a fit that found nothing is tried again.
    fitCacheKey = pack->name.toStdString() + "|" + std::to_string(pack->modified);
    if (const auto cached = fitCache.find(fitCacheKey); cached != fitCache.end() && ! cached->second.empty())
    {
        fitted = cached->second;
        applyCleanMatches(fitted);
        return;
    }
    for (const auto& capture : captures)
    {
        if (capture.file.empty() || stored.count(capture.file) != 0
            || std::any_of(pendingFits.begin(), pendingFits.end(),
                           [&](const auto& ask) { return ask->rig.captures.front().file == capture.file; }))
            continue;
        auto ask = std::make_shared<FitAsk>();
        ask->pack = pack;
        ask->rig = player.rigStage().captures;
        // The request carries the whole rig description but a single capture, so the fits run one
        // by one. The duplicate check above reads that capture, hence the list must not be empty.
        ask->rig.captures = { capture };
        ask->levelOffsetDb = player.levelOffset();
        ask->alignment = player.alignmentTable();
        pendingFits.push_back(std::move(ask));
    }
}

// Works from the request alone, as it may run on a pool thread. An exception becomes an empty
// result; if it escaped, the callback that clears fitInFlight would not be posted and no further
// fit would start.
CapturedBlock::CleanMatches CapturedBlock::fitOne(const FitAsk& ask)
{
    try
    {
        return corvanel::rigplayer::fitCleanMatches(ask.rig, fetcherOf(ask.pack), ask.alignment, ask.levelOffsetDb, 48000.0);
    }
    catch (...)
    {
        return {};
    }
}

void CapturedBlock::serveFit(juce::ThreadPool* pool)
{
    if (fitInFlight || pendingFits.empty())
        return;
    // This copy keeps the request alive after it leaves the queue and while the pool job runs.
    const std::shared_ptr<const FitAsk> ask = pendingFits.front();
    pendingFits.erase(pendingFits.begin());
    const int32_t generation = fitGeneration;
    if (pool == nullptr)
    {
        takeFitResult(fitOne(*ask), generation);
        return;
    }
    fitInFlight = true;
    std::weak_ptr<bool> token = alive;
    pool->addJob([this, ask, generation, token] {
        auto results = std::make_shared<const CleanMatches>(fitOne(*ask));
        juce::MessageManager::callAsync([this, token, generation, results] {
            if (token.expired())
                return;
            // Cleared even for an outdated result, and before takeFitResult, which reads the flag
            // to decide whether the set is complete and can be cached.
            fitInFlight = false;
            takeFitResult(*results, generation);
        });
    });
}

// Merges one result into the fitted set and installs the whole set again. When the last request
// has come in, the set is cached under the key of the current pack; the generation check keeps
// results of another device from reaching it.
void CapturedBlock::takeFitResult(const CleanMatches& results, int32_t generation)
{
    if (generation != fitGeneration)
        return;
    for (const auto& [name, match] : results)
        fitted[name] = match;
    if (! results.empty())
        applyCleanMatches(fitted);
    if (pendingFits.empty() && ! fitInFlight)
        fitCache[fitCacheKey] = fitted;
}

void CapturedBlock::applyCleanMatches(const CleanMatches& results)
{
    if (! player.isLoaded())
        return;
    // Starts from a copy of the player's table and rebuilds the matches from scratch, so the
    // caller has to pass the complete fitted set. insert skips names that are already there.
    auto table = player.alignmentTable();
    table.cleanMatches = stored;
    table.cleanMatches.insert(results.begin(), results.end()); // stored matches win
    player.installAlignment(table, false);
}

void CapturedBlock::process(juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples(), numChannels = buffer.getNumChannels();
    if (maxBlock <= 0 || n <= 0 || numChannels <= 0)
        return;
    const juce::ScopedNoDenormals noDenormals;
    // Has to be read before the write pointers are fetched, because fetching them makes JUCE drop
    // the buffer's cleared mark.
    const bool inputClear = buffer.hasBeenCleared();
    float* const* channels = buffer.getArrayOfWritePointers();
    // Splits a buffer longer than prepare announced, as the scratch copy holds maxBlock samples:
    // 1200 samples with a maximum of 512 run as 512, 512 and 176.
    for (int offset = 0; offset < n; offset += maxBlock)
        processChunk(channels, numChannels, offset, std::min(maxBlock, n - offset), inputClear);
    if (muteGain <= 0.0f)
        buffer.clear();
}

// Keeps a dry copy of the first channel, then applies trim, level, the player, the blended slot
// gain and the mute, and lastly publishes dry and wet samples. The dry copy comes before the gains
// because the channels are processed in place.
void CapturedBlock::processChunk(float* const* channels, int numChannels, int offset, int n, bool inputClear) noexcept
{
    float* dry = dryCopy.getWritePointer(0);
    if (inputClear)
        std::fill(dry, dry + n, 0.0f);
    else
        std::copy(channels[0] + offset, channels[0] + offset + n, dry);

    const float trim = inputGain.load(std::memory_order_relaxed);
    // A changed trim is spread over the chunk to avoid a jump; an unchanged one of exactly 1 costs
    // nothing.
    if (trim != previousTrim)
        ramp(channels, numChannels, offset, n, previousTrim, trim);
    else if (trim != 1.0f)
        multiply(channels, numChannels, offset, n, trim);
    previousTrim = trim;

    const float db = levelDb.load(std::memory_order_relaxed);
    levelRamp.setTargetValue(db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f);
    if (levelRamp.isSmoothing())
        for (int i = 0; i < n; ++i)
        {
            const float g = levelRamp.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                channels[c][offset + i] *= g;
        }
    else if (const float g = levelRamp.getCurrentValue(); g != 1.0f)
        multiply(channels, numChannels, offset, n, g);

    // The player gets at most the first two channels, whereas the gains before and after it act on
    // the full channel count.
    float* lanes[RigPlayer::maxChannels] = { channels[0] + offset, numChannels > 1 ? channels[1] + offset : nullptr };
    player.process(lanes, std::min(numChannels, playerChannels), n);

    const float g0 = slotGains[0].load(std::memory_order_relaxed), g1 = slotGains[1].load(std::memory_order_relaxed);
    const float t = static_cast<float>(std::clamp(player.publishedBlend(), 0.0, 1.0));
    // The slot gains follow the player's lane blend: gains of 1 and 0.5 with a blend of 0.25 give
    // 0.875. The last result is kept in crossfadeGain, from which the next chunk ramps.
    const float target = g0 + (g1 - g0) * t;
    if (crossfadeGain != target)
        ramp(channels, numChannels, offset, n, crossfadeGain, target);
    else if (target != 1.0f)
        multiply(channels, numChannels, offset, n, target);
    crossfadeGain = target;

    const float muteTarget = muted.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    if (muteGain != muteTarget)
        ramp(channels, numChannels, offset, n, muteGain, muteTarget);
    else if (muteTarget <= 0.0f)
        for (int c = 0; c < numChannels; ++c)
            std::fill(channels[c] + offset, channels[c] + offset + n, 0.0f);
    muteGain = muteTarget;

    // Readers see an odd sequence while a block is being written.
    const uint64_t sequence = ringSequence.load(std::memory_order_relaxed);
    ringSequence.store(sequence + 1, std::memory_order_relaxed);
    // Keeps the sample writes below from becoming visible ahead of the odd sequence number.
    std::atomic_thread_fence(std::memory_order_release);
    const uint32_t start = ringWrite.load(std::memory_order_relaxed);
    const float* wet = channels[0] + offset;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t at = (start + static_cast<uint32_t>(i)) & ringMask;
        dryRing[at].store(dry[i], std::memory_order_relaxed);
        wetRing[at].store(wet[i], std::memory_order_relaxed);
    }
    // Points one past the newest sample, which is where readRecent counts back from.
    ringWrite.store((start + static_cast<uint32_t>(n)) & ringMask, std::memory_order_relaxed);
    // The release store makes the samples and the write position visible to a reader that sees
    // this even number.
    ringSequence.store(sequence + 2, std::memory_order_release);

    envelope.push(dry, wet, n);
}

// Copies the latest count samples, oldest first, without blocking the audio side. It returns false
// for a count out of range or when a write was under way or happened meanwhile; the output may
// then hold a mix of old and new samples, so the caller should discard it and try again later.
bool CapturedBlock::readRecent(float* dry, float* wet, int count) const noexcept
{
    if (count < 0 || count > ringSize)
        return false;
    const uint64_t before = ringSequence.load(std::memory_order_acquire);
    if ((before & 1) != 0)
        return false;
    const uint32_t end = ringWrite.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        // With end = 2 and count = 4 the subtraction wraps, and the mask turns it into ringSize -
        // 2, ringSize - 1, 0, 1.
        const uint32_t at = (end - static_cast<uint32_t>(count) + static_cast<uint32_t>(i)) & ringMask;
        dry[i] = dryRing[at].load(std::memory_order_relaxed);
        wet[i] = wetRing[at].load(std::memory_order_relaxed);
    }
    // Keeps the sample reads ahead of the second look at the sequence, without which a write in
    // between could go unnoticed.
    std::atomic_thread_fence(std::memory_order_acquire);
    return ringSequence.load(std::memory_order_relaxed) == before;
}
} // namespace dunmere::core
