#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/UpdateStore.h"
#include "processor/DemoLoops.h"
#include "processor/FilterHelpers.h"
#include "processor/GateLearner.h"
#include "processor/HeldStages.h"
#include "processor/LiveReadings.h"
#include "processor/PreampDevices.h"
#include "processor/LimiterWrap.h"
#include "processor/RemoteCommands.h"
#include "processor/RenderKit.h"
#include "processor/Parameters.h"
#include "processor/Product.h"
#include "processor/ProductEngine.h"
#include "processor/StageTable.h"
#include "processor/StateTaker.h"
#include "processor/RetireList.h"
#include "processor/TunerAnalysis.h"
#include "processor/TunerReadout.h"
#include "processor/Workspace.h"

#include "cabir/Cab.h"
#include "cabir/CabIrStage.h"
#include "cabir/IrContentCache.h"
#include "rigplayer/CapturedBlock.h"

#include "dsp/CompMeterHistory.h"
#include "dsp/CompStage.h"
#include "dsp/DelayStage.h"
#include "dsp/DriveStage.h"
#include "dsp/FixedDelayLine.h"
#include "dsp/GateStage.h"
#include "dsp/InputFilters.h"
#include "dsp/InputRouter.h"
#include "dsp/LinearSmoother.h"
#include "dsp/OctaveStage.h"
#include "dsp/ScopeHistory.h"
#include "dsp/PreampEq.h"
#include "dsp/ReverbStage.h"
#include "dsp/TunerFifo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvanel::appkit
{
class SettingsStore;
}

namespace dunmere
{
// Stages of other folders, named here so that each is swapped in one place when it lands.
using CapturedBlock = core::CapturedBlock;
using DelayStage = dsp::DelayStage;
using ReverbStage = dsp::ReverbStage;
using RigPlayer = corvanel::rigplayer::RigPlayer;
using NeuralStage = corvanel::neural::NeuralStage;
using DriveStage = dsp::DriveStage;
using GateStage = dsp::GateStage;
using CompressorStage = dsp::CompStage;
using OctaveStage = dsp::OctaveStage;
using PreampEq = dsp::PreampEq;
using InputFilters = dsp::InputFilters;
using InputRouter = dsp::InputRouter;
using BassChain = held::BassChain;

// The one audio processor of every deliverable, built from the product record.
class alignas (64) AmpProcessor : public juce::AudioProcessor,
                                  public StateTaker,
                                  private juce::Timer,
                                  private juce::ValueTree::Listener
{
public:
    explicit AmpProcessor (const Product&);
    ~AmpProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    // No blocks come until the next preparation.
    void releaseResources() override { readings.stopped(); }
    // Forgets everything the chain has heard (tails, envelopes, filter states); parameters and
    // loaded captures and cabinets stay. Taken at the start of the next block, so any thread
    // may ask, the audio thread included.
    void reset() override { clearRequested.store (true, std::memory_order_release); }
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The restore itself: false when the bytes are refused (the playing state is kept).
    bool takeState (const void* data, int sizeInBytes) override;
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // One program; hosts list it by name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    // Stage table rules.
    bool isStagePresent (int stage) const { return dunmere::isStagePresent (*product, stage); }
    bool isStageEnabled (int stage) const noexcept;

    const Product& getProduct() const noexcept { return *product; }
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    Workspace& getWorkspace() noexcept { return workspace; }
    // The tempo the host gave with the last block, 0 when it gave none. The play head itself
    // belongs to the audio thread and holds only during a block.
    double hostBpm() const noexcept { return lastHostBpm.load (std::memory_order_relaxed); }
    // The user impulse responses the states refer to, by content key.
    cabir::IrContentCache& getIrStore() noexcept { return irCache; }
    // A copy of the live parameter tree; without the machine-local properties when asked.
    juce::ValueTree copyLiveState (bool stripLocal);
    // Why the last state handed in was refused; empty when it was taken.
    juce::String lastStateError() const;
    bool isRestoring() const noexcept { return restoreDepth.load() > 0; }
    // The state as last cached, what a host's thread is given when the message thread does not
    // answer in time.
    juce::MemoryBlock cachedState() const
    {
        const juce::ScopedLock lock (stateLock);
        return stateBlob;
    }
    juce::RangedAudioParameter* findParameter (const juce::String& id) const;
    ProductEngine* getEngine() const noexcept { return engine.get(); }
    corvanel::appkit::SettingsStore& getSettingsStore() const noexcept { return *settingsStore; }
    const corvanel::appkit::UpdateChecker& getUpdateChecker() const noexcept { return *updateChecker; }

    // Cabinet impulse responses. A synthesised cabinet: the IR file bytes and, when the
    // synthesis gave them, the two microphones' own responses.
    struct CabParts
    {
        std::shared_ptr<const juce::MemoryBlock> bytes;
        std::shared_ptr<const std::pair<std::vector<float>, std::vector<float>>> mics;
        bool hasBytes() const noexcept { return bytes != nullptr && bytes->getSize() > 0; }
    };
    // Where the playing IR comes from: a user or drawn IR in the IR store by key, else the
    // factory row of "cab_ir". `missing` names what should play but cannot be found.
    struct CabSource
    {
        int factoryIndex = 29;
        cabir::IrContentCache::Bytes entry;
        juce::String key, name, from, missing;
        juce::String id() const;
    };
    CabSource cabSource() const;
    // Construction: a factory row that should play but was not read when the factory cache
    // was built is read now.
    void ensureFactoryIr();
    // The cabinet the cabinet editor shows for a source: a drawn IR's own definition, else the
    // definition defaults.
    cabir::Cab cabStateFor (const CabSource&) const;
    // "<product>  <format>" and, in a plug-in, " in <host>".
    juce::String hostDescription() const;
    // Makes a user IR file the playing cabinet; a file that is missing, over 8 MB, unreadable
    // or not an IR is refused with the reason and the playing IR is kept.
    juce::Result useUserIrFile (const juce::File&);
    // Synthesises a cabinet on the pool; only the newest request is applied. Live requests
    // render a shorter IR and play it at once without touching the state.
    void requestCabSynth (const cabir::Cab&, bool live);
    // Message thread: puts the cabinet source into the stage when it changed or a result
    // marked it dirty; a changed "cab_ir" choice drops a chosen user IR first.
    void applyCabinetSelection();
    // Bass products: a state that names no IR its kind can play takes the first usable file
    // of the user IR folder.
    void restoreCab (juce::ValueTree tree);
    // The user IR folder of the product; created when missing.
    juce::File userIrFolder() const;
    // Why the last cabinet load was refused; empty when it was taken.
    juce::String lastCabinetError() const { return cabError; }
    std::uint32_t getCabIrSequence() const noexcept { return irSequence; }
    const juce::String& getCabIrSourceId() const noexcept { return irSourceId; }
    const CabParts& getCabIrParts() const noexcept { return irParts; }
    // How often a shaping change conditioned the loaded IR again.
    int getCabReconditions() const noexcept { return cabReconditions; }
    // The capture the current channel plays; empty when it plays a preamp device.
    const juce::String& getCaptureId() const noexcept { return captureId; }
    void setCaptureId (const juce::String& id) { captureId = id; }
    // A channel switch: the device changes and the pump serves its controls and its first load
    // at once, so that the new channel is heard within its fade.
    void selectCaptureDevice (int device)
    {
        // The wait for a missing capture ends with the channel that left it.
        if (! capturedBlock.missingDeviceName().empty())
            capturedBlock.selectByName ({}, device);
        capturedBlock.select (device);
        pump();
    }
    // A channel switch to a capture the library lacks: the block waits for it by name (silent
    // meanwhile); the device parameter's value is what it was asked for.
    void selectMissingCapture (const juce::String& name, int device)
    {
        if (name.isEmpty())
            capturedBlock.select (-1);
        else
            capturedBlock.selectByName (name.toStdString(), device);
        deviceInUse = device;
        ++loadGeneration;
        pump();
    }
    const std::vector<PreampDevice>& getDevices() const noexcept { return devices; }
    // The device list's error state: one line for each device of the user's Devices folder
    // with captures that do not load: a capture file or a rig pack none of whose captures
    // loads is not offered; a pack with some is offered without them. Empty when all load.
    const juce::StringArray& getRefusedDevices() const noexcept { return refusedDevices; }

    // Text for the missing-file banner: a capture or cabinet the state names that is missing, and
    // the files of the Devices folder that do not load; empty when nothing is wrong.
    juce::String missingFileText() const;
    void setMissingCaptureName (const juce::String& name) { missingCapture = name; }

    // Normalised default used when parameters are reset.
    float defaultFor (const juce::RangedAudioParameter&) const;

    // The "input" choice: 0 left, 1 right, 2 both.
    int getInputMode() const noexcept { return inputMode.load (std::memory_order_relaxed); }
    // The demo loop that plays in place of the input.
    DemoLoops& getDemoLoops() noexcept { return demoLoops; }

    // A changed choice marks the state dirty and tells the host, which keeps it outside parameters.
    void setInputMode (int mode)
    {
        if (inputMode.exchange (mode) != mode)
        {
            markDirty();
            updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
        }
    }

    // 0 on a bass product, 2 in the standalone program, 1 with more than one input, else 0.
    int computeAutoStereoMode() const;

    // Appends samples to the analyser ring; returns the snapshot interval in samples.
    double feedAnalyzer (const float* samples, int count) noexcept;
    struct AnalyzerSnapshot
    {
        std::array<float, 2048> samples {};
        std::int32_t tap = 0;
        std::int32_t samplesSincePrevious = 0;
        std::atomic<bool> pending { false };
    };
    AnalyzerSnapshot& getAnalyzerSnapshot() noexcept { return analyzerSnapshot; }
    // The amplifier's newest snapshot as the timer took it over, and how many it took.
    const std::array<float, 2048>& getAmpSnapshot() const noexcept { return ampSnapshot; }
    int getAmpSnapshotsTaken() const noexcept { return ampSnapshotsTaken; }

    DelayStage& getDelayStage() noexcept { return delayStage; }
    ReverbStage& getReverbStage() noexcept { return reverbStage; }
    cabir::CabIrStage& getCabStage() noexcept { return cabStage; }
    BassChain& getBassChain() noexcept { return bassChain; }

    struct DefaultOverride
    {
        std::atomic<float>* value;
        float normalisedDefault;
        bool productFlag;
    };
    const std::vector<DefaultOverride>& getDefaultOverrides() const noexcept { return defaultOverrides; }

    int getPreparedBlockSize() const noexcept { return preparedBlockSize.load (std::memory_order_relaxed); }
    int getNeededChannels() const noexcept { return neededChannels; }

    // Runs one chunk of at most the prepared size through the chain, in place.
    void render (juce::AudioBuffer<float>&) noexcept;
    // The idle path when the host delivers no channels: state keeps advancing, nothing is written.
    void renderSilentBlock (int numSamples) noexcept;

    // Total latency from the loaded models, the limiter and the drive; grows the bypass wire
    // and tells the host. Message thread or the preparing thread.
    void reportLatency();
    // Samples the bypass wire must carry for a model delay: all of it, up to the wire's limit.
    static int bypassWireNeed (int modelDelay) noexcept;
    int getLatencyInUse() const noexcept { return latencyInUse; }
    int getBypassWireCapacity() const noexcept { return wireCapacity.load(); }
    int getLimiterLatency() const noexcept { return limiterLatency.load(); }
    RigPlayer& getRigPlayer() noexcept { return capturedBlock.rigPlayer(); }
    // Scans the device library again and hands the list to the capture block. Message thread.
    void refreshDeviceList();
    CapturedBlock& getCapturedBlock() noexcept { return capturedBlock; }
    PhaserStage& getPhaser() noexcept { return phaser; }

    // Meters and load figures published by the chain.
    struct Meters
    {
        std::atomic<float> gateLevelDb { -90.0f }, compGainReduction { 0.0f }, ampLevelDb { -90.0f },
            postCabLevelDb { -90.0f }, limiterGainReduction { 0.0f };
        std::atomic<std::uint8_t> inputClip { 0 }, outputClip { 0 }, gateWarning { 0 }, limiterActive { 0 };
    };
    const Meters& getMeters() const noexcept { return meters; }
    float getInputLevelDb() const noexcept { return inputLevelDb.load(); }
    float getOutputLevelDb() const noexcept { return outputLevelDb.load(); }
    struct LoadFigures
    {
        std::array<float, numLoadSlots> stageLoad {}, stageLoadPeak {};
        std::atomic<std::int32_t> overruns { 0 };
        std::array<float, 360> history {};
        std::int32_t historyIndex = 0, historySamples = 0;
        float historyMax = 0.0f;
        std::atomic<float> smoothedLoad { 0.0f };
    };
    const LoadFigures& getLoadFigures() const noexcept { return load; }
    enum StreamTap { tapAmp, tapCab, tapPreReverb, tapReverb, numTaps };
    AnalyserStream& getAnalyserStream (int tap) noexcept { return streams[(size_t) tap]; }
    std::uint64_t getTunerSamplesWritten() const noexcept { return tunerFifo.written(); }
    const dsp::TunerFifo& getTunerFifo() const noexcept { return tunerFifo; }
    TunerAnalysis& getTunerAnalysis() noexcept { return tunerAnalysis; }
    const GateStage& getGate() const noexcept { return gate; }
    // The compressor meter's history is fed only while the interface shows it.
    void setCompressorMeterShown (bool shown) noexcept { compMeterShown.store (shown, std::memory_order_relaxed); }
    const dsp::CompMeterHistory& getCompressorMeter() const noexcept { return compMeter; }
    // The octave stage's input and what it added, recorded while a display asks for it.
    const dsp::ScopeHistory& getScopeHistory() const noexcept { return scopeHistory; }
    void setScopeWanted (bool wanted) noexcept { scopeWanted.store (wanted, std::memory_order_relaxed); }
    const InputRouter& getInputRouter() const noexcept { return inputRouter; }
    double getPreparedSampleRate() const noexcept { return sampleRate; }

    const std::atomic<float>& inputLevelAtomic() const noexcept { return inputLevelDb; }
    // What a gate learner that listens hears of the input, block by block.
    GateListenFeed& gateListenFeed() noexcept { return gateListen; }

    // The housekeeping tick; the framework's timer calls it every 30 ms on the message thread
    // (tests call it directly).
    void timerCallback() override;
    // Turns parameter-driven selections into loaded objects; see Pump.cpp.
    void pump();

    // An object ticked first on every timer tick.
    struct TickClient
    {
        virtual ~TickClient() = default;
        virtual void tick() = 0;
    };
    void setTickClient (TickClient* client) noexcept { tickClient = client; }

    // Worker threads of model loads and fits. A job still running when the processor goes
    // finishes on its own; its result is dropped and the pool freed once idle.
    std::weak_ptr<juce::ThreadPool> getThreadPool() const noexcept { return pool; }
    std::int32_t getLoadGeneration() const noexcept { return loadGeneration; }
    float getCaptureTrim() const noexcept { return captureTrim.load (std::memory_order_relaxed); }
    float getCaptureExtraBoostDb() const noexcept { return captureExtraBoostDb.load (std::memory_order_relaxed); }
    // Where the Gain knob sits on the capture set's gain axis (after snapping and boost).
    double getCaptureGainValue() const noexcept { return captureGainValue; }
    int getBoostSlot() const noexcept { return boostSlot.load (std::memory_order_relaxed); }
    std::array<int, 2> getSlotSelections() const noexcept { return slotSelectionCache; }
    RetireList<std::unique_ptr<NeuralStage>>& getRetiredStages() noexcept { return retiredStages; }
    RetireList<std::shared_ptr<void>>& getRetiredObjects() noexcept { return retiredObjects; }

    // Device and measurement names kept in step with their parameters (DeviceRestore.cpp).
    void armDeviceRestore();
    int getRestoreTicksLeft() const noexcept { return restoreTicks; }
    const juce::String& getPendingDeviceName() const noexcept { return pendingDeviceName; }
    // Writes the names of the chosen device and captures into the state; false when the
    // device is still being selected.
    bool publishDeviceNames (bool userChoseDuringRestore = false);

    // What the tuner shows, refreshed by the timer.
    const TunerReadout& getTunerReadout() const noexcept { return tunerReadout; }
    bool isStrobeActive() const noexcept { return strobeActive; }
    bool isAnalysisShown() const noexcept { return analysisShown; }
    bool allStringsTuned() const noexcept { return stringsTuned; }
    double getTunerReference() const noexcept { return tunerReference; }
    int getTunerStringCount() const noexcept { return tunerStringCount; }
    void requestTunerAnalysisReset() noexcept { tunerResetPending = true; }
    // Milliseconds for the tuner's readings; the system's tick count unless replaced.
    void setTunerClock (std::function<std::uint32_t()> clock) { tunerClock = std::move (clock); }

    static constexpr int programSlotInitial = 11;
    std::atomic<std::int32_t>& programSlot() noexcept { return midiProgram; }
    std::atomic<std::int32_t>& controllerSlot (int cc) noexcept { return midiControllers[(size_t) cc]; }
    // The commands a MIDI foot controller sends, filled by the block entry.
    RemoteCommands& getRemoteCommands() noexcept { return remote; }
    // What the audio side reports for the live dashboard.
    LiveReadings& getLiveReadings() noexcept { return readings; }
    const LiveReadings& getLiveReadings() const noexcept { return readings; }
    // The cabin's light: 0 dims it (parked, or lit by the guitar and the guitar quiet for a
    // while), anything else keeps it as drawn.
    int lightQuery() const noexcept;
    static constexpr float guitarLightSeconds = 3.0f;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { markDirty(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { markDirty(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { markDirty(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { markDirty(); }
    void valueTreeParentChanged (juce::ValueTree&) override { markDirty(); }
    // The parameter tree replaces its state by redirecting: a new live tree is a change.
    void valueTreeRedirected (juce::ValueTree&) override { markDirty(); }
    void markDirty() noexcept { stateDirty.exchange (1); }

    static ParameterLayout buildLayout (const Product&, int autoStereo);
    std::atomic<float>* raw (const juce::String& id) const { return parameters.getRawParameterValue (id); }
    void cacheParameterPointers();
    void selectPreampDevice();
    void refreshStateCache (bool force);
    juce::MemoryBlock buildStateTree();
    void applyState (juce::ValueTree tree);
    void applyPendingChanges();
    void prepareRestoredTree (juce::ValueTree& tree);
    void setRestoredParameters (const juce::ValueTree& document);
    bool bypassOn() const noexcept { return bypass != nullptr && bypass->get(); }
    void applyWhenFree (juce::ValueTree tree);
    void restoreCabinets (const juce::ValueTree& tree);
    void requestDrawnOnce (const cabir::Cab&, const juce::String& text);
    void completeCabSynth (int generation, int epoch, const cabir::Cab&, const CabParts&, bool live);
    void completeDrawnOnce (const cabir::Cab&, const juce::String& text, const CabParts&);
    void installIr (std::shared_ptr<const juce::MemoryBlock>, const juce::String& sourceId, bool live, CabParts);
    void applySynthResult (juce::ValueTree tree, const cabir::Cab&, const CabParts&);
    bool loadIntoCabStage (const juce::MemoryBlock&);
    void reloadCabinetIr();
    void tellHostStateChanged();
    void postRestoreStep() { armDeviceRestore(); }

    // Pump steps (Pump.cpp).
    void pumpSelections();
    void pumpGain();
    void pumpKnobs();
    void pumpCabinet();
    static void retirePool (std::shared_ptr<juce::ThreadPool>);
    // Device restore and names (DeviceRestore.cpp).
    void restoreStep();
    juce::String knobName (int knob, float value) const;
    // The index of a restored device name, scanning the library again when it is not listed.
    int findRestoredDevice (const juce::String& name);
    // The choices of a stepped knob of the playing device; empty for a swept knob or none.
    juce::StringArray knobChoices (int knob) const;
    // True once a capture of the playing device has landed.
    bool capturesLoaded() const;
    juce::String currentDeviceName() const;
    juce::String currentPackName() const;
    void writeKnobName (int knob, float value);
    // Tuner duties of the timer (ProcessorTimer.cpp).
    void syncTunerSettings();
    void runTunerAnalysis();
    void runStrobe (double rate, double reference, int thresholdDb);

    // 1
    std::vector<DefaultOverride> defaultOverrides;
    // 2
    const Product* product;
    // 3
    juce::AudioProcessorValueTreeState parameters;
    // 4
    Workspace workspace;
    // 5: bookkeeping of the timer and the pump
    std::int32_t timerTicks = 0, pumpRound = 0;
    float lastTunerRate = -1.0f;
    double lastTimerMs = 0.0;
    std::int32_t firstSelectionDone = 0, restoreTicks = 0;
    float lastShownFrequency = -1.0f;
    std::uint32_t timerWords[3] {};
    // 6
    std::shared_ptr<corvanel::appkit::UpdateStore> updateStore;
    std::unique_ptr<corvanel::appkit::UpdateChecker> updateChecker;
    // 7: meter and analyser state read by the editor and the timer
    struct History512
    {
        std::array<double, 512> times {};
        std::array<float, 512> values {};
        int capacity = 480, count = 0, head = 0;
    };
    History512 inputHistory, outputHistory;
    std::array<std::array<std::uint8_t, 4096>, 5> meterRows {};
    struct History256
    {
        std::array<float, 256> values {};
        int capacity = 240, count = 0, head = 0;
    };
    History256 loadHistory;
    double meterSampleRate = 48000.0, analyzerSampleRate = 48000.0;
    std::array<float, 16384> analyzerRing {};
    std::uint64_t analyzerWritten = 0, analyzerAtSnapshot = 0;
    std::int32_t analyzerLastTap = -1;
    AnalyzerSnapshot analyzerSnapshot;
    // 8: scratch of the render chain, allocated apart
    struct ScratchBuffer
    {
        std::array<float, 16384> first {}, second {};
        double rate = 48000.0;
        std::int64_t readPosition = 12000, writePosition = 12001;
    };
    std::unique_ptr<ScratchBuffer> scratch;
    // 9
    juce::AudioBuffer<float> monoScratchA { 1, 0 };
    std::shared_ptr<std::atomic<int>> scratchUsers = std::make_shared<std::atomic<int>> (1);
    juce::AudioBuffer<float> monoScratchB { 1, 0 };
    // 10: effects block
    DelayStage delayStage;
    ReverbStage reverbStage;
    std::array<std::uint8_t, 512> effectsRow {};
    std::int32_t effectsMarker = -1;
    std::array<double, 11> effectsSettings { 6.0, 0.5, 20.0, 40.0, 0.3, 100.0, -90.0, 25.0, 75.0, 16.0, -1.0 };
    // 11: the capture player's processor side
    CapturedBlock capturedBlock;
    double captureRateIn = 48000.0, captureRateOut = 48000.0;
    std::array<std::uint8_t, 131072> captureRingA {};
    struct CaptureRecord
    {
        double lowHz = 40.0, smoothing = 0.001, rate = 48000.0;
        int order = 4;
    } captureRecord;
    std::array<std::uint8_t, 131072> captureRingB {};
    // 12: tuner
    dsp::TunerFifo tunerFifo;
    double tunerReference = 440.0;
    std::array<float, 256> tunerHistory {};
    TunerAnalysis tunerAnalysis;
    // 13: levels and scopes
    std::atomic<float> inputLevelDb { -90.0f }, outputLevelDb { -90.0f }, levelDb { -90.0f };
    std::array<float, 256> levelHistory {};
    struct LevelRing
    {
        std::array<float, 16384> samples {};
        std::int32_t position = 0, marker = -1;
    };
    std::array<LevelRing, 4> levelRings {};
    dsp::ScopeHistory scopeHistory;
    std::atomic<bool> scopeWanted { false };
    std::array<float, 256> scopeDry {};
    // 14: output section
    float outputPeakDb = -90.0f;
    std::int32_t outputMarker = -1, clipMarker = -1;
    float lastOutGain = -1.0f, lastInGain = -1.0f;
    corvanel::appkit::SettingsStore* settingsStore = nullptr;
    double outputRate = 48000.0;
    std::array<float, 64> outputBlock {};
    float outputGain = 1.0f;
    std::array<std::atomic<float>*, 21> eqValues {};
    std::atomic<float>* inTrim = nullptr;
    std::atomic<float>* outTrim = nullptr;
    std::atomic<float>* tunerMute = nullptr;
    std::atomic<float>* stereoMode = nullptr;
    PreampEq preampEq;
    InputFilters inputFilters;
    InputRouter inputRouter;
    // 15: limiter
    struct LimiterRecord
    {
        double rate = 48000.0, lastCeiling = -1.0, releaseMs = 100.0, holdMs = 200.0;
        int lookAhead = 64, oversampling = 4;
    } limiterRecord;
    LimiterStage limiter;
    std::atomic<float>* limiterCeiling = nullptr;
    std::atomic<float>* outBoost = nullptr;
    std::atomic<float>* preampBoost = nullptr;
    // 16
    cabir::CabIrStage cabStage;
    // 17
    struct DynamicsRecord
    {
        double thresholdDb = -18.0, ratio = 5.0, attackMs = 2.0, kneeDb = 6.0, releaseMs = 60.0, rate = 48000.0;
    };
    DynamicsRecord dynamicsA, dynamicsB;
    std::atomic<float>* driveGain = nullptr;
    std::atomic<float>* driveTone = nullptr;
    std::atomic<float>* driveVolume = nullptr;
    GateStage gate;
    CompressorStage compressor, compressorSecond;
    dsp::CompMeterHistory compMeter;
    std::atomic<bool> compMeterShown { false };
    OctaveStage octave;
    // 18: phaser and bass chain
    struct PhaserRecord
    {
        double rate = 48000.0, mix = 0.5, depth = 0.7, feedback = 0.3, phase = 0.5;
    } phaserRecord;
    std::array<std::atomic<float>*, 6> phaserValues {};
    std::array<double, 2> phaserFilterHz { 100.0, 100.0 };
    BassChain bassChain;
    // 19
    std::array<std::atomic<float>*, 31> bassValues {};
    std::array<std::atomic<float>*, 6> compValues {};
    std::array<std::atomic<float>*, 2> octaveValues {};
    std::array<std::uint8_t, 1024> chainRow {};
    float blendGainA = 1.25f, blendGainB = 1.25f;
    double chainBpm = 120.0, chainFadeMs = 25.0, chainFloorDb = -50.0;
    // 20
    std::array<std::atomic<float>*, 9> cabValues {};
    juce::String missingCapture;
    std::int32_t cabMarker = -1;
    bool cabFlagA = false, cabFlagB = false;
    // 21: pending loads and stage switches
    juce::CriticalSection pendingLock;
    std::map<int, int> pendingBySlot;
    juce::String pendingName, pendingSource;
    std::shared_ptr<void> pendingSlot;
    std::atomic<float>* ampSmooth = nullptr;
    std::array<std::atomic<float>*, numStages> onValues {};
    std::array<std::atomic<float>*, numStages> presentValues {};
    std::atomic<float>* gateValues[3] {};
    std::atomic<float>* delayValues[8] {};
    std::atomic<float>* reverbValues[6] {};
    std::atomic<float>* delayPlace = nullptr;
    std::atomic<float>* reverbPlace = nullptr;
    std::atomic<float>* packLevelComp = nullptr;
    std::atomic<float>* preampGain = nullptr;
    std::atomic<float>* selectValues[2] {};
    std::array<std::array<float, 2>, numStages> loadValues = [] {
        std::array<std::array<float, 2>, numStages> ones {};
        for (auto& pair : ones)
            pair = { 1.0f, 1.0f };
        return ones;
    }();
    std::int32_t bypassWireDelay = 0;
    juce::AudioParameterBool* bypass = nullptr;
    float bypassGainIn = 1.0f, bypassGainOut = 1.0f;
    std::array<std::int64_t, 2> jobRecords {};
    // 22
    std::int32_t autoStereoMode = 0;
    // 23: the cached state block
    juce::CriticalSection stateLock;
    juce::MemoryBlock stateBlob;
    std::atomic<std::int32_t> stateDirty { 1 };
    std::atomic<bool> stateRestored { false };
    std::int32_t stateMarker = -1;
    std::atomic<std::int32_t> restoreDepth { 0 };
    std::atomic<std::uint32_t> restoreSerial { 0 }; // moved under stateLock by each restore
    std::int32_t cachedActive = -1;
    bool cachedBypass = false;
    std::vector<juce::ValueTree> cachedRegisters;
    juce::String stateError; // under stateLock
    cabir::IrContentCache irCache;
    std::shared_ptr<void> cabIrSwapSlot;
    std::unique_ptr<ProductEngine> engine;
    // Cabinet requests: a result is applied only for the newest generation and the epoch it
    // was asked in; the epoch moves when a user IR is chosen or a state restored.
    // The generation counter is shared with the jobs: a running one may outlive the processor.
    std::shared_ptr<std::atomic<std::int32_t>> synthGeneration = std::make_shared<std::atomic<std::int32_t>> (0);
    std::int32_t appliedGeneration = 0;
    std::atomic<std::int32_t> cabEpoch { 0 };
    std::mutex currentIrLock; // a host may prepare on a thread of its own
    // A host may prepare (or save) on its own thread while the timer runs on the message thread:
    // the channel sync, the pump and the preparation take turns (a channel switch pumps from
    // inside a tick).
    std::recursive_mutex pumpLock;
    std::shared_ptr<const juce::MemoryBlock> currentIr;
    std::uint32_t irSequence = 0;
    bool irLive = false;
    CabParts irParts;
    juce::String irSourceId, appliedSourceId, cabError;
    juce::String lastSynthKey;
    CabParts lastSynthParts;
    int cabReconditions = 0;
    std::shared_ptr<void> synthesiser;
    // While the engine is built the first cabinet is rendered at once, so that the first block
    // already plays it (a bounce right after loading sounds like the session).
    bool synthesiseInline = false;
    juce::String captureId;
    std::vector<PreampDevice> devices;
    juce::StringArray refusedDevices;
    // 24: MIDI capture
    std::atomic<std::int32_t> midiProgram { programSlotInitial };
    std::array<std::atomic<std::int32_t>, 128> midiControllers;
    RemoteCommands remote;
    LiveReadings readings;
    // Ticked by the timer: takes the remote commands while no console does, ages the running flag.
    std::unique_ptr<TickClient> servicesTick;
    const bool* litByGuitar = nullptr;

    // Support of this shell's own duties.
    int preferredDevice = 0;
    DemoLoops demoLoops;
    std::atomic<int> inputMode { 2 };  // index into the input mode names; "both" until the picker sets it
    double sampleRate = 48000.0;
    std::atomic<std::int32_t> preparedBlockSize { 0 };
    float hostTempo = 0.0f;
    std::atomic<double> lastHostBpm { 0.0 };
    int ticksSinceRebuild = 10;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // The pump's own fields.
    std::shared_ptr<juce::ThreadPool> pool;
    TickClient* tickClient = nullptr;
    int deviceInUse = -1;
    std::atomic<int> boostSlot { -1 }; // read by the output boost
    std::array<int, 2> slotSelectionCache { -1, -1 };
    std::array<float, 6> knobCache { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    float gainCache = -1.0f;
    bool boostPath = false, eqDevice = false, gainSteps = false, gainBoosted = false, gainStepsApplied = false;
    std::atomic<float> captureTrim { 1.0f };
    std::atomic<float> captureExtraBoostDb { 0.0f }; // heard after the capture, through extraBoostGain
    double captureGainValue = 0.0;
    std::int32_t gainGeneration = -1;
    std::int32_t loadGeneration = 0;
    RetireList<std::unique_ptr<NeuralStage>> retiredStages;
    RetireList<std::shared_ptr<void>> retiredObjects;
    int lastCabIr = -1;
    bool cabIrSuppressed = false;
    std::atomic<bool> cabDirty { false };

    // Device and measurement restore.
    juce::String pendingDeviceName;
    int pendingDeviceIndex = -1;
    float lastWrittenDevice = -1.0f;
    std::array<float, 6> lastWrittenKnobs { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    float lastSeenDevice = -1.0f;
    bool restoreMovedDevice = false; // the restored device was found at another index than saved
    std::array<float, 6> lastSeenKnobs { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    bool namesPublishedOnce = false;
    int restoreCount = 0;

    // The tuner's timer side.
    TunerReadout tunerReadout;
    std::function<std::uint32_t()> tunerClock;
    juce::String tunerPresetInUse;
    int tunerStringCount = 6;
    double tunerRate = 0.0;
    bool strobeResetPending = true, strobeActive = false, analysisShown = false, tunerResetPending = false;
    bool stringsTuned = false, stringsEvaluated = false;
    int strobeNote = -1;
    double strobeReference = 0.0;
    std::uint64_t tunedStringSet = 0;

    // The render chain's own state, sized by preparation.
    void buildParameterGuard();
    void guardParameters() noexcept;
    void pushDelayAndReverbSettings() noexcept;
    PhaserParameters phaserParameters() const noexcept;
    dsp::PreampEqSettings preampEqSettings() const noexcept;
    void runInputRouter (float* const* ch, int channels, int n) noexcept;
    std::int32_t inputRouteWord() const noexcept;
    void runOctave (float* const* ch, int w, int n) noexcept;
    void runCompressor (float* const* ch, int w, int n) noexcept;
    void runDrive (float* const* ch, int w, int n) noexcept;
    void runEnvelope (float* const* ch, int n) noexcept;
    void runPhaser (float* const* ch, int channels, int n) noexcept;
    void runDelay (float* const* ch, int channels, int n) noexcept;
    void runReverb (float* const* ch, int channels, int n) noexcept;
    void runAmp (float* const* ch, int w, int n) noexcept;
    void runLimiter (float* const* ch, int channels, int n) noexcept;
    void publishLoad (int n, std::int64_t startTicks) noexcept;
    void refreshCountedLoads() noexcept;
    void clearAudioState() noexcept;
    std::shared_ptr<void> workTicket();
    // Offline rendering: blocks until the timer has taken in what the host sent and the loads
    // in the background have landed.
    void waitForBackgroundLoads();
    bool backgroundLoadsSettled() const noexcept;
    bool offlineWaitGaveUp = false;
    // The parameters the timer turns into selections and loads (the channel first), and their
    // values as its last tick took them in.
    void cacheTimerInputs();
    bool timerSees (std::size_t input) noexcept;
    void timerTakesChannel() noexcept;
    void timerTakesInputs() noexcept;
    void timerTookInputs() noexcept;
    bool timerHasTakenInputs() const noexcept;
    static constexpr std::size_t maxTimerInputs = 32;
    std::array<std::atomic<float>*, maxTimerInputs> timerInputs {};
    std::array<std::atomic<std::uint32_t>, maxTimerInputs> timerSeen {};
    std::atomic<bool> timerTaking { false };
    // Counts ticks that took in other values than the tick before; a wait that ran out is
    // not tried again until this moves.
    std::atomic<std::uint32_t> timerInputChanges { 0 };
    std::uint32_t gaveUpAtChange = 0;
    // Cabinet syntheses asked for and not yet completed on the message thread.
    std::shared_ptr<std::atomic<int>> pendingCabWorkCount = std::make_shared<std::atomic<int>> (0);
    std::atomic<int>& pendingCabWork = *pendingCabWorkCount;
    std::atomic<bool> clearRequested { false };
    bool fitsDry (int channels, int n) const noexcept
    {
        return n <= dryBuffer.getNumSamples() && channels <= dryBuffer.getNumChannels();
    }
    float* const* dryCopy (float* const* ch, int channels, int n) noexcept;

    struct GuardEntry
    {
        std::atomic<float>* value;
        float defaultValue;
        bool keepLast;
        float lastGood;
    };
    std::vector<GuardEntry> guards;
    std::int32_t neededChannels = 0;
    juce::AudioBuffer<float> scratchBuffer, dryBuffer;
    std::array<render::StageRamp, numStages> ramps {};
    render::StageRamp bypassRamp;
    bool loopActive = false;
    std::atomic<std::int32_t> loopLock { 0 };
    juce::AudioBuffer<float> loopBuffer;
    double loopRate = 0.0, sessionRate = 48000.0, loopPosition = 0.0;
    dsp::FixedDelayLine inputDelay;
    std::atomic<std::int32_t> inputDelaySamples { 0 };
    std::int32_t activeInputChannels = 1;
    float lastTunerMuteGain = 1.0f;
    dsp::LinearSmoother boostGain, extraBoostGain;
    Meters meters;
    GateListenFeed gateListen;
    std::array<float, 2048> ampSnapshot {};
    int ampSnapshotsTaken = 0;
    LoadFigures load;
    std::array<double, numLoadSlots> slots {};
    std::array<float, numLoadSlots> loadSmoothing {};
    // One bit per load slot whose figures the chain takes: the stages shown for the product and
    // switched on. Worked out off the audio thread, at preparation and on every tick, so that a
    // stage switched on later gets its figures back at once.
    std::atomic<std::uint32_t> countedLoads { ~0u };
    std::array<AnalyserStream, numTaps> streams;
    int analyserHop = 1600;
    PhaserStage phaser;
    bool phaserIdle = true;
    std::array<DriveStage, 2> drives;
    dsp::OctaveParameters octaveRecord, octaveSent;
    bool octaveSentValid = false;
    std::atomic<std::int32_t> limiterLatency { 0 };
    bool limiterPrepared = false;
    float limiterLastCeiling = 1.0e9f;
    std::atomic<bool> cabPrepared { false };
    bool delayReady = false, reverbReady = false, octaveReady = false, envelopeReady = false;
    bool compWasStereo = false, packLevelCompOn = true;
    float lastGateDecay = -1.0f;
    GateStage::Parameters gateSettings;
    float gateGain = 1.0f;
    double sessionBpm = 0.0;
    // Bypass wire: the dry path's delay, grown off the audio thread through the spare line.
    dsp::FixedDelayLine wireLive, wireSpare;
    std::atomic<std::int32_t> wireCapacity { 0 }, wirePending { 0 };
    std::atomic<bool> wireShortfall { false };
    int latencyInUse = 0;
    bool shortfallLogged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpProcessor)
};
} // namespace dunmere
