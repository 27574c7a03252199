// Capture files the user drops into the Devices folder: one that does not load is reported and
// not offered; one that loads is offered.
#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include "processor/DataFolders.h"

#include <gtest/gtest.h>

TEST (UserDevices, ACaptureFileThatDoesNotLoadIsReportedAndNotOffered)
{
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Factory Amp", qvtest::identityCapture());
    const auto devices = dunmere::userFolder ("QuorvelaAmp").getChildFile ("Devices");
    ASSERT_TRUE (devices.createDirectory());
    const auto good = qvtest::identityCapture();
    juce::Random random (5);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    devices.getChildFile ("Noise.neural").replaceWithData (noise.getData(), noise.getSize());
    devices.getChildFile ("Cut Short.neural").replaceWithText (good.substr (0, good.size() / 2));
    devices.getChildFile ("Mine.neural").replaceWithText (good);

    {
        auto processor = qvtest::makeAmpProcessor();
        ASSERT_NE (processor, nullptr);
        juce::StringArray offered;
        for (const auto& pack : processor->getCapturedBlock().deviceList())
            offered.add (pack.name);
        EXPECT_TRUE (offered.contains ("Mine")) << offered.joinIntoString (", ");
        EXPECT_TRUE (offered.contains ("Factory Amp"));
        EXPECT_FALSE (offered.contains ("Noise")) << "random bytes offered as a device";
        EXPECT_FALSE (offered.contains ("Cut Short")) << "a truncated model offered as a device";

        const auto refused = processor->getRefusedDevices();
        ASSERT_EQ (refused.size(), 2) << refused.joinIntoString ("\n");
        EXPECT_TRUE (refused.joinIntoString ("\n").contains ("Noise.neural"));
        EXPECT_TRUE (refused.joinIntoString ("\n").contains ("Cut Short.neural"));
        EXPECT_TRUE (refused[0].contains (devices.getFullPathName())) << "says where the file is";
    }
    devices.deleteRecursively();
}

TEST (UserDevices, MissingFactoryDataIsLoggedWithThePlacesLookedIn)
{
    struct Catcher final : juce::Logger
    {
        Catcher() { juce::Logger::setCurrentLogger (this); }
        ~Catcher() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;
    const auto nowhere = juce::File::createTempFile ("nowhere");
    dunmere::overrideFactoryRoots (nowhere.getChildFile ("prefix/bin"), nowhere.getChildFile ("share"));
    {
        auto processor = qvtest::makeAmpProcessor();
        ASSERT_NE (processor, nullptr);
    }
    dunmere::overrideFactoryRoots ({}, {});
    const auto text = log.lines.joinIntoString ("\n");
    EXPECT_TRUE (text.contains ("no factory data found")) << text;
    EXPECT_TRUE (text.contains (nowhere.getChildFile ("share/Brannoch/Amps/Quorvela Amp/Factory").getFullPathName())) << text;
}
