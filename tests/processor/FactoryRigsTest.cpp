// The factory rigs played as a player would, through the whole processor with the shipped
// content: the Gain knob drives the amplifier, the six knobs shape it as their names say, and a
// channel switch is heard within its fade.

#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include "processor/ChannelEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using dunmere::AmpProcessor;
constexpr double rate = 48000.0;
constexpr int block = 256;

void setPlain (AmpProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.findParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// The amplifier alone: every other stage off, the shipped factory folder.
struct FactoryRig : ::testing::Test
{
    std::unique_ptr<AmpProcessor> processor;

    void SetUp() override
    {
        dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
        processor = qvtest::makeAmpProcessor();
        for (const char* id : { "delay_on", "reverb_on", "phaser_on", "gate_on", "comp_on", "cab_on", "limiter_on" })
            if (processor->findParameter (id) != nullptr)
                setPlain (*processor, id, 0.0f);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        ASSERT_TRUE (qvtest::captureLands (*processor));
    }

    void TearDown() override
    {
        processor.reset();
        dunmere::overrideFactoryRoots ({}, {});
    }

    AmpProcessor& p() { return *processor; }

    void selectChannel (const char* name)
    {
        auto* param = p().findParameter ("kestrine_channel");
        ASSERT_NE (param, nullptr);
        param->setValueNotifyingHost (param->getValueForText (name));
        p().getEngine()->sync();
        settle();
        ASSERT_EQ (p().getCapturedBlock().currentPack()->alias, name);
    }

    // Timer ticks and silent blocks until the captures the controls ask for play and the blend
    // has reached its place.
    void settle()
    {
        auto& player = p().getRigPlayer();
        const auto placed = [&] {
            const auto& s = player.slotState();
            for (int i = 0; i < 2; ++i)
                if (player.wantedId (i) != 0 && (s.loadedIds[i] != player.wantedId (i) || s.pending[i]))
                    return false;
            return std::abs (player.publishedBlend() - player.wantedShare()) < 1e-9 && player.publishedGain() >= 1.0f;
        };
        ASSERT_TRUE (qvtest::tickUntil (p(), placed));
        int rounds = 0;
        ASSERT_TRUE (qvtest::tickUntil (p(), [&] { return ++rounds > 8; }));
    }

    // Channel 0 of the processor's output for x (both inputs), in blocks.
    std::vector<float> render (const std::vector<float>& x)
    {
        std::vector<float> y (x.size());
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (size_t at = 0; at < x.size(); at += block)
        {
            const int n = (int) std::min<size_t> (block, x.size() - at);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                std::copy (x.begin() + (long) at, x.begin() + (long) at + n, buffer.getWritePointer (c));
            p().processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, y.begin() + (long) at);
        }
        return y;
    }
};

// Total harmonic distortion (harmonics 2 to 10) of a 200 Hz sine at `levelDb` peak, over one
// second after half a second of settling.
double sineThd (FactoryRig& rig, double levelDb)
{
    const double a = std::pow (10.0, levelDb / 20.0), w = 2.0 * std::numbers::pi * 200.0 / rate;
    std::vector<float> x (72000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (a * std::sin (w * (double) i));
    const auto y = rig.render (x);
    double h[11] {};
    for (int k = 1; k <= 10; ++k)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < 48000; ++i)
            sum += (double) y[24000 + i] * std::polar (1.0, -w * k * (double) i);
        h[k] = std::abs (sum);
    }
    double rest = 0.0;
    for (int k = 2; k <= 10; ++k)
        rest += h[k] * h[k];
    return std::sqrt (rest) / h[1];
}

// Plucked strings and strummed chords (Karplus-Strong), loud as a player digging in.
std::vector<float> guitarPhrase()
{
    std::mt19937 rng (36);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (96000, 0.0f);
    const int chords[][3] = { { 436, 291, 218 }, { 327, 218, 163 }, { 582, 436, 291 }, { 291, 194, 145 } };
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 3; ++s)
        {
            const int period = chords[c][s];
            std::vector<float> line ((size_t) period);
            for (auto& v : line)
                v = noise (rng);
            float previous = 0.0f;
            for (size_t i = (size_t) (c * 24000 + s * 400), k = 0; i < x.size(); ++i, ++k)
            {
                float& slot = line[k % (size_t) period];
                const float out = slot;
                slot = 0.995f * 0.5f * (out + previous);
                previous = out;
                x[i] += 0.12f * out;
            }
        }
    return x;
}

double rmsDb (const std::vector<float>& y, size_t from = 0)
{
    double e = 0.0;
    for (size_t i = from; i < y.size(); ++i)
        e += (double) y[i] * y[i];
    return 10.0 * std::log10 (e / (double) (y.size() - from) + 1e-30);
}

// Energy of x between lo and hi Hz over that between refLo and refHi, in dB.
double bandOverDb (std::vector<float> x, double lo, double hi, double refLo, double refHi)
{
    const size_t n = 1u << 16;
    x.resize (n, 0.0f);
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i) // a Hann window keeps the bands apart
        a[i] = (double) x[i] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) n));
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * std::numbers::pi / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> t (1.0);
            for (size_t k = 0; k < len / 2; ++k, t *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    double band = 0.0, reference = 0.0;
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double f = (double) k * rate / (double) n, e = std::norm (a[k]);
        if (f >= lo && f < hi)
            band += e;
        if (f >= refLo && f < refHi)
            reference += e;
    }
    return 10.0 * std::log10 (band / reference);
}

// Pink-ish noise at a moderate level: every band of the knobs gets some.
std::vector<float> toneProbe()
{
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> x (96000);
    float b0 = 0, b1 = 0, b2 = 0;
    for (auto& v : x)
    {
        const float w = noise (rng);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        v = 0.02f * (b0 + b1 + b2 + w * 0.1848f);
    }
    return x;
}
} // namespace

TEST_F (FactoryRig, TheGainKnobDrivesTheAmplifierAtAnEvenLevel)
{
    for (const char* channel : { "Clean", "Dirty" })
    {
        SCOPED_TRACE (channel);
        selectChannel (channel);
        double thd[3], soft[3], level[3];
        for (int i = 0; i < 3; ++i)
        {
            setPlain (p(), "preamp_gain", 5.0f * (float) i);
            p().timerCallback();
            settle();
            thd[i] = sineThd (*this, -10.0);
            soft[i] = sineThd (*this, -25.0);
            level[i] = rmsDb (render (guitarPhrase()));
            std::cout << "[          ] " << channel << " gain " << 5 * i << ": THD " << 100.0 * thd[i] << " % (soft "
                      << 100.0 * soft[i] << " %), level " << level[i] << " dB\n";
        }
        // Played softly each step adds clearly more distortion; played hard the top steps near a
        // clipped wave, whose distortion flattens out, so there it need only keep rising.
        EXPECT_GT (soft[1], 1.3 * soft[0]);
        EXPECT_GT (soft[2], 1.3 * soft[1]);
        EXPECT_GT (thd[1], thd[0]);
        EXPECT_GT (thd[2], thd[1]);
        const auto [lo, hi] = std::minmax ({ level[0], level[1], level[2] });
        EXPECT_LT (hi - lo, 4.0) << "the knob drives the amplifier, it is no volume control";
        if (std::string (channel) == "Dirty")
        {
            EXPECT_LT (thd[0], 0.12) << "the edge of break-up";
            EXPECT_GT (thd[2], 0.35) << "full saturation";
        }
    }
}

TEST_F (FactoryRig, TheSixKnobsShapeTheSpectrumAsTheirNamesSay)
{
    const struct
    {
        int knob;
        const char* name;
        double lo, hi;       // the band that the knob turned up lifts
        double refLo, refHi; // over this one
    } knobs[] = {
        { 1, "Bass", 60.0, 200.0, 1000.0, 3000.0 },      { 2, "Middle", 400.0, 1200.0, 3000.0, 6000.0 },
        { 3, "Treble", 2500.0, 6000.0, 200.0, 500.0 },   { 4, "Presence", 4000.0, 9000.0, 200.0, 500.0 },
        { 5, "Depth", 40.0, 110.0, 500.0, 1500.0 },      { 6, "Bright", 2000.0, 6000.0, 200.0, 500.0 },
    };
    const auto probe = toneProbe();
    for (const char* channel : { "Clean", "Dirty" })
    {
        SCOPED_TRACE (channel);
        selectChannel (channel);
        const auto tones = p().getRigPlayer().effectiveTones();
        ASSERT_GE (tones.size(), 6u);
        for (const auto& k : knobs)
        {
            SCOPED_TRACE (k.name);
            EXPECT_EQ (tones[(size_t) k.knob - 1].name, k.name) << "knob " << k.knob;
            const juce::String id = "preamp_meas" + juce::String (k.knob);
            const float standing = p().findParameter (id)->convertFrom0to1 (p().findParameter (id)->getValue());
            double share[2];
            for (int end = 0; end < 2; ++end)
            {
                setPlain (p(), id, (float) end);
                p().timerCallback();
                settle();
                const auto y = render (probe);
                share[end] = bandOverDb (std::vector<float> (y.begin() + 24000, y.end()), k.lo, k.hi, k.refLo, k.refHi);
            }
            std::cout << "[          ] " << channel << " " << k.name << ": band over reference " << share[0] << " dB at 0, "
                      << share[1] << " dB at 1\n";
            EXPECT_GT (share[1] - share[0], 2.0);
            setPlain (p(), id, standing);
            p().timerCallback();
        }
    }
}

// The host moves the channel switch while a note sounds; the timer (every 30 ms of audio here)
// does the rest. Measured: the time from the move to the new channel at full level, and how deep
// the level dips meanwhile.
TEST_F (FactoryRig, AChannelSwitchIsHeardWithinItsFade)
{
    constexpr int tick = 1440; // 30 ms
    constexpr int window = 200; // one whole period of both partials
    const auto note = [] (size_t i) {
        const double t = (double) i / rate;
        return (float) (0.2 * std::sin (2.0 * std::numbers::pi * 480.0 * t) + 0.1 * std::sin (2.0 * std::numbers::pi * 720.0 * t));
    };
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t played = 0;
    int sinceTick = 0;
    const auto play = [&] (int blocks, std::vector<float>& out) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
                buffer.setSample (0, i, note (played + (size_t) i)), buffer.setSample (1, i, buffer.getSample (0, i));
            p().processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
                out.push_back (buffer.getSample (0, i));
            played += block;
            if ((sinceTick += block) >= tick)
            {
                sinceTick -= tick;
                p().timerCallback();
                while (juce::dispatchNextMessageOnSystemQueue (true))
                {
                }
            }
        }
    };
    const auto windowDb = [&] (const std::vector<float>& y, size_t end) {
        double e = 0.0;
        for (size_t i = end - window; i < end; ++i)
            e += (double) y[i] * y[i];
        return 10.0 * std::log10 (e / window + 1e-30);
    };

    auto* channel = p().findParameter ("kestrine_channel");
    for (const char* to : { "Clean", "Dirty" })
    {
        SCOPED_TRACE (to);
        std::vector<float> before, after;
        play (200, before);
        const double oldDb = windowDb (before, before.size());
        float peak = 0.0f;
        for (size_t i = before.size() - 4800; i < before.size(); ++i)
            peak = std::max (peak, std::abs (before[i]));

        channel->setValueNotifyingHost (channel->getValueForText (to));
        play (200, after);
        EXPECT_EQ (p().getCapturedBlock().currentPack()->alias, to);
        const double newDb = windowDb (after, after.size());
        float afterPeak = 0.0f;
        for (size_t i = after.size() - 4800; i < after.size(); ++i)
            afterPeak = std::max (afterPeak, std::abs (after[i]));

        // The last window below full level ends where the new channel is fully in.
        size_t full = 0, deepest = window;
        for (size_t end = window; end <= after.size(); ++end)
        {
            if (windowDb (after, end) < newDb - 1.0)
                full = end;
            if (windowDb (after, end) < windowDb (after, deepest))
                deepest = end;
        }
        const double fullMs = 1000.0 * (double) full / rate;
        const double dipDb = windowDb (after, deepest) - std::min (oldDb, newDb);
        std::cout << "[          ] to " << to << ": full level after " << fullMs << " ms, dip " << dipDb << " dB\n";
        // The switch fade, one timer tick before the engine sees the move, one block to pick the
        // new capture up and the window the level is read over.
        EXPECT_LE (fullMs, 15.0 + 30.0 + 1000.0 * (block + window) / rate);
        EXPECT_GT (dipDb, -3.0) << "the old channel plays on into the crossfade: no gap between the two";

        std::vector<float> all (before);
        all.insert (all.end(), after.begin(), after.end());
        float jump = 0.0f;
        for (size_t i = before.size() - 2; i < all.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (all[i])) << i;
            jump = std::max (jump, std::abs (all[i] - all[i - 1]));
        }
        std::cout << "[          ] to " << to << ": largest step " << jump << " for peaks of " << peak << " and " << afterPeak << "\n";
        EXPECT_LE (jump, 0.5f * std::min (peak, afterPeak)) << "no click: no step near the signal's own level";
    }
}

// The Gain knob turned while a note sounds: each move crossfades to the neighbouring capture
// (which the player holds loaded already), and the level never dips on the way.
TEST_F (FactoryRig, TurningTheGainCrossfadesBetweenCapturesWithoutADip)
{
    constexpr int tick = 1440, window = 200;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t played = 0;
    int sinceTick = 0;
    std::vector<float> y;
    const auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (double) (played + (size_t) i) / rate;
                const float x = (float) (0.1 * std::sin (2.0 * std::numbers::pi * 480.0 * t)
                                         + 0.05 * std::sin (2.0 * std::numbers::pi * 720.0 * t));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            p().processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
                y.push_back (buffer.getSample (0, i));
            }
            played += block;
            if ((sinceTick += block) >= tick)
            {
                sinceTick -= tick;
                p().timerCallback();
                while (juce::dispatchNextMessageOnSystemQueue (true))
                {
                }
            }
        }
    };
    const auto levelAt = [&] (size_t end) {
        double e = 0.0;
        for (size_t i = end - window; i < end; ++i)
            e += (double) y[i] * y[i];
        return 10.0 * std::log10 (e / window + 1e-30);
    };

    for (const char* channel : { "Dirty", "Clean" })
    {
        SCOPED_TRACE (channel);
        selectChannel (channel);
        setPlain (p(), "preamp_gain", 0.0f);
        p().timerCallback();
        settle();
        y.clear();
        play (100);
        for (float gain : { 2.5f, 5.0f, 7.5f, 10.0f })
        {
            SCOPED_TRACE (gain);
            const double before = levelAt (y.size());
            const size_t from = y.size();
            setPlain (p(), "preamp_gain", gain);
            play (150); // the move, the crossfade and the next capture's load behind it
            const double after = levelAt (y.size());
            double lowest = 0.0;
            for (size_t end = from + window; end <= y.size(); ++end)
                lowest = std::min (lowest, levelAt (end) - std::min (before, after));
            EXPECT_GT (lowest, -3.0) << "from " << before << " dB to " << after << " dB";
        }
    }
}

namespace
{
// Loudness (RMS, dBFS) of the player's phrase with its peak at `peakDb`.
double phraseLoudness (FactoryRig& rig, double peakDb)
{
    auto x = guitarPhrase();
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    const float scale = (float) std::pow (10.0, peakDb / 20.0) / peak;
    for (auto& v : x)
        v *= scale;
    return rmsDb (rig.render (x));
}

// THD+N of a 220 Hz sine at `peakDb`: everything but the fundamental (and DC) over the
// fundamental, over one second after half a second of settling.
double sineThdN (FactoryRig& rig, double peakDb)
{
    const double a = std::pow (10.0, peakDb / 20.0), w = 2.0 * std::numbers::pi * 220.0 / rate;
    std::vector<float> x (72000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (a * std::sin (w * (double) i));
    const auto y = rig.render (x);
    const size_t from = 24000, n = 48000; // 220 whole periods
    double mean = 0.0;
    std::complex<double> f;
    for (size_t i = 0; i < n; ++i)
    {
        mean += y[from + i];
        f += (double) y[from + i] * std::polar (1.0, -w * (double) i);
    }
    mean /= (double) n;
    f *= 2.0 / (double) n;
    double rest = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double e = (double) y[from + i] - mean - std::real (f * std::polar (1.0, w * (double) i));
        rest += e * e;
    }
    return std::sqrt (rest / (double) n) / (std::abs (f) / std::sqrt (2.0));
}
} // namespace

// Played at any level from soft to hard, turning the Gain up never turns the amplifier down,
// and at a middle level the knob drives the amplifier rather than acting as a volume control.
// The default cabinet plays, as a player hears the rig. Prints the rows of the README's table.
TEST_F (FactoryRig, MoreGainNeverPlaysQuieter)
{
    setPlain (p(), "cab_on", 1.0f);
    const struct
    {
        const char* channel;
        std::vector<float> steps;
    } rigs[] = { { "Clean", { 0.0f, 5.0f, 10.0f } }, { "Dirty", { 0.0f, 2.5f, 5.0f, 7.5f, 10.0f } } };
    constexpr int softest = -30, hardest = -6, middle = -20;
    for (const auto& rig : rigs)
    {
        SCOPED_TRACE (rig.channel);
        selectChannel (rig.channel);
        std::vector<std::vector<double>> loudness; // [step][level]
        for (float gain : rig.steps)
        {
            setPlain (p(), "preamp_gain", gain);
            p().timerCallback();
            settle();
            auto& row = loudness.emplace_back();
            for (int level = softest; level <= hardest; level += 2)
                row.push_back (phraseLoudness (*this, level));
            std::cout << "[          ] " << rig.channel << " | " << gain;
            for (int level : { -30, -20, -12, -6 })
                std::cout << " | " << juce::String (row[(size_t) (level - softest) / 2], 1) << " / "
                          << juce::String (100.0 * sineThdN (*this, level), 1) << " %";
            std::cout << " |\n";
        }
        for (size_t s = 1; s < loudness.size(); ++s)
            for (size_t l = 0; l < loudness[s].size(); ++l)
                EXPECT_GE (loudness[s][l], loudness[s - 1][l] - 1.0)
                    << "Gain " << rig.steps[s] << " at " << softest + 2 * (int) l << " dBFS";
        const size_t at = (size_t) (middle - softest) / 2;
        const auto [lo, hi] = std::minmax_element (loudness.begin(), loudness.end(),
                                                   [at] (const auto& a, const auto& b) { return a[at] < b[at]; });
        EXPECT_LE ((*hi)[at] - (*lo)[at], 15.0) << "the Gain knob is no volume control";
    }
}
