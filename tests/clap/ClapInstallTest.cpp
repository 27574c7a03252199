// An install made with a prefix other than the configured one and then moved elsewhere still
// plays: the installed CLAP file finds the installed factory data from its own place.
#include "ClapTestHost.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>

using namespace clapabi;

namespace
{
// Noise in real time until a block comes out with sound; false when none did in the time.
bool playsSound (claptest::Plugin& plugin, std::uint32_t block)
{
    // The buffers serve every pass of the loop, so the plug-in gets one unbroken run of blocks.
    claptest::AudioIo io (block);
    // A fixed seed gives the same noise on each run.
    juce::Random random (3);
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // The noise is new for each block and stays within 0.1 of zero: a draw of 0.75 gives 0.1 *
        // 0.5 = 0.05.
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < block; ++i)
                io.in (c)[i] = 0.1f * (random.nextFloat() * 2.0f - 1.0f);
        bool sound = false;
        claptest::onAudioThread ([&] {
            plugin.process (io.process (block, nullptr, nullptr));
            for (std::uint32_t i = 0; i < block && ! sound; ++i)
                sound = io.out (0)[i] != 0.0f;
        });
        if (sound)
            return true;
        // The limit is in time, not blocks, and the pause leaves the plug-in's other threads time
        // to work between blocks.
        juce::Thread::sleep (2);
    }
    return false;
}
} // namespace

TEST (ClapInstall, AnInstallMovedElsewherePlaysTheFactoryDirtyChannel)
{
    // createTempFile only picks an unused name, so the folder still has to be made.
    const auto place = juce::File::createTempFile ("install");
    ASSERT_TRUE (place.createDirectory());
    const auto first = place.getChildFile ("first"), moved = place.getChildFile ("moved");
    const auto log = place.getChildFile ("install.log");
    // Each path is quoted because it may hold spaces. Errors go to the log too, so the assertion
    // below can print them.
    const auto command = juce::String ("\"") + QV_CMAKE_COMMAND + "\" --install \"" + QV_BUILD_DIR + "\" --prefix \""
                         + first.getFullPathName() + "\" > \"" + log.getFullPathName() + "\" 2>&1";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0) << log.loadFileAsString();
    // After the move nothing is left at the prefix the install was made with, so a path fixed at
    // install time would find no data.
    ASSERT_TRUE (first.moveFileTo (moved));

    EXPECT_TRUE (moved.getChildFile ("share/Brannoch/Amps/Quorvela Amp/Factory/sets/QuorvelaAmp.txt").existsAsFile());
    EXPECT_TRUE (moved.getChildFile (QV_INSTALL_VST3_SUBDIR "/Quorvela Amp.vst3/Contents/Resources/Factory/sets/QuorvelaAmp.txt")
                     .existsAsFile())
        << "the VST3 bundle carries its resources";
    const auto clapFile = moved.getChildFile (QV_INSTALL_CLAP_SUBDIR "/Quorvela Amp.clap");
    ASSERT_TRUE (clapFile.existsAsFile());
    {
        // Inside this block the plug-in is destroyed first, then the host and the library, all
        // before the folder is deleted.
        claptest::Library library (clapFile.getFullPathName().toRawUTF8());
        ASSERT_NE (library.factory, nullptr);
        claptest::Host host;
        claptest::Plugin plugin (library, host);
        ASSERT_TRUE (plugin);
        // The product starts on its Dirty channel.
        for (const auto& info : plugin.paramInfos())
            if (juce::String (info.name) == "Channel")
            {
                char text[64] {};
                ASSERT_TRUE (plugin.params->value_to_text (plugin.plugin, info.id, plugin.value (info.id), text, sizeof (text)));
                EXPECT_STREQ (text, "Dirty");
            }
        // Activation comes before processing starts, and the two are undone in reverse order
        // below.
        ASSERT_TRUE (plugin.activate (48000.0, 512));
        ASSERT_TRUE (plugin.startProcessing());
        EXPECT_TRUE (playsSound (plugin, 512)) << "the moved install plays silence";
        plugin.stopProcessing();
        plugin.deactivate();
    }
    place.deleteRecursively();
}
