// The checks a strict validator runs, on the built VST3 through JUCE's hosting. The real-time
// checks of processing are the CLAP suite's and the processor's own: here JUCE's host allocates
// in every block and JUCE's VST3 client takes the processor's callback lock around each one.
#include "Eventually.h"
#include "HostedVst3.h"
#include "ValidationCases.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <thread>

using namespace qvtest;

namespace
{
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
}

std::string badSample (const juce::AudioBuffer<float>& buffer)
{
    return qvtest::badSample (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// The plug-in answers a host thread with the state its own message thread cached last, and
// applies a restore on that thread: wait until it shows the expected bytes.
bool showsState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& expected)
{
    return eventually ([&] { return stateOf (plugin) == expected; });
}

// Sets every parameter (but the bypass) to a random value and runs a block so that the values
// reach the plug-in. The new values start background work (a capture, a cabinet, the names of
// what plays) whose results land in the state: waits until saves give the same bytes.
juce::MemoryBlock randomise (juce::AudioPluginInstance& plugin, juce::Random& random)
{
    const auto before = stateOf (plugin);
    for (auto* p : ownParameters (plugin))
        if (! isBypass (*p))
            p->setValueNotifyingHost (random.nextFloat());
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    process (plugin, buffer);
    auto state = stateOf (plugin);
    EXPECT_TRUE (state != before) << "a save right after the edits holds them";
    for (int i = 0, same = 0; i < 400 && same < 4; ++i)
    {
        qvtest::pumpMessages (25);
        auto now = stateOf (plugin);
        same = now == state ? same + 1 : 0;
        state = std::move (now);
    }
    return state;
}

// JUCE's host reads the latency before the plug-in prepares and hears of a change through its
// message loop; a second preparation reads the prepared figure.
void prepareTwice (juce::AudioPluginInstance& plugin, double rate, int block)
{
    plugin.prepareToPlay (rate, block);
    plugin.releaseResources();
    plugin.prepareToPlay (rate, block);
}
} // namespace

TEST (Vst3Validation, DescriptionAndBusLayouts)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, QV_VST3_BUNDLE);
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Quorvela Amp");
    EXPECT_FALSE (d.manufacturerName.isEmpty());
    EXPECT_FALSE (d.version.isEmpty());
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_NE (d.uniqueId, 0);

    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_FALSE (plugin->canAddBus (true));

    using Set = juce::AudioChannelSet;
    struct LayoutCase
    {
        Set in, out;
        bool supported;
    };
    const LayoutCase cases[] = {
        { Set::mono(), Set::mono(), true },       { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },    { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " to " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        const auto before = plugin->getBusesLayout();
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported);
        EXPECT_EQ (plugin->setBusesLayout (layout), c.supported);
        if (! c.supported)
        {
            EXPECT_TRUE (plugin->getBusesLayout() == before) << "a refused layout changed the buses";
            continue;
        }
        // An accepted layout processes what it says.
        plugin->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (c.out.size(), 256);
        juce::Random random (3);
        for (int b = 0; b < 4; ++b)
        {
            fillNoise (buffer, random);
            process (*plugin, buffer);
            EXPECT_EQ (badSample (buffer), "");
        }
        plugin->releaseResources();
    }
}

TEST (Vst3Validation, EveryRateAndBlockSizeGivesCleanOutput)
{
    const auto sizes = validationBlockSizes();
    for (double rate : validationRates)
    {
        auto plugin = loadVst3 (rate, 512);
        ASSERT_NE (plugin, nullptr);
        juce::Random random (11);
        for (int block : sizes)
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + " block " + std::to_string (block));
            plugin->prepareToPlay (rate, block);
            juce::AudioBuffer<float> buffer (2, block);
            for (int b = 0; b < validationBlockCount (block); ++b)
            {
                fillNoise (buffer, random);
                process (*plugin, buffer);
                ASSERT_EQ (badSample (buffer), "") << "block " << b;
            }
            plugin->releaseResources();
        }
    }
}

TEST (Vst3Validation, VariableBlockSizes)
{
    constexpr int prepared = 512;
    auto plugin = loadVst3 (48000.0, prepared);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, prepared);
    juce::Random random (5);
    // Hosts send short and empty blocks at loop points and transport changes. A VST3 host may
    // not send more than it prepared for (JUCE's VST3 client writes past its scratch buffers
    // then); the processor's own handling of larger blocks is checked in process.
    juce::AudioBuffer<float> buffer (2, prepared);
    for (int n : variableBlockSizes (prepared, 300, 9))
    {
        SCOPED_TRACE (n);
        buffer.setSize (2, n, false, false, true);
        fillNoise (buffer, random);
        process (*plugin, buffer);
        ASSERT_EQ (badSample (buffer), "");
    }
}

TEST (Vst3Validation, SilenceGivesCleanOutputAtEveryRate)
{
    // The defaults, then random settings: both must fade to clean silence, never to denormals.
    for (double rate : validationRates)
        for (bool randomSettings : { false, true })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + (randomSettings ? " random settings" : " defaults"));
            auto plugin = loadVst3 (rate, 512);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (rate, 512);
            juce::Random random (21);
            if (randomSettings)
                randomise (*plugin, random);
            juce::AudioBuffer<float> buffer (2, 512);
            // A short burst, then two seconds of silence.
            fillNoise (buffer, random);
            process (*plugin, buffer);
            const int blocks = (int) (2.0 * rate / 512.0);
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                process (*plugin, buffer);
                ASSERT_EQ (badSample (buffer), "") << "block " << b;
            }
        }
}

TEST (Vst3Validation, ParametersSweptAndAutomatedFromBothThreads)
{
    auto plugin = loadVst3 (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    const auto params = ownParameters (*plugin);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random random (8);

    // Each parameter through its range (every step of a stepped one, up to 32), a block after
    // each value, the others at their defaults.
    for (auto* p : params)
    {
        SCOPED_TRACE (p->getName (64).toStdString());
        const int steps = juce::jlimit (2, 32, p->getNumSteps());
        for (int k = 0; k <= steps; ++k)
        {
            const float v = (float) k / (float) steps;
            p->setValueNotifyingHost (v);
            fillNoise (buffer, random);
            process (*plugin, buffer);
            ASSERT_EQ (badSample (buffer), "") << "value " << v;
            EXPECT_GE (p->getValue(), 0.0f);
            EXPECT_LE (p->getValue(), 1.0f);
            EXPECT_FALSE (p->getText (p->getValue(), 64).isEmpty());
        }
        p->setValueNotifyingHost (p->getDefaultValue());
    }

    // Random automation set on the processing thread between blocks, while the message thread
    // sets random values too.
    std::atomic<bool> done { false };
    std::string failure;
    std::thread audio ([&] {
        juce::Random r (99);
        juce::AudioBuffer<float> b (2, 256);
        for (int block = 0; block < 400 && failure.empty(); ++block)
        {
            for (int k = 0; k < 3; ++k)
                params[r.nextInt (params.size())]->setValue (r.nextFloat());
            fillNoise (b, r);
            process (*plugin, b);
            failure = badSample (b);
        }
        done = true;
    });
    while (! done)
    {
        params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
        qvtest::pumpMessages (1);
    }
    audio.join();
    EXPECT_EQ (failure, "");
}

TEST (Vst3Validation, StateSavedRestoredAndSavedAgainIsByteEqual)
{
    auto first = loadVst3 (48000.0, 512);
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    juce::Random random (31);
    const auto state = randomise (*first, random);

    // Restored into a new instance, it saves the same bytes; so does a third instance made
    // from the second, and the second after a sample-rate change and some processing.
    auto second = loadVst3 (48000.0, 512);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (showsState (*second, state)) << "restored state saves differently";

    second->prepareToPlay (96000.0, 1024);
    juce::AudioBuffer<float> buffer (2, 1024);
    for (int b = 0; b < 8; ++b)
    {
        fillNoise (buffer, random);
        process (*second, buffer);
    }
    second->releaseResources();
    second->prepareToPlay (44100.0, 128);
    EXPECT_TRUE (showsState (*second, state)) << "state changed with the sample rate";

    const auto again = stateOf (*second);
    auto third = loadVst3 (88200.0, 64);
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_TRUE (showsState (*third, state));

    // Restoring the same state into the instance that made it changes nothing.
    first->setStateInformation (state.getData(), (int) state.getSize());
    qvtest::pumpMessages (50);
    EXPECT_TRUE (showsState (*first, state));

    // Bad state bytes are refused without harm: the instance keeps what it had.
    const char junk[] = "\x00\x01not a state at all\xff";
    third->setStateInformation (junk, (int) sizeof (junk));
    third->setStateInformation (nullptr, 0);
    qvtest::pumpMessages (50);
    EXPECT_TRUE (showsState (*third, state));
}

TEST (Vst3Validation, ReportedLatencyIsMeasuredAndBypassIsTheDelayedInput)
{
    for (double rate : validationRates)
    {
        SCOPED_TRACE (rate);
        constexpr int block = 256;
        auto plugin = loadVst3 (rate, block);
        ASSERT_NE (plugin, nullptr);
        prepareTwice (*plugin, rate, block);
        // The factory device's capture lands while audio runs, and its delay is reported then:
        // measure once the report has stayed the same for a while.
        int latency = plugin->getLatencySamples();
        for (int round = 0, still = 0; round < 2000 && still < 40; ++round)
        {
            juce::AudioBuffer<float> silence (2, block);
            silence.clear();
            process (*plugin, silence);
            qvtest::pumpMessages (5);
            const int now = plugin->getLatencySamples();
            still = now == latency ? still + 1 : 0;
            latency = now;
        }
        EXPECT_GE (latency, 0);

        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);

        // An impulse through the bypassed plug-in comes out exactly the latency later, and alone.
        for (bool bypassed : { true, false })
        {
            SCOPED_TRACE (bypassed ? "bypassed" : "processed");
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            juce::AudioBuffer<float> buffer (2, block);
            // Let the switch settle and the previous signal fade.
            for (int b = 0; b < (int) (rate / block); ++b)
            {
                buffer.clear();
                process (*plugin, buffer);
            }
            std::vector<float> left;
            const int total = latency + 4 * block;
            for (int b = 0; b * block < total; ++b)
            {
                buffer.clear();
                if (b == 0)
                    buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
                process (*plugin, buffer);
                left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }
            // The processed path's peak comes at the latency (its linear-phase filters) or a
            // little after it (the cabinet's response), never before.
            const int peak = peakIndex (left);
            EXPECT_GE (peak, latency);
            EXPECT_LE (peak, latency + (int) (0.002 * rate)) << "more delay than reported";
            if (bypassed)
            {
                EXPECT_EQ (firstAbove (left, 1.0e-6f), latency);
                EXPECT_NEAR (left[(std::size_t) latency], 1.0f, 1.0e-6f);
            }
        }
    }
}

TEST (Vst3Validation, ReleaseAndPrepareManyTimes)
{
    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    juce::Random random (4);
    const auto sizes = validationBlockSizes();
    for (int round = 0; round < 40; ++round)
    {
        const double rate = validationRates[round % std::size (validationRates)];
        const int block = sizes[(std::size_t) round % sizes.size()];
        SCOPED_TRACE ("round " + std::to_string (round));
        plugin->prepareToPlay (rate, block);
        if (round % 3 == 0)
            plugin->prepareToPlay (rate, block); // twice in a row, as some hosts do
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < 2; ++b)
        {
            fillNoise (buffer, random);
            process (*plugin, buffer);
            ASSERT_EQ (badSample (buffer), "");
        }
        plugin->releaseResources();
        if (round % 4 == 0)
            plugin->releaseResources(); // and released twice
    }
}

TEST (Vst3Validation, ParameterTextsRoundTripAndJunkTextIsHarmless)
{
    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    juce::Random random (6);
    // VST3 carries texts as UTF-16, so broken UTF-8 cannot reach the plug-in this way.
    const char* junk[] = { "", "  ", "abc", "nan", "-inf", "1e309", "99999999999999999999999999 Hz", "\xc3\xa9 dB" };
    for (auto* p : ownParameters (*plugin))
    {
        SCOPED_TRACE (p->getName (64).toStdString());
        // The text of a value reads back to the same text, at both ends and between.
        for (float v : { 0.0f, 1.0f, random.nextFloat() })
        {
            const auto text = p->getText (v, 64);
            EXPECT_FALSE (text.isEmpty());
            EXPECT_EQ (p->getText (p->getValueForText (text), 64), text);
        }
        // Junk text from the host gives a value in range.
        for (const char* t : junk)
        {
            const auto v = p->getValueForText (juce::String::fromUTF8 (t));
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << t << " gives " << v;
        }
    }
}

TEST (Vst3Validation, EveryProgramOfTheProgramListsHasAName)
{
    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    // JUCE's host shows no program list of one program, so ask the plug-in's unit info itself.
    struct ComponentOf final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);
    int programs = 0;
    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        ASSERT_EQ (units->getProgramListInfo (list, info), Steinberg::kResultOk);
        for (Steinberg::int32 p = 0; p < info.programCount; ++p, ++programs)
        {
            Steinberg::Vst::String128 name {};
            ASSERT_EQ (units->getProgramName (info.id, p, name), Steinberg::kResultOk);
            EXPECT_FALSE (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)).trim().isEmpty())
                << "list " << list << " program " << p;
        }
    }
    EXPECT_GE (programs, 1);
    units->release();
}

TEST (Vst3Validation, BundleKeepsItsFactoryDataInResourcesAndPlaysFromAnywhere)
{
    const juce::File bundle (QV_VST3_BUNDLE);
    EXPECT_TRUE (bundle.getChildFile ("Contents/Resources/Factory/sets/QuorvelaAmp.txt").existsAsFile());
    EXPECT_FALSE (bundle.getChildFile ("Contents/x86_64-linux/Factory").exists()) << "data beside the library";

    // A copy of the bundle somewhere else plays the factory channel from its own resources.
    const auto place = juce::File::createTempFile ("vst3");
    ASSERT_TRUE (place.createDirectory());
    const auto copy = place.getChildFile ("Quorvela Amp.vst3");
    ASSERT_TRUE (bundle.copyDirectoryTo (copy));
    {
        auto plugin = loadVst3At (copy.getFullPathName(), 48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        EXPECT_TRUE (playsSound (*plugin, 512));
    }
    place.deleteRecursively();
}

TEST (Vst3Validation, ResetOrANewPreparationThenRenderIsAFreshPreparationThenRender)
{
    constexpr int block = 512;
    // Long delay and reverb tails; the amplifier off, so that no capture lands at a block that
    // depends on thread timing.
    auto setUp = [] (juce::AudioPluginInstance& plugin) {
        for (auto* p : ownParameters (plugin))
        {
            const auto name = p->getName (64);
            if (name == "Amp")
                p->setValueNotifyingHost (0.0f);
            else if (name == "Delay" || name == "Reverb")
                p->setValueNotifyingHost (1.0f);
            else if (name == "Delay Mix" || name == "Mix" || name == "Delay Repeats")
                p->setValueNotifyingHost (0.7f);
        }
    };
    auto play = [] (juce::AudioPluginInstance& plugin, int blocks, int seed) {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, block);
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b)
        {
            fillNoise (buffer, random);
            buffer.applyGain (0.2f);
            process (plugin, buffer);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return left;
    };

    auto fresh = loadVst3 (48000.0, block);
    ASSERT_NE (fresh, nullptr);
    setUp (*fresh);
    prepareTwice (*fresh, 48000.0, block);
    const auto expected = play (*fresh, 40, 2);

    for (bool reset : { true, false })
    {
        SCOPED_TRACE (reset ? "reset" : "released and prepared again");
        auto used = loadVst3 (48000.0, block);
        ASSERT_NE (used, nullptr);
        setUp (*used);
        prepareTwice (*used, 48000.0, block);
        play (*used, 60, 1);
        if (reset)
            used->reset();
        else
            prepareTwice (*used, 48000.0, block);
        const auto got = play (*used, 40, 2);
        float worst = 0.0f;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max (worst, std::fabs (got[i] - expected[i]));
        EXPECT_EQ (worst, 0.0f) << "what played before still sounds";
    }
}

TEST (Vst3Validation, AnOfflineRenderPlaysFromItsFirstBlockWhatARealTimeRenderPlays)
{
    constexpr int block = 512;
    auto play = [] (juce::AudioPluginInstance& plugin, int blocks) {
        juce::Random random (4);
        juce::AudioBuffer<float> buffer (2, block);
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b)
        {
            fillNoise (buffer, random);
            buffer.applyGain (0.2f);
            process (plugin, buffer);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return left;
    };

    // Real time: silence while the factory channel's capture lands, then a reset, so that only
    // the loads are carried over.
    auto live = loadVst3 (48000.0, block);
    ASSERT_NE (live, nullptr);
    prepareTwice (*live, 48000.0, block);
    juce::AudioBuffer<float> silence (2, block);
    for (const auto end = juce::Time::getMillisecondCounter() + 3000; juce::Time::getMillisecondCounter() < end;)
    {
        silence.clear();
        process (*live, silence);
        juce::Thread::sleep (5);
    }
    live->reset();
    const auto expected = play (*live, 8);

    // Offline, fresh: the very first block already plays the capture.
    auto bounce = loadVst3 (48000.0, block);
    ASSERT_NE (bounce, nullptr);
    bounce->setNonRealtime (true);
    prepareTwice (*bounce, 48000.0, block);
    const auto got = play (*bounce, 8);
    float firstBlockPeak = 0.0f, worst = 0.0f;
    for (int i = 0; i < block; ++i)
        firstBlockPeak = std::max (firstBlockPeak, std::fabs (got[(std::size_t) i]));
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max (worst, std::fabs (got[i] - expected[i]));
    EXPECT_GT (firstBlockPeak, 1.0e-3f) << "the bounce starts silent";
    EXPECT_LE (worst, 1.0e-6f) << "the bounce differs from the real-time render";
}

// What a host reads back at once: a restore is in force when the call returns, bypass
// included, and stays so; a save right after an edit holds it; bytes that are no state change
// nothing. (JUCE's hosting cannot say whether the plug-in took the bytes: what plays is compared.)
TEST (Vst3Validation, StateIsInForceAtOnceHoldsTheLastEditAndBadBytesChangeNothing)
{
    auto first = loadVst3 (48000.0, 512);
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    juce::Random random (77);
    const auto own = ownParameters (*first);
    for (auto* p : own)
        p->setValueNotifyingHost (isBypass (*p) ? 1.0f : random.nextFloat());
    const auto state = stateOf (*first); // at once, on the host's thread

    auto second = loadVst3 (48000.0, 512);
    ASSERT_NE (second, nullptr);
    const auto mine = ownParameters (*second);
    ASSERT_EQ (mine.size(), own.size());
    second->setStateInformation (state.getData(), (int) state.getSize());
    const auto differences = [&] {
        juce::StringArray names;
        for (int i = 0; i < own.size(); ++i)
            if (mine[i]->getText (mine[i]->getValue(), 64) != own[i]->getText (own[i]->getValue(), 64))
                names.add (own[i]->getName (64));
        return names.joinIntoString (", ");
    };
    EXPECT_EQ (differences(), "") << "read back at once";
    for (auto* p : mine)
        if (isBypass (*p))
            EXPECT_EQ (p->getValue(), 1.0f) << "the bypass is part of the state";
    qvtest::pumpMessages (500);
    EXPECT_EQ (differences(), "") << "and the restore that follows moves none of them";

    const auto kept = stateOf (*second);
    const char junk[] = "\x13\x7f not a state \xa5\x42";
    second->setStateInformation (junk, (int) sizeof (junk));
    second->setStateInformation (state.getData(), (int) state.getSize() / 2);
    second->setStateInformation (nullptr, 0);
    qvtest::pumpMessages (100);
    EXPECT_EQ (differences(), "");
    EXPECT_TRUE (stateOf (*second) == kept);
}
