// A bounce asked for on the message thread itself: the processor runs that thread's work while
// it waits, so the first block already plays the factory channel's capture.
#include "ProcessorTestKit.h"

#include "processor/DataFolders.h"

#include <gtest/gtest.h>

TEST (OfflineRender, TheFirstBlockOfABounceOnTheMessageThreadPlaysTheCapture)
{
    dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
    {
        auto processor = qvtest::makeAmpProcessor();
        ASSERT_NE (processor, nullptr);
        processor->setNonRealtime (true);
        processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (9);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        EXPECT_GT (buffer.getMagnitude (0, 0, 512), 1.0e-3f) << "the bounce starts silent";
    }
    dunmere::overrideFactoryRoots ({}, {});
}
