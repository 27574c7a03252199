/*
 * Checks that the capture being played can be written to a file and sounds the same when loaded
 * again, and that the names and folders offered for it stay within bounds. A tiny model is put
 * into the product's Devices folder, listed, selected and saved through a caught chooser; the
 * saved bytes and the source then go through the same loader and their outputs are compared. The
 * fixture's `pick` decides where a save goes and `offered` keeps what the chooser was given. The
 * last two tests need no console and call the helper functions directly.
 */
#include "ConsoleTestKit.h"

#include "../modelfiles/DodiWriter.h"

#include "appkit/AboutContent.h"
#include "appkit/SettingsStore.h"
#include "console/CaptureSaving.h"
#include "console/ConsoleMenus.h"
#include "modelfiles/ModelLoading.h"
#include "neural/Container.h"
#include "processor/AmpProcessor.h"
#include "processor/DataFolders.h"

#include <cmath>

using qvtest::ConsoleTest;
namespace menus = dunmere::face;

namespace
{
std::string smallWaveNet()
{
    auto layer = nlohmann::json::parse (R"({"input_size":1,"condition_size":1,"channels":2,"head_size":1,"head_bias":true,
                                           "kernel_size":3,"activation":"Tanh","dilations":[1,2]})");
    // The number of weights has to fit the layer sizes above, so a change to channels, kernel size
    // or dilations changes it too. The sine gives fixed values within 0.3 of zero, the same in
    // each run.
    std::vector<float> weights (50);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.3f * std::sin (0.7f * (float) i);
    nlohmann::json model { { "version", "0.5.4" }, { "architecture", "WaveNet" },
                           { "config", { { "layers", { layer } }, { "head_scale", 1.0 } } }, { "weights", weights },
                           { "sample_rate", 48000 } };
    return model.dump();
}

// The same model with its weights moved into the container's table.
std::vector<uint8_t> packed (const std::string& text)
{
    auto model = nlohmann::json::parse (text);
    DodiWriter w;
    // The weights must be read out before the next line overwrites them. They become the table's
    // only array, at position 0, and the model keeps that 0 in place of the list.
    w.arrays.push_back (model["weights"].get<std::vector<float>>());
    model["weights"] = 0;
    w.description = model.dump();
    return w.bytes();
}

// Loads a model from memory and returns its answer to one fixed block of 256 samples. Input, rate
// and block size never vary, so two calls can differ only through the model, and the results may
// be compared for exact equality.
std::vector<float> play (const void* bytes, size_t size)
{
    std::unique_ptr<::neural::DSP> models[2];
    corvanel::neural::ModelSummary summary;
    EXPECT_GE (corvanel::neural::loadModels (bytes, size, 1, models, summary), 1);
    auto& model = *models[0];
    model.reset (48000.0, 256);
    std::vector<float> x (256), y (256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * std::sin (0.05f * (float) i);
    // `process` takes a list of channel pointers, so a mono signal is passed as the address of its
    // one pointer.
    float* in = x.data();
    float* out = y.data();
    model.process (&in, &out, 256);
    return y;
}
} // namespace

class CaptureSaving : public ConsoleTest
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        // No prompt is supplied, and only the titles of message boxes are kept.
        corvanel::appkit::setDialogPresenter ({ {}, [this] (const juce::MessageBoxOptions& o) { notices.add (o.getTitle()); } });
        // The chooser answers at once with `pick`, so the save is finished when `saveCapture`
        // returns. An empty `pick` acts as a cancelled chooser.
        menus::consoleDialogs().chooseSaveFile = [this] (const juce::File& start, std::function<void (const juce::File&)> done) {
            offered = start;
            done (pick);
        };
    }
    void TearDown() override
    {
        // These hooks hold `this` and outlive the test, so they are replaced before the fixture
        // goes away.
        corvanel::appkit::setDialogPresenter ({});
        menus::consoleDialogs() = {};
        menus::captureSource() = {};
        folder.deleteRecursively();
    }

    // One folder per test, so that tests run side by side never share it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-capture-saving-" + juce::Uuid().toString(), "");
    // `offered` stays an empty file as long as the chooser is not opened, which is how a test can
    // tell.
    juce::File offered, pick;
    juce::StringArray notices;
};

TEST_F (CaptureSaving, ThePlayingCaptureIsSavedAndPlaysTheSameThroughTheLoader)
{
    // A capture of the user's own becomes the playing device.
    const auto devices = dunmere::userFolder (amp->getProduct().id).getChildFile ("Devices");
    devices.createDirectory();
    const auto source = devices.getChildFile ("Tiny Amp.neural");
    const auto text = smallWaveNet();
    ASSERT_TRUE (source.replaceWithText (text));
    // The file must be in place before the refresh, which is what makes it known as a device under
    // its name without the extension.
    amp->refreshDeviceList();
    const int index = amp->getCapturedBlock().indexOfDevice ("Tiny Amp");
    // Stops here if the device is missing, so that a negative index is never selected.
    ASSERT_GE (index, 0);
    amp->selectCaptureDevice (index);

    const auto capture = menus::playingCapture (*amp);
    ASSERT_TRUE (capture.has_value());
    EXPECT_EQ (capture->name, "Tiny Amp");
    open();
    pick = folder.getChildFile ("saved.neural");
    // Cleared because a folder remembered from earlier would decide where the chooser starts.
    amp->getSettingsStore().set ("capture_folder", "");
    menus::saveCapture (*console);

    // No folder kept yet: the chooser starts in the documents folder with the product's name.
    EXPECT_EQ (offered.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_TRUE (offered.getFileName().endsWith ("-ZozE2-Tiny Amp.neural")) << offered.getFileName();
    EXPECT_EQ (amp->getSettingsStore().get ("capture_folder", {}).toString(), folder.getFullPathName());
    juce::MemoryBlock saved;
    ASSERT_TRUE (pick.loadFileAsData (saved));
    // A capture that is already model text is saved character for character, not parsed and
    // written out again.
    EXPECT_EQ (saved.toString().toStdString(), text);
    EXPECT_EQ (play (saved.getData(), saved.getSize()), play (text.data(), text.size()));
    EXPECT_TRUE (notices.isEmpty());

    // The next save starts in the folder last saved into.
    menus::saveCapture (*console);
    EXPECT_EQ (offered.getParentDirectory(), folder);
    // Removed so that the device does not turn up in the lists of later tests.
    devices.deleteRecursively();
}

TEST_F (CaptureSaving, APackedCaptureIsSavedAsModelTextThatPlaysTheSame)
{
    const auto devices = dunmere::userFolder (amp->getProduct().id).getChildFile ("Devices");
    devices.createDirectory();
    const auto text = smallWaveNet();
    const auto container = packed (text);
    const auto source = devices.getChildFile ("Packed Amp.neural");
    ASSERT_TRUE (source.replaceWithData (container.data(), container.size()));
    amp->refreshDeviceList();
    const int index = amp->getCapturedBlock().indexOfDevice ("Packed Amp");
    ASSERT_GE (index, 0);
    amp->selectCaptureDevice (index);
    open();
    pick = folder.getChildFile ("packed.neural");
    menus::saveCapture (*console);
    juce::MemoryBlock saved;
    ASSERT_TRUE (pick.loadFileAsData (saved));
    // The source is a binary container, so readable JSON here shows that it was converted and not
    // copied.
    EXPECT_TRUE (nlohmann::json::accept (saved.toString().toStdString()));
    // This can hold only if the weights went from the table back into the text without loss.
    EXPECT_EQ (play (saved.getData(), saved.getSize()), play (container.data(), container.size()));
    devices.deleteRecursively();
}

TEST_F (CaptureSaving, NothingWithoutACaptureAndAReportWhenTheWriteFails)
{
    open();
    amp->getSettingsStore().set ("capture_folder", "");
    // A source that returns nothing must end the save before the chooser opens, so `offered` is
    // still empty afterwards.
    menus::captureSource() = [] (dunmere::AmpProcessor&) { return std::optional<menus::CaptureToSave>(); };
    menus::saveCapture (*console);
    EXPECT_EQ (offered, juce::File());

    menus::captureSource() = [] (dunmere::AmpProcessor&) {
        menus::CaptureToSave c;
        c.bytes.append ("{}", 2);
        c.name = "../../etc/Lead";
        return std::optional<menus::CaptureToSave> (c);
    };
    // The folder is never created, so the chooser succeeds and the write behind it fails.
    pick = folder.getChildFile ("missing-folder").getChildFile ("x.neural");
    menus::saveCapture (*console);
    // The capture's own name never leaves the start folder.
    EXPECT_EQ (offered.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_EQ (notices, juce::StringArray ({ "Not saved" }));
    // The folder setting is already taken when the write fails.
    EXPECT_EQ (amp->getSettingsStore().get ("capture_folder", {}).toString(), pick.getParentDirectory().getFullPathName());

    // A cancelled chooser writes nothing.
    notices.clear();
    // The notice from the failed write was cleared above, so an empty list now means the cancel
    // itself raised no report.
    pick = juce::File();
    menus::saveCapture (*console);
    EXPECT_TRUE (notices.isEmpty());
}

TEST (CaptureFileNames, DefaultNamesStayOneFileInTheFolder)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-names");
    struct Case
    {
        const char* capture;
        const char* expected;
    };
    // Where no name is expected, only the folder and the ending are checked, so the cleaned-up
    // text may take any form. The rows cover climbing, both kinds of slash, control characters and
    // an empty name.
    for (const auto& c : std::vector<Case> { { "Lead 5", "Amp-ZozE2-Lead 5.neural" },
                                             { "../up", nullptr },
                                             { "a/b\\c", nullptr },
                                             { "\x01\x02", nullptr },
                                             { "", nullptr } })
    {
        const auto f = menus::defaultCaptureFile ("Amp", c.capture, folder);
        SCOPED_TRACE (c.capture);
        EXPECT_EQ (f.getParentDirectory(), folder);
        EXPECT_TRUE (f.getFileName().endsWith (".neural"));
        if (c.expected != nullptr)
            EXPECT_EQ (f.getFileName(), c.expected);
    }
}

TEST (CaptureFileNames, ClockPositionOfAKnobAngle)
{
    struct Case
    {
        const char* text;
        double range, expected;
    };
    // Over a range of 300 the values fit 7 + angle / 30: 150 gives 12, and 300 gives 17, which
    // reads as 5. At 165 the sum is 12.5 and becomes 0.5, while exactly 12 stays 12. A negative
    // angle, trailing letters, empty text or a range of zero gives 0, which stays distinct from
    // the 12 at the top.
    for (const auto& c : std::vector<Case> { { "150", 300.0, 12.0 },
                                             { "0", 300.0, 7.0 },
                                             { "300", 300.0, 5.0 },
                                             { "165.0", 300.0, 0.5 },
                                             { "-10", 300.0, 0.0 },
                                             { "12a", 300.0, 0.0 },
                                             { "", 300.0, 0.0 },
                                             { "90", 0.0, 0.0 } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_NEAR (menus::clockPosition (c.text, c.range), c.expected, 1e-9);
    }
}
