/*
 * Plays a short known ramp from a temporary WAV file through the demo player and checks the output
 * sample by sample. A catalogue with one good, one corrupt and one missing file is set first, then
 * a loop is loaded by its index, and blocks are pulled with playInto. The play position carries
 * over from block to block, so the order of the calls matters.
 */
#include "AudioThreadGuard.h"
#include "processor/DemoLoops.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// A mono ramp 0, 1, 2 ... scaled by 1/64, at the given rate.
void writeRamp (const juce::File& file, int length, double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, (float) i / 64.0f);
    // Leaving the function destroys the writer, which completes the file before the player opens
    // it.
    writer->writeFromAudioSampleBuffer (b, 0, length);
}
} // namespace

TEST (DemoLoops, PlaysInPlaceOfTheInputWrapsAndStepsByTheRateRatio)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-demo-loop-test-" + juce::Uuid().toString(), "");
    folder.deleteRecursively();
    folder.createDirectory();
    writeRamp (folder.getChildFile ("ramp.wav"), 8, 24000.0);
    folder.getChildFile ("bad.wav").replaceWithText ("RIFF nothing");

    dunmere::DemoLoops demo;
    dunmere::DemoCatalogue list;
    list.folder = folder;
    // Titles and files go together by index, the same index that load takes.
    list.titles = { "Ramp", "Bad", "Gone" };
    list.files = { "ramp.wav", "bad.wav", "gone.wav" };
    demo.setCatalogue (list);
    EXPECT_TRUE (demo.catalogue().anyFileExists());

    juce::AudioBuffer<float> block (2, 10);
    block.clear();
    demo.playInto (block, 48000.0);
    EXPECT_EQ (block.getMagnitude (0, 10), 0.0f);  // nothing plays before a load

    ASSERT_TRUE (demo.load (0, 48000.0));
    QV_EXPECT_REALTIME_SAFE (demo.playInto (block, 48000.0));
    // A 24 kHz loop at 48 kHz holds each sample twice; 8 samples wrap after 16.
    const float expected[] = { 0, 0, 1, 1, 2, 2, 3, 3, 4, 4 };
    // The file is mono, yet both channels must carry it.
    for (int i = 0; i < 10; ++i)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (block.getSample (ch, i) * 64.0f, expected[i], 1e-3f) << i;
    // The first block ended at output sample 10, so sample 6 here is number 16: 16 * 0.5 = 8
    // source samples, the loop's length.
    demo.playInto (block, 48000.0);
    EXPECT_NEAR (block.getSample (0, 6) * 64.0f, 0.0f, 1e-3f);  // position 16 wrapped to 0

    // Corrupt, missing, past the end and negative: a failed load must leave loop 0 selected and
    // playing.
    for (const int j : { 1, 2, 7, -1 })
    {
        EXPECT_FALSE (demo.load (j, 48000.0)) << j;
        EXPECT_EQ (demo.selected(), 0);
        EXPECT_TRUE (demo.isPlaying());
    }
    demo.stopAndRewind();
    // Removes the ramp left by the last block, so any sound found below was written by this call.
    block.clear();
    demo.playInto (block, 48000.0);
    EXPECT_EQ (block.getMagnitude (0, 10), 0.0f);
    folder.deleteRecursively();
}
