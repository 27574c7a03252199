// The shipped product plays its factory "Dirty" device through the amplifier stage.

#include "AudioThreadGuard.h"
#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Share of a block's energy that is not at the tone's own frequency.
double energyBesideTone (const float* x, int n, double cyclesPerSample)
{
    // Correlates the block with a cosine and a sine at the tone's frequency, so the tone's phase
    // does not matter. The block must hold whole periods, or part of the tone would count as other
    // energy.
    double c = 0.0, s = 0.0, total = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * cyclesPerSample * i;
        c += x[i] * std::cos (w);
        s += x[i] * std::sin (w);
        total += (double) x[i] * x[i];
    }
    // For a pure sine of amplitude A, c is 0 and s is A * n / 2, which gives A * A * n / 2. That
    // equals total, so the result is 0.
    const double atTone = 2.0 * (c * c + s * s) / n;
    // Silence gives 0 instead of a division by zero.
    return total > 0.0 ? 1.0 - atTone / total : 0.0;
}
} // namespace

TEST (FactoryDevice, TheDirtyDevicePlaysThroughTheAmplifier)
{
    dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
    {
        // The inner scope destroys the processor before the roots are given back, so it never runs
        // with other folders than it was made with.
        auto processor = qvtest::makeAmpProcessor();
        auto& p = *processor;
        auto& block = p.getCapturedBlock();
        const int dirty = block.indexOfDeviceOrAlias ("Dirty");
        ASSERT_GE (dirty, 0);
        // With the other stages off, added harmonics can be put down to the amplifier. An id the
        // product does not have is passed over.
        for (const char* id : { "delay_on", "reverb_on", "phaser_on", "gate_on", "comp_on", "cab_on", "limiter_on" })
            if (auto* param = p.findParameter (id))
                param->setValueNotifyingHost (0.0f);
        auto* device = p.findParameter ("preamp_device");
        // The host side takes values from 0 to 1, so the device index is converted first.
        device->setValueNotifyingHost (device->convertTo0to1 ((float) dirty));
        constexpr int n = 480;
        // captureLands sizes its blocks by getBlockSize, which prepareToPlay alone does not set.
        p.setRateAndBufferSizeDetails (48000.0, n);
        p.prepareToPlay (48000.0, n);
        ASSERT_TRUE (qvtest::captureLands (p));
        EXPECT_EQ (block.currentPack()->alias, "Dirty");
        EXPECT_EQ (block.selectedDevice(), dirty);

        // A 200 Hz tone, whole periods per block: the capture adds harmonics.
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        // One period is 240 samples, so a block holds two and the next starts at the same phase
        // without a jump. Only the last of the 40 blocks is measured, after 0.4 s of tone.
        for (int b = 0; b < 40; ++b)
        {
            // Filled again each time, as processBlock overwrites its input.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0));
            QV_EXPECT_REALTIME_SAFE (p.processBlock (buffer, midi));
        }
        const float peak = buffer.getMagnitude (0, 0, n);
        EXPECT_GT (peak, 0.01f);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        // More than 1 % of the energy must lie off the tone; a plain gain would give almost 0.
        EXPECT_GT (energyBesideTone (buffer.getReadPointer (0), n, 200.0 / 48000.0), 0.01) << "driven, not a plain gain";
    }
    dunmere::overrideFactoryRoots ({}, {});
}

// A fresh install: nothing chosen yet, every stage at its default, a plucked-string signal.
TEST (FactoryDevice, AFreshProcessorPlaysTheDirtyChannelThroughAFactoryCabinet)
{
    dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
    {
        auto processor = qvtest::makeAmpProcessor();
        auto& p = *processor;
        constexpr int n = 512;
        p.setRateAndBufferSizeDetails (48000.0, n);
        p.prepareToPlay (48000.0, n);
        ASSERT_TRUE (qvtest::captureLands (p));
        // Landing the capture is not enough here: the other stages are on as well and have to come
        // to rest before clicks are measured.
        qvtest::settle (p);
        EXPECT_EQ (p.getCapturedBlock().currentPack()->alias, "Dirty");
        EXPECT_TRUE (p.getCabIrSourceId().isNotEmpty()) << "a cabinet plays";

        // A decaying 110 Hz string with its overtones, plucked every half second.
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        double in = 0.0, out = 0.0, largestStep = 0.0;
        float last = 0.0f;
        for (int b = 0; b < 200; ++b)
        {
            for (int i = 0; i < n; ++i)
            {
                // Time runs across blocks, as 24000 is no multiple of 512. Half a second holds 55
                // whole periods of 110 Hz, so each pluck starts where all overtones cross zero and
                // the input itself has no click.
                const int t = (b * n + i) % 24000;
                double x = 0.0;
                for (int h = 1; h <= 6; ++h)
                    x += std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * h * t / 48000.0) / h;
                x *= 0.25 * std::exp (-t / 9000.0);
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) x);
                in += x * x;
            }
            QV_EXPECT_REALTIME_SAFE (p.processBlock (buffer, midi));
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample (0, i);
                ASSERT_TRUE (std::isfinite (y));
                out += (double) y * y;
                // Steps in the first 21 blocks, about 0.22 s, are left out as start-up. last is
                // still kept there, so the first step counted has a true predecessor.
                if (b > 20)
                    largestStep = std::max (largestStep, (double) std::abs (y - last));
                last = y;
            }
        }
        // Both sums cover one channel; the output needs at least a hundredth of the input's
        // energy, or -20 dB.
        EXPECT_GT (out, 0.01 * in) << "the amplifier and cabinet play";
        EXPECT_LT (largestStep, 0.5) << "no clicks";
    }
    dunmere::overrideFactoryRoots ({}, {});
}

// A host that sets every parameter to its declared default (a "reset") hears what a fresh
// instance plays: the declared device is the one the default channel plays, with its knobs.
TEST (FactoryDevice, AHostResetToTheDeclaredDefaultsPlaysWhatAFreshInstancePlays)
{
    dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
    {
        auto fresh = qvtest::makeAmpProcessor();
        auto reset = qvtest::makeAmpProcessor();
        // Every parameter is set, even where the value does not change, as a host's reset would
        // do.
        for (auto* param : reset->getParameters())
            param->setValueNotifyingHost (param->getDefaultValue());

        constexpr int n = 512;
        dunmere::AmpProcessor* both[] = { fresh.get(), reset.get() };
        for (auto* p : both)
        {
            p->setRateAndBufferSizeDetails (48000.0, n);
            p->prepareToPlay (48000.0, n);
        }
        // In step: the same blocks and timer ticks reach both, until both play and settle.
        juce::AudioBuffer<float> buffers[2] { { 2, n }, { 2, n } };
        juce::MidiBuffer midi;
        // Gives both processors the same input and one timer tick each, then delivers the waiting
        // messages, so neither gets ahead of the other.
        auto round = [&] (auto&& fill) {
            for (int k = 0; k < 2; ++k)
            {
                fill (buffers[k]);
                both[k]->processBlock (buffers[k], midi);
                both[k]->timerCallback();
            }
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        };
        auto silence = [] (juce::AudioBuffer<float>& b) { b.clear(); };
        auto landed = [&] {
            return ! fresh->getCapturedBlock().loadedName (0).empty() && ! reset->getCapturedBlock().loadedName (0).empty();
        };
        // Loading takes real time, so each round sleeps a little; the count bounds the wait at 20
        // s or somewhat more.
        for (int r = 0; r < 20000 && ! landed(); ++r)
        {
            round (silence);
            juce::Thread::sleep (1);
        }
        ASSERT_TRUE (landed());
        qvtest::settle (*fresh);
        qvtest::settle (*reset);
        // About 2 s more of silence in step, so that differences left from loading and settling
        // can die away before the comparison.
        for (int r = 0; r < 200; ++r)
            round (silence);

        EXPECT_EQ (reset->getCapturedBlock().currentPack()->alias, fresh->getCapturedBlock().currentPack()->alias);
        EXPECT_EQ (reset->getCapturedBlock().loadedName (0), fresh->getCapturedBlock().loadedName (0));
        const auto& freshList = fresh->getParameters();
        const auto& resetList = reset->getParameters();
        ASSERT_EQ (freshList.size(), resetList.size());
        // Compared as text, the form a user sees, with the parameter's name given on failure.
        for (int i = 0; i < freshList.size(); ++i)
            EXPECT_EQ (resetList[i]->getCurrentValueAsText(), freshList[i]->getCurrentValueAsText())
                << freshList[i]->getName (64);

        // The same plucked string through both.
        int t = 0;
        double signal = 0.0, residual = 0.0;
        for (int b = 0; b < 100; ++b)
        {
            // The fill runs once for each processor, so it works from a fixed start; t moves on
            // only after the round, and both hear the same samples.
            const int start = t;
            round ([&] (juce::AudioBuffer<float>& buffer) {
                for (int i = 0; i < n; ++i)
                {
                    const int at = (start + i) % 24000;
                    double x = 0.0;
                    for (int h = 1; h <= 6; ++h)
                        x += std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * h * at / 48000.0) / h;
                    x *= 0.25 * std::exp (-at / 9000.0);
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, (float) x);
                }
            });
            t += n;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    // The fresh instance is the reference; the energy of the difference is set
                    // against its energy.
                    const double a = buffers[0].getSample (c, i), d = a - buffers[1].getSample (c, i);
                    signal += a * a;
                    residual += d * d;
                }
        }
        // Makes sure that there is real sound to compare, since a ratio to near silence would say
        // nothing.
        ASSERT_GT (signal, 1.0);
        // The difference must stay 60 dB below the signal. The small constant keeps the logarithm
        // finite: identical outputs print as -300 dB.
        EXPECT_LT (residual, 1.0e-6 * signal) << "difference " << 10.0 * std::log10 (residual / signal + 1e-30) << " dB";
    }
    dunmere::overrideFactoryRoots ({}, {});
}
