// The checks a strict validator runs, on the built "Quorvela Amp.clap" through our own host.
// Processing calls run inside a real-time scope: in RealtimeSanitizer builds any allocation,
// lock or blocking call inside them stops the test.
#include "ClapTestHost.h"

#include "../host/ValidationCases.h"
#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

using namespace clapabi;
using namespace qvtest;

namespace
{
using claptest::product;

// One plug-in and its host, with the helpers every check needs.
struct Instance
{
    claptest::Host host;
    claptest::Plugin plugin { product(), host };
    std::mt19937 random { 12 };

    void noise (claptest::AudioIo& io, std::uint32_t n)
    {
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        for (int c = 0; c < 2; ++c)
            std::generate_n (io.in (c), n, [&] { return d (random); });
    }

    // Runs one block inside a real-time scope; empty when the output is clean. JUCE's
    // parameters tell their listeners under a lock, so each parameter change takes two
    // uncontended locks on the audio thread, where RealtimeSanitizer would stop: a block with
    // changes is held to no allocation and at most those locks instead.
    std::string run (claptest::AudioIo& io, std::uint32_t n, const claptest::InputEvents* events = nullptr)
    {
        static const claptest::InputEvents none;
        const auto* list = events != nullptr ? &events->list : &none.list;
        const auto changes = list->size (list);
        ProcessStatus status;
        if (changes == 0)
        {
            [[maybe_unused]] RealtimeScope realtime;
            status = plugin.process (io.process (n, list, nullptr));
        }
        else
        {
            AudioThreadGuard guard;
            status = plugin.process (io.process (n, list, nullptr));
            if (guard.allocations() != 0)
                return "allocation in a block with parameter changes";
            if (AudioThreadGuard::countsLocks() && guard.locks() > 2 * changes)
                return std::to_string (guard.locks()) + " locks for " + std::to_string (changes) + " parameter changes";
        }
        if (status == processError)
            return "process failed for " + std::to_string (n) + " frames";
        const float* outs[] = { io.out (0), io.out (1) };
        return badSample (outs, 2, (int) n);
    }

    Id bypassId() const
    {
        for (const auto& info : plugin.paramInfos())
            if ((info.flags & paramIsBypass) != 0)
                return info.id;
        ADD_FAILURE() << "no bypass parameter";
        return 0;
    }

    // A random plain value in the parameter's range, whole for a stepped one.
    double pick (const ParamInfo& info)
    {
        std::uniform_real_distribution<double> d (info.min_value, info.max_value);
        const auto v = d (random);
        return (info.flags & paramIsStepped) != 0 ? std::round (v) : v;
    }
};

// Runs the work on a thread of its own, as a host's audio thread; answers its failure text.
std::string onAudioThread (const std::function<std::string()>& work)
{
    std::string failure;
    claptest::onAudioThread ([&] { failure = work(); });
    return failure;
}
} // namespace

TEST (ClapValidation, EveryRateAndBlockSizeGivesCleanOutput)
{
    const auto sizes = validationBlockSizes();
    for (double rate : validationRates)
    {
        Instance x;
        ASSERT_TRUE (x.plugin);
        for (int block : sizes)
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + " block " + std::to_string (block));
            ASSERT_TRUE (x.plugin.activate (rate, (std::uint32_t) block));
            ASSERT_TRUE (x.plugin.startProcessing());
            claptest::AudioIo io ((std::uint32_t) block);
            EXPECT_EQ (onAudioThread ([&] {
                for (int b = 0; b < validationBlockCount (block); ++b)
                {
                    x.noise (io, (std::uint32_t) block);
                    if (auto failure = x.run (io, (std::uint32_t) block); ! failure.empty())
                        return failure;
                }
                return std::string();
            }), "");
            x.plugin.stopProcessing();
            x.plugin.deactivate();
        }
    }
}

TEST (ClapValidation, VariableAndOversizedBlocks)
{
    constexpr std::uint32_t prepared = 512;
    Instance x;
    ASSERT_TRUE (x.plugin);
    ASSERT_TRUE (x.plugin.activate (48000.0, prepared));
    ASSERT_TRUE (x.plugin.startProcessing());
    // Short and empty blocks, and a careless host's blocks beyond what it activated with, which
    // the layer cuts into pieces it can run.
    auto sizes = variableBlockSizes ((int) prepared, 300, 9);
    sizes.insert (sizes.end(), { (int) prepared + 1, 3 * (int) prepared, 4096 + 7, 1 });
    claptest::AudioIo io (4096 + 7);
    EXPECT_EQ (onAudioThread ([&] {
        for (int n : sizes)
        {
            x.noise (io, (std::uint32_t) n);
            if (auto failure = x.run (io, (std::uint32_t) n); ! failure.empty())
                return failure + " (block of " + std::to_string (n) + ")";
        }
        return std::string();
    }), "");
}

TEST (ClapValidation, SilenceGivesCleanOutputAtEveryRate)
{
    for (double rate : validationRates)
        for (bool randomSettings : { false, true })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + (randomSettings ? " random settings" : " defaults"));
            Instance x;
            ASSERT_TRUE (x.plugin);
            if (randomSettings)
            {
                claptest::InputEvents events;
                for (const auto& info : x.plugin.paramInfos())
                    if ((info.flags & paramIsBypass) == 0)
                        events.addParam (info.id, x.pick (info));
                x.plugin.flush (events);
            }
            ASSERT_TRUE (x.plugin.activate (rate, 512));
            ASSERT_TRUE (x.plugin.startProcessing());
            claptest::AudioIo io (512);
            EXPECT_EQ (onAudioThread ([&] {
                x.noise (io, 512);
                x.run (io, 512);
                std::fill_n (io.in (0), 512, 0.0f);
                std::fill_n (io.in (1), 512, 0.0f);
                for (int b = 0; b < (int) (2.0 * rate / 512.0); ++b)
                    if (auto failure = x.run (io, 512); ! failure.empty())
                        return failure + " in silent block " + std::to_string (b);
                return std::string();
            }), "");
        }
}

TEST (ClapValidation, ParametersSweptAndAutomated)
{
    Instance x;
    ASSERT_TRUE (x.plugin);
    const auto infos = x.plugin.paramInfos();

    // Main thread, inactive: random values flushed, then read back in range.
    for (int round = 0; round < 3; ++round)
    {
        claptest::InputEvents events;
        for (const auto& info : infos)
            events.addParam (info.id, x.pick (info));
        x.plugin.flush (events);
        for (const auto& info : infos)
        {
            const auto v = x.plugin.value (info.id);
            EXPECT_GE (v, info.min_value) << info.name;
            EXPECT_LE (v, info.max_value) << info.name;
        }
    }

    ASSERT_TRUE (x.plugin.activate (48000.0, 256));
    ASSERT_TRUE (x.plugin.startProcessing());
    claptest::AudioIo io (256);
    EXPECT_EQ (onAudioThread ([&] {
        // Each parameter through its range (every step of a stepped one, up to 32), one value
        // per block at a moving sample position, the last one held.
        claptest::InputEvents events;
        for (const auto& info : infos)
        {
            const bool stepped = (info.flags & paramIsStepped) != 0;
            const int steps = stepped ? std::clamp ((int) (info.max_value - info.min_value), 1, 32) : 8;
            for (int k = 0; k <= steps; ++k)
            {
                auto v = info.min_value + (info.max_value - info.min_value) * k / steps;
                if (stepped)
                    v = std::round (v);
                events.clear();
                events.addParam (info.id, v, (std::uint32_t) (k * 37 % 256));
                x.noise (io, 256);
                if (auto failure = x.run (io, 256, &events); ! failure.empty())
                    return failure + " at " + info.name + " = " + std::to_string (v);
                // Values land on the parameter's own grid, which holds both ends. The device and
                // capture choices are brought back to what the installed devices offer by the
                // processor's own timer, which may run at any moment.
                const auto got = x.plugin.value (info.id);
                const std::string name (info.name);
                const bool followsDevices = name.rfind ("Amp Select", 0) == 0 || name == "Amp Device";
                if (got < info.min_value || got > info.max_value
                    || ((k == 0 || k == steps) && got != v && ! followsDevices))
                    return std::string (info.name) + " took " + std::to_string (v) + " as " + std::to_string (got);
            }
            events.clear();
            events.addParam (info.id, info.default_value);
            x.run (io, 256, &events);
        }

        // Random automation: several changes per block at sorted sample positions, some
        // blocks short.
        std::uniform_int_distribution<std::size_t> which (0, infos.size() - 1);
        for (int block = 0; block < 300; ++block)
        {
            const auto n = block % 5 == 4 ? (std::uint32_t) (1 + block % 200) : 256u;
            std::vector<std::uint32_t> times (6);
            for (auto& t : times)
                t = (std::uint32_t) (x.random() % n);
            std::sort (times.begin(), times.end());
            events.clear();
            for (auto t : times)
            {
                const auto& info = infos[which (x.random)];
                events.addParam (info.id, x.pick (info), t);
            }
            x.noise (io, n);
            if (auto failure = x.run (io, n, &events); ! failure.empty())
                return failure + " in automated block " + std::to_string (block);
        }
        return std::string();
    }), "");
}

TEST (ClapValidation, StateSavedRestoredAndSavedAgainIsByteEqual)
{
    Instance first;
    ASSERT_TRUE (first.plugin);
    const auto defaults = first.plugin.save();
    claptest::InputEvents events;
    for (const auto& info : first.plugin.paramInfos())
        if ((info.flags & paramIsBypass) == 0)
            events.addParam (info.id, first.pick (info));
    first.plugin.flush (events);
    ASSERT_FALSE (first.plugin.save().empty());
    // The new values start background work (a capture, a cabinet) whose results land in the
    // state; once it is done, saving twice gives the same bytes.
    auto previous = first.plugin.save();
    for (int i = 0, same = 0; i < 400 && same < 3; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
        auto now = first.plugin.save();
        same = now == previous ? same + 1 : 0;
        previous = std::move (now);
    }
    EXPECT_EQ (first.plugin.save(), first.plugin.save()) << "two saves differ";
    // A state saved right after such a flush does not yet restore to the same bytes (the
    // disabled test below); once restored, it must survive every round trip unchanged.
    Instance settle;
    ASSERT_TRUE (settle.plugin.load (first.plugin.save()));
    const auto state = settle.plugin.save();

    // The layer hands over the processor's own state: the state fuzzer's seeds are these two;
    // QV_WRITE_FUZZ_SEEDS=1 writes them afresh.
    if (std::getenv ("QV_WRITE_FUZZ_SEEDS") != nullptr)
    {
        const auto folder = std::filesystem::path (QV_TEST_DATA_DIR) / "fuzz" / "state";
        std::filesystem::create_directories (folder);
        for (const auto& [name, bytes] : { std::pair { "defaults.state", &defaults }, std::pair { "random.state", &state } })
            std::ofstream (folder / name, std::ios::binary).write ((const char*) bytes->data(), (std::streamsize) bytes->size());
    }

    // Into a new instance and out again; again after processing at two rates; a third instance
    // made from the second.
    Instance second;
    ASSERT_TRUE (second.plugin.load (state));
    EXPECT_EQ (second.plugin.save(), state);
    for (double rate : { 96000.0, 44100.0 })
    {
        ASSERT_TRUE (second.plugin.activate (rate, 1024));
        ASSERT_TRUE (second.plugin.startProcessing());
        claptest::AudioIo io (1024);
        onAudioThread ([&] {
            for (int b = 0; b < 8; ++b)
            {
                second.noise (io, 1024);
                second.run (io, 1024);
            }
            return std::string();
        });
        second.plugin.stopProcessing();
        second.plugin.deactivate();
        EXPECT_EQ (second.plugin.save(), state) << "state changed at " << rate;
    }
    Instance third;
    ASSERT_TRUE (third.plugin.load (second.plugin.save()));
    EXPECT_EQ (third.plugin.save(), state);

    // Restoring while active, and bad bytes refused with the instance keeping what it had.
    ASSERT_TRUE (third.plugin.activate (48000.0, 256));
    EXPECT_TRUE (third.plugin.load (state));
    EXPECT_EQ (third.plugin.save(), state);
    for (const auto& junk : { std::vector<std::uint8_t> {}, std::vector<std::uint8_t> { 0, 1, 2, 0xff },
                              std::vector<std::uint8_t> (state.begin(), state.begin() + (std::ptrdiff_t) state.size() / 2) })
    {
        EXPECT_FALSE (third.plugin.load (junk)) << junk.size() << " bad bytes";
        EXPECT_EQ (third.plugin.save(), state) << "after " << junk.size() << " bad bytes";
    }
}

TEST (ClapValidation, ReportedLatencyIsMeasuredAndBypassIsTheDelayedInput)
{
    constexpr std::uint32_t block = 256;
    for (double rate : validationRates)
    {
        SCOPED_TRACE (rate);
        Instance x;
        ASSERT_TRUE (x.plugin);
        ASSERT_TRUE (x.plugin.activate (rate, block));
        ASSERT_TRUE (x.plugin.startProcessing());
        const auto bypass = x.bypassId();
        claptest::AudioIo io (block);
        // The factory device's capture lands while audio runs, and its delay is reported then:
        // measure once the report has stayed the same for a while.
        int latency = (int) x.plugin.latency->get (x.plugin.plugin);
        for (int round = 0, still = 0; round < 2000 && still < 40; ++round)
        {
            onAudioThread ([&] {
                std::fill_n (io.in (0), block, 0.0f);
                std::fill_n (io.in (1), block, 0.0f);
                x.run (io, block);
                return std::string();
            });
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            const int now = (int) x.plugin.latency->get (x.plugin.plugin);
            still = now == latency ? still + 1 : 0;
            latency = now;
        }

        for (bool bypassed : { true, false })
        {
            SCOPED_TRACE (bypassed ? "bypassed" : "processed");
            std::vector<float> left;
            onAudioThread ([&] {
                claptest::InputEvents events;
                events.addParam (bypass, bypassed ? 1.0 : 0.0);
                std::fill_n (io.in (0), block, 0.0f);
                std::fill_n (io.in (1), block, 0.0f);
                // Let the switch settle and the previous signal fade.
                x.run (io, block, &events);
                for (int b = 0; b < (int) (rate / block); ++b)
                    x.run (io, block);
                for (int b = 0; b * (int) block < latency + 4 * (int) block; ++b)
                {
                    io.in (0)[0] = io.in (1)[0] = b == 0 ? 1.0f : 0.0f;
                    x.run (io, block);
                    left.insert (left.end(), io.out (0), io.out (0) + block);
                }
                return std::string();
            });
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

TEST (ClapValidation, ActivateAndDeactivateManyTimes)
{
    Instance x;
    ASSERT_TRUE (x.plugin);
    const auto sizes = validationBlockSizes();
    for (int round = 0; round < 40; ++round)
    {
        const double rate = validationRates[round % std::size (validationRates)];
        const auto block = (std::uint32_t) sizes[(std::size_t) round % sizes.size()];
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (x.plugin.activate (rate, block));
        EXPECT_FALSE (x.plugin.plugin->activate (x.plugin.plugin, rate, 1, block)) << "activated twice";
        claptest::AudioIo io (block);
        // Processing started and stopped more than once per activation, as hosts do on
        // transport changes.
        for (int run = 0; run < 2; ++run)
        {
            ASSERT_TRUE (x.plugin.startProcessing());
            EXPECT_EQ (onAudioThread ([&] {
                for (int b = 0; b < 2; ++b)
                {
                    x.noise (io, block);
                    if (auto failure = x.run (io, block); ! failure.empty())
                        return failure;
                }
                return std::string();
            }), "");
            x.plugin.stopProcessing();
        }
        if (round % 5 == 0)
            claptest::onAudioThread ([&] { x.plugin.plugin->reset (x.plugin.plugin); });
        x.plugin.deactivate();
    }
}

TEST (ClapValidation, ParameterTextsRoundTripAndJunkTextIsHarmless)
{
    Instance x;
    ASSERT_TRUE (x.plugin);
    const auto* params = x.plugin.params;
    const auto* p = x.plugin.plugin;
    const char* junk[] = { "", "  ", "abc", "nan", "-inf", "1e309", "\xf6", "12\xe2\x82", "\xc0\xaf dB",
                           "99999999999999999999999999 Hz" };
    for (const auto& info : x.plugin.paramInfos())
    {
        SCOPED_TRACE (info.name);
        // The text of a value reads back to that value, for both ends and a value between.
        for (double v : { info.min_value, info.max_value, x.pick (info) })
        {
            char text[256] {};
            ASSERT_TRUE (params->value_to_text (p, info.id, v, text, sizeof (text)));
            EXPECT_GT (std::strlen (text), 0u);
            double back = -1.0;
            ASSERT_TRUE (params->text_to_value (p, info.id, text, &back)) << text;
            char again[256] {};
            params->value_to_text (p, info.id, back, again, sizeof (again));
            EXPECT_STREQ (again, text);
        }
        // Junk either is refused or gives a value in range.
        for (const char* t : junk)
        {
            double v = info.min_value - 1.0;
            if (params->text_to_value (p, info.id, t, &v))
            {
                EXPECT_GE (v, info.min_value) << t;
                EXPECT_LE (v, info.max_value) << t;
            }
        }
        // A tiny text buffer still gets a terminated text.
        char tiny[4] = { 'x', 'x', 'x', 'x' };
        if (params->value_to_text (p, info.id, info.default_value, tiny, sizeof (tiny)))
        {
            EXPECT_LT (std::strlen (tiny), sizeof (tiny));
        }
    }
}

TEST (ClapValidation, ModuleHasNoThreadLocalsAllocatedOnFirstUse)
{
    // A host-loaded module's own thread-locals, unless in the static TLS block, get their
    // storage from malloc on each thread's first use: on the audio thread, at its first touch.
    // Such variables need a dynamic module id relocation against the module itself (symbol 0
    // or one it defines); the module must carry none. (The C++ library's own, referenced by
    // name, live in the library loaded with the host.)
    std::ifstream file (QV_CLAP_PLUGIN, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    ASSERT_GT (bytes.size(), sizeof (Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy (&header, bytes.data(), sizeof (header));
    ASSERT_EQ (std::memcmp (header.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ (header.e_machine, EM_X86_64);
    ASSERT_LE (header.e_shoff + (std::uint64_t) header.e_shnum * sizeof (Elf64_Shdr), bytes.size());
    ASSERT_EQ (header.e_shentsize, sizeof (Elf64_Shdr));
    int relocationSections = 0, dynamicTls = 0;
    for (int s = 0; s < header.e_shnum; ++s)
    {
        Elf64_Shdr section;
        std::memcpy (&section, bytes.data() + header.e_shoff + (std::size_t) s * sizeof (Elf64_Shdr), sizeof (section));
        if (section.sh_type != SHT_RELA)
            continue;
        ++relocationSections;
        ASSERT_LE (section.sh_offset + section.sh_size, bytes.size());
        for (std::uint64_t at = 0; at + sizeof (Elf64_Rela) <= section.sh_size; at += sizeof (Elf64_Rela))
        {
            Elf64_Rela r;
            std::memcpy (&r, bytes.data() + section.sh_offset + at, sizeof (r));
            if (ELF64_R_TYPE (r.r_info) != R_X86_64_DTPMOD64)
                continue;
            const auto index = ELF64_R_SYM (r.r_info);
            bool own = index == 0;
            if (! own)
            {
                Elf64_Shdr symbols;
                std::memcpy (&symbols, bytes.data() + header.e_shoff + (std::size_t) section.sh_link * sizeof (Elf64_Shdr), sizeof (symbols));
                ASSERT_LE (symbols.sh_offset + (index + 1) * sizeof (Elf64_Sym), bytes.size());
                Elf64_Sym symbol;
                std::memcpy (&symbol, bytes.data() + symbols.sh_offset + index * sizeof (Elf64_Sym), sizeof (symbol));
                own = symbol.st_shndx != SHN_UNDEF;
            }
            dynamicTls += own;
        }
    }
    EXPECT_GT (relocationSections, 0);
    EXPECT_EQ (dynamicTls, 0);
}

// A state saved right after the host flushes random values restores to the same bytes: the
// save takes the channel switch into the channel model first.
TEST (ClapValidation, StateSavedRightAfterAFlushRestoresToTheSameBytes)
{
    Instance first;
    ASSERT_TRUE (first.plugin);
    claptest::InputEvents events;
    for (const auto& info : first.plugin.paramInfos())
        if ((info.flags & paramIsBypass) == 0)
            events.addParam (info.id, first.pick (info));
    first.plugin.flush (events);
    const auto state = first.plugin.save();
    Instance second;
    ASSERT_TRUE (second.plugin.load (state));
    EXPECT_EQ (second.plugin.save(), state);
}

// What a host reads back at once: a restore is in force when the call returns, bypass
// included; a save right after an edit holds it; bytes that are no state are refused.
TEST (ClapValidation, StateIsInForceAtOnceHoldsTheLastEditAndRefusesBadBytes)
{
    Instance first;
    ASSERT_TRUE (first.plugin);
    const auto infos = first.plugin.paramInfos();
    claptest::InputEvents events;
    for (const auto& info : infos)
        events.addParam (info.id, (info.flags & paramIsBypass) != 0 ? 1.0 : first.pick (info));
    first.plugin.flush (events);
    const auto state = first.plugin.save();
    ASSERT_EQ (first.plugin.value (first.bypassId()), 1.0);

    Instance second;
    ASSERT_TRUE (second.plugin.load (state));
    const auto sameValues = [&] {
        std::string differences;
        for (const auto& info : infos)
            if (second.plugin.value (info.id) != first.plugin.value (info.id))
                differences += std::string (info.name) + " ";
        return differences;
    };
    EXPECT_EQ (sameValues(), "") << "read back at once";
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (sameValues(), "") << "and they stay";

    const auto kept = second.plugin.save();
    const std::pair<const char*, std::vector<std::uint8_t>> bad[] = {
        { "random bytes", { 0x13, 0x7f, 0x00, 0xa5, 0x42, 0x42, 0x42, 0x42, 0x42, 0x01, 0xee } },
        { "truncated", std::vector<std::uint8_t> (state.begin(), state.begin() + (std::ptrdiff_t) state.size() / 2) },
        { "empty", {} },
    };
    for (const auto& [name, bytes] : bad)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (second.plugin.load (bytes));
        EXPECT_EQ (sameValues(), "");
        EXPECT_EQ (second.plugin.save(), kept);
    }
}
