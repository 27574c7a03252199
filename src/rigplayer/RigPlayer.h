#pragma once

#include "dsp/FixedDelayLine.h"
#include "dsp/IrConvolver.h"
#include "modelfiles/NeuralStage.h"
#include "rigplayer/BlockParts.h"
#include "rigplayer/CaptureAlignment.h"
#include "rigplayer/CaptureMorph.h"
#include "rigplayer/RigRecords.h"
#include "rigplayer/CleanBlend.h"
#include "rigplayer/ModelDelayAlignment.h"
#include "rigplayer/SlotBlend.h"
#include "rigplayer/ToneSections.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::rigplayer
{
// Plays the amplifier stage of one rig in two model slots. Everything but process() and
// runLoadJob() runs on the message thread; process() runs on the audio thread and takes no lock.
class RigPlayer
{
public:
    using Bytes = std::vector<uint8_t>;
    using SharedBytes = std::shared_ptr<const Bytes>;
    using Fetcher = std::function<Bytes(const std::string&)>;

    struct ModelEntry
    {
        std::string name;
        SharedBytes bytes; // null until fetched
    };

    struct LoadJob
    {
        int slot = 0;
        uint64_t id = 0;
        std::string name;
        SharedBytes bytes;
        Fetcher fetchBytes;
        double sampleRate = 48000.0;
        int maxBlock = 512;
        int channels = 2;
        uint64_t generation = 0;
        bool forPreload = false;
    };

    struct Loaded : LoadJob
    {
        SharedBytes fetched;
        bool fetchedHere = false;
        std::unique_ptr<neural::NeuralInstance> model; // null when the capture could not be built
    };

    RigPlayer();
    ~RigPlayer();
    RigPlayer(const RigPlayer&) = delete;
    RigPlayer& operator=(const RigPlayer&) = delete;

    // While the audio thread does not run process().
    void prepare(double sampleRate, int maxBlock, int channels);

    void reset();
    // A rig's "neural" stage, its model list (one entry per capture file name) and the fetcher of
    // capture bytes; the player is then loaded and selects the captures of the default settings.
    void install(const RigStage& rigStage, std::vector<ModelEntry> modelList, Fetcher fetcher);
    // The control whose steps are blended continuously (empty = none).
    void setSteppedControl(const std::string& name);
    void setBlendMode(int mode); // 2 = blend two captures smoothly, 1 = one capture in steps
    // Where between two neighbouring steps their captures blend: centred on `pivot` (0..1 of the
    // interval) over `width` (0 = a hard switch at the pivot).
    void setMorphShape(double pivot, double width);
    // Forgets the capture chosen last in steps mode.
    void resetGainState();
    // Change captures through silence (for rigs whose controls switch between captures) instead of crossfading.
    void setSwitchMode(bool on) { switchMode.store(on); }
    void setLevelOffsetDb(double db);
    void setLevelOverrides(std::optional<double> inputDb, std::optional<double> outputDb);
    void setExtraTones(std::vector<ToneControl> tones);
    // How many models may be kept loaded for nearby choices (0 = no preloading); taken at install.
    void setPreloadLimit(int models) { preloadLimit = std::max(0, models); }
    // Keep loading the planned captures after the wanted ones are ready.
    void setPreloadAll(bool on) { preloadAll = on; }

    bool setControl(const std::string& name, double value);
    bool setControl(const std::string& name, const std::string& text);
    std::vector<ToneControl> effectiveTones() const;
    void refreshSelection();
    void refreshGains();
    void refreshFilters();
    void rebuildBands(int placement);
    void rebuildToneCurve(int placement);
    void rebuildDryCurve();
    void refreshBlendGains();

    void setBypassed(bool shouldBypass) { bypassed.store(shouldBypass); }
    void setCleanBlend(float amount, float crossoverHz);
    void setCleanPolarity(bool invert) { cleanInvert.store(invert); }

    // Asks for the capture wanted in the slot as the audio side would, unless a request is already
    // waiting; false when the slot wants nothing.
    bool requestLoad(int slot);
    std::optional<LoadJob> takeLoadJob();
    static Loaded runLoadJob(LoadJob&& job);
    void applyLoaded(Loaded&& result);
    void switchSlot(int slot, neural::NeuralStage* holder, uint64_t id);
    void collectRetired();
    void installAlignment(const AlignmentTable& table, bool newRig);
    void rebuildAlignment();
    double rawDelayOf(size_t model) const;
    int delayOfModel(uint64_t id, const neural::NeuralStage& holder) const;
    void refreshSlotDelays();

    // Audio thread, in place.
    bool process(float* const* channels, int numChannels, int numSamples) noexcept;
    // Audio thread (or while audio is stopped): forgets the signal heard so far, the models'
    // own history included; the loaded captures stay.
    void clearHeard() noexcept;

    // The delay of the played path now: the larger latency of the two slots' stages.
    int latencySamples() const noexcept;
    // Capacity of the dry delay lines (the most latencySamples() can be at this rate).
    int latencyLimit() const noexcept { return latencyCapacity; }
    bool isLoaded() const noexcept { return loaded; }
    bool isPrepared() const noexcept { return prepared; }
    int lastLoadFailure() const noexcept { return loadFailure.load(); }
    uint64_t currentEpoch() const noexcept { return epoch.load(); }
    uint64_t pendingLoadRequest() const noexcept { return loadRequest.load(); }
    bool jobInFlightNow() const noexcept { return jobInFlight; }
    int bandsDroppedCount() const noexcept { return bandsDropped; }
    const std::vector<Biquad>& publishedBandsOf(int placement) const { return publishedBands[placement & 1]; }
    const AlignmentPublisher& alignment() const noexcept { return alignPublisher; }
    // The slot blend state after the last block (audio thread's copy; read it only while it is stopped).
    const SlotBlendState& slotState() const noexcept { return laneState; }
    uint64_t wantedId(int slot) const noexcept { return wantedIds[slot & 1].load(); }
    // Capture index (in the stage's capture set) selected for a slot; -1 none.
    int selectedCapture(int slot) const noexcept { return selectedCaptures[slot & 1]; }
    const RigStage& rigStage() const noexcept { return stage; }
    const AlignmentTable& alignmentTable() const noexcept { return alignTable; }
    double levelOffset() const noexcept { return levelOffsetDb; }
    double wantedShare() const noexcept { return wantedBlend.load(); }
    const std::map<std::string, std::string>& currentChoices() const noexcept { return choices; }
    const std::map<std::string, std::string>& currentToneChoices() const noexcept { return toneChoices; }
    bool delaysFit() const noexcept { return allDelaysFit; }
    struct PreloadEntry
    {
        uint64_t id = 0;
        int slot = 0;
        bool wanted = false;
        bool retireOnDrop = false; // switched in: the audio thread may still play it
        uint8_t state = 0;         // 0 idle, 1 loading, 2 ready, 3 build failed, 4 no bytes
        neural::NeuralStage* stage = nullptr;
    };
    const std::vector<PreloadEntry>& preloadSet() const noexcept { return preloads; }
    bool preloadingComplete() const noexcept { return preloadsComplete; }
    size_t retiredStageCount() const noexcept { return retiredStages.size(); }
    bool rawDelaysShort() const noexcept { return allRawDelaysShort; }
    double publishedBlend() const noexcept { return blendEnd.load(); }
    float publishedGain() const noexcept { return gainEnd.load(); }

    // What the block processing did, counted since the player was made; any thread.
    struct BlockCounters
    {
        uint64_t warmingBlocks = 0;                  // a lane with a model still warming up
        uint64_t jumpBlocks = 0;                     // the blend moved by more than 0.02 in one block
        float largestJump = 0.0f;                    // the largest such move
        uint64_t laneABlocks = 0, laneBBlocks = 0, bothLanesBlocks = 0; // blocks in which the lanes ran
        uint64_t readyEvents[2] = { 0, 0 };          // a lane's model became ready to be heard
    };
    BlockCounters blockCounters() const noexcept;
    // The capture id each lane plays and whether it is ready to be heard; lane B audible.
    uint64_t laneId(int lane) const noexcept { return publishedLaneIds[lane & 1].load(std::memory_order_relaxed); }
    bool laneIsReady(int lane) const noexcept { return publishedReady[lane & 1].load(std::memory_order_relaxed); }
    bool laneBAudible() const noexcept { return publishedLaneB.load(std::memory_order_relaxed); }
    // The wet/dry mix's gains as the last block left them.
    float publishedWetGain() const noexcept { return publishedWet.load(std::memory_order_relaxed); }
    float publishedDryGain() const noexcept { return publishedDry.load(std::memory_order_relaxed); }

    // Any thread: a lane the blend parked plays again (and may ask for its capture again).
    void restartLane(int lane) noexcept { laneRestart.store((lane & 1) + 1, std::memory_order_release); }
    // Whether the lanes take the selected captures' level gains, and whether the model stages
    // apply their own levels; both on unless a caller measures the bare models.
    void setUseFileGains(bool on) noexcept { useFileGains.store(on, std::memory_order_relaxed); }
    void setApplyLevel(bool on) noexcept { applyLevel.store(on, std::memory_order_relaxed); }

    // The analysis ring: the last `size` samples of the input (channel 0, after the analysis
    // gain) beside the output (channel 0). Set while audio is stopped; sized by prepare; 0 = off.
    void setAnalysisRing(int size);
    void setAnalysisGain(float gain) noexcept { analysisGain.store(gain, std::memory_order_relaxed); }
    // The last `count` pairs, oldest first; false when fewer were written or a block wrote
    // meanwhile (try again).
    bool readAnalysis(float* input, float* output, int count) const noexcept;

    static constexpr int maxChannels = 2;

private:
    void clearBlockState() noexcept;
    void restartBlockState() noexcept;
    void takeSwap() noexcept;
    void sizeAnalysis();
    void publishBands(int placement, const std::vector<Biquad>& bands);
    // Curve taps at the processing rate (0 pre, 1 post, 2 dry; empty = none).
    void loadCurve(int which, const std::vector<float>& taps);
    void bandRefresh(const ToneControl& tone);
    double modelRateOf(size_t model) const;
    using SlotPairs = std::vector<std::pair<uint64_t, int>>;
    SlotPairs pairsFor(const Settings& picks) const;
    std::vector<std::string> keyOf(const Settings& picks) const;
    void planPreloads();
    void compactPreloads();
    void updateCompletion();
    void releasePreloadStage(PreloadEntry& entry);
    void keepPlayingStages();
    void retireFade();
    void makeLive(PreloadEntry& entry);
    PreloadEntry* findPreload(uint64_t id, int slot);
    void refuseRequest(int slot);
    double modelRateNamed(const std::string& name) const;
    void processChunk(float* const* work, int numChannels, int m, bool& ok) noexcept;
    void applyFilters(int place, float* const* work, int m) noexcept;
    neural::NeuralStage* laneStage(int k) const noexcept { return activeStage[k].load(std::memory_order_acquire); }

    // Message-thread state.
    std::vector<ModelEntry> models;
    std::vector<int> modelOfCapture;
    RigStage stage;
    std::string steppedControl;
    int steppedCount = 0;
    double steppedValue = 0.0;
    Settings choices, toneChoices, blendChoices;
    std::vector<ToneControl> extraTones;
    MorphTable captureTable;
    int selectedCaptures[2] = { -1, -1 };
    double selectedBlend = 0.0;
    double selectedLevelsDb[2] = { 0.0, 0.0 };
    double tuning[3] = { 0.5, 1.0, 0.05 };
    int lastSteppedEntry = -1;
    double levelOffsetDb = 0.0;
    std::optional<double> inputOverride, outputOverride;
    AlignmentTable alignTable;
    bool freshTable = true;
    bool allDelaysFit = true;
    bool allRawDelaysShort = true;
    int alignShift = 0;
    int alignExtra = 0;
    std::string storedRig, storedReference;
    double storedLagRate = 0.0;
    std::map<std::string, int32_t> storedLags;
    int preloadLimit = 0;
    int preloadBudget = 0;
    bool preloadReplan = false;
    bool preloadsComplete = false;
    bool preloadAll = false;
    std::vector<PreloadEntry> preloads;
    std::vector<std::unique_ptr<neural::NeuralStage>> ownedPreloads;
    struct RetiredStage
    {
        std::unique_ptr<neural::NeuralStage> stage;
        uint64_t stamp = 0;
    };
    std::vector<RetiredStage> retiredStages;
    std::vector<std::string> lastKey;
    std::vector<int> lastKeyTable;
    uint64_t generation = 0;
    Fetcher fetchBytes;
    bool loaded = false;
    bool prepared = false;
    bool jobInFlight = false;
    double processRate = 48000.0;
    int maxBlock = 512;
    int channelCount = 2;
    int64_t switchHold = 96000;
    int64_t switchFade = 720;
    int latencyCapacity = 65;
    std::vector<double> modelRates;
    int bandsDropped = 0;
    std::vector<Biquad> publishedBands[2];

    std::unique_ptr<neural::NeuralStage> stages[2];
    std::atomic<neural::NeuralStage*> activeStage[2];
    // The stages the previous rig was playing when it was replaced: they play on, fading out,
    // while the new rig fades in, and are retired once the audio thread is done with them.
    std::unique_ptr<neural::NeuralStage> fadeOwned[2];
    std::atomic<neural::NeuralStage*> fadeStage[2];
    std::atomic<uint64_t> fadeIssued { 0 }, fadeFinished { 0 };
    std::atomic<uint64_t> epoch { 0 };
    AlignmentPublisher alignPublisher;

    // Shared with the audio thread.
    std::atomic<uint64_t> wantedIds[2];
    std::atomic<double> wantedBlend { 0.0 };
    std::atomic<int> blendMode { 2 };
    std::atomic<bool> switchMode { false };
    std::atomic<uint64_t> loadRequest { 0 }; // (capture id << 1) | slot; written by the audio thread only when 0
    std::atomic<int> loadFailure { 0 };      // 0, or 1 + the slot of a request that could not be served
    std::atomic<int> failedSlots { 0 };      // bit per slot: the audio thread drops the slot's pending mark
    std::atomic<bool> swapPending { false };
    std::atomic<int> lastSwapSlot { 0 };
    std::atomic<uint64_t> lastSwapId { 0 };
    std::atomic<int64_t> lastSwapLatency { 0 };
    std::atomic<int> lastSwapDelay { 0 };
    std::atomic<bool> resetRequest { false };
    std::atomic<int> laneRestart { 0 }; // 0 none, 1 lane A, 2 lane B
    std::atomic<bool> useFileGains { true }, applyLevel { true };
    std::atomic<float> analysisGain { 1.0f };
    std::atomic<uint64_t> warmingBlocks { 0 }, jumpBlocks { 0 }, laneABlocks { 0 }, laneBBlocks { 0 }, bothLanesBlocks { 0 };
    std::atomic<uint64_t> readyEvents[2];
    std::atomic<float> largestJump { 0.0f };
    std::atomic<uint64_t> publishedLaneIds[2];
    std::atomic<bool> publishedReady[2];
    std::atomic<bool> publishedLaneB { false };
    std::atomic<float> publishedWet { 1.0f }, publishedDry { 0.0f };
    std::atomic<uint64_t> analysisBegin { 0 }, analysisEnd { 0 };
    std::atomic<uint64_t> slotDelays[2];
    std::atomic<float> inputGain { 1.0f }, outputGain { 1.0f }, tableGain { 1.0f };
    std::atomic<float> fileGain[2];
    std::atomic<double> filterHz[2];
    std::atomic<int> filterOrder[2], filterPlace[2];
    std::atomic<int> filterVersion { 0 };
    std::atomic<bool> bypassed { false };
    std::atomic<bool> cleanInvert { false };
    std::atomic<bool> skipCurve[3];
    std::atomic<bool> dryMixOn { false };
    std::atomic<float> wetTarget { 1.0f }, dryTarget { 0.0f };
    std::atomic<double> blendEnd { 0.0 };
    std::atomic<float> gainEnd { 0.0f };
    BandMailbox mailbox[2];

    // Audio-thread state.
    int lastChannelCount = 0;
    bool needsReset = true;
    SmoothedGain inGain, analysisSmoothed, preModelGain, laneGain[2], outGain, wetGain, dryGain;
    int analysisSize = 0, analysisWanted = 0;
    std::unique_ptr<std::atomic<float>[]> analysisRing; // input lane, then output lane
    std::vector<float> analysisCopy;
    uint64_t analysisTotal = 0;
    int64_t tailsFed[2] = { 0, 0 };
    float bypassMix = 1.0f, bypassStep = 1.0f;
    dsp::FixedDelayLine bypassDry, blendDry;
    ButterworthCut cuts[2];
    int appliedFilterVersion = -1;
    bool filterForce = true;
    int activePlace[2] = { 0, 0 };
    LaneDelay laneDelay[2];
    uint64_t laneDelayTarget[2] = { 0, 0 };
    int laneDelayApplied[2] = { 0, 0 };
    int delayCrossfade = 1;
    int64_t silentSamples = (int64_t(1) << 61) - 1;
    SlotBlendState laneState;
    bool laneReady[2] = { false, false };
    float onsetGain = 0.0f; // fades a newly installed rig in
    bool freshRig = false;  // no capture of the installed rig has been switched in yet
    float lastOut[maxChannels] = {};
    float tailFrom[maxChannels] = {};
    int tailLength = 96, tailLeft = 0; // the old rig's last sample running down after a reset
    // The old rig's voice during a rig change: its two lanes at the blend and gains they had.
    bool fading = false;
    uint64_t fadeSerial = 0;
    int64_t fadeHeld = 0, fadeDone = 0;
    double fadeBlend = 0.0, fadeLevel = 1.0;
    float fadeScale = 1.0f;
    float fadeInput[2] = { 1.0f, 1.0f };
    LaneDelay fadeDelay[2];
    std::vector<float> fadeRows;
    uint64_t unpostedRequest = 0;
    BandSet incoming;
    BandRunner bandRunner[2];
    dsp::IrConvolver curves[3];
    CleanBlend cleanBlend;
    std::vector<float> scratchRows, laneRows, dryRows, delayScratch;
};
} // namespace corvanel::rigplayer
