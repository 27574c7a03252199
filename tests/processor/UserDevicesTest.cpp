// Capture files and rig packs the user drops into the Devices folder: one whose captures do not
// load is reported and not offered; one that loads is offered.
#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include "processor/DataFolders.h"

#include <gtest/gtest.h>

#include <map>

// Both bad files carry the right extension, so only reading their content can tell them from
// Mine.neural. The shelf's Factory Amp must stay on offer, which shows that refusals among the
// user's files do not cost the factory ones.
TEST (UserDevices, ACaptureFileThatDoesNotLoadIsReportedAndNotOffered)
{
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Factory Amp", qvtest::identityCapture());
    const auto devices = dunmere::userFolder ("QuorvelaAmp").getChildFile ("Devices");
    ASSERT_TRUE (devices.createDirectory());
    const auto good = qvtest::identityCapture();
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (5);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    devices.getChildFile ("Noise.neural").replaceWithData (noise.getData(), noise.getSize());
    // The first half of a good capture begins like a valid one, so a check of its opening bytes
    // alone would let it through.
    devices.getChildFile ("Cut Short.neural").replaceWithText (good.substr (0, good.size() / 2));
    devices.getChildFile ("Mine.neural").replaceWithText (good);

    {
        // The files must be on disk before the processor is made, because the device list is read
        // straight afterwards with no rescan. The inner scope destroys the processor before the
        // folder is deleted.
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
        // This has to be an ASSERT: refused[0] is read below and needs an entry to exist.
        ASSERT_EQ (refused.size(), 2) << refused.joinIntoString ("\n");
        EXPECT_TRUE (refused.joinIntoString ("\n").contains ("Noise.neural"));
        EXPECT_TRUE (refused.joinIntoString ("\n").contains ("Cut Short.neural"));
        EXPECT_TRUE (refused[0].contains (devices.getFullPathName())) << "says where the file is";
    }
    // The rig pack test uses the same folder and counts its refusals exactly, so files left here
    // would raise its total.
    devices.deleteRecursively();
}

namespace
{
// Writes the entries as one archive, replacing an older file of that name. The builder owns the
// streams it is given, and the `true` makes each stream keep its own copy of the bytes.
void writeZip (const juce::File& file, const std::map<std::string, std::string>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, name, juce::Time::getCurrentTime());
    // FileOutputStream starts at the end of an existing file, so without this delete a second
    // write would append to the old archive.
    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
}

juce::String linesOf (const dunmere::AmpProcessor& p) { return p.getRefusedDevices().joinIntoString ("\n"); }

// Returns null when no listed pack has exactly this name. The result points at an element of the
// list, so use it only while the processor lives and its list is unchanged.
const dunmere::device::DeviceLibrary::Pack* packNamed (dunmere::AmpProcessor& p, const juce::String& name)
{
    const auto& list = p.getCapturedBlock().deviceList();
    const auto it = std::find_if (list.begin(), list.end(), [&] (const auto& pack) { return pack.name == name; });
    return it == list.end() ? nullptr : &*it;
}
} // namespace

TEST (UserDevices, ARigPackWhoseCapturesDoNotLoadIsReportedAndNotOffered)
{
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Factory Amp", qvtest::identityCapture());
    const auto devices = dunmere::userFolder ("QuorvelaAmp").getChildFile ("Devices");
    ASSERT_TRUE (devices.createDirectory());
    const auto good = qvtest::identityCapture();
    juce::MemoryBlock noiseBlock (4096);
    juce::Random (7).fillBitsRandomly (noiseBlock.getData(), noiseBlock.getSize());
    // The length is passed explicitly because random bytes can contain zeros, which would end a
    // string built from the pointer alone.
    const std::string noise (static_cast<const char*> (noiseBlock.getData()), noiseBlock.getSize());
    // Gives a list with one capture, such as [{"file": "n.neural"}]. Calling json::array keeps the
    // outer braces from being read as an object.
    const auto one = [] (const std::string& file) { return nlohmann::json::array ({ { { "file", file } } }); };
    const nlohmann::json gain = nlohmann::json::array ({ { { "name", "Gain" }, { "values", { "1", "2" } } } });
    const nlohmann::json twoGains = nlohmann::json::array ({ { { "file", "low.neural" }, { "settings", { { "Gain", "1" } } } },
                                                             { { "file", "high.neural" }, { "settings", { { "Gain", "2" } } } } });

    struct Case
    {
        const char* entry;   // folder, or package when it ends in ".dunrig.zip"
        const char* name;    // as listed
        nlohmann::json rig;
        std::map<std::string, std::string> files;
        bool offered;
        const char* reported; // a capture named in the report; null when none is
    };
    // Three packs have no capture that loads: one holds noise, one is cut in half inside a
    // package, and one names a file that is never written. The listed name comes from the folder
    // or package, not from the rig: "Cut.dunrig.zip" is listed as "Cut", and the folder "Noise
    // Rig" is not listed as "Noise".
    const std::vector<Case> cases {
        { "Noise Rig", "Noise Rig", qvtest::rigOf ("Noise", one ("n.neural")), { { "n.neural", noise } }, false, "n.neural" },
        { "Cut.dunrig.zip", "Cut", qvtest::rigOf ("Cut", one ("c.neural")), { { "c.neural", good.substr (0, good.size() / 2) } }, false, "c.neural" },
        { "Gone Rig", "Gone Rig", qvtest::rigOf ("Gone", one ("absent.neural")), {}, false, "absent.neural" },
        { "Good Rig", "Good Rig", qvtest::rigOf ("Good", one ("g.neural")), { { "g.neural", good } }, true, nullptr },
        // The default capture is the one that does not load: the others still play.
        { "Half Rig", "Half Rig", qvtest::rigOf ("Half", twoGains, gain), { { "low.neural", noise }, { "high.neural", good } }, true, "low.neural" },
    };
    for (const auto& c : cases)
    {
        // Works on a copy so that rig.json can be added while the shared case stays const.
        auto files = c.files;
        files["rig.json"] = c.rig.dump();
        if (juce::String (c.entry).endsWith (".dunrig.zip"))
            writeZip (devices.getChildFile (c.entry), files);
        else if (devices.getChildFile (c.entry).createDirectory())
            for (const auto& [name, bytes] : files)
                devices.getChildFile (c.entry).getChildFile (name).replaceWithData (bytes.data(), bytes.size());
    }

    {
        auto processor = qvtest::makeAmpProcessor();
        ASSERT_NE (processor, nullptr);
        auto& p = *processor;
        EXPECT_NE (packNamed (p, "Factory Amp"), nullptr);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.entry);
            EXPECT_EQ (packNamed (p, c.name) != nullptr, c.offered);
            // Finds the report line for this entry, or leaves -1 when there is none. The entry
            // must be followed directly by the given UTF-8 character, so a name that merely starts
            // the same way does not match.
            auto at = -1;
            for (int i = 0; i < p.getRefusedDevices().size(); ++i)
                if (p.getRefusedDevices()[i].contains (juce::String (c.entry) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"))))
                    at = i;
            if (c.reported == nullptr)
            {
                EXPECT_LT (at, 0) << linesOf (p);
                continue;
            }
            // Stops the test before `at` is used as an index while still -1.
            ASSERT_GE (at, 0) << linesOf (p);
            EXPECT_TRUE (p.getRefusedDevices()[at].contains (c.reported)) << p.getRefusedDevices()[at];
            EXPECT_TRUE (p.getRefusedDevices()[at].contains (devices.getFullPathName())) << "says where it is";
        }
        // Three packs are refused outright and Half Rig is reported for its one bad capture,
        // although it is also offered: 3 + 1 = 4.
        EXPECT_EQ (p.getRefusedDevices().size(), 4) << linesOf (p);
        // The banner names the first three and counts the rest.
        const auto banner = p.missingFileText();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (banner.contains (p.getRefusedDevices()[i])) << banner;
        EXPECT_FALSE (banner.contains (p.getRefusedDevices()[3])) << banner;
        EXPECT_TRUE (banner.endsWith ("And 1 more in the Devices folder.")) << banner;

        // The partial pack offers only what loads, and plays it.
        const auto* half = packNamed (p, "Half Rig");
        ASSERT_NE (half, nullptr);
        // The rig listed two captures; low.neural has been dropped and only high.neural remains.
        ASSERT_EQ (half->rig.stages.front().captures.captures.size(), 1u);
        const int index = p.getCapturedBlock().indexOfDevice ("Half Rig");
        auto* device = p.findParameter ("preamp_device");
        // The host-facing setter takes a value from 0 to 1, so the list index is converted through
        // the parameter's own range first.
        device->setValueNotifyingHost (device->convertTo0to1 ((float) index));
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        // The load is waited for, not expected at once after prepareToPlay.
        ASSERT_TRUE (qvtest::tickUntil (p, [&] { return p.getCapturedBlock().loadedName (0) == "high.neural"; }))
            << "plays " << p.getCapturedBlock().loadedName (0);
    }

    // A mended pack is tried again, not judged by its old file.
    devices.getChildFile ("Noise Rig").getChildFile ("n.neural").replaceWithText (good);
    {
        auto processor = qvtest::makeAmpProcessor();
        EXPECT_NE (packNamed (*processor, "Noise Rig"), nullptr) << linesOf (*processor);
        // Noise Rig has left the four reports; Cut, Gone Rig and Half Rig remain.
        EXPECT_EQ (processor->getRefusedDevices().size(), 3) << linesOf (*processor);
    }
    devices.deleteRecursively();
}

TEST (UserDevices, MissingFactoryDataIsLoggedWithThePlacesLookedIn)
{
    // Collects log lines while it is in scope. It is created before the processor so that messages
    // from construction are caught, and its destructor unregisters it so that the global logger
    // pointer does not outlive it.
    struct Catcher final : juce::Logger
    {
        Catcher() { juce::Logger::setCurrentLogger (this); }
        ~Catcher() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;
    // createTempFile only picks an unused name and creates nothing, so both roots built from it
    // lead to folders that do not exist.
    const auto nowhere = juce::File::createTempFile ("nowhere");
    dunmere::overrideFactoryRoots (nowhere.getChildFile ("prefix/bin"), nowhere.getChildFile ("share"));
    {
        auto processor = qvtest::makeAmpProcessor();
        ASSERT_NE (processor, nullptr);
    }
    // The override is global, so it is replaced before the checks and the invented roots do not
    // reach later tests.
    dunmere::overrideFactoryRoots ({}, {});
    const auto text = log.lines.joinIntoString ("\n");
    EXPECT_TRUE (text.contains ("no factory data found")) << text;
    EXPECT_TRUE (text.contains (nowhere.getChildFile ("share/Brannoch/Amps/Quorvela Amp/Factory").getFullPathName())) << text;
}
