#pragma once

// The amplifier stage as the processor sees it: which device of the library plays, the loads of
// its captures, the clean-match fits of its captures, and the audio entry around the rig player.

#include "rigplayer/CaptureAlignment.h"
#include "rigplayer/CleanMatch.h"
#include "rigplayer/DeviceLibrary.h"
#include "rigplayer/EnvelopeHistory.h"
#include "rigplayer/RigPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dunmere::core
{
class CapturedBlock
{
public:
    using Pack = dunmere::device::DeviceLibrary::Pack;
    using RigPlayer = corvanel::rigplayer::RigPlayer;
    using CleanMatches = corvanel::rigplayer::CleanMatches;

    // One clean-match fit to run off the message thread; the job reads nothing else.
    struct FitAsk
    {
        std::shared_ptr<const Pack> pack;
        corvanel::rigplayer::CaptureSet rig; // holds exactly the capture to fit
        double levelOffsetDb = 0.0;
        corvanel::rigplayer::AlignmentTable alignment;
    };

    struct ControlItem
    {
        std::string name;
        std::vector<std::string> choices;
        int defaultIndex = 0;
    };

    static constexpr int ringSize = 2048;
    static constexpr int controlCount = 6;
    static constexpr int selectionCount = 2;

    // Created and destroyed on the message thread: what pool jobs post back there is dropped once
    // the block is gone.
    explicit CapturedBlock(std::vector<Pack> devices = {});
    ~CapturedBlock();
    CapturedBlock(const CapturedBlock&) = delete;
    CapturedBlock& operator=(const CapturedBlock&) = delete;

    // Before audio starts: the player's rate, block and channels, and every buffer of process().
    void prepare(double sampleRate, int maxBlock, int channels);

    // Message thread.
    void select(int index);
    // A fresh scan of the library; the playing device keeps playing and keeps its index when it
    // is still listed.
    void setDeviceList(std::vector<Pack> list);
    void selectByName(const std::string& name, int index);
    int indexOfDevice(const juce::String& name) const;
    int indexOfDeviceOrAlias(const juce::String& name) const;
    std::vector<ControlItem> controlItems() const;
    std::string choiceText(int control, double position) const;
    double nearestStep(double x) const;

    // The pump's steps. serveLoads takes the player's pending loads and runs them on the pool
    // (results come back through the message thread) or, without a pool, at once until none is
    // left; then frees what the audio thread has left. serveFit starts the next clean-match fit.
    void serveLoads(juce::ThreadPool* pool);
    void serveFit(juce::ThreadPool* pool);
    // Control values of the processor: the six tone knobs (0..1) and the two switch selections
    // (choice indices); a value equal to the last one applied does nothing.
    void applyControl(int k, float value);
    void applySelection(int k, int index);
    void applyLoaded(RigPlayer::Loaded&& result, int32_t generation);
    void refreshSlotGains();
    void resetLoads();
    void reapplyControls();
    void updateSwitching();
    void queueFits();
    void applyCleanMatches(const CleanMatches& results);

    // Called on the message thread whenever a model that a pool job loaded has been installed.
    std::function<void()> onModelLanded;

    void setFitsWanted(bool wanted) { fitsWanted = wanted; }
    // The first capture of a newly selected device loads at the next serveLoads on the calling
    // thread, without waiting for the audio side to ask and for a pool job: a device or channel
    // change is then heard at once.
    void setFirstLoadAtOnce(bool atOnce) { firstLoadAtOnce = atOnce; }
    void setReapplyAfterSelect(bool reapply) { reapplyAfterSelect = reapply; }
    // Audio-side values, read once per block.
    void setInputGain(float gain) { inputGain.store(gain, std::memory_order_relaxed); }
    void setLevelDb(float db) { levelDb.store(db, std::memory_order_relaxed); }

    RigPlayer& rigPlayer() noexcept { return player; }
    const RigPlayer& rigPlayer() const noexcept { return player; }
    const std::vector<Pack>& deviceList() const noexcept { return devices; }
    std::shared_ptr<const Pack> currentPack() const noexcept { return pack; }
    int selectedDevice() const noexcept { return selectedIndex; }
    const std::string& currentDeviceName() const noexcept { return deviceName; }
    const std::string& missingDeviceName() const noexcept { return missingDevice; }
    const std::string& statusText() const noexcept { return status; }
    const std::string& steppedControlName() const noexcept { return steppedControl; }
    const std::string& loadedName(int slot) const noexcept { return loadedNames[slot & 1]; }
    float slotGain(int slot) const noexcept { return slotGains[slot & 1].load(std::memory_order_relaxed); }
    bool isMuted() const noexcept { return muted.load(std::memory_order_relaxed); }
    bool switching() const noexcept { return hasSwitching; }
    bool fitRunning() const noexcept { return fitInFlight; }
    size_t fitsPending() const noexcept { return pendingFits.size(); }
    const CleanMatches& fittedMatches() const noexcept { return fitted; }
    const CleanMatches& storedMatches() const noexcept { return stored; }
    int32_t currentLoadGeneration() const noexcept { return loadGeneration; }

    // Audio thread: the whole amplifier stage, in place. Blocks longer than the prepared size are
    // taken in pieces.
    void process(juce::AudioBuffer<float>& buffer) noexcept;

    // Interface side: the last `count` dry and wet samples (count <= ringSize), oldest first;
    // false when a block was written meanwhile (try again).
    bool readRecent(float* dry, float* wet, int count) const noexcept;
    const EnvelopeHistory& envelopeHistory() const noexcept { return envelope; }

    static CleanMatches fitOne(const FitAsk& ask);

private:
    void clearDevice();
    bool computeSwitching() const;
    void installRig(const Pack& device, const RigPlayer::Fetcher& fetcher);
    void serveFirstLoad();
    void takeFitResult(const CleanMatches& results, int32_t generation);
    void processChunk(float* const* channels, int numChannels, int offset, int numSamples, bool inputClear) noexcept;
    static RigPlayer::Fetcher fetcherOf(std::shared_ptr<const Pack> pack);

    RigPlayer player;
    std::vector<Pack> devices;
    std::shared_ptr<const Pack> pack;
    std::vector<std::shared_ptr<const FitAsk>> pendingFits;
    bool fitInFlight = false;
    bool fitsWanted = false;
    CleanMatches fitted, stored;
    std::string fitCacheKey;
    std::map<std::string, CleanMatches> fitCache;
    int32_t fitGeneration = 0;
    std::string missingDevice;
    std::atomic<bool> muted { false };
    bool unmuteOnLoad = false;
    std::string loadedNames[2];
    std::atomic<float> slotGains[2];
    int32_t loadGeneration = 0;
    std::array<float, controlCount> controlCache {};
    std::array<int, selectionCount> selectionCache {};
    int selectedIndex = -1;
    std::string deviceName;
    bool hasSwitching = false;
    bool reapplyAfterSelect = false;
    bool firstLoadAtOnce = false;
    bool firstLoadPending = false;
    std::string status;
    std::string steppedControl;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Shared with the audio thread.
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> levelDb { 0.0f };

    // Audio-thread state.
    int maxBlock = 0;
    int playerChannels = 2;
    juce::AudioBuffer<float> dryCopy;
    float previousTrim = 1.0f;
    juce::SmoothedValue<float> levelRamp { 1.0f };
    float crossfadeGain = 1.0f;
    float muteGain = 1.0f;
    std::array<std::atomic<float>, ringSize> dryRing {}, wetRing {};
    std::atomic<uint32_t> ringWrite { 0 };
    std::atomic<uint64_t> ringSequence { 0 };
    EnvelopeHistory envelope;
};
} // namespace dunmere::core
