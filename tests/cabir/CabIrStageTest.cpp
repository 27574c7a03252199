/*
 * Drives the impulse response stage as its owner would: load bytes, process blocks in place, and
 * retry or drain between them. A load changes getPlayedIr at once, but the audio side reaches the
 * new response through a swap and crossfade that need blocks to be processed or drained. Tests
 * that compare output with the played response therefore let the crossfade finish first, while
 * tests of trimming, resampling and settings read getPlayedIr directly. Calls to prepare,
 * retryPendingSwap and applySettings are made under the load mutex.
 */
#include "AudioThreadGuard.h"
#include "IrFiles.h"
#include "cabir/CabIrStage.h"
#include "cabir/IrFile.h"
#include "cabir/SynthWav.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cabir;
using namespace irfiles;

namespace
{
// Owns a prepared CabIrStage and plays both its loader and its audio thread, one after the other
// on the test's own thread.
struct Stage
{
    CabIrStage stage;

    explicit Stage(double rate = 48000.0, int block = 256, int channels = 1)
    {
        const std::lock_guard<std::mutex> lock(stage.getLoadMutex());
        stage.prepare(rate, block, channels);
    }
    juce::Result load(const Bytes& b) { return stage.loadFromMemory(b.data(), b.size()); }
    // The samples pass through a 16-bit WAV and are rounded on the way in, so later checks compare
    // against the decoded file or the played response.
    juce::Result load(const std::vector<float>& ir, uint32_t rate = 48000) { return load(wav16(ir, 1, rate)); }

    // Runs one block of one or two channels and returns the first.
    std::vector<float> run(std::vector<float> a, std::vector<float>* b = nullptr, bool enabled = true)
    {
        float* io[2] = { a.data(), b != nullptr ? b->data() : nullptr };
        EXPECT_TRUE(stage.process(io, b != nullptr ? 2 : 1, int(a.size()), enabled));
        return a;
    }
    // Plays silence past the crossfade to the IR loaded last, retrying a pending swap as
    // the owner's timer does.
    void settle(int block = 256)
    {
        // At 48 kHz this plays 9600 + 8192 = 17792 samples, which takes 70 blocks of 256.
        for (int n = 0; n < int(stage.getSampleRate() * 0.2) + 8192; n += block)
        {
            run(std::vector<float>(size_t(block), 0.0f));
            // Taken after the block has run and released before the next, so the mutex is not held
            // while processing.
            const std::lock_guard<std::mutex> lock(stage.getLoadMutex());
            stage.retryPendingSwap();
        }
    }
    // Returns the samples drained, in whole blocks, since idleness is looked at after each one.
    // The cap stops a stage that stays busy from hanging the test.
    int drainUntilIdle(int block)
    {
        int samples = 0;
        do
        {
            stage.drainWhileOff(block);
            samples += block;
        } while (! stage.isIdle() && samples < 10000000);
        return samples;
    }
};

// Zeros but for one sample. Played at height 1 through a settled stage, it returns the response
// itself. at must be below n.
std::vector<float> click(size_t n, size_t at = 0, float a = 1.0f)
{
    std::vector<float> v(n, 0.0f);
    v[at] = a;
    return v;
}

float peak(const std::vector<float>& v)
{
    float p = 0.0f;
    for (float x : v)
        p = std::max(p, std::abs(x));
    return p;
}

// An IR whose first and last samples are well above the silence threshold.
std::vector<float> loudEnds(int n)
{
    auto v = decay(n);
    v.back() = -0.25f;
    return v;
}
} // namespace

TEST(CabIrStage, ConvolvesWithTheLeftChannelAtEvenLoudness)
{
    const auto left = loudEnds(200), right = decay(200, 0.9f, 7);
    std::vector<float> stereo;
    // Interleaves the frames as left, right. The right channel differs, so picking it or mixing it
    // in would show in the comparison.
    for (size_t i = 0; i < left.size(); ++i)
        stereo.insert(stereo.end(), { left[i], right[i] });

    Stage mono, fromStereo;
    ASSERT_TRUE(mono.load(left).wasOk());
    ASSERT_TRUE(fromStereo.load(wav16(stereo, 2)).wasOk());
    EXPECT_EQ(fromStereo.stage.getPlayedIr(), mono.stage.getPlayedIr());

    DecodedIr file;
    const Bytes leftFile = wav16(left);
    ASSERT_TRUE(decodeIr(leftFile.data(), leftFile.size(), file).wasOk());
    // The expected level is built from the decoded samples, because 16-bit rounding has already
    // moved them away from left.
    const float gain = loudnessGain(file.samples, 48000.0, 0);
    const auto& played = mono.stage.getPlayedIr();
    ASSERT_EQ(played.size(), left.size());
    mono.settle();
    const auto out = mono.run(click(256));
    for (size_t i = 0; i < played.size(); ++i)
    {
        ASSERT_NEAR(played[i], file.samples[i] * gain, 1e-6f);
        ASSERT_NEAR(out[i], played[i], 1e-5f) << "at " << i;
    }
}

TEST(CabIrStage, PlaysSynthesisedCabinetBytes)
{
    synth::PairParts parts;
    parts.mixed = loudEnds(1001); // odd: the WAV carries a pad byte
    std::vector<uint8_t> bytes;
    synth::writeWav24(bytes, parts);
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE(rate);
        Stage s(rate);
        ASSERT_TRUE(s.load(bytes).wasOk());
        // The length in seconds follows the file's own rate, so it is the same for both session
        // rates.
        EXPECT_FLOAT_EQ(s.stage.getIrSeconds(), 1001.0f / 48000.0f);
        const float gain = loudnessGain(parts.mixed, 48000.0, 0);
        const auto& played = s.stage.getPlayedIr();
        if (rate == 48000.0)
        {
            ASSERT_EQ(played.size(), parts.mixed.size());
            for (size_t i = 0; i < played.size(); ++i)
                ASSERT_NEAR(played[i], parts.mixed[i] * gain, 1e-5f);
        }
        else
        {
            EXPECT_NEAR(double(played.size()), 1001.0 * 44100.0 / 48000.0, 4.0);
        }
    }
}

TEST(CabIrStage, ResamplesToTheSessionRateAtTheSameLevel)
{
    // 44.1 kHz into 48 kHz: llround(n 48000 / 44100) samples, level scaled by 44100 / 48000,
    // and the first input sample on the first output sample.
    const auto level = resampleIr(std::vector<float>(4410, 0.5f), 44100.0, 48000.0);
    ASSERT_EQ(level.size(), 4800u);
    // The scaling keeps the sum, and so the gain of the convolution: 4410 * 0.5 = 2205 and 4800 *
    // 0.459375 = 2205. The middle sample is read to stay clear of the ends.
    EXPECT_NEAR(level[2400], 0.5f * 44100.0f / 48000.0f, 1e-3f);
    const auto impulse = resampleIr(click(441, 0), 44100.0, 48000.0);
    EXPECT_EQ(std::max_element(impulse.begin(), impulse.end()) - impulse.begin(), 0);
    // Sample centres are aligned, so a large step up lands half a step (0.88 sample) late.
    const auto up = resampleIr(click(1000, 500), 16000.0, 44100.0);
    ASSERT_EQ(up.size(), 2756u);
    // 500 * 44100 / 16000 = 1378.1, and the 0.88 offset brings it to 1379.
    EXPECT_EQ(std::max_element(up.begin(), up.end()) - up.begin(), 1379);

    struct Case
    {
        uint32_t fileRate;
        double sessionRate;
        size_t playedLength;
    };
    // Lengths follow n * session / file: 1000 * 48000 / 44100 is 1088 and 1000 * 44100 / 96000 is
    // 459. Only the first case, which is not resampled, has to match exactly.
    const Case cases[] = {
        { 48000, 48000.03, 1000 }, // within a millionth: played as it is
        { 44100, 48000.0, 1088 },
        { 96000, 44100.0, 459 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileRate);
        Stage s(c.sessionRate);
        ASSERT_TRUE(s.load(loudEnds(1000), c.fileRate).wasOk());
        EXPECT_NEAR(double(s.stage.getPlayedIr().size()), double(c.playedLength), c.fileRate == 48000 ? 0.0 : 4.0);
        EXPECT_FLOAT_EQ(s.stage.getIrSeconds(), 1000.0f / float(c.fileRate));
    }
}

TEST(CabIrStage, DropsLeadingAndTrailingSilence)
{
    auto ir = std::vector<float>(1000, 0.0f);
    const auto body = loudEnds(300);
    std::copy(body.begin(), body.end(), ir.begin() + 600);
    Stage s;
    ASSERT_TRUE(s.load(ir).wasOk());
    const auto& played = s.stage.getPlayedIr();
    ASSERT_EQ(played.size(), 300u);
    // Loudness matching scales the whole response by one gain, so a ratio of samples can be
    // compared with the input where single values cannot.
    EXPECT_FLOAT_EQ(played[0] / played[299], body[0] / body[299]);

    // Silence itself plays as one zero sample.
    s.stage.loadSilence();
    EXPECT_EQ(s.stage.getPlayedIr(), std::vector<float>(1, 0.0f));
    s.settle();
    for (int block = 0; block < 20; ++block)
        ASSERT_EQ(peak(s.run(decay(256))), 0.0f);
}

TEST(CabIrStage, SettingsRebuildOnlyWhenTheyChange)
{
    Stage s;
    ASSERT_TRUE(s.load(loudEnds(500)).wasOk());
    // A copy, since the rebuild below replaces the played response.
    const auto before = s.stage.getPlayedIr();
    const std::lock_guard<std::mutex> lock(s.stage.getLoadMutex());
    EXPECT_FALSE(s.stage.applySettings(IrSettings {}));

    IrSettings inverted;
    inverted.invert = true;
    EXPECT_TRUE(s.stage.applySettings(inverted));
    auto flipped = s.stage.getPlayedIr();
    for (float& x : flipped)
        x = -x;
    EXPECT_EQ(flipped, before);

    IrSettings nearly = inverted;
    // One float step away counts as the same setting, so tiny parameter noise causes no rebuild.
    nearly.highPassHz = std::nextafter(nearly.highPassHz, 1000.0f);
    EXPECT_FALSE(s.stage.applySettings(nearly));
}

TEST(CabIrStage, MonoBlocksIntoAStereoStage)
{
    Stage stereo(48000.0, 256, 2), mono(48000.0, 256, 1);
    ASSERT_TRUE(stereo.load(loudEnds(700)).wasOk());
    ASSERT_TRUE(mono.load(loudEnds(700)).wasOk());
    stereo.settle();
    mono.settle();
    for (int block = 0; block < 4; ++block)
    {
        const auto in = decay(256, 0.3f, uint32_t(block + 3));
        ASSERT_EQ(stereo.run(in), mono.run(in));
    }
    // Longer than prepared: no silent second input to lend, so the block is silent.
    EXPECT_EQ(peak(stereo.run(decay(257))), 0.0f);
}

TEST(CabIrStage, NonFiniteInputIsZeroedAndNonFiniteOutputMutes)
{
    Stage a, b;
    ASSERT_TRUE(a.load(loudEnds(480)).wasOk());
    ASSERT_TRUE(b.load(loudEnds(480)).wasOk());
    auto dirty = decay(256), clean = dirty;
    dirty[3] = std::numeric_limits<float>::quiet_NaN();
    dirty[7] = -std::numeric_limits<float>::infinity();
    clean[3] = clean[7] = 0.0f;
    // Both stages are fresh and take the same steps, so replacing bad samples with zero must give
    // identical output even during the first swap.
    EXPECT_EQ(a.run(dirty), b.run(clean));

    // Overflow inside the convolution: muted for a block + 1 + the IR's 480 samples.
    Stage m;
    ASSERT_TRUE(m.load(loudEnds(480)).wasOk());
    m.settle();
    // 3e38 is still finite, so it passes the input check and overflows only once samples are
    // summed.
    EXPECT_EQ(peak(m.run(std::vector<float>(256, 3e38f))), 0.0f);
    // The mute lasts 256 + 1 + 480 = 737 samples. Two blocks use 512 and the remaining 225 fall in
    // the third, which must be wholly silent; the fourth is heard again.
    for (int block = 1; block <= 3; ++block)
        EXPECT_EQ(peak(m.run(decay(256))), 0.0f) << "block " << block;
    EXPECT_GT(peak(m.run(decay(256))), 0.0f);
}

TEST(CabIrStage, DrainsWhileOffThenIdles)
{
    const double rate = 8000.0;
    const int block = 64;
    Stage s(rate, block);
    ASSERT_TRUE(s.load(loudEnds(800), 8000).wasOk());
    // Loading alone does not wake the stage; the first processed block does.
    EXPECT_TRUE(s.stage.isIdle());
    s.run(decay(block));
    EXPECT_FALSE(s.stage.isIdle());

    // Switched off: rings out for the longest IR plus 4097 samples.
    const int full = int(std::ceil(rate * 5.0)) + 4097;
    // full is 40000 + 4097 = 44097, which rounds up to 690 blocks of 64, or 44160 samples.
    EXPECT_EQ(s.drainUntilIdle(block), (full + block - 1) / block * block);
    s.stage.drainWhileOff(block);
    EXPECT_TRUE(s.stage.isIdle());

    // A new IR taken while idle drains for tailLength(), so its crossfade completes off air.
    ASSERT_TRUE(s.load(loudEnds(300), 8000).wasOk());
    const int tail = s.stage.tailLength();
    EXPECT_GT(tail, block + int(rate * 0.05));
    EXPECT_EQ(s.drainUntilIdle(block), (tail + block - 1) / block * block);

    // The new IR plays at once when the stage comes back on.
    const auto out = s.run(click(block));
    const auto& played = s.stage.getPlayedIr();
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR(out[size_t(i)], played[size_t(i)], 1e-5f);
}

TEST(CabIrStage, AnIrLoadedDuringASwapWaitsForTheRetry)
{
    Stage s;
    ASSERT_TRUE(s.load(loudEnds(400)).wasOk());
    s.run(decay(256)); // the first IR is swapping in
    ASSERT_TRUE(s.load(click(10, 0, 0.5f)).wasOk());
    {
        const std::lock_guard<std::mutex> lock(s.stage.getLoadMutex());
        // While the first swap is under way the new response cannot be handed over, so the retry
        // reports false and it stays pending.
        EXPECT_FALSE(s.stage.retryPendingSwap());
    }
    bool taken = false;
    for (int block = 0; block < 200 && ! taken; ++block)
    {
        // The running swap needs processed blocks to finish, so each retry follows one.
        s.run(decay(256));
        const std::lock_guard<std::mutex> lock(s.stage.getLoadMutex());
        taken = s.stage.retryPendingSwap();
    }
    ASSERT_TRUE(taken);
    for (int block = 0; block < 40; ++block) // past the crossfade
        s.run(std::vector<float>(256, 0.0f));
    const auto out = s.run(click(256));
    EXPECT_NEAR(out[0], s.stage.getPlayedIr()[0], 1e-5f);
    // The new response is trimmed to one sample, so anything left in the second would come from
    // the old one.
    EXPECT_NEAR(out[1], 0.0f, 1e-5f);
}

TEST(CabIrStage, AudioThreadCallsAreRealtimeSafe)
{
    Stage s(48000.0, 512, 2);
    ASSERT_TRUE(s.load(decay(24000)).wasOk());
    // The buffers are allocated up front, outside the guarded calls, so that only the stage's own
    // work is checked. overflow drives the mute path.
    std::vector<float> l = decay(512), r = decay(512, 0.2f, 9), overflow(512, 3e38f);
    float* both[2] = { l.data(), r.data() };
    float* one[1] = { l.data() };
    float* loud[2] = { overflow.data(), overflow.data() };
    for (int block = 0; block < 20; ++block) // through the swap and the steady state
        QV_EXPECT_REALTIME_SAFE(s.stage.process(both, 2, 512, true));
    QV_EXPECT_REALTIME_SAFE(s.stage.process(one, 1, 512, true));
    QV_EXPECT_REALTIME_SAFE(s.stage.process(loud, 2, 512, true));
    QV_EXPECT_REALTIME_SAFE(s.stage.process(both, 2, 512, true));
    for (int block = 0; block < 20; ++block)
        QV_EXPECT_REALTIME_SAFE(s.stage.drainWhileOff(512));
    // A null channel list is refused with false.
    EXPECT_FALSE(s.stage.process(nullptr, 2, 512, true));
}
