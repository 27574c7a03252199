#include "ProcessorTestKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using dunmere::AmpProcessor;
using RigPlayer = dunmere::RigPlayer;

void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Dispatches messages until `done` holds; gives up after many rounds so a fault fails, not hangs.
template <typename Done>
bool pumpUntil (Done done)
{
    for (int round = 0; round < 20000 && ! done(); ++round)
    {
        pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return done();
}

void setPlain (AmpProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.findParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

dunmere::held::CaptureDevice deviceNamed (const juce::String& name, int slotCaptures = 3)
{
    dunmere::held::CaptureDevice d;
    d.name = name;
    for (int i = 0; i < slotCaptures; ++i)
        d.slotCaptures[0].push_back (name + " " + juce::String (i));
    return d;
}

// A one-layer WaveNet made at 48 kHz that passes its input through.
std::shared_ptr<const std::vector<std::uint8_t>> identityBytes()
{
    auto layer = nlohmann::json::parse (R"({"input_size":1,"condition_size":1,"channels":1,"head_size":1,
        "head_bias":false,"kernel_size":1,"dilations":[1],"activation":{"type":"LeakyReLU","negative_slope":1.0}})");
    const nlohmann::json model = { { "version", "0.5.4" }, { "architecture", "WaveNet" },
                                   { "config", { { "layers", { layer } }, { "head_scale", 1.0 } } },
                                   { "weights", { 1, 1, 0, 0, 0, 0, 1, 1 } }, { "sample_rate", 48000 } };
    const auto text = model.dump();
    return std::make_shared<const std::vector<std::uint8_t>> (text.begin(), text.end());
}

// A load that waits until the test lets it go, and remembers its result.
struct Latch
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::weak_ptr<RigPlayer::Loaded> result;

    RigPlayer::Loader loader (std::shared_ptr<Latch> self)
    {
        return [self] (const RigPlayer::LoadRequest& request) {
            std::unique_lock<std::mutex> lock (self->mutex);
            self->entered = true;
            self->changed.notify_all();
            self->changed.wait (lock, [&] { return self->released; });
            auto loaded = RigPlayer::loadNow (request);
            self->result = loaded;
            return loaded;
        };
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (20), [&] { return entered; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released = true;
        changed.notify_all();
    }
};
} // namespace

TEST (Pump, ProcessorDestroyedDuringASlowLoadDropsTheResultAndThePool)
{
    auto latch = std::make_shared<Latch>();
    std::weak_ptr<juce::ThreadPool> pool;
    {
        auto p = qvtest::makeAmpProcessor();
        p->prepareToPlay (44100.0, 256);
        p->getRigPlayer().loader = latch->loader (latch);
        p->getRigPlayer().requestLoad (0, 0, "Slow", identityBytes());
        p->timerCallback();
        ASSERT_TRUE (latch->waitEntered());
        pool = p->getThreadPool();
    } // the processor goes while its load is still running
    latch->release();

    EXPECT_TRUE (pumpUntil ([&] { return pool.expired(); }));
    {
        const std::lock_guard<std::mutex> lock (latch->mutex);
        EXPECT_TRUE (latch->result.expired());
    }
}

TEST (Pump, ALoadedModelIsInstalledAndNamedOnlyWhileItsGenerationIsCurrent)
{
    for (const bool deviceChangedMeanwhile : { false, true })
    {
        SCOPED_TRACE (deviceChangedMeanwhile ? "device changed meanwhile" : "same device");
        auto p = qvtest::makeAmpProcessor();
        auto& block = p->getCapturedBlock();
        block.addDevice (deviceNamed ("Alpha"));
        block.addDevice (deviceNamed ("Beta"));
        setPlain (*p, "preamp_device", 0.0f);
        p->prepareToPlay (44100.0, 256);
        const int before = p->getLatencyInUse();
        const auto generation = p->getLoadGeneration();

        auto latch = std::make_shared<Latch>();
        p->getRigPlayer().loader = latch->loader (latch);
        p->getRigPlayer().requestLoad (0, 1, "Alpha 1", identityBytes());
        p->timerCallback();
        ASSERT_TRUE (latch->waitEntered());
        if (deviceChangedMeanwhile)
        {
            setPlain (*p, "preamp_device", 1.0f);
            p->timerCallback();
            EXPECT_NE (p->getLoadGeneration(), generation);
        }
        latch->release();

        // A 48 kHz model played at 44.1 kHz adds its resampling delay.
        ASSERT_TRUE (pumpUntil ([&] { return p->getLatencyInUse() > before; }));
        EXPECT_EQ (p->getRigPlayer().slotCapture[0], 1);
        EXPECT_EQ (block.loadedNames[0], deviceChangedMeanwhile ? juce::String() : juce::String ("Alpha 1"));
    }
}

TEST (Pump, SelectionsAreClampedToTheCaptureList)
{
    auto p = qvtest::makeAmpProcessor();
    p->getCapturedBlock().addDevice (deviceNamed ("Alpha", 3));
    setPlain (*p, "preamp_device", 0.0f);
    const struct
    {
        float wanted;
        int selected;
    } cases[] = { { 1.0f, 1 }, { 15.0f, 2 }, { 0.0f, 0 } };
    for (const auto& c : cases)
    {
        setPlain (*p, "preamp_sel1", c.wanted);
        p->timerCallback();
        EXPECT_EQ (p->getSlotSelections()[0], c.selected) << c.wanted;
        EXPECT_EQ (p->getRigPlayer().selectedItem[0], c.selected) << c.wanted;
    }
}

TEST (Pump, ASteppedKnobPicksItsNearestCapture)
{
    auto p = qvtest::makeAmpProcessor();
    auto device = deviceNamed ("Alpha");
    device.knobCaptures[2] = { "Lo", "Mid", "Hi" };
    p->getCapturedBlock().addDevice (device);
    setPlain (*p, "preamp_device", 0.0f);
    p->timerCallback();
    p->getCapturedBlock().capturesReady = true;
    const struct
    {
        float value;
        int capture;
    } cases[] = { { 0.5f, 1 }, { 0.76f, 2 }, { 0.25f, 0 }, { 0.75f, 2 }, { 0.0f, 0 } }; // halves go to even
    for (const auto& c : cases)
    {
        setPlain (*p, "preamp_meas3", c.value);
        p->timerCallback();
        EXPECT_EQ (p->getCapturedBlock().knobChoices[2], c.capture) << c.value;
    }
    EXPECT_EQ (p->getCapturedBlock().knobChoices[0], -1); // no captures on that knob
}

TEST (Pump, GainWithoutAGainAxisIsATrimAroundTheMiddle)
{
    auto p = qvtest::makeAmpProcessor();
    p->getCapturedBlock().addDevice (deviceNamed ("Alpha"));
    setPlain (*p, "preamp_device", 0.0f);
    p->timerCallback();
    p->getCapturedBlock().capturesReady = true; // as if a capture of it had landed
    const struct
    {
        float gain;
        float trim;
    } cases[] = { { 5.0f, 1.0f }, { 0.0f, 0.1f }, { 10.0f, 10.0f }, { 7.5f, 3.1622777f } };
    for (const auto& c : cases)
    {
        setPlain (*p, "preamp_gain", c.gain);
        p->timerCallback();
        EXPECT_NEAR (p->getCaptureTrim(), c.trim, 1.0e-5f * c.trim) << c.gain;
    }
    setPlain (*p, "preamp_gain", 5.0f);
    p->timerCallback();
    EXPECT_EQ (p->getCaptureTrim(), 1.0f);
}

TEST (Pump, ChangingTheFactoryCabinetDropsTheUserIrUnlessARestoreChangedIt)
{
    auto p = qvtest::makeAmpProcessor();
    auto& state = p->getParameterTree().state;
    p->timerCallback();
    auto chooseUserIr = [&] {
        state.setProperty ("cab_ir_user", "0123456789abcdef-100", nullptr);
        state.setProperty ("cab_ir_name", "Mine", nullptr);
        state.setProperty ("cab_ir_from", "/somewhere/mine.wav", nullptr);
    };

    chooseUserIr();
    setPlain (*p, "cab_ir", 3.0f);
    p->timerCallback();
    for (const char* name : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
        EXPECT_FALSE (state.hasProperty (name)) << name;

    chooseUserIr();
    p->armDeviceRestore(); // what a state restore does before its own cabinet change is seen
    setPlain (*p, "cab_ir", 5.0f);
    p->timerCallback();
    EXPECT_TRUE (state.hasProperty ("cab_ir_user"));

    setPlain (*p, "cab_ir", 6.0f); // the next change is the user's again
    p->timerCallback();
    EXPECT_FALSE (state.hasProperty ("cab_ir_user"));
}

TEST (Pump, ShapingChangesReconditionALoadedIrOnce)
{
    auto p = qvtest::makeAmpProcessor();
    p->prepareToPlay (48000.0, 256);
    std::vector<float> ir (4800, 0.0f);
    ir[0] = 1.0f;
    const auto bytes = qvtest::wavBytes (ir);
    ASSERT_TRUE (p->getCabStage().loadFromMemory (bytes.getData(), bytes.getSize()).wasOk());
    p->timerCallback();
    const int start = p->getCabReconditions();

    setPlain (*p, "cab_hpf_on", 1.0f);
    p->timerCallback();
    p->timerCallback();
    EXPECT_EQ (p->getCabReconditions(), start + 1);
    EXPECT_TRUE (p->getCabStage().getSettings().highPassOn);

    setPlain (*p, "cab_lpf_slope", 4.0f);
    p->timerCallback();
    EXPECT_EQ (p->getCabStage().getSettings().lowPassSlope, 48);
    EXPECT_EQ (p->getCabReconditions(), start + 2);
}

TEST (RetireList, FreesOnlyWhatTheAudioThreadHasPassedAndKeepsTheOrder)
{
    dunmere::RetireList<std::shared_ptr<int>> list;
    std::vector<std::weak_ptr<int>> watch;
    for (int epoch : { 4, 1, 3, 2, 5 })
    {
        auto object = std::make_shared<int> (epoch);
        watch.push_back (object);
        list.retire (std::move (object), epoch);
    }
    list.collect (3);
    EXPECT_EQ (list.size(), 3u);
    const bool alive[] = { true, false, true, false, true };
    for (size_t i = 0; i < watch.size(); ++i)
        EXPECT_EQ (! watch[i].expired(), alive[i]) << i;
    list.collect (6);
    EXPECT_EQ (list.size(), 0u);
}
