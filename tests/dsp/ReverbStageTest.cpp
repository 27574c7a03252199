/*
 * Runs a reverb stage that adds its wet signal to the buffer in place, and judges it mostly by
 * subtracting the input from the output. The usual path is to prepare a stage, set its parameters,
 * feed it a noise buffer block by block and compare the result with a second stage or with a
 * signal built by hand. Many comparisons are exact, so they depend on seeded noise and on both
 * stages doing the same arithmetic. Other tests read the tank, the filter coefficients and the wet
 * buffer directly.
 */
#include "dsp/ReverbStage.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <random>
#include <vector>

using namespace dsp;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> noise (int n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// A two-channel buffer, silent at level 0 and filled with noise otherwise. The right channel uses
// seed + 100, so it differs from the left and a mix-up of channels shows.
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (int n, float level = 0.0f, unsigned seed = 1)
        : l (level > 0 ? noise (n, level, seed) : std::vector<float> ((std::size_t) n)),
          r (level > 0 ? noise (n, level, seed + 100) : std::vector<float> ((std::size_t) n))
    {
    }
    float* ptrs[2];
    // The pointers are set anew at each call, so a copied Stereo hands out its own samples and not
    // those of the buffer it was copied from.
    float* const* data() { ptrs[0] = l.data(); ptrs[1] = r.data(); return ptrs; }
    int size() const { return (int) l.size(); }
};

// Output minus input: the wet signal the stage added.
std::vector<float> difference (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> d (out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        d[i] = out[i] - in[i];
    return d;
}

// The range stops at the end of v even if to lies beyond it.
double energy (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        e += (double) v[i] * v[i];
    return e;
}

ReverbStage prepared (int channels = 2, int maxBlock = 512)
{
    ReverbStage s;
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns the stage,
    // so a failed prepare is recorded and the test goes on.
    EXPECT_TRUE (s.prepare (rate, maxBlock, channels));
    return s;
}

void runBlocks (ReverbStage& s, Stereo& buf, int channels, int block, bool enabled = true)
{
    // The last block may be shorter: 24000 samples in blocks of 512 make 46 full blocks and one of
    // 448. A failed ASSERT leaves only this helper, not the test that called it.
    for (int off = 0; off < buf.size(); off += block)
    {
        float* p[2] = { buf.l.data() + off, buf.r.data() + off };
        ASSERT_TRUE (s.process (p, channels, std::min (block, buf.size() - off), enabled));
    }
}
} // namespace

TEST (ReverbStage, VoicingDecayAndPredelaySetRoomFeedbackAndTail)
{
    struct Case { int type; float decay, predelay; float room, tail; };
    // The first tail worked through: room 0.35 gives a feedback of 0.35 * 0.28 + 0.7 = 0.798.
    // Falling to 1/1000 takes log2(0.001) / log2(0.798) = 30.6 rounds, one more is added, and 31.6
    // * 1640 / 44100 is about 1.176 s. A predelay of 100 ms adds 0.1 s.
    const Case cases[] = {
        { ReverbStage::room, 1.0f, 0.0f, 0.35f, 1.1757f },
        { ReverbStage::hall, 2.0f, 0.0f, 0.98f, 9.943f },   // 1.1 clamped to the ceiling
        { ReverbStage::ambience, 0.5f, 0.0f, 0.05f, 0.7998f }, // -0.1 clamped to the floor
        { ReverbStage::plate, 0.5f, 0.0f, 0.35f, 1.1757f },
        { ReverbStage::room, 1.0f, 100.0f, 0.35f, 1.2757f },
    };
    for (const auto& c : cases)
    {
        ReverbStage s;
        s.setType (c.type);
        s.setDecay (c.decay);
        s.setPredelayMs (c.predelay);
        EXPECT_NEAR (s.roomSizeFor(), c.room, 1e-6f) << c.type << " " << c.decay;
        const double fb = c.room * 0.28 + 0.7;
        EXPECT_NEAR (s.getTailSeconds(), (std::log2 (0.001) / std::log2 (fb) + 1) * 1640 / 44100 + c.predelay / 1000,
                     1e-5);
        EXPECT_NEAR (s.getTailSeconds(), c.tail, 0.01);
        // The setters ran before prepare, so the feedback read below shows that prepare carries
        // earlier settings into the tank.
        ASSERT_TRUE (s.prepare (rate, 64, 2));
        EXPECT_NEAR (s.getTank().feedback.target, fb, 1e-6);
    }

    // Out-of-range and non-finite settings.
    ReverbStage s;
    // Neither number is a valid type, and both leave the type as it was instead of moving it to
    // the nearest one.
    s.setType (6);
    s.setType (-1);
    EXPECT_EQ (s.getType(), ReverbStage::room);
    s.setDecay (9.0f);
    EXPECT_EQ (s.getDecay(), 2.0f);
    // Finite values are clamped but non-finite ones are ignored: NaN keeps the decay at 2, and
    // infinity below keeps the mix at 0 instead of taking it to the top.
    s.setDecay (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (s.getDecay(), 2.0f);
    s.setPredelayMs (500.0f);
    EXPECT_EQ (s.getPredelayMs(), 100.0f);
    s.setMix (-1.0f);
    EXPECT_EQ (s.getMix(), 0.0f);
    s.setMix (std::numeric_limits<float>::infinity());
    EXPECT_EQ (s.getMix(), 0.0f);
}

TEST (ReverbStage, PrepareChecksItsArgumentsAndSizesTheLines)
{
    struct Case { double rate; int block, channels; bool ok; };
    // Both rate limits are themselves allowed: 1000 and 768000 pass, 999 and 768001 do not.
    const Case cases[] = {
        { 48000, 512, 2, true }, { 1000, 1, 1, true }, { 768000, 64, 2, true },
        { 999, 512, 2, false }, { 768001, 512, 2, false }, { std::numeric_limits<double>::quiet_NaN(), 512, 2, false },
        { 48000, 0, 2, false }, { 48000, 512, 0, false }, { 48000, 512, 3, false },
    };
    for (const auto& c : cases)
    {
        ReverbStage s;
        EXPECT_EQ (s.prepare (c.rate, c.block, c.channels), c.ok) << c.rate << " " << c.block << " " << c.channels;
        EXPECT_EQ (s.isPrepared(), c.ok);
    }
    ReverbStage s;
    // An oversized block length is accepted and held at 8192, since process splits longer buffers.
    ASSERT_TRUE (s.prepare (48000, 100000, 2));
    EXPECT_EQ (s.getMaxBlock(), 8192);
    // The longest predelay, 100 ms, is 4800 samples at 48 kHz; the line holds 8 more.
    EXPECT_EQ (s.getPredelayLineLength(), 4808);
    // The fade lasts 5 ms. At 44100 Hz that is 220.5 samples, rounded up to 221 below.
    EXPECT_EQ (s.getFadeLength(), 240);
    ASSERT_TRUE (s.prepare (44100, 512, 1));
    EXPECT_EQ (s.getFadeLength(), 221);
}

TEST (ReverbStage, BadProcessArgumentsLeaveTheAudioUntouched)
{
    Stereo buf (64, 0.5f);
    const auto before = buf.l;
    ReverbStage unprepared;
    EXPECT_FALSE (unprepared.process (buf.data(), 2, 64, true));

    auto mono = prepared (1);
    auto stereo = prepared (2);
    // Asking for more channels than were prepared is refused, not cut down to the first one.
    EXPECT_FALSE (mono.process (buf.data(), 2, 64, true));
    EXPECT_FALSE (stereo.process (buf.data(), -1, 64, true));
    EXPECT_FALSE (stereo.process (buf.data(), 2, -1, true));
    EXPECT_FALSE (stereo.process (nullptr, 2, 64, true));
    // The left pointer is valid, so the null has to be found before anything is written to the
    // left channel.
    float* withNull[2] = { buf.l.data(), nullptr };
    EXPECT_FALSE (stereo.process (withNull, 2, 64, true));
    // An empty block is not an error.
    EXPECT_TRUE (stereo.process (buf.data(), 2, 0, true));
    EXPECT_EQ (buf.l, before);
}

TEST (ReverbStage, DryPassesUntouchedAndMixScalesTheWet)
{
    const Stereo in (9600, 0.5f, 2);
    Stereo silent = in, half = in, full = in;
    auto a = prepared(), b = prepared(), c = prepared();
    a.setMix (0.0f);
    b.setMix (0.5f);
    c.setMix (1.0f);
    runBlocks (a, silent, 2, 480);
    runBlocks (b, half, 2, 480);
    runBlocks (c, full, 2, 480);
    EXPECT_EQ (silent.l, in.l);
    EXPECT_EQ (silent.r, in.r);
    const auto wetHalf = difference (half.l, in.l), wetFull = difference (full.l, in.l);
    // Makes sure there is a wet signal at all, because two silent ones would also agree on the
    // scaling.
    ASSERT_GT (energy (wetFull, 0, wetFull.size()), 1.0);
    for (std::size_t i = 0; i < wetFull.size(); ++i)
        ASSERT_NEAR (wetHalf[i], 0.5f * wetFull[i], 1e-6f) << i;
    // The count is that of the last block, not of the whole run.
    EXPECT_EQ (c.getWetCount(), 480);
}

TEST (ReverbStage, PredelayShiftsTheWholeWetSignal)
{
    const int shift = 4800; // 100 ms at 48 kHz
    Stereo in (24000), late (24000);
    // A single impulse on both channels makes the first wet sample easy to find.
    in.l[10] = in.r[10] = late.l[10] = late.r[10] = 1.0f;
    auto a = prepared(), b = prepared();
    a.setMix (1.0f);
    b.setMix (1.0f);
    b.setPredelayMs (100.0f);
    runBlocks (a, in, 2, 512);
    runBlocks (b, late, 2, 512);
    // Takes the dry impulse out of the outputs. Nothing wet can be lost with it, as the first
    // reflection comes more than a thousand samples later.
    in.l[10] = in.r[10] = late.l[10] = late.r[10] = 0.0f;

    int first = -1;
    for (int i = 0; i < in.size() && first < 0; ++i)
        if (in.l[(std::size_t) i] != 0.0f)
            first = i;
    EXPECT_EQ (first, 10 + 1214); // the shortest left comb
    for (int i = 0; i < shift; ++i)
        ASSERT_EQ (late.l[(std::size_t) i], 0.0f) << i;
    // A delay by whole samples leaves the tank's arithmetic unchanged, so the shifted signals must
    // match exactly.
    for (int i = 0; i + shift < in.size(); ++i)
        ASSERT_EQ (late.l[(std::size_t) (i + shift)], in.l[(std::size_t) i]) << i;
}

TEST (ReverbStage, SwitchingOffFadesTheInputAndLetsTheTailRing)
{
    const int n = 24000, fade = 240;
    const Stereo src (2 * n, 0.5f, 3);

    // Reference: always enabled, fed the input with the fade applied by hand.
    Stereo ref = src;
    for (int i = n; i < 2 * n; ++i)
    {
        // The first faded sample has pos = 239 and gain 239/240, sample n + 238 has 1/240, and
        // from n + 239 on the input is silent.
        const int pos = (n + fade - 1) - i;
        const float g = pos > 0 ? (float) pos * (1.0f / fade) : 0.0f;
        ref.l[(std::size_t) i] = pos > 0 ? g * src.l[(std::size_t) i] : 0.0f;
        ref.r[(std::size_t) i] = pos > 0 ? g * src.r[(std::size_t) i] : 0.0f;
    }
    // runBlocks overwrites ref, so the faded input is kept here for the subtraction.
    const Stereo refIn = ref;
    auto a = prepared(), b = prepared();
    runBlocks (a, ref, 2, 480, true);

    Stereo out = src;
    float* first[2] = { out.l.data(), out.r.data() };
    // The whole enabled half goes in as one call, so the switch falls exactly on sample n.
    ASSERT_TRUE (b.process (first, 2, n, true));
    float* second[2] = { out.l.data() + n, out.r.data() + n };
    ASSERT_TRUE (b.process (second, 2, n, false));

    // The two stages have different dry signals. b passes src at full level after switching off,
    // as only the feed to the reverb fades, so its wet part is taken against src and that of a
    // against the faded input.
    const auto wetRef = difference (ref.l, refIn.l), wetOut = difference (out.l, src.l);
    for (std::size_t i = 0; i < wetRef.size(); ++i)
        ASSERT_NEAR (wetOut[i], wetRef[i], 1e-6f) << i;
    // The tail still sounds a quarter second after switching off.
    EXPECT_GT (energy (wetOut, (std::size_t) (n + 12000), (std::size_t) (2 * n)), 1e-3);

    // Disabled from the first block: nothing ever enters.
    auto c = prepared();
    Stereo off = src;
    // A stage that starts disabled must not run a fade from an assumed open state, or a little
    // input would slip in and change the output later.
    runBlocks (c, off, 2, 480, false);
    EXPECT_EQ (off.l, src.l);
}

TEST (ReverbStage, MonoBufferOnStereoPreparationClearsTheSecondChannelOnce)
{
    auto s = prepared (2);
    Stereo loud (4800, 0.5f, 4);
    runBlocks (s, loud, 2, 480);
    // Shows first that the right combs hold signal, so that the zeros found later come from
    // clearing. The first index of combs is the channel, the second the comb.
    bool right = false;
    for (float v : s.getTank().combs[1][0].buffer)
        right = right || v != 0.0f;
    EXPECT_TRUE (right);

    Stereo mono (4800, 0.5f, 5);
    runBlocks (s, mono, 1, 480);
    for (const auto& c : s.getTank().combs[1])
        for (float v : c.buffer)
            ASSERT_EQ (v, 0.0f);
    // The high-pass keeps state per channel too, and the second channel's must be cleared along
    // with the tank.
    EXPECT_EQ (s.getHighPass().ic1[1], 0.0f);
}

TEST (ReverbStage, LongBlocksRunInPiecesWithTheSameResult)
{
    const Stereo src (2000, 0.5f, 6);
    Stereo a = src, b = src;
    auto small = prepared (2, 64), large = prepared (2, 4096);
    ASSERT_TRUE (small.process (a.data(), 2, a.size(), true));
    ASSERT_TRUE (large.process (b.data(), 2, b.size(), true));
    EXPECT_EQ (a.l, b.l);
    EXPECT_EQ (a.r, b.r);
    // With a maximum of 64 the buffer runs as 31 pieces of 64 and one of 16, and the count reports
    // that last piece. The larger stage takes all 2000 samples at once.
    EXPECT_EQ (small.getWetCount(), 2000 - 31 * 64);
    EXPECT_EQ (large.getWetCount(), 2000);
}

TEST (ReverbStage, NonFiniteInputEntersAsSilence)
{
    const float bad[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN() };
    for (float v : bad)
    {
        Stereo clean (9600, 0.5f, 7);
        // The clean run has a zero where the dirty one has the bad value, since that is what the
        // reverb should receive in its place.
        clean.l[100] = 0.0f;
        Stereo dirty = clean;
        dirty.l[100] = v;
        auto a = prepared(), b = prepared();
        runBlocks (a, clean, 2, 480);
        runBlocks (b, dirty, 2, 480);
        for (int i = 0; i < dirty.size(); ++i)
        {
            // Here the dry samples differ by design; this one is checked after the loop.
            if (i == 100)
                continue;
            ASSERT_TRUE (std::isfinite (dirty.l[(std::size_t) i]) && std::isfinite (dirty.r[(std::size_t) i])) << i;
            ASSERT_EQ (dirty.l[(std::size_t) i], clean.l[(std::size_t) i]) << i;
        }
        // The dry sample itself passes as it came.
        if (std::isnan (v))
            EXPECT_TRUE (std::isnan (dirty.l[100]));
        else
            EXPECT_EQ (dirty.l[100], v);
    }
}

TEST (ReverbStage, HighPassCornerIsClampedIntoTheBand)
{
    struct Case { float asked, designed; };
    // The upper limit is 0.49 * 48000 = 23520 Hz and the lower one 1 Hz.
    const Case cases[] = { { 1.0e6f, 23520.0f }, { 0.25f, 1.0f }, { -50.0f, 1.0f } };
    for (const auto& c : cases)
    {
        auto a = prepared(), b = prepared();
        a.setHighPassHz (c.asked);
        b.setHighPassHz (c.designed);
        // The getter returns the value asked for; only the filter design uses the clamped one.
        EXPECT_EQ (a.getHighPassHz(), c.asked);
        EXPECT_EQ (a.getHighPass().a1, b.getHighPass().a1) << c.asked;
        EXPECT_EQ (a.getHighPass().a3, b.getHighPass().a3) << c.asked;
    }
}

TEST (ReverbStage, ModulatedTypeSwingsTheWetDelayBetweenNineAndFifteenMilliseconds)
{
    const int n = (int) (2.5 * rate);
    Stereo in (n, 0.5f, 8);
    const Stereo src = in;

    auto s = prepared (2, 1024);
    s.setType (ReverbStage::modulated);
    s.setMix (1.0f);
    // At 1 Hz the high-pass hardly touches the wet signal, which is compared below with a tank
    // that has no such filter.
    s.setHighPassHz (1.0f);
    ASSERT_TRUE (s.prepare (rate, 1024, 2)); // the tank's smoothers start at the new voicing
    runBlocks (s, in, 2, 1024);
    const auto wetL = difference (in.l, src.l), wetR = difference (in.r, src.r);

    // The same tank alone gives the wet signal before the wobble line.
    ReverbTank tank;
    ASSERT_TRUE (tank.setSampleRate (rate));
    ReverbTank::Settings t;
    t.roomSize = 0.7f;
    t.damping = 0.25f;
    t.width = 1.0f;
    t.wetLevel = 1.0f / 3.0f;
    // With no dry level the tank leaves only its wet output in the buffer, ready to serve as the
    // reference.
    t.dryLevel = 0.0f;
    tank.setSettings (t);
    tank.resetSmoothing (rate);
    Stereo dry = src;
    tank.processStereo (dry.l.data(), dry.r.data(), n);

    // Finds the delay by cross-correlation: for each lag it multiplies 960 wet samples around the
    // given time with the reference that many samples earlier, and the largest sum wins. Lags from
    // 300 to 900 enclose the expected 432 to 720. The time must lie at least 1380 samples after
    // the start and 480 before the end, or the indices leave the vectors.
    auto lagAt = [&] (const std::vector<float>& wet, const std::vector<float>& ref, double seconds) {
        const int centre = (int) (seconds * rate), half = 480;
        int best = 0;
        double bestScore = -1.0;
        for (int lag = 300; lag <= 900; ++lag)
        {
            double score = 0.0;
            for (int i = centre - half; i < centre + half; ++i)
                score += (double) wet[(std::size_t) i] * ref[(std::size_t) (i - lag)];
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
        return best;
    };
    // 0.45 Hz: the left peaks a quarter cycle in (15 ms) and dips at three quarters (9 ms);
    // the right runs a quarter cycle ahead.
    const double quarter = 0.25 / 0.45;
    EXPECT_NEAR (lagAt (wetL, dry.l, quarter), 720, 3);
    EXPECT_NEAR (lagAt (wetL, dry.l, 3 * quarter), 432, 3);
    EXPECT_NEAR (lagAt (wetR, dry.r, quarter), 576, 3);
    EXPECT_NEAR (lagAt (wetR, dry.r, 2 * quarter), 432, 3);
}

TEST (ReverbStage, EveryTypeStaysFiniteAndRealtimeSafe)
{
    for (int type = 0; type < ReverbStage::numTypes; ++type)
        for (int channels : { 1, 2 })
        {
            auto s = prepared (channels, 256);
            s.setType (type);
            s.setDecay (2.0f);
            s.setMix (1.0f);
            Stereo buf (256 * 40, 1.0f, (unsigned) (9 + type));
            for (int off = 0; off < buf.size(); off += 256)
            {
                float* p[2] = { buf.l.data() + off, buf.r.data() + off };
                // The first 20 blocks are enabled and the other 20 are not, so the fade and the
                // ringing tail are covered as well.
                QV_EXPECT_REALTIME_SAFE (s.process (p, channels, 256, off < buf.size() / 2));
                // The predelay jumps after each block, for example from 0 to 56 to 12 ms, while
                // the line is in use.
                s.setPredelayMs ((float) (off % 100));
            }
            // No channels at all, with a length above the prepared 256.
            QV_EXPECT_REALTIME_SAFE (s.process (buf.data(), 0, 512, true));
            QV_EXPECT_REALTIME_SAFE (s.reset());
            // The bound of 100 catches feedback that grows without yet reaching infinity.
            for (float v : buf.l)
                ASSERT_TRUE (std::isfinite (v) && std::fabs (v) < 100.0f) << type;
        }
}

TEST (ReverbStage, OverflowingWetResetsTheStageAndKeepsTheDry)
{
    auto s = prepared (2, 512);
    s.setMix (1.0f);
    s.setDecay (2.0f);
    Stereo huge (48000);
    // A square wave close to the largest float, about 3.4e38, changing sign every 1000 samples.
    // Sums of a few such values in the tank overflow.
    for (int i = 0; i < huge.size(); ++i)
        huge.l[(std::size_t) i] = huge.r[(std::size_t) i] = (i / 1000) % 2 ? 3.0e38f : -3.0e38f;
    const Stereo in = huge;
    bool reset = false;
    for (int off = 0; off < huge.size(); off += 512)
    {
        float* p[2] = { huge.l.data() + off, huge.r.data() + off };
        const int n = std::min (512, huge.size() - off);
        ASSERT_TRUE (s.process (p, 2, n, true));
        bool kept = true;
        for (int i = 0; i < n; ++i)
            kept = kept && p[0][i] == in.l[(std::size_t) (off + i)] && p[1][i] == in.r[(std::size_t) (off + i)];
        // An output equal to the input on both channels means nothing was added, so the wet buffer
        // must then read as zeros.
        if (kept)
        {
            reset = true;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (s.getWet (0)[i], 0.0f);
        }
        // Dry plus wet may reach infinity at this level, but it must not become NaN.
        for (int i = 0; i < n; ++i)
            ASSERT_FALSE (std::isnan (p[0][i])) << off + i;
    }
    EXPECT_TRUE (reset);
    // Whatever overflowed inside the lines comes out within a few blocks and clears them.
    Stereo quiet (512 * 10);
    runBlocks (s, quiet, 2, 512);
    for (float v : quiet.l)
        ASSERT_TRUE (std::isfinite (v));
    for (const auto& c : s.getTank().combs[0])
        for (float v : c.buffer)
            ASSERT_TRUE (std::isfinite (v));
}

// Off and rung out, the stage rests; its output, wet feed and state stay bit-identical to a
// stage that runs every sample, through voicing changes, channel counts and switching on.
TEST (ReverbStage, RestingWhenRungOutIsBitIdenticalToRunning)
{
    for (int type : { (int) ReverbStage::ambience, (int) ReverbStage::modulated })
    {
        // Both stages get the same calls; the only difference is that one of them is barred from
        // resting.
        auto resting = prepared (2, 256), running = prepared (2, 256);
        running.setRestWhenSilent (false);
        for (auto* s : { &resting, &running })
        {
            s->setType (type);
            s->setDecay (0.5f);
            s->setMix (1.0f);
        }
        struct Step { int blocks, block, channels; bool enabled; float predelayMs; int type; };
        // The long steps last 6000 * 64 = 384000 samples, or 8 s, which gives the tail time to
        // reach exact zeros. The block of 300 exceeds the maximum of 256 and runs as 256 + 44.
        const Step steps[] = {
            { 200, 64, 2, true, 10.0f, type },     // the tank fills
            { 6000, 64, 2, false, 10.0f, type },   // off: the tail rings out to zeros
            { 30, 300, 1, false, 30.0f, type },    // one channel, a block longer than the maximum
            { 4, 64, 0, false, 30.0f, type },
            { 300, 64, 2, false, 30.0f, (int) ReverbStage::hall }, // voicing glides while resting
            { 300, 50, 2, true, 30.0f, (int) ReverbStage::hall },
            { 6000, 64, 2, false, 30.0f, type },
            { 100, 64, 2, true, 30.0f, type },
        };
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        bool rested = false;
        int stepIndex = 0;
        for (const auto& st : steps)
        {
            for (auto* s : { &resting, &running })
            {
                // Settings change only between steps and on both stages alike, so a resting stage
                // has to keep up with changes that a running one would glide through.
                s->setPredelayMs (st.predelayMs);
                s->setType (st.type);
            }
            for (int b = 0; b < st.blocks; ++b)
            {
                std::vector<float> l ((size_t) st.block), r ((size_t) st.block);
                for (int i = 0; i < st.block; ++i)
                {
                    // Negative zeros are mixed in because adding a positive zero turns them into
                    // positive ones. A resting stage that merely skipped the addition would keep
                    // the sign bit, and memcmp would see it where == would not.
                    l[(size_t) i] = i % 9 == 0 ? -0.0f : dist (rng);
                    r[(size_t) i] = i % 11 == 0 ? -0.0f : dist (rng);
                }
                auto l2 = l, r2 = r;
                float* a[2] = { l.data(), r.data() };
                float* c[2] = { l2.data(), r2.data() };
                QV_EXPECT_REALTIME_SAFE (resting.process (a, st.channels, st.block, st.enabled));
                ASSERT_TRUE (running.process (c, st.channels, st.block, st.enabled));
                rested = rested || resting.isResting();
                // Step 4 changes to hall and back to two channels after the tail has died, and
                // neither may wake a stage that is off.
                if (stepIndex == 4)
                    ASSERT_TRUE (resting.isResting()) << type << " block " << b;
                const std::string where = "type " + std::to_string (type) + " step " + std::to_string (stepIndex) + " block " + std::to_string (b);
                ASSERT_EQ (std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)), 0) << where;
                ASSERT_EQ (std::memcmp (r.data(), r2.data(), r.size() * sizeof (float)), 0) << where;
                ASSERT_EQ (resting.getWetCount(), running.getWetCount()) << where;
                // The wet buffers are compared as well as the outputs; with zero channels this
                // loop does nothing.
                for (int ch = 0; ch < st.channels; ++ch)
                    ASSERT_EQ (std::memcmp (resting.getWet (ch), running.getWet (ch), (size_t) resting.getWetCount() * sizeof (float)), 0) << where;
            }
            ++stepIndex;
        }
        // If the first stage never rested, all the comparisons above would be between two running
        // stages.
        EXPECT_TRUE (rested) << type;
        EXPECT_FALSE (running.isResting());
    }
}
