/*
 * Checks what the user sees when data is missing: the message text, the full screen painted in
 * place of the console, and the banner laid over an editor. The banner tests build a bare
 * component tree, call lay() with a function that supplies the text, then either pump messages or
 * call tick() and compare the bounds the banner chose. Placement rests on a free-rectangle search,
 * which is tested by hand-worked cases and against an exhaustive search. The editor tests go
 * through a process-wide editor maker, which they save first and put back at the end.
 */
#include "ConsoleTestKit.h"

#include "console/EditorCreation.h"
#include "console/MissingData.h"
#include "face/WebPExport.h"
#include "processor/DataFolders.h"
#include "processor/EditorHook.h"

using dunmere::ui::FactoryMissingEditor;
using dunmere::ui::largestFreeRectangle;
using dunmere::ui::MissingFileBanner;
using qvtest::pump;

namespace
{
// Looks at direct children and returns the first banner found, or nullptr when there is none, so
// callers assert on the result before they use it.
MissingFileBanner* bannerOf (juce::Component& host)
{
    for (auto* child : host.getChildren())
        if (auto* b = dynamic_cast<MissingFileBanner*> (child))
            return b;
    return nullptr;
}

// The new component belongs to the caller, because a JUCE parent does not delete its children.
// With room set, the component carries the property that marks it as a preferred place for the
// banner.
juce::Component& addChild (juce::Component& parent, juce::Rectangle<int> bounds, bool room = false)
{
    auto* c = new juce::Component();
    c->setBounds (bounds);
    if (room)
        c->getProperties().set ("missingFileRoom", true);
    parent.addAndMakeVisible (c);
    return *c;
}

// Stands in for an editor and frees what was put in through add(). Components placed deeper with
// addChild() are not in its list, so the tests delete those themselves.
struct Host final : juce::Component
{
    ~Host() override
    {
        for (auto* c : owned)
            delete c;
    }
    juce::Component& add (juce::Rectangle<int> r, bool room = false)
    {
        auto& c = addChild (*this, r, room);
        owned.push_back (&c);
        return c;
    }
    // Kept in the order of the add() calls; one test uses front() to move the first control.
    std::vector<juce::Component*> owned;
};
} // namespace

TEST (MissingData, TheMessageNamesTheProductAndEveryCandidateFolder)
{
    const auto m = dunmere::ui::missingDataMessage ("QuorvelaAmp", { "/a/Factory", "/b/Factory" });
    EXPECT_TRUE (m.startsWith ("QuorvelaAmp cannot find its data folder.\n\nThe packs, the cabinets and the pictures QuorvelaAmp plays"));
    EXPECT_TRUE (m.contains ("It belongs here:\n\n/a/Factory\n/b/Factory\n\nRun the Brannoch QuorvelaAmp installer again."));
    EXPECT_TRUE (m.endsWith ("From a zip, copy its Factory folder to that place."));
}

TEST (MissingData, TheScreenPaintsItsTitleBandAndBody)
{
    auto amp = qvtest::makeAmpProcessor();
    FactoryMissingEditor screen (*amp, amp->getProduct());
    EXPECT_EQ (screen.getWidth(), 720);
    EXPECT_EQ (screen.getHeight(), 420);
    juce::Image image (juce::Image::ARGB, 720, 420, true);
    {
        // The Graphics object lives in its own scope so that it is gone before the pixels are
        // read.
        juce::Graphics g (image);
        screen.paint (g);
    }
    // A row has ink if a pixel between the 48 pixel side margins is brighter than half the given
    // text colour. For the title colour the brightness is 246/255, so the limit is about 0.48, far
    // above the background's 13/255.
    auto rowHasInk = [&image] (int y, juce::uint32 near) {
        for (int x = 48; x < 672; ++x)
            if (image.getPixelAt (x, y).getBrightness() > juce::Colour (near).getBrightness() * 0.5f)
                return true;
        return false;
    };
    bool title = false, gap = false, body = false;
    for (int y = 40; y < 74; ++y)
        title = title || rowHasInk (y, 0xffece9f6);
    // Rows 75 to 87 must stay empty, which proves that title and body don't run into each other.
    // The dimmer body colour gives the lower limit here, so a stray title pixel would be caught
    // too.
    for (int y = 75; y < 88; ++y)
        gap = gap || rowHasInk (y, 0xffa6a2bd);
    for (int y = 88; y < 120; ++y)
        body = body || rowHasInk (y, 0xffa6a2bd);
    EXPECT_TRUE (title);
    EXPECT_FALSE (gap);
    EXPECT_TRUE (body);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff08080d));
}

TEST (MissingData, LargestFreeRectangle)
{
    const juce::Rectangle<int> area (0, 0, 100, 50);
    EXPECT_EQ (largestFreeRectangle (area, {}), area);
    EXPECT_EQ (largestFreeRectangle (area, { { 0, 0, 100, 10 } }), juce::Rectangle<int> (0, 10, 100, 40));
    // The block leaves 40 x 50 on its left and 50 x 50 on its right, so the right side wins.
    EXPECT_EQ (largestFreeRectangle (area, { { 40, 0, 10, 50 } }), juce::Rectangle<int> (50, 0, 50, 50));
    // An obstacle may reach outside the area; this one covers it completely and the result is
    // empty.
    EXPECT_TRUE (largestFreeRectangle (area, { { -5, -5, 200, 200 } }).isEmpty());
    // A centre block: the widest band beside it wins.
    const auto r = largestFreeRectangle ({ 0, 0, 300, 100 }, { { 100, 40, 20, 20 } });
    // Right of the block there are 180 x 100 = 18000 pixels, against 300 x 40 = 12000 above or
    // below it and 100 x 100 on the left.
    EXPECT_EQ (r, juce::Rectangle<int> (120, 0, 180, 100));
}

TEST (MissingFileBanner, PlacesItselfAroundSmallControlsAndHidesWhenTheTextEmpties)
{
    Host host;
    host.setSize (1000, 600);
    // A large panel with a small control inside: the control blocks, the panel does not.
    auto& panel = host.add ({ 0, 0, 1000, 400 });
    // The panel sits at the host's origin, so the knob's bounds inside the panel are also its
    // bounds in the host and can be compared with the banner's directly.
    auto& knob = addChild (panel, { 0, 300, 1000, 100 });
    knob.setSize (1000, 40);
    juce::String text = "Missing";
    auto& banner = MissingFileBanner::lay (host, [&text] { return text; });
    EXPECT_TRUE (banner.isVisible());
    // The last child is the front one in JUCE, so the banner is drawn over its siblings.
    EXPECT_EQ (host.getChildren().getLast(), &banner);
    EXPECT_FALSE (banner.getBounds().intersects (knob.getBounds()));
    EXPECT_TRUE (banner.getBounds().intersects (panel.getBounds()));
    // Both flags start as true, so the check passes only if the call really clears them.
    bool self = true, children = true;
    banner.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children || banner.getWantsKeyboardFocus());
    // The knob is not in the host's list and has to be freed here. The banner must cope with a
    // control that vanishes between two looks.
    delete &knob;

    // A room is preferred when it leaves enough space.
    host.add ({ 600, 450, 300, 100 }, true);
    // No tick() is called here: the banner has to notice the new room by itself while messages are
    // pumped. It then fills the room exactly, without the 6 pixel margin it keeps elsewhere.
    pump (300);
    EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (600, 450, 300, 100));

    text.clear();
    pump (300);
    EXPECT_FALSE (banner.isVisible());
}

TEST (MissingFileBanner, FallsBackToABottomStripOrTheWholeHost)
{
    // With 200 rows the strip is 64 high and ends 6 above the bottom edge: 130 + 64 = 194. With 60
    // rows that strip does not fit, so the banner takes the host less its margins, 60 - 12 = 48.
    for (const auto& [h, y, height] : std::vector<std::tuple<int, int, int>> { { 60, 6, 48 }, { 200, 130, 64 } })
    {
        Host host;
        host.setSize (400, h);
        // Obstacles everywhere: a grid of small controls.
        for (int x = 0; x < 400; x += 10)
            for (int yy = 0; yy < h; yy += 10)
                host.add ({ x, yy, 10, 10 });
        auto& banner = MissingFileBanner::lay (host, [] { return juce::String ("x"); });
        EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (6, y, 388, height)) << h;
    }
}

TEST (MissingFileBanner, SkipsTheScanWhenNothingChangedAndGoesWithItsHost)
{
    auto host = std::make_unique<Host>();
    host->setSize (800, 500);
    host->add ({ 10, 10, 50, 50 });
    juce::String text = "One";
    auto& banner = MissingFileBanner::lay (*host, [&text] { return text; });
    // The count after lay() is the baseline, since laying the banner may already have scanned.
    // Afterwards a changed text and a moved control must each cost exactly one scan.
    const int scans = banner.placementScans();
    banner.tick();
    banner.tick();
    EXPECT_EQ (banner.placementScans(), scans);
    text = "Two";
    banner.tick();
    EXPECT_EQ (banner.placementScans(), scans + 1);
    host->owned.front()->setBounds (20, 20, 50, 50);
    banner.tick();
    EXPECT_EQ (banner.placementScans(), scans + 2);
    // The banner reference dangles from here on. Pumping afterwards gives a leftover callback the
    // chance to run, so reaching the end is the check.
    host.reset();
    pump (300);
    SUCCEED();
}

TEST (EditorCreation, WithoutArtTheHostGetsTheMissingDataScreenAndWithArtTheConsole)
{
    auto amp = qvtest::makeAmpProcessor();
    juce::TemporaryFile folder;
    const auto factory = folder.getFile().getChildFile ("Factory");
    // The product name is ignored and the same folder returned, which does not exist yet during
    // the first half of the test.
    auto source = [factory] (const juce::String&) { return factory; };
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (dunmere::face::createEditorWith (*amp, source));
        ASSERT_NE (dynamic_cast<FactoryMissingEditor*> (editor.get()), nullptr);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 720, 420));
    }
    // A tiny art set of our own.
    juce::Image art (juce::Image::ARGB, 8, 8, true);
    art.clear (art.getBounds(), juce::Colours::orange);
    ASSERT_TRUE (dunmere::face::writeWebP (factory.getChildFile ("Faces/QuorvelaAmp/dashboard.webp"), art, 80.0f));
    ASSERT_TRUE (dunmere::face::writeWebP (factory.getChildFile ("Faces/QuorvelaAmp/knob-drive.webp"), art, 80.0f));
    {
        // The same source now finds pictures, so the choice between screen and console is made
        // anew at each creation.
        std::unique_ptr<juce::AudioProcessorEditor> editor (dunmere::face::createEditorWith (*amp, source));
        auto* console = dynamic_cast<dunmere::face::Console*> (editor.get());
        ASSERT_NE (console, nullptr);
        EXPECT_EQ (console->getArtList().front().first, "knob-drive");
        EXPECT_TRUE (console->getArtList().front().second.isValid());
    }
    // TemporaryFile deletes its path without recursion, which would fail on a folder that now has
    // content.
    folder.getFile().deleteRecursively();
}

TEST (EditorCreation, TheInstalledHookBuildsTheEditorAndLaysTheBanner)
{
    // The maker is shared by the whole process; without the restore at the end, later tests would
    // build their editors through this hook.
    const auto before = dunmere::editorMaker();
    dunmere::face::installConsoleEditor();
    auto amp = qvtest::makeAmpProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor (amp->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto* banner = bannerOf (*editor);
    ASSERT_NE (banner, nullptr);
    // The banner is laid even when nothing is missing and stays hidden while its text is empty, so
    // a later loss needs no new editor.
    EXPECT_FALSE (banner->isVisible());
    amp->setMissingCaptureName ("Lost Amp");
    banner->tick();
    EXPECT_TRUE (banner->isVisible());
    EXPECT_TRUE (banner->currentText().contains ("Lost Amp"));
    editor.reset();
    dunmere::setEditorMaker (before);
}

// A capture file of the user's Devices folder that does not load is left out of the device list
// and named on the banner, with where it is and why.
TEST (EditorCreation, TheBannerNamesACaptureOfTheDevicesFolderThatDoesNotLoad)
{
    const auto devices = dunmere::userFolder ("QuorvelaAmp").getChildFile ("Devices");
    ASSERT_TRUE (devices.createDirectory());
    juce::MemoryBlock noise (4096);
    // The fixed seed writes the same 4096 bytes in each run. The file must be there before the
    // processor is made, because the banner is expected to show without a tick.
    juce::Random (5).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (devices.getChildFile ("Noise.neural").replaceWithData (noise.getData(), noise.getSize()));

    const auto before = dunmere::editorMaker();
    dunmere::face::installConsoleEditor();
    {
        // Editor and processor end with this scope, before the maker is restored and the folder
        // deleted.
        auto amp = qvtest::makeAmpProcessor();
        std::unique_ptr<juce::AudioProcessorEditor> editor (amp->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* banner = bannerOf (*editor);
        ASSERT_NE (banner, nullptr);
        EXPECT_TRUE (banner->isVisible());
        const auto& text = banner->currentText();
        EXPECT_TRUE (text.contains ("Noise.neural")) << text;
        EXPECT_TRUE (text.contains (devices.getFullPathName())) << text;
        EXPECT_TRUE (text.contains ("does not load as a capture")) << text;

        // A missing capture of the state is said first; the refused file stays on the banner.
        amp->setMissingCaptureName ("Lost Amp");
        banner->tick();
        EXPECT_TRUE (banner->currentText().startsWith ("This project uses")) << banner->currentText();
        EXPECT_TRUE (banner->currentText().contains ("Noise.neural"));
    }
    dunmere::setEditorMaker (before);
    devices.deleteRecursively();
}

TEST (MissingData, LargestFreeRectangleMatchesABruteForceSearch)
{
    juce::Random random (11);
    for (int round = 0; round < 40; ++round)
    {
        const juce::Rectangle<int> area (0, 0, 60, 40);
        std::vector<juce::Rectangle<int>> obstacles;
        // The bound is drawn again before each pass, which gives between one and eight obstacles.
        // They may stick out of the area, for example from x = 59 with a width of 15.
        for (int i = 0; i < 1 + random.nextInt (8); ++i)
            obstacles.push_back ({ random.nextInt (60), random.nextInt (40), 1 + random.nextInt (15), 1 + random.nextInt (10) });
        juce::int64 best = 0;
        for (int x0 = 0; x0 < 60; ++x0)
            for (int y0 = 0; y0 < 40; ++y0)
                for (int x1 = x0 + 1; x1 <= 60; ++x1)
                    for (int y1 = y0 + 1; y1 <= 40; ++y1)
                    {
                        const juce::Rectangle<int> r (x0, y0, x1 - x0, y1 - y0);
                        // Rectangles no larger than the best so far are skipped before the costly
                        // overlap test; about 1.5 million candidates exist per round.
                        if ((juce::int64) r.getWidth() * r.getHeight() <= best)
                            continue;
                        if (std::none_of (obstacles.begin(), obstacles.end(), [&r] (const auto& o) { return o.intersects (r); }))
                            best = (juce::int64) r.getWidth() * r.getHeight();
                    }
        const auto found = largestFreeRectangle (area, obstacles);
        // Areas are compared instead of positions, since several free rectangles can share the
        // largest area. The loop below then proves that the one returned is really free.
        EXPECT_EQ ((juce::int64) found.getWidth() * found.getHeight(), best) << round;
        for (const auto& o : obstacles)
            EXPECT_FALSE (o.intersects (found)) << round;
    }
}

TEST (MissingFileBanner, ObstaclesInsideAScaledStageCountWhereTheyAreShown)
{
    Host host;
    host.setSize (836, 470);
    auto& stage = host.add ({ 0, 0, 1672, 941 });
    stage.setTransform (juce::AffineTransform::scale (0.5f));
    // A small control at (0, 470, 100, 100) design pixels shows at (0, 235, 50, 50).
    auto& control = addChild (stage, { 0, 470, 100, 100 });
    auto& banner = MissingFileBanner::lay (host, [] { return juce::String ("x"); });
    // The area less its margins is (6, 6, 824, 458). Right of the control it runs from x = 50 to
    // 830, hence 780 wide. Without the stage's scale the control would lie at y = 470, below the
    // host, and would block nothing.
    EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (50, 6, 780, 458));
    delete &control;
}
