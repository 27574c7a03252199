// The built "Quorvela Amp.clap", loaded as a host loads it, against the VST3 build of the same
// processor.
#include "ClapTestHost.h"

#include "../processor/ParameterTableCases.h"
#include "AudioThreadGuard.h"
#include "Eventually.h"
#include "clapwrap/ParamIds.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

using namespace clapabi;

namespace
{
using claptest::product;

// Gives null both when the bundle holds no plug-in and when the instance cannot be made, so
// callers check the result before using it.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, QV_VST3_BUNDLE);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], rate, block, error);
}

// The VST3 wrapper's own stand-ins for MIDI controllers are not the processor's parameters,
// nor is the bypass it adds to a processor that has none.
std::vector<juce::AudioProcessorParameter*> processorParameters (juce::AudioPluginInstance& p, std::size_t clapCount)
{
    std::vector<juce::AudioProcessorParameter*> result;
    // The order is kept, so entry i can be compared with entry i of the CLAP list. The pointers
    // belong to the instance and last only as long as it does.
    for (auto* param : p.getParameters())
        if (! param->getName (64).startsWith ("MIDI CC "))
            result.push_back (param);
    // The last entry goes only when it is exactly one too many. With a CLAP count of 40, a list of
    // 41 ending in "Bypass" loses it, while a list of 40 keeps it as the processor's own.
    if (result.size() == clapCount + 1 && result.back()->getName (64) == "Bypass")
        result.pop_back();
    return result;
}

// Each side's text of a parameter's current value: the processor's own display, which both
// sides form from the value the processor keeps.
juce::String clapText (const claptest::Plugin& plugin, Id id)
{
    // The buffer starts as zeros, so a failed call is recorded and still returns a valid text.
    char text[256] {};
    EXPECT_TRUE (plugin.params->value_to_text (plugin.plugin, id, plugin.value (id), text, sizeof (text)));
    return text;
}

juce::String vst3Text (const juce::AudioProcessorParameter& p)
{
    // JUCE gives the text and the unit separately, so they are joined with a space, "3.0" and "dB"
    // making "3.0 dB", to match the CLAP side.
    auto text = p.getText (p.getValue(), 255);
    if (const auto label = p.getLabel(); label.isNotEmpty())
        text << " " << label;
    return text;
}

// A value for each parameter that both formats can express exactly: a whole step of a stepped
// parameter, any float of a continuous one. Returns the CLAP value and the normalised one.
std::pair<double, float> pickValue (const ParamInfo& info, juce::Random& random)
{
    if ((info.flags & paramIsStepped) != 0)
    {
        // nextInt excludes its bound, hence the + 1 to reach the maximum. For a range of 2 to 9
        // there are 7 steps, and a draw of 3 gives 5 for CLAP and 3/7 as the normalised value. A
        // range with no steps avoids the division.
        const auto steps = (int) (info.max_value - info.min_value);
        const auto k = random.nextInt (steps + 1);
        return { info.min_value + k, steps > 0 ? (float) k / (float) steps : 0.0f };
    }
    // One draw serves both sides, and turning a float into a double loses nothing.
    const auto x = random.nextFloat();
    return { (double) x, x };
}

void fillNoise (juce::Random& random, float* a, float* b, int n)
{
    for (int i = 0; i < n; ++i)
    {
        a[i] = random.nextFloat() * 2.0f - 1.0f;
        b[i] = random.nextFloat() * 2.0f - 1.0f;
    }
}
} // namespace

TEST (ClapProduct, EntryDescribesOnePluginAndRefusesWhatItDoesNotKnow)
{
    const auto& library = product();
    ASSERT_NE (library.entry, nullptr);
    EXPECT_EQ (library.entry->clap_version.major, 1u);
    const auto* factory = library.factory;
    ASSERT_NE (factory, nullptr);
    // The entry has to answer null for a factory id it does not serve, and for no id at all.
    EXPECT_EQ (library.entry->get_factory ("clap.preset-discovery-factory"), nullptr);
    EXPECT_EQ (library.entry->get_factory (nullptr), nullptr);

    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* desc = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (desc, nullptr);
    EXPECT_TRUE (isCompatible (desc->clap_version));
    EXPECT_STREQ (desc->id, "com.brannoch.quorvelaamp");
    EXPECT_STREQ (desc->name, "Quorvela Amp");
    EXPECT_STREQ (desc->vendor, "Brannoch");
    EXPECT_STREQ (desc->version, "1.0.0");
    ASSERT_NE (desc->features, nullptr);
    EXPECT_STREQ (desc->features[0], "audio-effect");
    // Index 1 is already past the single plug-in.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    claptest::Host host;
    EXPECT_EQ (factory->create_plugin (factory, &host.host, "com.example.other"), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, &host.host, nullptr), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, nullptr, desc->id), nullptr);
    // Only the version differs from the working host, so a refusal here can come from nothing
    // else.
    auto oldHost = host.host;
    oldHost.clap_version = { 0, 9, 0 };
    EXPECT_EQ (factory->create_plugin (factory, &oldHost, desc->id), nullptr);

    // A second init and its deinit leave the first one's library usable.
    {
        // The same file is opened a second time and closed again at the end of this block. The
        // plug-in made after it from the first library shows that this one still works.
        claptest::Library again (QV_CLAP_PLUGIN);
        EXPECT_NE (again.factory, nullptr);
    }
    claptest::Plugin plugin (library, host);
    EXPECT_TRUE (plugin);
}

TEST (ClapProduct, ShowsTheProcessorsPortsAndExtensions)
{
    claptest::Host host;
    claptest::Plugin plugin (product(), host);
    ASSERT_TRUE (plugin);
    // The extensions have different types, so they are listed as plain pointers to be checked in
    // one loop.
    for (const auto* ext : std::initializer_list<const void*> { plugin.audioPorts, plugin.notePorts, plugin.params, plugin.state,
                                                               plugin.latency, plugin.tail, plugin.render })
        EXPECT_NE (ext, nullptr);

    for (bool isInput : { true, false })
    {
        ASSERT_EQ (plugin.audioPorts->count (plugin.plugin, isInput), 1u);
        AudioPortInfo info {};
        ASSERT_TRUE (plugin.audioPorts->get (plugin.plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, portStereo);
        EXPECT_NE (info.flags & audioPortIsMain, 0u);
        // The pair names the port on the other side with id 0, so the host may use one buffer for
        // both.
        EXPECT_EQ (info.in_place_pair, 0u);
        EXPECT_STREQ (info.name, isInput ? "Input" : "Output");
    }

    ASSERT_EQ (plugin.notePorts->count (plugin.plugin, true), 1u);
    EXPECT_EQ (plugin.notePorts->count (plugin.plugin, false), 0u);
    NotePortInfo note {};
    ASSERT_TRUE (plugin.notePorts->get (plugin.plugin, 0, true, &note));
    EXPECT_NE (note.supported_dialects & noteDialectMidi, 0u);

    const auto vst3 = loadVst3 (48000.0, 512);
    ASSERT_NE (vst3, nullptr);
    const auto count = plugin.params->count (plugin.plugin);
    // The count is passed in so that one extra Bypass at the end is left out. Any other difference
    // between the two lists still fails.
    EXPECT_EQ (count, processorParameters (*vst3, count).size());
}

TEST (ClapProduct, ParameterListMatchesTheProductTable)
{
    claptest::Host host;
    claptest::Plugin plugin (product(), host);
    ASSERT_TRUE (plugin);
    const auto infos = plugin.paramInfos();
    // One entry more than the table, for the bypass, which is checked separately as the last one.
    ASSERT_EQ (infos.size(), (std::size_t) qvtest::parameterCaseCount + 1);

    auto text = [&] (Id id, double value)
    {
        char buffer[256] {};
        EXPECT_TRUE (plugin.params->value_to_text (plugin.plugin, id, value, buffer, sizeof (buffer)));
        return juce::String (buffer);
    };
    // The table keeps the unit apart from the text, so it is added here the way the plug-in shows
    // it, and left out when there is none.
    auto withLabel = [] (const qvtest::ParamCase& c, const char* t)
    {
        return *c.label != 0 ? juce::String (t) + " " + c.label : juce::String (t);
    };
    for (int i = 0; i < qvtest::parameterCaseCount; ++i)
    {
        const auto& expected = qvtest::parameterCases[i];
        const auto& info = infos[(std::size_t) i];
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (info.id, clapwrap::hashParamId (expected.id)) << "the plain hash of the id: no collision in the product";
        EXPECT_STREQ (info.name, expected.name);
        // Every kind in the table except a real number has to be shown to the host as stepped.
        EXPECT_EQ ((info.flags & paramIsStepped) != 0, expected.kind != qvtest::Kind::real);
        EXPECT_NE (info.flags & paramIsAutomatable, 0u);
        // The plug-in finds its factory data beside it.
        EXPECT_EQ (text (info.id, info.default_value), withLabel (expected, qvtest::factoryDefaultText (expected)));
        // The two ends of the range are compared as text, which checks the limits and the display
        // together.
        EXPECT_EQ (text (info.id, info.min_value), withLabel (expected, expected.firstText));
        EXPECT_EQ (text (info.id, info.max_value), withLabel (expected, expected.lastText));
    }
    EXPECT_EQ (infos.back().id, clapwrap::hashParamId ("bypass"));
    EXPECT_NE (infos.back().flags & paramIsBypass, 0u);
}

TEST (ClapProduct, OutputIsTheVst3OutputAtEveryRate)
{
    constexpr int block = 512;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Both plug-ins are made anew for each rate, so nothing carries over from the rate before.
        auto vst3 = loadVst3 (rate, block);
        ASSERT_NE (vst3, nullptr);
        // The amplifier stays off in both from the start, so neither requests a capture whose
        // load would land at a block that depends on thread timing: the rest must agree exactly.
        for (auto* param : vst3->getParameters())
            if (param->getName (64) == "Amp")
                param->setValueNotifyingHost (0.0f);
        // JUCE's VST3 host reads the latency before the plug-in prepares, and hears of a change
        // only through its own message loop; a second preparation reads the prepared figure.
        vst3->prepareToPlay (rate, block);
        vst3->releaseResources();
        vst3->prepareToPlay (rate, block);

        claptest::Host host;
        claptest::Plugin clap (product(), host);
        ASSERT_TRUE (clap);
        {
            claptest::InputEvents ampOff;
            for (const auto& info : clap.paramInfos())
                if (juce::String (info.name) == "Amp")
                    ampOff.addParam (info.id, 0.0);
            // The flush comes before activation, so the amplifier is off in the CLAP build before
            // its first block.
            clap.flush (ampOff);
        }
        ASSERT_TRUE (clap.activate (rate, block));
        ASSERT_TRUE (clap.startProcessing());
        EXPECT_EQ ((int) clap.latency->get (clap.plugin), vst3->getLatencySamples());
        // One side counts the tail in samples and the other in seconds, so a difference of one
        // sample from rounding is accepted.
        EXPECT_NEAR ((double) clap.tail->get (clap.plugin), vst3->getTailLengthSeconds() * rate, 1.0);

        // The generator runs on from block to block and starts again for each rate, so every rate
        // gets the same noise.
        juce::Random random (17);
        claptest::AudioIo io (block);
        claptest::OutputEvents out;
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < 24; ++b)
        {
            fillNoise (random, io.in (0), io.in (1), block);
            // The input is copied before either side runs, because processBlock writes its output
            // over this buffer.
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, io.inData[(std::size_t) c].data(), block);

            // Every few blocks some MIDI, in both.
            claptest::InputEvents events;
            juce::MidiBuffer midi;
            // This holds for blocks 1, 5, 9, 13, 17 and 21, so the controller value b * 5 goes
            // from 5 to 105 and stays within the 127 MIDI allows.
            if (b % 4 == 1)
            {
                events.addMidi (0xB0, 7, (std::uint8_t) (b * 5), 40);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, b * 5), 40);
                // The velocity 0.5 becomes 63.5 on the MIDI scale and rounds to 64, the value
                // given to the VST3 side.
                events.addNoteOn (64, 0.5, 300);
                midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 64), 300);
            }

            vst3->processBlock (buffer, midi);
            claptest::onAudioThread ([&] { EXPECT_EQ (clap.process (io.process (block, &events.list, &out.list)), processContinue); });

            // The samples have to be equal to the bit, with no tolerance. The first mismatch ends
            // the test and names its place.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (io.outData[(std::size_t) c][(std::size_t) i], buffer.getSample (c, i))
                        << "block " << b << " channel " << c << " sample " << i;
        }
        vst3->releaseResources();
    }
}

TEST (ClapProduct, ParametersAreSetFromBothThreadsAndStateMatchesVst3)
{
    claptest::Host host;
    claptest::Plugin first (product(), host);
    ASSERT_TRUE (first);
    auto vst3First = loadVst3 (48000.0, 512);
    ASSERT_NE (vst3First, nullptr);
    const auto infos = first.paramInfos();
    const auto vstParams = processorParameters (*vst3First, infos.size());
    ASSERT_EQ (infos.size(), vstParams.size());
    // Kept so that the test can tell later when the state has taken in the new values.
    juce::MemoryBlock vstInitial;
    vst3First->getStateInformation (vstInitial);

    // Main thread, inactive: one flush carries every value; each lands where the VST3 build
    // puts the same value.
    juce::Random random (5);
    claptest::InputEvents events, defaults;
    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        auto [clapValue, normalised] = pickValue (infos[i], random);
        if (juce::String (infos[i].name) == "Channel")
        {
            // Moving the channel switch brings in that channel's stored values, which is not
            // what this test looks at; it stays where it is.
            clapValue = infos[i].default_value;
            normalised = vstParams[i]->getDefaultValue();
        }
        // The two lists are filled side by side and used again further down, where the audio
        // thread sends the defaults and then these same values.
        events.addParam (infos[i].id, clapValue);
        defaults.addParam (infos[i].id, infos[i].default_value);
        vstParams[i]->setValueNotifyingHost (normalised);
    }
    first.flush (events);
    // The two builds count stepped values differently, so they are compared by the text they show.
    for (std::size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ (clapText (first, infos[i].id), vst3Text (*vstParams[i])) << infos[i].name;
    std::vector<double> values;
    // These are the values as the plug-in keeps them, perhaps snapped to a step, so the later
    // checks can ask for exact equality.
    for (const auto& info : infos)
        values.push_back (first.value (info.id));

    // Audio thread, processing: back to the defaults and then to the values again.
    ASSERT_TRUE (first.activate (48000.0, 512));
    ASSERT_TRUE (first.startProcessing());
    claptest::AudioIo io (512);
    // Going to the defaults first matters: the values are already in place, so sending them again
    // alone would prove nothing about this path.
    claptest::onAudioThread ([&] { first.process (io.process (512, &defaults.list, nullptr)); });
    for (const auto& info : infos)
        EXPECT_NEAR (first.value (info.id), info.default_value, 1e-6) << info.name;
    claptest::onAudioThread ([&] { first.process (io.process (512, &events.list, nullptr)); });
    for (std::size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ (first.value (infos[i].id), values[i]) << infos[i].name;

    // State: CLAP to CLAP and VST3 to VST3 give the same values on both sides, the bypass
    // included, and both are current at once.
    const auto bytes = first.save();
    claptest::Plugin second (product(), host);
    ASSERT_TRUE (second.load (bytes));

    vst3First->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    vst3First->processBlock (buffer, midi);
    juce::MemoryBlock vstState;
    // The state may follow the changes with a delay, so it is read until it differs from the one
    // taken at the start. vstState then holds that last reading.
    ASSERT_TRUE (qvtest::eventually ([&] {
        vst3First->getStateInformation (vstState);
        return vstState != vstInitial;
    }));
    auto vst3Second = loadVst3 (48000.0, 512);
    ASSERT_NE (vst3Second, nullptr);
    vst3Second->setStateInformation (vstState.getData(), (int) vstState.getSize());
    const auto vstRestored = processorParameters (*vst3Second, infos.size());
    // Collects the names of all parameters that differ, so one failure shows the whole list.
    auto differences = [&]
    {
        juce::StringArray names;
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (clapText (second, infos[i].id) != vst3Text (*vstRestored[i]))
                names.add (infos[i].name);
        return names;
    };
    EXPECT_EQ (differences().joinIntoString (", "), "");
    // The text could hide a small difference, so the restored CLAP values are also compared
    // exactly with those kept before the save.
    for (std::size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ (second.value (infos[i].id), values[i]) << infos[i].name;
}

TEST (ClapProduct, ProcessingAllocatesNothingAndTakesNoLock)
{
    claptest::Host host;
    claptest::Plugin plugin (product(), host);
    ASSERT_TRUE (plugin);
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    ASSERT_TRUE (plugin.startProcessing());

    // The buffers and event lists are made outside the measured calls, so their own allocations
    // are not counted.
    claptest::AudioIo io (256);
    claptest::InputEvents none, midi;
    midi.addMidi (0xC0, 3, 0, 0);
    midi.addMidi (0xB0, 11, 90, 17);
    midi.addNoteOn (40, 1.0, 100);
    claptest::onAudioThread ([&]
    {
        // The first block is not measured, so that one-time work at the start of processing does
        // not count.
        plugin.process (io.process (256, &none.list, nullptr));
        for (int b = 0; b < 4; ++b)
        {
            QV_EXPECT_REALTIME_SAFE (plugin.process (io.process (256, &none.list, nullptr)));
            QV_EXPECT_REALTIME_SAFE (plugin.process (io.process (256, &midi.list, nullptr)));
            // This block is shorter than the announced 256 frames, and its last frame is 99. The
            // note at 100 therefore lies just past the end, and that case has to stay free of
            // locks and allocations too.
            QV_EXPECT_REALTIME_SAFE (plugin.process (io.process (100, &midi.list, nullptr)));
        }
    });
}
