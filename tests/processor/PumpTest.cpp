/*
 * Drives a whole AmpProcessor by hand: a test sets parameters, calls timerCallback() itself and
 * reads what that tick has done. Devices are put on the shelf before the processor is made, and
 * the shelf, declared first, is destroyed after it. Device loads run on the processor's pool and
 * come back as messages, so some tests hold the pool or leave the queue undelivered to fix the
 * order of events. The last test needs no processor and checks RetireList alone.
 */
#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using dunmere::AmpProcessor;

// Empties the message queue without waiting: with true as its argument the dispatch returns false
// once nothing is pending, and that ends the loop.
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

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that hosts use.
// A failed ASSERT leaves only this helper, so the calling test runs on after an unknown id.
void setPlain (AmpProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.findParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A device whose switch "channel" picks one of three captures, with a stepped third tone knob.
void addSwitchedAmp (qvtest::DeviceShelf& shelf, const juce::String& name)
{
    // All three channels share the same capture bytes. The tests tell them apart by the chosen
    // position and not by sound.
    const auto id = qvtest::identityCapture();
    nlohmann::json files = nlohmann::json::array();
    std::vector<std::pair<juce::String, std::string>> contents;
    for (const char* channel : { "A", "B", "C" })
    {
        const std::string file = std::string ("ch") + channel + ".neural";
        files.push_back ({ { "file", file }, { "settings", { { "channel", channel } } } });
        contents.emplace_back (file, id);
    }
    // In nlohmann's brace lists, pairs that begin with a string become an object, and other lists
    // become arrays. So this is an array of one control object whose "values" is an array of three
    // names.
    const nlohmann::json controls = nlohmann::json::array ({ { { "name", "channel" }, { "values", { "A", "B", "C" } } } });
    const nlohmann::json tones = nlohmann::json::array ({ qvtest::steppedTone ("bright", { "Off", "On" }),
                                                         qvtest::steppedTone ("deep", { "Off", "On" }),
                                                         qvtest::steppedTone ("voice", { "Lo", "Mid", "Hi" }) });
    shelf.addRig (name, qvtest::rigOf (name.toStdString(), files, controls, tones), contents);
}

// Holds a pool thread until the test lets it go.
struct Latch
{
    // Guards both flags. One condition variable serves two kinds of waiters, the held jobs and the
    // test, so each change wakes all of them and each checks its own flag.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;

    void hold()
    {
        std::unique_lock<std::mutex> lock (mutex);
        entered = true;
        changed.notify_all();
        // The wait gives up the mutex while it sleeps, so waitEntered() and release() can get in.
        // released is never reset: a job that arrives after the release passes straight through.
        changed.wait (lock, [&] { return released; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Gives up after 20 seconds and returns false if no job has started by then. The first job
        // to enter is enough, even when several are to be held.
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

TEST (Pump, ProcessorDestroyedWhileItsPoolIsBusyDropsTheLoadAndThePool)
{
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Alpha", qvtest::identityCapture());
    // Shared by the two jobs and the releasing thread, each holding its own reference, so the
    // latch lives until the last of them is done with it.
    auto latch = std::make_shared<Latch>();
    std::weak_ptr<juce::ThreadPool> pool;
    // Declared outside the block so that it can be joined once the processor is gone. The test's
    // own thread is inside the destructor by then and could not open the latch itself.
    std::thread releaser;
    {
        auto p = qvtest::makeAmpProcessor();
        pool = p->getThreadPool();
        // Both threads busy, so the device's load waits in the queue or runs beside a held job.
        for (int i = 0; i < 2; ++i)
            pool.lock()->addJob ([latch] { latch->hold(); });
        ASSERT_TRUE (latch->waitEntered());
        p->prepareToPlay (44100.0, 256); // asks for the load
        // The jobs finish only while the processor is already being destroyed.
        releaser = std::thread ([latch] {
            juce::Thread::sleep (100);
            latch->release();
        });
    } // the processor waits for its running jobs, drops the queued load and its pool
    // The weak pointer kept from before shows that no other owner holds the pool after the
    // processor's end.
    EXPECT_TRUE (pool.expired());
    releaser.join();
    pumpMessages(); // results posted meanwhile find no processor
}

TEST (Pump, ALoadIsNamedOnlyWhileItsDeviceIsStillTheOnePlaying)
{
    for (const bool deviceChangedMeanwhile : { false, true })
    {
        SCOPED_TRACE (deviceChangedMeanwhile ? "device changed meanwhile" : "same device");
        qvtest::DeviceShelf shelf;
        shelf.addCapture ("Alpha", qvtest::identityCapture());
        shelf.addCapture ("Beta", qvtest::identityCapture());
        auto p = qvtest::makeAmpProcessor();
        auto& block = p->getCapturedBlock();
        ASSERT_EQ (block.deviceList().size(), 2u);
        setPlain (*p, "preamp_device", 0.0f);
        p->prepareToPlay (44100.0, 256); // Alpha's load goes to the pool
        // Remembered to prove below that the device change starts a new generation, which makes
        // the result already in the queue a stale one.
        const auto generation = p->getLoadGeneration();
        // Its result is posted but not yet delivered.
        auto pool = p->getThreadPool().lock();
        // Only sleeps and dispatches nothing, so the finished job's message stays in the queue
        // while the device is changed.
        for (int i = 0; i < 20000 && pool->getNumJobs() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_EQ (pool->getNumJobs(), 0);
        if (deviceChangedMeanwhile)
        {
            setPlain (*p, "preamp_device", 1.0f);
            p->timerCallback();
            EXPECT_NE (p->getLoadGeneration(), generation);
        }

        const std::string expected = deviceChangedMeanwhile ? "Beta.neural" : "Alpha.neural";
        bool staleNamed = false;
        // The stale name is looked for in every round and remembered, because Alpha's name could
        // show up briefly and be replaced by Beta's before the wait ends.
        ASSERT_TRUE (qvtest::tickUntil (*p, [&] {
            staleNamed = staleNamed || (deviceChangedMeanwhile && block.loadedName (0) == "Alpha.neural");
            return block.loadedName (0) == expected;
        }));
        EXPECT_FALSE (staleNamed);
        ASSERT_TRUE (qvtest::captureLands (*p));
        // A 48 kHz model played at 44.1 kHz adds its resampling delay.
        EXPECT_EQ (p->getLatencyInUse(),
                   block.rigPlayer().latencySamples() + p->getLimiterLatency());
        // Makes sure that there is a resampling delay at all; with zero the sum above could hold
        // without testing it.
        EXPECT_GT (block.rigPlayer().latencySamples(), 0);
    }
}

TEST (Pump, SelectionsAreClampedToTheSwitchChoices)
{
    qvtest::DeviceShelf shelf;
    addSwitchedAmp (shelf, "Alpha");
    auto p = qvtest::makeAmpProcessor();
    setPlain (*p, "preamp_device", 0.0f);
    // With three choices the highest index is 2, so a wanted 15 ends at "C". The last case goes
    // back to 0 and shows that an earlier clamp does not stick.
    const struct
    {
        float wanted;
        int selected;
        const char* choice;
    } cases[] = { { 1.0f, 1, "B" }, { 15.0f, 2, "C" }, { 0.0f, 0, "A" } };
    for (const auto& c : cases)
    {
        setPlain (*p, "preamp_sel1", c.wanted);
        p->timerCallback();
        EXPECT_EQ (p->getSlotSelections()[0], c.selected) << c.wanted;
        EXPECT_EQ (p->getRigPlayer().currentChoices().at ("channel"), c.choice) << c.wanted;
    }
}

TEST (Pump, ASteppedKnobPicksItsNearestPosition)
{
    qvtest::DeviceShelf shelf;
    addSwitchedAmp (shelf, "Alpha");
    auto p = qvtest::makeAmpProcessor();
    setPlain (*p, "preamp_device", 0.0f);
    p->timerCallback();
    // Three positions lie at 0, 0.5 and 1, so the index is twice the value, rounded. 0.76 gives
    // 1.52 and so 2; 0.25 gives 0.5, which goes to 0; 0.75 gives 1.5, which goes to 2.
    const struct
    {
        float value;
        const char* position;
    } cases[] = { { 0.5f, "Mid" }, { 0.76f, "Hi" }, { 0.25f, "Lo" }, { 0.75f, "Hi" }, { 0.0f, "Lo" } }; // halves go to even
    for (const auto& c : cases)
    {
        setPlain (*p, "preamp_meas3", c.value);
        p->timerCallback();
        EXPECT_EQ (p->getRigPlayer().currentToneChoices().at ("voice"), c.position) << c.value;
    }
}

TEST (Pump, GainWithoutAGainAxisIsATrimAroundTheMiddle)
{
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Alpha", qvtest::identityCapture());
    auto p = qvtest::makeAmpProcessor();
    setPlain (*p, "preamp_device", 0.0f);
    p->timerCallback();
    ASSERT_TRUE (p->getRigPlayer().isLoaded());
    // The trim fits ten to the power of (gain - 5) / 5, a range of 20 dB to either side. Gain 7.5
    // gives the square root of ten, about 3.162.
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
    // Compared exactly, without a tolerance: back in the middle, the knob must leave the level
    // untouched after the earlier trims.
    EXPECT_EQ (p->getCaptureTrim(), 1.0f);
}

// A gain-stepped capture set: one capture at each of the steps 0, 5, 10, 15 and 20 of a Gain
// control swept over 20 steps.
void addGainSteppedAmp (qvtest::DeviceShelf& shelf, const juce::String& name)
{
    nlohmann::json files = nlohmann::json::array();
    std::vector<std::pair<juce::String, std::string>> contents;
    for (const char* step : { "0", "5", "10", "15", "20" })
    {
        const std::string file = std::string ("g") + step + ".neural";
        files.push_back ({ { "file", file }, { "settings", { { "Gain", step } } } });
        contents.emplace_back (file, qvtest::identityCapture());
    }
    // The values are the same strings as the Gain settings of the files. With a sweep of 20, the
    // knob's 0 to 10 covers the axis at two steps per unit.
    const nlohmann::json controls = nlohmann::json::array (
        { { { "name", "Gain" }, { "role", "gain" }, { "values", { "0", "5", "10", "15", "20" } }, { "sweep", 20 } } });
    shelf.addRig (name, qvtest::rigOf (name.toStdString(), files, controls), contents);
}

TEST (Pump, TheGainKnobMovesAlongTheGainAxis)
{
    qvtest::DeviceShelf shelf;
    addGainSteppedAmp (shelf, "Stepped");
    auto p = qvtest::makeAmpProcessor();
    setPlain (*p, "preamp_device", 0.0f);
    p->timerCallback();
    auto& player = p->getRigPlayer();
    ASSERT_TRUE (player.isLoaded());
    // The capture heard: the one of the pair the blend leans to.
    const auto heard = [&] {
        const int slot = player.wantedShare() >= 0.5 ? 1 : 0;
        return player.rigStage().captures.captures[(size_t) player.selectedCapture (slot)].file;
    };

    // The wanted step is twice the gain. Without smooth it goes to the nearest captured step: 6.5
    // gives 13 and so 15. Smooth keeps it between two captures: 12 lies 2/5 of the way from 10 to
    // 15, a share of 0.4. Boost adds 10 after the snap: gain 8 gives 16, snapped to 15 and raised
    // to 25, which stops at 20 with the 5 left over turned into 3 dB.
    const struct
    {
        bool smooth, boost;
        float gain;
        double value, extraDb;
        const char* capture;
        double share; // of the upper capture of the pair; -1 when one capture plays
    } cases[] = {
        { false, false, 5.0f, 10.0, 0.0, "g10.neural", -1 },
        { false, false, 6.0f, 10.0, 0.0, "g10.neural", -1 }, // 12 snaps to the step at 10
        { false, false, 6.5f, 15.0, 0.0, "g15.neural", -1 },
        { false, false, 0.0f, 0.0, 0.0, "g0.neural", -1 },
        { false, false, 10.0f, 20.0, 0.0, "g20.neural", -1 },
        { true, false, 6.0f, 12.0, 0.0, "g10.neural", 0.4 }, // between 10 and 15, blended
        { true, false, 7.0f, 14.0, 0.0, "g15.neural", 0.8 },
        { false, true, 5.0f, 20.0, 0.0, "g20.neural", -1 },  // two steps harder
        { false, true, 2.5f, 15.0, 0.0, "g15.neural", -1 },
        { false, true, 8.0f, 20.0, 3.0, "g20.neural", -1 },  // one step past the last: 3 dB more
        { false, true, 10.0f, 20.0, 6.0, "g20.neural", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "gain " << c.gain << (c.smooth ? " smooth" : "") << (c.boost ? " boost" : ""));
        setPlain (*p, "preamp_smooth", c.smooth ? 1.0f : 0.0f);
        setPlain (*p, "preamp_boost", c.boost ? 1.0f : 0.0f);
        setPlain (*p, "preamp_gain", c.gain);
        p->timerCallback();
        EXPECT_EQ (p->getCaptureTrim(), 1.0f) << "the captures keep their own level";
        EXPECT_NEAR (p->getCaptureGainValue(), c.value, 1e-9);
        EXPECT_NEAR (p->getCaptureExtraBoostDb(), c.extraDb, 1e-6);
        EXPECT_EQ (heard(), c.capture);
        // A single capture can show in several ways: both slots hold the same one, one slot is
        // empty with id 0, or the blend stands fully on one side.
        if (c.share < 0)
            EXPECT_TRUE (player.selectedCapture (0) == player.selectedCapture (1) || player.wantedId (0) == 0
                         || player.wantedId (1) == 0 || player.wantedShare() == 0.0 || player.wantedShare() == 1.0);
        else
        {
            // wantedShare() is the weight of slot 1, but either slot may hold the upper capture.
            // With g15 in slot 0 and g10 in slot 1, a share of 0.2 means 0.8 for g15, so it is
            // turned round before the comparison.
            const double share = player.selectedCapture (0) < player.selectedCapture (1) ? player.wantedShare()
                                                                                        : 1.0 - player.wantedShare();
            EXPECT_NEAR (share, c.share, 1e-9);
        }
    }
}

TEST (Pump, APreparationHasTheGainAppliedAgain)
{
    qvtest::DeviceShelf shelf;
    addGainSteppedAmp (shelf, "Stepped");
    auto p = qvtest::makeAmpProcessor();
    setPlain (*p, "preamp_device", 0.0f);
    setPlain (*p, "preamp_gain", 5.0f);
    p->prepareToPlay (48000.0, 256);
    auto& player = p->getRigPlayer();
    ASSERT_TRUE (player.isLoaded());
    const auto heard = [&] { return player.rigStage().captures.captures[(size_t) player.selectedCapture (0)].file; };
    ASSERT_EQ (heard(), "g10.neural");
    // The player is left elsewhere on its axis; the knob has not moved since.
    ASSERT_TRUE (player.setControl ("Gain", 0.0));
    ASSERT_EQ (heard(), "g0.neural");
    p->timerCallback();
    EXPECT_EQ (heard(), "g0.neural") << "an unmoved knob is not sent again";
    // No tick follows before the check, so the preparation itself must send the unmoved knob's
    // value again and bring the player back from g0 to g10.
    p->prepareToPlay (96000.0, 512);
    EXPECT_EQ (heard(), "g10.neural");
}

TEST (Pump, ChangingTheFactoryCabinetDropsTheUserIrUnlessARestoreChangedIt)
{
    auto p = qvtest::makeAmpProcessor();
    auto& state = p->getParameterTree().state;
    // One tick before anything is chosen, so that the starting cabinet has been seen and the later
    // values count as changes.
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
    // Arming spares the user IR for one cabinet change only. The tick below uses it up, and the
    // change to 6 drops the IR again.
    p->armDeviceRestore(); // what a state restore does before its own cabinet change is seen
    setPlain (*p, "cab_ir", 5.0f);
    p->timerCallback();
    EXPECT_TRUE (state.hasProperty ("cab_ir_user"));

    setPlain (*p, "cab_ir", 6.0f); // the next change is the user's again
    p->timerCallback();
    EXPECT_FALSE (state.hasProperty ("cab_ir_user"));
}

TEST (Pump, ARestoredCabinetIsPutInPlaceAlsoAfterAPreparationOnAHostThread)
{
    for (const bool preparedOnHostThread : { false, true })
    {
        SCOPED_TRACE (preparedOnHostThread ? "prepared on a host thread" : "no preparation");
        auto p = qvtest::makeAmpProcessor();
        p->prepareToPlay (48000.0, 256);
        p->timerCallback();
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        p->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto before = p->getCabIrSequence();
        // Joined at once, so nothing runs in parallel; what differs is only that the preparation
        // happens on another thread than the ticks.
        if (preparedOnHostThread)
            std::thread ([&] { p->prepareToPlay (44100.0, 512); }).join();
        p->timerCallback();
        // Counted from after the restore, so the load must come with this tick: 0 would mean a
        // lost request and 2 a double load. The second tick checks that the request is cleared.
        EXPECT_EQ (p->getCabIrSequence(), before + 1) << "the restored cabinet is loaded once";
        p->timerCallback();
        EXPECT_EQ (p->getCabIrSequence(), before + 1);
    }
}

TEST (Pump, ShapingChangesReconditionALoadedIrOnce)
{
    auto p = qvtest::makeAmpProcessor();
    p->prepareToPlay (48000.0, 256);
    // A unit impulse of 4800 samples, which is 0.1 seconds at the 48 kHz that wavBytes assumes by
    // default.
    std::vector<float> ir (4800, 0.0f);
    ir[0] = 1.0f;
    const auto bytes = qvtest::wavBytes (ir);
    ASSERT_TRUE (p->getCabStage().loadFromMemory (bytes.getData(), bytes.getSize()).wasOk());
    p->timerCallback();
    const int start = p->getCabReconditions();

    setPlain (*p, "cab_hpf_on", 1.0f);
    // Two ticks for one change: the second finds the same settings and must not recondition again,
    // so the count goes up by one.
    p->timerCallback();
    p->timerCallback();
    EXPECT_EQ (p->getCabReconditions(), start + 1);
    EXPECT_TRUE (p->getCabStage().getSettings().highPassOn);

    // 4 is the position in the list of slopes, and the stage's settings hold the slope itself, 48.
    // The change counts as a reconditioning although this test never switches the low pass on.
    setPlain (*p, "cab_lpf_slope", 4.0f);
    p->timerCallback();
    EXPECT_EQ (p->getCabStage().getSettings().lowPassSlope, 48);
    EXPECT_EQ (p->getCabReconditions(), start + 2);
}

TEST (RetireList, FreesOnlyWhatTheAudioThreadHasPassedAndKeepsTheOrder)
{
    dunmere::RetireList<std::shared_ptr<int>> list;
    std::vector<std::weak_ptr<int>> watch;
    // The epochs are out of order, so a collection that stopped at the first object to keep, here
    // 4, would miss 1 and 2 behind it.
    for (int epoch : { 4, 1, 3, 2, 5 })
    {
        auto object = std::make_shared<int> (epoch);
        // The weak pointer is taken before the move, after which the list is the only owner and an
        // expired entry means that the object was freed.
        watch.push_back (object);
        list.retire (std::move (object), epoch);
    }
    // Frees what lies strictly below 3: the objects of epochs 1 and 2 go, while 3 itself stays
    // with 4 and 5.
    list.collect (3);
    EXPECT_EQ (list.size(), 3u);
    const bool alive[] = { true, false, true, false, true };
    for (size_t i = 0; i < watch.size(); ++i)
        EXPECT_EQ (! watch[i].expired(), alive[i]) << i;
    list.collect (6);
    EXPECT_EQ (list.size(), 0u);
}
