// The layer's behaviour, seen through the probe plug-in (see probe/ProbeProcessor.cpp).
#include "ClapTestHost.h"

#include "AudioThreadGuard.h"
#include "clapwrap/ParamIds.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <dlfcn.h>

#include <cmath>
#include <memory>

using namespace clapabi;

namespace
{
// The static is made at the first call and shared by all the tests here. It keeps the module
// loaded, which callProbe relies on to find it.
const claptest::Library& probeLibrary()
{
    static claptest::Library library (QV_CLAP_PROBE);
    return library;
}

// The host sees only these numeric ids. They are computed from the text ids with the layer's own
// hash, so no numbers are written down here.
const Id gainId = clapwrap::hashParamId ("gain");
const Id modeId = clapwrap::hashParamId ("mode");
const Id countId = clapwrap::hashParamId ("count");
const Id onId = clapwrap::hashParamId ("on");
const Id bypassId = clapwrap::hashParamId ("bypass");

// The expected gains in these tests come from this range, so it has to agree with the probe's. The
// skew puts -6 dB at 0.5, which moves 0 dB up to about 0.61.
juce::NormalisableRange<float> gainRange()
{
    juce::NormalisableRange<float> range (-24.0f, 24.0f, 0.1f);
    range.setSkewForCentre (-6.0f);
    return range;
}

float gainNormalised (float dB) { return gainRange().convertTo0to1 (dB); }

// A normalised gain as the parameter keeps it: on its 0.1 dB steps.
double gainSnapped (double normalised)
{
    // The way through dB and back is needed because the steps are even in dB but not in the
    // normalised value. For example 0.75 is about 7.95 dB, snaps to 7.9 dB and comes back as about
    // 0.7492.
    const auto range = gainRange();
    return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 ((float) normalised)));
}

// Calls one of the probe's exported test hooks.
template <typename... Args>
void callProbe (const char* name, Args... args)
{
    using Fn = void (*) (Args...);
    // RTLD_NOLOAD yields a handle only when the module is already in memory, so the hook acts on
    // the module the tests are using. It also takes a reference, which dlclose gives back at the
    // end.
    auto* handle = dlopen (QV_CLAP_PROBE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (handle, nullptr);
    // The function type is built from the deduced argument types, and dlsym checks nothing. A
    // caller has to pass exactly the types the hook was compiled with.
    auto fn = reinterpret_cast<Fn> (dlsym (handle, name));
    ASSERT_NE (fn, nullptr);
    fn (args...);
    dlclose (handle);
}

// The declared parameter types settle the hook's signature as const char* and float, even if a
// caller writes a double. The edit is made on the calling thread.
void probeEdit (const char* id, float normalised) { callProbe ("probeEdit", id, normalised); }

// GoogleTest makes a new fixture for each test, so the plug-in's values and the host's counters
// start afresh while the loaded library is shared.
class ClapLayer : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the plug-in
    // without checking it again.
    void SetUp() override { ASSERT_TRUE (plugin); }

    // Processes one block on an audio thread, input 1.0 on channel 0 and 0.25 on channel 1.
    void run (std::uint32_t frames, const claptest::InputEvents& events)
    {
        // The buffers are made to fit this block and kept in the fixture, so a test can read the
        // output after run returns.
        io = std::make_unique<claptest::AudioIo> (frames);
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            io->in (0)[i] = 1.0f;
            io->in (1)[i] = 0.25f;
        }
        // Cleared first, so what a test finds in the list came from this block alone.
        out.clear();
        claptest::onAudioThread ([&] { EXPECT_EQ (plugin.process (io->process (frames, &events.list, &out.list)), processContinue); });
    }

    // The order of these members matters: the plug-in is built with the host, so the host has to
    // be made before it and destroyed after it.
    claptest::Host host;
    claptest::Plugin plugin { probeLibrary(), host };
    std::unique_ptr<claptest::AudioIo> io;
    claptest::OutputEvents out;
};
} // namespace

TEST_F (ClapLayer, ParametersAreDescribedWithStableIds)
{
    struct Row
    {
        Id id;
        const char* name;
        std::uint32_t flags;
        double min, max, def;
    };
    const std::uint32_t stepped = paramIsAutomatable | paramIsStepped;
    // Rows are matched to the plug-in's list by index, so their order is part of the check. The
    // continuous Gain is given as 0 to 1, while stepped parameters use their own numbers: Count
    // runs from 2 to 9.
    const Row expected[] {
        { gainId, "Gain", paramIsAutomatable, 0.0, 1.0, gainNormalised (0.0f) },
        { modeId, "Mode", stepped, 0.0, 2.0, 1.0 },
        { countId, "Count", stepped, 2.0, 9.0, 3.0 },
        { onId, "On", stepped, 0.0, 1.0, 1.0 },
        { bypassId, "Bypass", stepped | paramIsBypass, 0.0, 1.0, 0.0 },
    };

    const auto infos = plugin.paramInfos();
    // This has to stop the test on a mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ (infos.size(), std::size (expected));
    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (infos[i].id, expected[i].id);
        EXPECT_STREQ (infos[i].name, expected[i].name);
        EXPECT_EQ (infos[i].flags, expected[i].flags);
        EXPECT_EQ (infos[i].min_value, expected[i].min);
        EXPECT_EQ (infos[i].max_value, expected[i].max);
        // The defaults pass through float arithmetic, so they are compared with a small tolerance,
        // unlike the limits above.
        EXPECT_NEAR (infos[i].default_value, expected[i].def, 1e-6);
        EXPECT_NEAR (plugin.value (infos[i].id), expected[i].def, 1e-6);
    }
}

TEST_F (ClapLayer, ValuesConvertToAndFromText)
{
    struct Row
    {
        Id id;
        double value;
        const char* text;
    };
    // The normalised value of -6 dB is 0.5, the centre of the skew, so the first row also checks
    // that the probe uses the same curve.
    const Row rows[] {
        { gainId, gainNormalised (-6.0f), "-6.0 dB" },
        { modeId, 2.0, "Fuzz" },
        { countId, 7.0, "7" },
        { onId, 0.0, "Off" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        char text[64] {};
        ASSERT_TRUE (plugin.params->value_to_text (plugin.plugin, row.id, row.value, text, sizeof (text)));
        EXPECT_STREQ (text, row.text);
        // The start value lies outside the range of every row, so a conversion that reports
        // success without writing a result is caught.
        double back = -1.0;
        ASSERT_TRUE (plugin.params->text_to_value (plugin.plugin, row.id, text, &back));
        EXPECT_NEAR (back, row.value, 1e-6);
    }

    // The whole text would be "-6.0 dB", seven characters. Four bytes leave room for three and the
    // terminator, and the call still has to succeed.
    char tiny[4] {};
    ASSERT_TRUE (plugin.params->value_to_text (plugin.plugin, gainId, 0.5, tiny, sizeof (tiny)));
    EXPECT_LT (std::strlen (tiny), sizeof (tiny)) << "text is cut to the buffer";
}

TEST_F (ClapLayer, ParametersAreSetFromTheMainAndAudioThreads)
{
    claptest::InputEvents events;

    // Inactive: the host flushes on its main thread.
    events.addParam (gainId, 0.25);
    events.addParam (modeId, 2.0);
    events.addParam (modeId, 99.0);        // out of range: clamped
    events.addParam (countId, std::nan ("")); // not a value: ignored
    events.addParam (0x12345u, 1.0);       // no such parameter: ignored
    plugin.flush (events, &out);
    // The parameter keeps only whole 0.1 dB steps, so the value read back is compared with the
    // snapped one and not with 0.25 itself.
    EXPECT_NEAR (plugin.value (gainId), gainSnapped (0.25), 1e-6);
    EXPECT_EQ (plugin.value (modeId), 2.0);
    // Still the default of 3: neither the NaN nor the unknown id in the same list disturbed it.
    EXPECT_EQ (plugin.value (countId), 3.0);
    EXPECT_TRUE (out.caught().empty()) << "the host's own changes are not echoed";

    // Active but not processing: the host flushes on its audio thread.
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    events.clear();
    events.addParam (countId, 5.0);
    claptest::onAudioThread ([&] { plugin.flush (events, &out); });
    EXPECT_EQ (plugin.value (countId), 5.0);

    // Processing: the values come with the block.
    ASSERT_TRUE (plugin.startProcessing());
    events.clear();
    events.addParam (modeId, 0.0, 10);
    events.addParam (onId, 0.0, 20);
    run (64, events);
    EXPECT_EQ (plugin.value (modeId), 0.0);
    EXPECT_EQ (plugin.value (onId), 0.0);
    EXPECT_TRUE (out.caught().empty());
}

TEST_F (ClapLayer, ParameterChangesLandOnTheirSampleAndLongBlocksAreCut)
{
    // The announced maximum is 256 frames, which the block below exceeds on purpose.
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    ASSERT_TRUE (plugin.startProcessing());
    claptest::InputEvents events;
    events.addParam (gainId, gainNormalised (-6.0f), 100);
    // Sample 300 lies beyond the first 256 frames. Counted from there it is frame 44, so its time
    // has to be carried correctly over the cut.
    events.addParam (gainId, gainNormalised (-12.0f), 300);
    run (600, events); // longer than the 256 frames announced

    const auto minus6 = juce::Decibels::decibelsToGain (-6.0f);
    const auto minus12 = juce::Decibels::decibelsToGain (-12.0f);
    // The input is 1.0 throughout, so each output sample is the gain itself. The loops look at the
    // first and last sample of each stretch, 0 to 99, 100 to 299 and 300 to 599, where a change
    // landing one sample off would show.
    for (std::uint32_t i : { 0u, 99u })
        EXPECT_FLOAT_EQ (io->out (0)[i], 1.0f) << i;
    for (std::uint32_t i : { 100u, 299u })
        EXPECT_FLOAT_EQ (io->out (0)[i], minus6) << i;
    for (std::uint32_t i : { 300u, 599u })
        EXPECT_FLOAT_EQ (io->out (0)[i], minus12) << i;
}

TEST_F (ClapLayer, MidiAndNotesReachTheProcessorOnTheirSample)
{
    ASSERT_TRUE (plugin.activate (44100.0, 512));
    ASSERT_TRUE (plugin.startProcessing());
    claptest::InputEvents events;
    events.addNoteOn (60, 0.5, 37);
    // Status 0xB3 is a controller on channel 4, and 0xC5 below is a program change on channel 6. A
    // program change has one data byte, so its last argument is just 0.
    events.addMidi (0xB3, 7, 100, 200);
    events.addMidi (0xC5, 0x12, 0, 201);
    // The event stores only a pointer to these bytes, so they have to stay in place until the
    // block has been processed.
    static const std::uint8_t sysex[] { 0xF0, 0x7D, 0x01, 0xF7 };
    EventMidiSysex sx {};
    // The header gives the size of the whole event, not of the header alone, and then its sample,
    // 300.
    sx.header = { sizeof (EventMidiSysex), 300, coreEventSpace, eventMidiSysex, 0 };
    sx.buffer = sysex;
    sx.size = sizeof (sysex);
    events.add (sx);
    run (512, events);

    // CLAP velocity is a fraction and MIDI velocity a whole number, so 0.5 becomes 63.5, rounds to
    // 64 and reads back as 64/127, about 0.504.
    const auto velocity = juce::MidiMessage::noteOn (1, 60, (juce::uint8) std::lround (0.5 * 127.0)).getFloatVelocity();
    for (std::uint32_t i = 0; i < 512; ++i)
    {
        // Channel 1 carries the 0.25 input plus a mark wherever a message arrived: about 1.754 at
        // the note and 0.75 at the other three. All 512 samples are checked, so a message that is
        // lost, moved or doubled fails the test.
        const float mark = i == 37 ? 1.0f + velocity : (i == 200 || i == 201 || i == 300) ? 0.5f : 0.0f;
        ASSERT_FLOAT_EQ (io->out (1)[i], 0.25f + mark) << "sample " << i;
    }
}

TEST_F (ClapLayer, TheProcessorsOwnEditsReachTheHost)
{
    // From the audio thread, inside a block, with a gesture.
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    ASSERT_TRUE (plugin.startProcessing());
    claptest::InputEvents events;
    // Controller 20 makes the probe set its own Mode to 0 while it processes, wrapped in a
    // gesture.
    events.addMidi (0xB0, 20, 0, 5);
    run (64, events);
    const auto caught = out.caught();
    // The order counts as well as the number: the value has to lie between the begin and the end
    // of the gesture.
    ASSERT_EQ (caught.size(), 3u);
    EXPECT_EQ (caught[0].type, eventParamGestureBegin);
    EXPECT_EQ (caught[1].type, eventParamValue);
    EXPECT_EQ (caught[1].value, 0.0);
    EXPECT_EQ (caught[2].type, eventParamGestureEnd);
    for (const auto& c : caught)
        EXPECT_EQ (c.paramId, modeId);

    // From another thread while the host is not processing: the host is asked to flush.
    plugin.stopProcessing();
    // Requests are compared with this count, because the steps before may already have raised it.
    const auto before = host.flushRequests.load();
    probeEdit ("gain", 0.75f);
    EXPECT_GT (host.flushRequests.load(), before);
    out.clear();
    // The input list is empty, so the one event caught below can only be the probe's own edit.
    claptest::onAudioThread ([&] { plugin.flush (claptest::InputEvents {}, &out); });
    ASSERT_EQ (out.caught().size(), 1u);
    EXPECT_EQ (out.caught()[0].paramId, gainId);
    EXPECT_NEAR (out.caught()[0].value, gainSnapped (0.75), 1e-6);

    // A full host list keeps the change for the next call.
    probeEdit ("gain", 0.5f);
    out.clear();
    // With no room in its list the host takes nothing from the first flush. The single event found
    // after the second one shows that the change was kept and then sent once.
    out.capacity = 0;
    claptest::onAudioThread ([&] { plugin.flush (claptest::InputEvents {}, &out); });
    out.capacity = 256;
    claptest::onAudioThread ([&] { plugin.flush (claptest::InputEvents {}, &out); });
    ASSERT_EQ (out.caught().size(), 1u);
    EXPECT_NEAR (out.caught()[0].value, gainSnapped (0.5), 1e-6);
}

TEST_F (ClapLayer, OtherChangesReachTheHostOnItsMainThread)
{
    // The processor is made with no wrapper type of the framework's: that is how it knows it
    // runs as a CLAP plug-in.
    AudioPortInfo port {};
    ASSERT_TRUE (plugin.audioPorts->get (plugin.plugin, 0, false, &port));
    EXPECT_STREQ (port.name, "Undefined");

    // Both changes are reported before the host calls back. The request count is checked with "at
    // least" because one callback may serve several changes.
    callProbe ("probeChanged", false);
    callProbe ("probeChanged", true);
    EXPECT_GE (host.callbackRequests.load(), 1);
    EXPECT_EQ (host.dirtyMarks.load(), 0) << "only from the host's main-thread callback";
    plugin.plugin->on_main_thread (plugin.plugin);
    EXPECT_EQ (host.dirtyMarks.load(), 1);
    EXPECT_EQ (host.rescans.load(), 1);
    EXPECT_EQ (host.rescanFlags.load(), paramRescanText | paramRescanInfo);
    plugin.plugin->on_main_thread (plugin.plugin);
    EXPECT_EQ (host.dirtyMarks.load(), 1) << "each change is told once";
}

TEST_F (ClapLayer, LatencyChangesAreReportedTailAndRenderAnswer)
{
    // The probe reports ten samples of latency per Count: 30 for the default of 3, then 50 for 5
    // and 70 for 7 further down.
    EXPECT_EQ (plugin.latency->get (plugin.plugin), 30u);

    claptest::InputEvents events;
    events.addParam (countId, 5.0);
    plugin.flush (events);
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    EXPECT_EQ (plugin.latency->get (plugin.plugin), 50u);
    EXPECT_EQ (host.latencyChanges.load(), 1) << "changed while inactive: told during activate";
    plugin.deactivate();
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    EXPECT_EQ (host.latencyChanges.load(), 1) << "unchanged: nothing to tell";

    // A change while active asks for a restart; the new figure comes with the next activate.
    ASSERT_TRUE (plugin.startProcessing());
    events.clear();
    events.addParam (countId, 7.0);
    // Count changes during a block here, when the latency may not change under the host, so a
    // restart is asked for instead.
    run (32, events);
    EXPECT_GE (host.restartRequests.load(), 1);
    plugin.stopProcessing();
    plugin.deactivate();
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    EXPECT_EQ (plugin.latency->get (plugin.plugin), 70u);
    EXPECT_EQ (host.latencyChanges.load(), 2);

    // The tail is given in samples: 72000 at 48000 Hz is 1.5 seconds.
    EXPECT_EQ (plugin.tail->get (plugin.plugin), 72000u);
    EXPECT_FALSE (plugin.render->has_hard_realtime_requirement (plugin.plugin));
    EXPECT_TRUE (plugin.render->set (plugin.plugin, renderOffline));
    EXPECT_TRUE (plugin.render->set (plugin.plugin, renderRealtime));
    EXPECT_FALSE (plugin.render->set (plugin.plugin, 7));
}

TEST_F (ClapLayer, StateRoundTripsAndBadStreamsAreRefused)
{
    claptest::InputEvents events;
    // All four values differ from the defaults, so a load that changed nothing would be noticed.
    events.addParam (gainId, 0.3);
    events.addParam (modeId, 0.0);
    events.addParam (countId, 8.0);
    events.addParam (bypassId, 1.0);
    plugin.flush (events);
    const auto bytes = plugin.save();
    ASSERT_FALSE (bytes.empty());

    // The second plug-in gets a host of its own, so the rescans counted below come from its load
    // alone.
    claptest::Host otherHost;
    claptest::Plugin other (probeLibrary(), otherHost);
    ASSERT_TRUE (other.load (bytes));
    for (auto id : { gainId, modeId, countId })
        EXPECT_NEAR (other.value (id), plugin.value (id), 1e-6) << id;
    EXPECT_GE (otherHost.rescans.load(), 1);
    // Only this bit is tested, so other rescan flags may come with it.
    EXPECT_NE (otherHost.rescanFlags.load() & paramRescanValues, 0u);
    out.clear();
    other.flush (claptest::InputEvents {}, &out);
    EXPECT_TRUE (out.caught().empty()) << "restored values are rescanned, not echoed";

    // An empty stream holds no state, and a failing stream or none is refused. Values stay as
    // they were.
    EXPECT_FALSE (other.load ({}));
    // A negative result from read is an error, not the end of the stream. The output stream below
    // takes no bytes at all, so the save cannot finish.
    IStream failing { nullptr, [] (const IStream*, void*, std::uint64_t) -> std::int64_t { return -1; } };
    EXPECT_FALSE (other.state->load (other.plugin, &failing));
    EXPECT_FALSE (other.state->load (other.plugin, nullptr));
    OStream full { nullptr, [] (const OStream*, const void*, std::uint64_t) -> std::int64_t { return 0; } };
    EXPECT_FALSE (other.state->save (other.plugin, &full));
    EXPECT_FALSE (other.state->save (other.plugin, nullptr));
    // The result is not checked, only that Count still holds the 8 restored earlier.
    other.load ({ 1, 2, 3, 4, 5 }); // not a state of this processor
    EXPECT_EQ (other.value (countId), 8.0);
}

TEST_F (ClapLayer, ProcessingAllocatesNothingAndTakesNoLock)
{
    ASSERT_TRUE (plugin.activate (96000.0, 512));
    ASSERT_TRUE (plugin.startProcessing());

    // Buffers, event lists and the transport are all built before the measured part, so only the
    // plug-in's own work is counted.
    claptest::AudioIo audio (512);
    claptest::InputEvents plain, notes, params;
    notes.addNoteOn (64, 0.8, 3);
    notes.addMidi (0xB0, 7, 64, 100);
    EventTransport transport {};
    transport.header = { sizeof (EventTransport), 50, coreEventSpace, eventTransport, 0 };
    transport.flags = transportHasTempo | transportIsPlaying;
    transport.tempo = 133.0;
    notes.add (transport);
    params.addParam (gainId, 0.4, 10);
    params.addParam (gainId, 0.6, 400);

    claptest::onAudioThread ([&]
    {
        // This is a copy, so the transport set on it does not appear in the later calls to
        // audio.process. The transport thus arrives both with the block and, through the notes
        // list, as an event.
        auto proc = audio.process (512, &plain.list, &out.list);
        proc.transport = &transport;
        plugin.process (proc); // first block out of the way
        QV_EXPECT_REALTIME_SAFE (plugin.process (audio.process (512, &plain.list, &out.list)));
        QV_EXPECT_REALTIME_SAFE (plugin.process (audio.process (512, &notes.list, &out.list)));
        QV_EXPECT_REALTIME_SAFE (plugin.process (proc));

        // A parameter change reaches the processor's cached values only through the framework's
        // notification, which takes two uncontended listener locks per change (the parameter's
        // and the parameter tree's); nothing else may block, and nothing may allocate.
        qvtest::AudioThreadGuard guard;
        plugin.process (audio.process (512, &params.list, &out.list));
        EXPECT_EQ (guard.allocations(), 0u);
        // Two gain changes with two locks each allow four in all.
        EXPECT_LE (guard.locks(), 2u * 2u);
    });

#if !defined(QV_SANITIZED)
    // The counter sees inside the loaded module: saving state allocates.
    qvtest::AudioThreadGuard guard;
    // Without this check a counter blind to the module would report zero above whatever the
    // plug-in did.
    plugin.save();
    EXPECT_GT (guard.allocations(), 0u);
#endif
}

TEST_F (ClapLayer, CarelessHostCallsAreRefusedWithoutHarm)
{
    // The calls go straight to the plug-in's function table, with arguments a careful host would
    // not pass.
    const auto* p = plugin.plugin;
    EXPECT_EQ (p->process (p, nullptr), processError);
    claptest::AudioIo audio (64);
    EXPECT_EQ (p->process (p, &audio.process (64, nullptr, nullptr)), processError) << "not active";
    EXPECT_FALSE (p->start_processing (p)) << "not active";
    // The rows try a rate that is zero, not a number or negative, a largest block of zero, and a
    // smallest block of 65 above a largest of 64.
    for (auto [rate, minFrames, maxFrames] : { std::tuple { 0.0, 1u, 64u }, { std::nan (""), 1u, 64u }, { -48000.0, 1u, 64u },
                                               { 48000.0, 1u, 0u }, { 48000.0, 65u, 64u } })
        EXPECT_FALSE (p->activate (p, rate, minFrames, maxFrames)) << rate << " " << minFrames << " " << maxFrames;

    ParamInfo info {};
    double value = 0.0;
    char text[16] {};
    EXPECT_FALSE (plugin.params->get_info (p, 99, &info));
    EXPECT_FALSE (plugin.params->get_info (p, 0, nullptr));
    EXPECT_FALSE (plugin.params->get_value (p, 0x12345u, &value));
    EXPECT_FALSE (plugin.params->get_value (p, gainId, nullptr));
    EXPECT_FALSE (plugin.params->value_to_text (p, gainId, 0.5, nullptr, 16));
    EXPECT_FALSE (plugin.params->value_to_text (p, gainId, 0.5, text, 0));
    EXPECT_FALSE (plugin.params->value_to_text (p, gainId, std::nan (""), text, 16));
    EXPECT_FALSE (plugin.params->text_to_value (p, gainId, nullptr, &value));
    EXPECT_FALSE (plugin.params->text_to_value (p, 0x12345u, "1", &value));
    plugin.params->flush (p, nullptr, nullptr);

    AudioPortInfo port {};
    NotePortInfo note {};
    EXPECT_FALSE (plugin.audioPorts->get (p, 5, true, &port));
    EXPECT_FALSE (plugin.audioPorts->get (p, 0, false, nullptr));
    EXPECT_FALSE (plugin.notePorts->get (p, 0, false, &note));
    EXPECT_EQ (p->get_extension (p, nullptr), nullptr);
    EXPECT_EQ (p->get_extension (p, "clap.no-such-extension"), nullptr);
    // The extension is there before any editor exists. Each call below has to cope with that, even
    // destroy without a create.
    const auto* gui = static_cast<const PluginGui*> (p->get_extension (p, extGui));
    ASSERT_NE (gui, nullptr);
    EXPECT_FALSE (gui->create (p, "win32", false));
    EXPECT_FALSE (gui->create (p, nullptr, false));
    EXPECT_FALSE (gui->set_parent (p, nullptr));
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE (gui->get_size (p, &w, &h)) << "no editor yet";
    EXPECT_FALSE (gui->show (p));
    gui->destroy (p);

    // Odd buffers and event lists while processing.
    ASSERT_TRUE (plugin.activate (48000.0, 64));
    ASSERT_TRUE (plugin.startProcessing());
    // The header announces a parameter value, but its size covers the header alone and nothing
    // lies behind it. The layer has to look at the size before it reads an id or a value.
    alignas (8) std::byte shortEvent[sizeof (EventHeader)] {};
    const EventHeader header { sizeof (EventHeader), 0, coreEventSpace, eventParamValue, 0 };
    std::memcpy (shortEvent, &header, sizeof (header));
    // The list claims three events but gives the short one for index 0 and null for 1 and 2. The
    // next list has no functions at all.
    InputEvents nullGets { shortEvent, [] (const InputEvents*) { return 3u; },
                           [] (const InputEvents* l, std::uint32_t i) -> const EventHeader*
                           { return i == 0 ? static_cast<const EventHeader*> (l->ctx) : nullptr; } };
    InputEvents noSize { nullptr, nullptr, nullptr };
    claptest::InputEvents late;
    late.addParam (gainId, 0.1, 1000); // beyond the block
    late.addMidi (0x90, 60, 100, 5000);

    float* oneChannel[] { audio.out (0) };
    float* withNull[] { nullptr, audio.out (1) };
    // These outputs have one channel instead of two, a null pointer for channel 0, and no array of
    // 32-bit channels despite a count of 2.
    AudioBuffer mono { oneChannel, nullptr, 1, 0, 0 };
    AudioBuffer holes { withNull, nullptr, 2, 0, 0 };
    AudioBuffer no32 { nullptr, nullptr, 2, 0, 0 };
    claptest::onAudioThread ([&]
    {
        for (const auto* events : { &nullGets, &noSize, &late.list })
            EXPECT_EQ (p->process (p, &audio.process (64, events, nullptr)), processContinue);
        for (auto* outputs : { &mono, &holes, &no32 })
        {
            auto proc = audio.process (64, nullptr, &out.list);
            proc.audio_inputs = nullptr;
            proc.audio_inputs_count = 0;
            proc.audio_outputs = outputs;
            EXPECT_EQ (p->process (p, &proc), processContinue);
        }
        auto proc = audio.process (0, nullptr, nullptr);
        EXPECT_EQ (p->process (p, &proc), processContinue) << "an empty block";
    });
    // The event was timed at 1000 in a block of 64 frames, and its value took effect all the same.
    EXPECT_NEAR (plugin.value (gainId), gainSnapped (0.1), 1e-6) << "a late change is applied at the block's end";
    // The odd outputs above point into these same buffers, so this looks at what all those calls
    // left behind.
    for (float s : audio.outData[0])
        ASSERT_TRUE (std::isfinite (s));
}

TEST (ClapLayerLifecycle, UninitialisedOrCarelesslyDestroyedPluginsDoNoHarm)
{
    const auto& library = probeLibrary();
    ASSERT_NE (library.factory, nullptr);
    claptest::Host host;
    const auto* id = library.factory->get_plugin_descriptor (library.factory, 0)->id;

    // Never initialised.
    const auto* p = library.factory->create_plugin (library.factory, &host.host, id);
    ASSERT_NE (p, nullptr);
    const auto* params = static_cast<const PluginParams*> (p->get_extension (p, extParams));
    ASSERT_NE (params, nullptr);
    EXPECT_EQ (params->count (p), 0u);
    EXPECT_FALSE (p->activate (p, 48000.0, 1, 64));
    EXPECT_FALSE (static_cast<const PluginState*> (p->get_extension (p, extState))->load (p, nullptr));
    p->destroy (p);

    // Destroyed while still processing.
    p = library.factory->create_plugin (library.factory, &host.host, id);
    ASSERT_TRUE (p->init (p));
    EXPECT_TRUE (p->init (p)) << "a second init changes nothing";
    ASSERT_TRUE (p->activate (p, 48000.0, 1, 64));
    // The plug-in is active and processing when destroy comes, with no stop or deactivate in
    // between. The pointer is not used after that.
    claptest::onAudioThread ([p] { EXPECT_TRUE (p->start_processing (p)); });
    p->destroy (p);
}
