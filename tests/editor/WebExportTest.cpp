/*
 * Runs the face's web export and reads back what it wrote: pictures, the places.json document that
 * describes them, and the done.txt mark. An export is asked for by building an editor or a bare
 * console while an environment variable names the folder; the work then goes on as the message
 * loop is pumped, so a test builds, waits for the files and only then looks. The cases cover a
 * full export, one with a file that cannot be written, and one cut short by closing the console.
 * Without the developer hooks a single test checks that nothing is written.
 */
#include "../console/ConsoleTestKit.h"

#include "editor/KestrineEditor.h"
#include "face/Picture.h"
#include "face/WebPExport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The export folder variable for the consoles made in this scope.
struct ExportVariable
{
    // The environment belongs to the whole process, so the variable is set only around the
    // building of a console and removed before the test goes on. The waits come after that, which
    // works because the folder is taken up during construction.
    explicit ExportVariable (const juce::String& value) { setenv ("DUNMERE_WEB_EXPORT", value.toRawUTF8(), 1); }
    ~ExportVariable() { unsetenv ("DUNMERE_WEB_EXPORT"); }
};

struct WebExportFixture : ::testing::Test
{
    std::unique_ptr<dunmere::AmpProcessor> amp = qvtest::makeAmpProcessor();
    juce::TemporaryFile temp;
    juce::File root = temp.getFile();
    juce::File out = root.getChildFile ("export");
    juce::File factory = root.getChildFile ("Factory");

    // ASSERT_TRUE in here ends only this function: the test that called it is marked failed but
    // runs on.
    void writeArt()
    {
        const auto faces = factory.getChildFile ("Faces/QuorvelaAmp");
        juce::Image art (juce::Image::ARGB, 64, 36, true);
        // The image starts out clear and only its lower 18 of 36 rows are filled, so the art is
        // see-through above and opaque below. The later comparison of cabin and still needs opaque
        // pixels and takes them from the lower half.
        art.clear (art.getBounds().withTrimmedTop (18), juce::Colour (0xff3b2a1e));
        ASSERT_TRUE (dunmere::face::writeWebP (faces.getChildFile ("dashboard.webp"), art, 90.0f));
        juce::Image knob (juce::Image::ARGB, 32, 32, true);
        // The Graphics is a temporary that ends with this statement, so the drawing is complete
        // before the picture is written.
        juce::Graphics (knob).fillEllipse (2, 2, 28, 28);
        for (const char* name : { "knob-drive.webp", "knob-tone.webp", "fader-cap.webp" })
            ASSERT_TRUE (dunmere::face::writeWebP (faces.getChildFile (name), knob, 90.0f));
    }

    // Runs the message loop until the export leaves its mark (or a minute passes).
    bool waitForMark()
    {
        // The document is written just before the mark.
        const auto mark = out.getChildFile ("done.txt"), places = out.getChildFile ("places.json");
        // 1200 rounds of 50 ms make the minute. Both files are required, since a mark left by an
        // earlier export may already lie in the folder.
        for (int i = 0; i < 1200 && ! (mark.existsAsFile() && places.existsAsFile()); ++i)
            qvtest::pump (50);
        return mark.existsAsFile() && places.existsAsFile();
    }

    static juce::Rectangle<float> rectOf (const juce::var& v)
    {
        return { (float) v["x"], (float) v["y"], (float) v["w"], (float) v["h"] };
    }
    // Properties keep the order in which the parser met them, so joining these names lets a test
    // compare both the set of keys and their order. Anything but an object gives an empty list.
    static juce::StringArray keysOf (const juce::var& v)
    {
        juce::StringArray keys;
        if (auto* o = v.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }
    // A file that cannot be read gives a null image with empty bounds, so imageSize turns a
    // missing picture into a size mismatch.
    juce::Image decoded (const juce::String& name) const
    {
        juce::MemoryBlock bytes;
        if (! out.getChildFile (name).loadFileAsData (bytes))
            return {};
        return dunmere::face::decodeWebP (bytes.getData(), bytes.getSize());
    }
    juce::Rectangle<int> imageSize (const juce::String& name) const { return decoded (name).getBounds(); }

    // The temporary file's own clean-up removes a folder only when it is empty, so the tree goes
    // first, before the members are destroyed.
    ~WebExportFixture() override { root.deleteRecursively(); }
};
} // namespace

#if QV_DEVELOPER_HOOKS

TEST_F (WebExportFixture, DashboardExportWritesTheDocumentItDescribes)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    {
        ExportVariable variable (out.getFullPathName());
        editor.reset (dunmere::kestrine::createEditorWith (*amp, [folder = factory] (const juce::String&) { return folder; }));
    }
    auto* dash = dynamic_cast<dunmere::kestrine::KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    // Set before waitForMark starts pumping, so the tour of lever stops runs with the short wait.
    dash->poseWaitMs = 20;
    ASSERT_TRUE (waitForMark());
    EXPECT_EQ (out.getChildFile ("done.txt").loadFileAsString(), "done\r\n");

    const auto text = out.getChildFile ("places.json").loadFileAsString();
    // With each CR LF pair taken out, a line feed that is left must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_GT (text.indexOf ("\r\n"), 0) << "not on one line";
    const auto doc = juce::JSON::parse (text);
    ASSERT_TRUE (doc.isObject());

    const juce::StringArray order { "format", "schema", "stage", "cabinScale", "drive", "keys", "keySize", "holes", "holeKeySize",
                                    "sliders", "sliderNames", "sliderCapAngle", "sliderCapLength", "faderCapLength", "faderCapSquash",
                                    "inMeter", "inFader", "outMeter", "outFader", "tuner", "lamps", "emblemFace", "emblemMark",
                                    "emblemLit", "version", "load", "memory", "preset", "gateDoor", "limiterDoor", "gateDoorAngle",
                                    "limiterDoorAngle", "meterDots", "lampDot", "readingPx", "readingsFit", "tunerStrip", "tunerDial",
                                    "lineup", "boostLevel", "look", "world", "poster", "poster1x", "posterHalf", "posterStill",
                                    "posterHole", "posterWindow", "posters", "posterPatches", "spriteBounds", "failed" };
    EXPECT_EQ (keysOf (doc).joinIntoString (" "), order.joinIntoString (" "));
    EXPECT_EQ (doc["format"].toString(), "dunmere-web-face");
    EXPECT_EQ ((int) doc["schema"], 4);
    EXPECT_EQ (rectOf (doc["stage"]), juce::Rectangle<float> (0, 0, 1672, 941));
    EXPECT_EQ (doc["failed"].size(), 0);

    const juce::StringArray worldOrder { "emblemFace", "emblemMark", "emblem-lit", "lights", "emblemLit", "windscreen", "liveCabin",
                                         "gears", "channelGears", "columns", "knobs", "squeeze", "cabinetScreen", "window", "stills",
                                         "cabin" };
    EXPECT_EQ (keysOf (doc["world"]).joinIntoString (" "), worldOrder.joinIntoString (" "));
    EXPECT_EQ (keysOf (doc["world"]["columns"]).joinIntoString (" "), "delay_mix phaser_mix reverb_mix");
    EXPECT_EQ (keysOf (doc["world"]["lights"]).joinIntoString (" "), "lamp ring");

    // Every sprite's rectangle is its picture's size at scale 2.
    const auto sprites = doc["spriteBounds"];
    const auto spriteNames = keysOf (sprites);
    for (const char* name : { "tuner", "gate", "limiter", "version", "preset", "load", "memory", "history", "emblem-lit" })
        EXPECT_TRUE (spriteNames.contains (name)) << name;
    EXPECT_LT (spriteNames.indexOf ("memory"), spriteNames.indexOf ("history"));
    for (const auto& name : spriteNames)
    {
        const auto r = rectOf (sprites[juce::Identifier (name)]);
        // The cast comes before the doubling: the tuner's 300 by 135 must give a picture of 600 by
        // 270.
        EXPECT_EQ (imageSize ("sprites/" + name + ".webp"), juce::Rectangle<int> ((int) r.getWidth() * 2, (int) r.getHeight() * 2)) << name;
    }
    EXPECT_EQ (rectOf (sprites["tuner"]), juce::Rectangle<float> (117, 610, 300, 135));

    // Image sets: full, half and quarter sizes under their three keys.
    const auto cabin = doc["world"]["cabin"];
    EXPECT_EQ (cabin["cabin"].toString(), "cabin.webp");
    EXPECT_EQ (imageSize ("cabin.webp"), juce::Rectangle<int> (3344, 1882));
    // The @half picture is half the stage, thus a quarter of the full one: 3344 / 4 = 836, and
    // 1882 / 4 = 470.5 drops to 470. The poster is full size at 1672 by 941, so its quarter is 418
    // by 235.
    EXPECT_EQ (imageSize ("cabin@half.webp"), juce::Rectangle<int> (836, 470));
    EXPECT_EQ (imageSize ("still.webp"), juce::Rectangle<int> (3344, 1882));
    // The still is the cabin over its backdrop at the same scale: where the cabin is opaque they agree.
    const auto cabinImage = decoded ("cabin.webp"), stillImage = decoded ("still.webp");
    for (const juce::Point<int> p : { juce::Point<int> (3000, 1800), juce::Point<int> (200, 1500) })
    {
        const auto c = cabinImage.getPixelAt (p.x, p.y), s = stillImage.getPixelAt (p.x, p.y);
        ASSERT_EQ (c.getAlpha(), 255) << p.toString();
        // The two pictures were encoded separately, so equal colours may differ a little after
        // decoding; 12 steps out of 255 are allowed.
        EXPECT_NEAR (c.getRed(), s.getRed(), 12) << p.toString();
        EXPECT_NEAR (c.getGreen(), s.getGreen(), 12) << p.toString();
    }
    EXPECT_EQ (doc["poster1x"].toString(), "poster@1x.webp");
    EXPECT_EQ (imageSize (doc["poster"].toString()), juce::Rectangle<int> (1672, 941));
    EXPECT_EQ (imageSize (doc["posterHalf"].toString()), juce::Rectangle<int> (418, 235));
    EXPECT_EQ (imageSize (doc["posterHole"]["posterHole"].toString()), juce::Rectangle<int> (1672, 941));
    EXPECT_EQ (doc["posterStill"]["posterStill1x"].toString(), "poster-still@1x.webp");

    // One poster per lever stop, in order; the windscreen is the live place.
    const auto posters = doc["posters"];
    ASSERT_EQ (posters.size(), dash->lever().positionCount());
    for (int i = 0; i < posters.size(); ++i)
    {
        const auto key = "poster-" + juce::String (i);
        EXPECT_EQ (posters[i][juce::Identifier (key)].toString(), key + ".webp");
        EXPECT_EQ (imageSize (key + "@1x.webp"), juce::Rectangle<int> (836, 470)) << key;
    }
    EXPECT_EQ (dash->lever().getPosition(), posters.size() - 1);
    ASSERT_EQ (doc["posterPatches"].size(), 1);
    EXPECT_EQ (doc["posterPatches"][0]["name"].toString(), "windscreen");
    EXPECT_EQ (rectOf (doc["posterPatches"][0]), rectOf (doc["world"]["windscreen"]));
    EXPECT_TRUE (doc["posterWindow"].toString().startsWith ("live: windscreen")) << doc["posterWindow"].toString();

    // Channel objects carry the reverb and delay keys exactly when the product has them.
    const bool reverb = amp->findParameter ("reverb_mix") != nullptr;
    for (int i = 0; i < doc["lineup"]["channels"].size(); ++i)
    {
        const auto channel = doc["lineup"]["channels"][i];
        EXPECT_EQ (channel.hasProperty ("reverb"), reverb);
        EXPECT_EQ (channel.hasProperty ("reverbMix"), reverb);
        EXPECT_EQ (channel["drive"]["param"].toString(), "preamp_gain");
    }
    // The current channel's keys stand where the console's cells put its buttons.
    const auto& cells = dash->getCellLayout().cells;
    const auto keys = doc["lineup"]["channels"][amp->getEngine()->currentChannel()]["face"]["keys"];
    ASSERT_EQ (keys.size(), (int) cells.size());
    ASSERT_GE (keys.size(), 2);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (rectOf (keys[i]["box"]), cells[(size_t) i].button) << i;
    EXPECT_EQ (doc["look"]["pointerColour"].toString(), "#d9c8ffff");
    // The screen names the playing cabinet without its number.
    const auto shows = doc["world"]["cabinetScreen"]["shows"].toString();
    EXPECT_TRUE (shows.isNotEmpty() && ! juce::CharacterFunctions::isDigit (shows[0])) << shows;
    // The full name must end with what the screen shows, so only a leading part such as the number
    // may be left out.
    EXPECT_TRUE (doc["lineup"]["cabinet"]["name"].toString().endsWith (shows)) << shows;
}

TEST_F (WebExportFixture, FailedFilesAreListedAndTheExportIsNotMarkedDone)
{
    // A folder where the first poster should go: that file cannot be written.
    out.getChildFile ("poster.webp/keep").create();
    out.getChildFile ("done.txt").replaceWithText ("done\r\n");  // an earlier export's mark
    std::unique_ptr<dunmere::face::Console> console;
    {
        ExportVariable variable (out.getFullPathName());
        console = std::make_unique<dunmere::face::Console> (*amp, nullptr, dunmere::face::productLayout(), dunmere::face::ConsoleStyle {});
    }
    ASSERT_TRUE (waitForMark());
    const auto mark = juce::StringArray::fromLines (out.getChildFile ("done.txt").loadFileAsString());
    EXPECT_EQ (mark[0], "failed");
    EXPECT_TRUE (mark.contains ("poster.webp"));
    const auto doc = juce::JSON::parse (out.getChildFile ("places.json"));
    ASSERT_TRUE (doc.isObject());
    juce::StringArray failed;
    for (int i = 0; i < doc["failed"].size(); ++i)
        failed.add (doc["failed"][i].toString());
    EXPECT_TRUE (failed.contains ("poster.webp"));
    // One failed file does not condemn the rest: the other still is not listed, and the document
    // is written all the same.
    EXPECT_FALSE (failed.contains ("poster-still.webp"));
    // A console alone adds no world keys, no poses and no live place.
    EXPECT_EQ (doc["world"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ (doc["posters"].size(), 0);
    EXPECT_EQ (doc["posterWindow"].toString(), "still: the still the app ships, as its STILL mode shows it");
    EXPECT_EQ (doc["emblemLit"], juce::var (false));
    EXPECT_EQ (doc["look"]["pointerGlow"].toString(), "#9778ffff");  // the accent, alpha last
}

TEST_F (WebExportFixture, ClosingTheConsoleMidTourLeavesNoMark)
{
    {
        std::unique_ptr<dunmere::face::Console> console;
        {
            ExportVariable variable (out.getFullPathName());
            console = std::make_unique<dunmere::face::Console> (*amp, nullptr, dunmere::face::productLayout(), dunmere::face::ConsoleStyle {});
        }
        int posed = -1;
        console->poseCount = 2;
        console->pose = [&posed] (int i) { posed = i; };
        // The long wait holds the tour at its first pose, so the console is destroyed with the
        // second pose still to come.
        console->poseWaitMs = 60000;
        for (int i = 0; i < 1200 && posed < 0; ++i)
            qvtest::pump (50);
        ASSERT_EQ (posed, 0);
        EXPECT_TRUE (out.getChildFile ("poster.webp").existsAsFile());
    }
    // Messages or timers left over from the console get their chance to run here; none may finish
    // the export after it is gone.
    qvtest::pump (100);
    EXPECT_FALSE (out.getChildFile ("done.txt").exists());
    EXPECT_FALSE (out.getChildFile ("places.json").exists());
}

#else

TEST_F (WebExportFixture, ReleaseBuildsExportNothing)
{
    {
        ExportVariable variable (out.getFullPathName());
        dunmere::face::Console console (*amp, nullptr, dunmere::face::productLayout(), dunmere::face::ConsoleStyle {});
        qvtest::pump (200);
    }
    // Not even the folder may be created, although the variable was set while the console was
    // built.
    EXPECT_FALSE (out.exists());
}

#endif
