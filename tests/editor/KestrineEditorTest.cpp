/*
 * Tests the dashboard from its small parts, such as the canvas fit, the drum rows and the yoke
 * angle, up to whole editors opened on a processor. The fixture supplies the processor and a
 * temporary factory folder; the art must be written before an editor is opened, or a different
 * editor is made. Tests then act as the mouse, keyboard, host or a foot controller would, and
 * compare the lever, parameters, stored settings and menus. Checks often build on the state left
 * by the lines above them, so their order matters.
 */
#include "../console/ConsoleTestKit.h"
#include "CabinTestArt.h"

#include "appkit/SettingsStore.h"
#include "console/ConsoleMenus.h"
#include "console/ConsolePresets.h"
#include "console/MissingData.h"
#include "console/RegistersHistory.h"
#include "editor/KestrineEditor.h"
#include "editor/Signs.h"
#include "editor/Wiring.h"
#include "cabir/CabCatalogue.h"
#include "processor/CabRequests.h"
#include "processor/ChannelEngine.h"
#include "processor/DataFolders.h"
#include "processor/EditorHook.h"
#include "face/WebPExport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace dunmere::kestrine;

TEST (Dashboard, CanvasFitAndViewport)
{
    struct Case
    {
        int w, h;
        float s;
        int x, y, vw, vh;
    };
    // Room left over is split evenly: a width of 2000 leaves 328, so x is 164; a height of 2000
    // leaves 1059, and its half, 529.5, becomes 530. In the third case 941 rows at half scale make
    // 470.5, which becomes 471.
    const Case cases[] {
        { 1672, 941, 1.0f, 0, 0, 1672, 941 },
        { 2000, 941, 1.0f, 164, 0, 1672, 941 },  // height-bound
        { 836, 470, 0.5f, 0, 0, 836, 471 },      // one pixel short still scales by width
        { 1672, 2000, 1.0f, 0, 530, 1672, 941 },
    };
    for (const auto& c : cases)
    {
        const auto fit = dashboardFit (c.w, c.h);
        EXPECT_FLOAT_EQ (fit.scale, c.s) << c.w << "x" << c.h;
        // The fit is read back through the store, which also covers its rounding to whole pixels.
        ViewportStore store;
        store.store (fit);
        EXPECT_EQ (store.load(), juce::Rectangle<int> (c.x, c.y, c.vw, c.vh)) << c.w << "x" << c.h;
    }
    EXPECT_EQ (leverColours().back, juce::Colour (0x99000000));
    EXPECT_EQ (screenColours().face, juce::Colour (0xff120a05));
}

TEST (CabinPicture, DrumRowsShadeAndWrap)
{
    // A strip of 8 cells, 32 rows each: cell i is grey level 20 i.
    juce::Image strip (juce::Image::ARGB, 4, 256, true);
    // y / 32 is an integer division, so the grey steps once a cell: rows 96 to 127 are cell 3,
    // grey 60.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 4; ++x)
            strip.setPixelAt (x, y, juce::Colour::greyLevel ((float) (y / 32) * 20.0f / 255.0f));
    juce::Image out;
    renderDrum (strip, 34, 0.0f, out);
    ASSERT_EQ (out.getHeight(), 34);
    // The window's middle shows cell 0 at full shade; its edges are darker.
    EXPECT_EQ (out.getPixelAt (0, 17).getRed(), 0);
    renderDrum (strip, 34, 3.0f, out);
    // Position 3 puts cell 3 under the middle row, so 60 is expected, give or take 1 for rounding.
    EXPECT_NEAR (out.getPixelAt (0, 17).getRed(), 60, 1);
    EXPECT_LT (out.getPixelAt (0, 0).getRed(), 60);
    // 7.5 wraps past the strip's end: the row under the middle mixes cells 7 and 0.
    renderDrum (strip, 34, 7.5f, out);
    // Full alpha shows that the row was filled although the window runs over the end of the strip.
    EXPECT_EQ (out.getPixelAt (0, 16).getAlpha(), 255);
    const auto img = out;  // the scratch image is reused when it fits
    renderDrum (strip, 34, 1.0f, out);
    // Copies of a juce::Image share their pixels, so equal pointers mean that the second call drew
    // into the same image instead of making a new one.
    EXPECT_EQ (img.getPixelData(), out.getPixelData());
}

TEST (CabinPicture, LabelShadowFollowsQuantisedLights)
{
    EXPECT_NEAR (labelShadow (0.5f).getFloatAlpha(), 0.575f, 0.005f);
    // Lights are rounded to the nearest 64th: 0.51 * 64 is 32.64, which becomes 33.
    EXPECT_FLOAT_EQ (quantisedLit (0.51f), 33.0f / 64.0f);
    // Outer spaces go, and the case is set to one leading capital whatever the rig wrote.
    EXPECT_EQ (toneLabel ("  bASS "), "Bass");
}

TEST (Yoke, AngleWrapsAndClamps)
{
    // The arguments are the steer so far, the old pointer angle and the new one. The difference is
    // taken the short way round, added, and then held within 90 either way: 80 + 30 gives 90, and
    // -85 - 30 gives -90.
    EXPECT_FLOAT_EQ (steerBy (0, 170, -170), 20);     // across the back: +20, not -340
    EXPECT_FLOAT_EQ (steerBy (80, 0, 30), 90);        // held at the stop
    EXPECT_FLOAT_EQ (steerBy (-85, 0, -30), -90);
    EXPECT_EQ (instrumentAt ({ 836, 700 }), "COMPASS");
    EXPECT_EQ (instrumentAt ({ 1088, 707 }), "GAS");
    // A point on no instrument gives an empty name, which is also what clears the name tag.
    EXPECT_EQ (instrumentAt ({ 10, 10 }), "");
}

namespace
{
// A processor and a factory folder that stays empty until writeArt is called, so that a test can
// also open an editor without art. An editor held in a test's local variable is destroyed before
// amp, which it was made from and must not outlive.
struct EditorFixture : ::testing::Test
{
    std::unique_ptr<dunmere::AmpProcessor> amp = qvtest::makeAmpProcessor();
    juce::TemporaryFile folder;
    juce::File factory = folder.getFile().getChildFile ("Factory");
    // Reads the factory member when called and not when made, so a test may point it at another
    // folder before opening an editor.
    std::function<juce::File (const juce::String&)> source = [this] (const juce::String&) { return factory; };

    // ASSERT_TRUE returns from the function it stands in, so this has to be void, and a failure
    // here ends writeArt but not the test that called it.
    void writeArt()
    {
        juce::Image art (juce::Image::ARGB, 64, 36, true);
        juce::Graphics g (art);
        // Clear at the top and solid from row 20 of 36 downwards, so that the windscreen behind
        // the art shows in the upper part.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0, 0, juce::Colour (0xff3b2a1e), 0, 20, false));
        g.fillAll();
        const auto faces = factory.getChildFile ("Faces/QuorvelaAmp");
        ASSERT_TRUE (dunmere::face::writeWebP (faces.getChildFile ("dashboard.webp"), art, 90.0f));
        juce::Image knob (juce::Image::ARGB, 32, 32, true);
        juce::Graphics k (knob);
        k.setColour (juce::Colours::grey);
        k.fillEllipse (2, 2, 28, 28);
        for (const char* name : { "knob-drive.webp", "knob-tone.webp", "fader-cap.webp" })
            ASSERT_TRUE (dunmere::face::writeWebP (faces.getChildFile (name), knob, 90.0f));
    }
    // TemporaryFile does not delete a folder that has files in it, so the tree is removed here
    // first.
    ~EditorFixture() override { folder.getFile().deleteRecursively(); }
};
} // namespace

TEST_F (EditorFixture, ChoosesDashboardOnlyWithItsArt)
{
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
        // The folder is still empty at this point, so the editor that reports missing factory
        // files is expected, at its own fixed size.
        ASSERT_NE (dynamic_cast<dunmere::ui::FactoryMissingEditor*> (editor.get()), nullptr);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 720, 420));
    }
    writeArt();
    for (int round = 0; round < 3; ++round)  // opened and closed again
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
        auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
        ASSERT_NE (dash, nullptr);
        for (const char* id : { "lever", "delay", "phaser", "reverb", "comp", "squeeze", "cabinet", "medallion", "gate", "limiter",
                                "sign-park", "delay-plate", "sign-gain", "sign-out" })
            EXPECT_NE (dash->child (id), nullptr) << id;
        // The GPU log files the windscreen's reports under the product its label begins with.
        EXPECT_EQ (dash->getWindscreen().label, amp->hostDescription());
        // The two spaces after the product name are part of the expected text.
        EXPECT_TRUE (dash->getWindscreen().label.startsWith ("Quorvela Amp  ")) << dash->getWindscreen().label;
        // Lets queued messages run while the editor is still open; it is destroyed at the end of
        // the round.
        qvtest::pump (20);
    }
}

TEST_F (EditorFixture, KeysSteerAndMoveTheLever)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    // Not on screen: arrows are not taken.
    EXPECT_FALSE (dash->keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    // The Windows codes are ordinary keys here.
    EXPECT_FALSE (juce::KeyPress (65573) == juce::KeyPress (juce::KeyPress::leftKey));
    int changes = 0;
    // This replaces any callback set before, so the count covers the lever's own moves and nothing
    // else.
    dash->lever().onChange = [&changes] (int) { ++changes; };
    // The lever starts on the processor's channel; a digit of another one moves it once.
    const int other = dash->lever().getPosition() == 2 ? 1 : 2;
    // A KeyPress is given both a key code and a text character; for a digit they are the same
    // value.
    const auto digit = (juce::juce_wchar) ('0' + other);
    EXPECT_TRUE (dash->keyPressed (juce::KeyPress (digit, {}, digit)));
    EXPECT_EQ (dash->lever().getPosition(), other);
    // The key is still taken when the lever already stands there, but nothing moves, so the count
    // stays at 1.
    EXPECT_TRUE (dash->keyPressed (juce::KeyPress (digit, {}, digit)));
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (dash->keyPressed (juce::KeyPress ('7', {}, '7')));  // above the channel count
}

TEST_F (EditorFixture, PaintsOffscreen)
{
    // QV_EDITOR_SHOT_FACTORY: a factory folder with real art to look at instead of the test set.
    if (const char* real = std::getenv ("QV_EDITOR_SHOT_FACTORY"))
        factory = juce::File (real);
    else
        writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    editor->setSize (1672, 941);
    juce::Image first (juce::Image::ARGB, 1672, 941, true);
    {
        juce::Graphics g (first);  // the first paint settles the picture scale
        editor->paintEntireComponent (g, false);
    }
    // Queued work runs between the two paints. Real art gets twenty times as long as the small
    // test set.
    qvtest::pump (std::getenv ("QV_EDITOR_SHOT_FACTORY") != nullptr ? 4000 : 200);
    juce::Image shot (juce::Image::ARGB, 1672, 941, true);
    {
        juce::Graphics g (shot);
        editor->paintEntireComponent (g, false);
    }
    if (const char* out = std::getenv ("QV_EDITOR_SHOT"))
    {
        juce::File file (out);
        // An output stream on an existing file appends to it, so an older picture has to go first.
        file.deleteFile();
        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (shot, *stream);
    }
    // The stand-in sky fills the top of the canvas.
    EXPECT_GT (shot.getPixelAt (800, 20).getRed(), 20);
}

namespace
{
// Builds an event for calling the handlers directly, without a window. It counts as dragged when p
// differs from downAt, so a click passes the same point twice, and a drag keeps passing the point
// where the button went down.
juce::MouseEvent mouseAt (juce::Component& on, juce::Point<float> p, juce::ModifierKeys mods, juce::Point<float> downAt)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on,
             juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), 1, p != downAt };
}
} // namespace

TEST_F (EditorFixture, YokeSteersToItsStopsAndTheMedallionOpensOnlyOnAClick)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto& stage = dash->getStage();
    int opened = 0;
    // Takes the place of the real opener, so that links are counted and no browser starts.
    dash->openLink = [&opened] (const juce::String&) { ++opened; };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> c = medallionCentre;

    // Grab the rim above the centre and turn round the right side, well past the stop.
    const auto top = c + juce::Point<float> (0, -100);
    dash->mouseDown (mouseAt (stage, top, left, top));
    // Zero degrees is the top and 90 the right side; y grows downwards, hence the minus before the
    // cosine. Steps of 10 stay far below the half turn at which the short way round would change
    // direction. They add up to 170, of which the stop allows 90.
    for (int deg = 10; deg <= 170; deg += 10)
    {
        const float a = juce::degreesToRadians ((float) deg);
        dash->mouseDrag (mouseAt (stage, c + juce::Point<float> (100 * std::sin (a), -100 * std::cos (a)), left, top));
    }
    EXPECT_FLOAT_EQ (dash->yokeSteering(), 90.0f);
    EXPECT_FLOAT_EQ (dash->steering().part (dunmere::brisel::Steer::a), 1.0f);
    dash->mouseUp (mouseAt (stage, c + juce::Point<float> (0, 100), juce::ModifierKeys(), top));
    EXPECT_FLOAT_EQ (dash->steering().part (dunmere::brisel::Steer::a), 0.0f);  // released: back to the fixed steer
    // The press was 100 out from the centre, on the rim, so the release is no click on the
    // medallion.
    EXPECT_EQ (opened, 0);

    // A click in the medallion opens the link; one that drags more than 3 does not.
    const auto in = c + juce::Point<float> (20, 0);
    dash->mouseDown (mouseAt (stage, in, left, in));
    dash->mouseUp (mouseAt (stage, in, juce::ModifierKeys(), in));
    EXPECT_EQ (opened, 1);
    dash->mouseDown (mouseAt (stage, in, left, in));
    dash->mouseDrag (mouseAt (stage, in + juce::Point<float> (0, 10), left, in));
    // The release is at the press point and not marked as dragged, so the link stays shut only if
    // the drag before it was remembered.
    dash->mouseUp (mouseAt (stage, in, juce::ModifierKeys(), in));
    EXPECT_EQ (opened, 1);

    // Pan: the second input follows the drag and resets on release.
    const juce::Point<float> far (200, 200);
    dash->mouseDown (mouseAt (stage, far, left, far));
    // 209 is an eighth of the 1672 wide canvas and is expected to give half of the full input.
    dash->mouseDrag (mouseAt (stage, far + juce::Point<float> (209, 0), left, far));
    EXPECT_FLOAT_EQ (dash->steering().part (dunmere::brisel::Steer::mouse), 0.5f);
    dash->mouseUp (mouseAt (stage, far + juce::Point<float> (209, 0), juce::ModifierKeys(), far));
    EXPECT_FLOAT_EQ (dash->steering().part (dunmere::brisel::Steer::mouse), 0.0f);

    // Below the dashboard line the console keeps the mouse.
    const juce::Point<float> low (836, 700);
    dash->mouseDown (mouseAt (stage, low, left, low));
    dash->mouseDrag (mouseAt (stage, low + juce::Point<float> (50, 0), left, low));
    // The press was taken below the line, so the 50 units of drag leave this input at rest.
    EXPECT_FLOAT_EQ (dash->steering().part (dunmere::brisel::Steer::mouse), 0.0f);
    dash->mouseUp (mouseAt (stage, low, juce::ModifierKeys(), low));
}

TEST (MedallionRingSpring, SettlesOnItsTargetAndStops)
{
    MedallionRing ring;
    ring.setTarget (1.0f);
    EXPECT_TRUE (ring.moving());
    // The limit of 600 turns a spring that never settles into a failure instead of an endless
    // loop.
    for (int i = 0; i < 600 && ring.moving(); ++i)
        ring.tick();
    EXPECT_FALSE (ring.moving());
    // At rest the value equals the target and is not merely close to it.
    EXPECT_FLOAT_EQ (ring.value(), 1.0f);
}

TEST_F (EditorFixture, InstrumentNamesMoveTheTagAndPosesComeFromTheEnvironment)
{
    writeArt();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
        auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
        ASSERT_NE (dash, nullptr);
        auto& stage = dash->getStage();
        const juce::Point<float> compass (836, 700), gas (1088, 707);
        dash->mouseMove (mouseAt (stage, compass, {}, compass));
        EXPECT_EQ (dash->getNameTag().getText(), "COMPASS");
        dash->mouseMove (mouseAt (stage, gas, {}, gas));
        EXPECT_EQ (dash->getNameTag().getText(), "GAS");  // moved straight over, never hidden
        // No instrument lies here, so the tag is emptied, and the ring is sent towards 1 instead.
        dash->mouseMove (mouseAt (stage, { 836, 577 }, {}, { 836, 577 }));
        EXPECT_EQ (dash->getNameTag().getText(), "");
        EXPECT_FLOAT_EQ (dash->ring().target(), 1.0f);  // over the medallion
    }
    struct Case
    {
        const char *pose, *steer;
        int lever;
        float fixed;
        const char* name;
    };
    // A steer of 5 is held at 1, and spaces and capitals in a pose do not matter. An unknown pose
    // leaves the lever at 1 but still names the picture. A given steer adds "-steer" to that name;
    // an empty one does not.
    const Case cases[] { { "park", "5", 0, 1.0f, "face-park-steer" }, { " Dirty ", "-0.5", 2, -0.5f, "face-dirty-steer" },
                         { "other", "", 1, 0.0f, "face-other" } };
    for (const auto& c : cases)
    {
        setenv ("KESTRINE_POSE", c.pose, 1);
        // The value of the previous case would still be set, so a case without a steer has to
        // remove it. Both variables must be in place before the editor is made.
        if (*c.steer != 0)
            setenv ("KESTRINE_STEER", c.steer, 1);
        else
            unsetenv ("KESTRINE_STEER");
        std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
        auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
        ASSERT_NE (dash, nullptr);
        EXPECT_EQ (dash->lever().getPosition(), c.lever) << c.pose;
        EXPECT_FLOAT_EQ (dash->fixedSteer(), c.fixed) << c.steer;
        EXPECT_EQ (dash->stillName(), c.name);
    }
    // Later tests in the same process would otherwise open their editors posed.
    unsetenv ("KESTRINE_POSE");
    unsetenv ("KESTRINE_STEER");
}

namespace
{
// The value in the parameter's own units instead of 0 to 1. The id must be that of an existing
// parameter.
float plainOf (dunmere::AmpProcessor& amp, const char* id)
{
    auto* p = amp.findParameter (id);
    return p->convertFrom0to1 (p->getValue());
}
} // namespace

TEST_F (EditorFixture, LeverParksAndPicksChannelsThroughTheBypass)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto* bypass = amp->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    auto& lever = dash->lever();
    // Position 0 is PARK and the channels follow, so a position is the engine's channel index plus
    // 1: Clean is channel 0 at 1, Dirty is channel 1 at 2.
    ASSERT_EQ (lever.positionCount(), 3);

    // The sign of the lever's own position animates but changes nothing.
    auto* park = dynamic_cast<Spot*> (dash->child ("sign-park"));
    auto* dirty = dynamic_cast<Spot*> (dash->child ("sign-dirty"));
    ASSERT_TRUE (park != nullptr && dirty != nullptr);
    const int start = lever.getPosition();
    // Picks the sign that matches the starting position, so the click asks for what is already
    // there, and the bypass must stay off.
    dynamic_cast<Spot*> (dash->child (start == 1 ? "sign-clean" : "sign-dirty"))->onClick();
    EXPECT_EQ (bypass->getValue(), 0.0f);

    park->onClick();
    EXPECT_EQ (lever.getPosition(), 0);
    EXPECT_EQ (bypass->getValue(), 1.0f);
    EXPECT_TRUE (dash->isParked());
    dirty->onClick();
    // One click both lifts the bypass and picks the channel.
    EXPECT_EQ (bypass->getValue(), 0.0f);
    EXPECT_EQ (amp->getEngine()->currentChannel(), 1);

    // The host parks the amp: the lever follows, and back to the channel's position after.
    bypass->setValueNotifyingHost (1.0f);
    // No messages are pumped in between, so the lever has to follow within the call that sets the
    // parameter.
    EXPECT_EQ (lever.getPosition(), 0);
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_EQ (lever.getPosition(), 2);
}

TEST_F (EditorFixture, CompressorKnobRunsTheThresholdBackwards)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto* knob = dynamic_cast<dunmere::face::ArtKnob*> (dash->child ("comp"));
    ASSERT_NE (knob, nullptr);
    auto* threshold = amp->findParameter ("comp_threshold");
    // Both halves of the test fit knob = threshold / -48: -12 gives 0.25, and a knob at 1 gives
    // -48. Turning the knob up therefore lowers the threshold.
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-12.0f));
    EXPECT_NEAR (knob->getValue(), 0.25f, 1e-4f);
    // The three callbacks are called in the order of a real turn, with the change between begin
    // and end.
    knob->onBegin();
    knob->onChange (1.0f);
    knob->onEnd();
    EXPECT_NEAR (plainOf (*amp, "comp_threshold"), -48.0f, 0.05f);
}

TEST_F (EditorFixture, WindowSectionsAndEffectMenus)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto& screen = dash->getWindscreen();

    // Ticks and enabled states are fixed when a menu is built, so the items are collected anew
    // after a change. The iterator does not go into submenus.
    const auto itemsOf = [dash] {
        juce::PopupMenu menu;
        dash->addWindowSections (menu);
        std::vector<juce::PopupMenu::Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back (it.getItem());
        return items;
    };
    // Returns a reference into the vector, which does not survive assigning a new list to it. When
    // no text matches, a failure is recorded and the first item stands in, so the list must not be
    // empty.
    const auto find = [] (std::vector<juce::PopupMenu::Item>& items, const juce::String& text) -> juce::PopupMenu::Item& {
        for (auto& i : items)
            if (i.text == text)
                return i;
        ADD_FAILURE() << text;
        return items.front();
    };

    // Landscape "Still": both rates are disabled.
    screen.mode = 2;
    // Mode 2 is "Still" in the numbering that landscapeIndexOf also uses: 0 is the view, 1 the
    // desert, 2 still.
    auto items = itemsOf();
    EXPECT_TRUE (find (items, "Still").isTicked);
    EXPECT_FALSE (find (items, "60 frames a second").isEnabled);
    EXPECT_FALSE (find (items, "30 frames a second").isEnabled);

    // The desert moves, so the rates can be chosen again.
    screen.mode = 1;
    items = itemsOf();
    ASSERT_TRUE (find (items, "30 frames a second").isEnabled);
    // Calls the item's action directly; no menu is shown. The choice has to reach both the running
    // windscreen and the settings store.
    find (items, "30 frames a second").action();
    EXPECT_EQ (screen.landscapeFps, 30);
    EXPECT_EQ ((int) amp->getSettingsStore().get ("landscape_fps", 0), 30);
    items = itemsOf();
    EXPECT_TRUE (find (items, "30 frames a second").isTicked);
    // Each landscape stores its token.
    const std::pair<const char*, const char*> tokens[] { { "Desert", "1993" }, { "Still", "still" }, { "The view", "world" } };
    for (auto [name, token] : tokens)
    {
        // The list was built before the loop; an item's action works without building the menu
        // again.
        find (items, name).action();
        EXPECT_EQ (amp->getSettingsStore().get ("landscape", "").toString(), token) << name;
    }
    screen.mode = 1;
    // Any stored rate below 60 runs at 30.
    EXPECT_EQ (dunmere::brisel::Windscreen::fpsForSetting (59), 30);
    EXPECT_EQ (dunmere::brisel::Windscreen::fpsForSetting (60), 60);
    // Reads the setting first and expects the opposite, so the check holds whatever was stored
    // before.
    const bool lit = (bool) amp->getSettingsStore().get ("view_lit_by_guitar", false);
    find (items, "Lit by the guitar").action();
    EXPECT_EQ ((bool) amp->getSettingsStore().get ("view_lit_by_guitar", false), ! lit);

    // The reverb fader's menu: its types, then the place; results set the parameters.
    const auto reverb = dash->effectMenu (2);
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (amp->findParameter ("reverb_type"));
    ASSERT_NE (type, nullptr);
    // Section headers and separators have no positive id, so what is counted is the reverb types
    // and the two places.
    int items2 = 0;
    for (juce::PopupMenu::MenuItemIterator it (reverb); it.next();)
        items2 += it.getItem().itemID > 0 ? 1 : 0;
    EXPECT_EQ (items2, type->choices.size() + 2);
    // Menu results count from 1, so result 2 is the type at index 1.
    dash->takeEffectResult (2, 2);
    EXPECT_EQ (type->getIndex(), 1);
    // The places use ids far above those of the types, so one result number can tell the two
    // groups apart.
    dash->takeEffectResult (2, 9002);
    EXPECT_GT (amp->findParameter ("reverb_place")->getValue(), 0.5f);
    dash->takeEffectResult (2, 999);  // outside the list: ignored
    EXPECT_EQ (type->getIndex(), 1);
    auto* division = dynamic_cast<juce::AudioParameterChoice*> (amp->findParameter ("delay_div"));
    // Number 0 is the delay's menu, and its first result picks the first division.
    dash->takeEffectResult (0, 1);
    EXPECT_EQ (division->getIndex(), 0);
}

TEST_F (EditorFixture, FramesRunWhileTheDrawingThreadAsks)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto& screen = dash->getWindscreen();
    auto& live = dash->liveDashboard();
    // The thread below calls both functions without looking, so they must be set before it starts.
    ASSERT_TRUE (screen.levelSource && screen.monitoringSource);

    // The windscreen's drawing entry and what it asks, on a thread of their own, while the frames
    // run here.
    std::atomic<bool> done { false };
    std::atomic<int> asked { 0 };
    std::thread gl ([&] {
        while (! done.load())
        {
            screen.render (0, 0, 64, 48, 0);
            const auto [peak, squeeze] = screen.levelSource();
            (void) screen.monitoringSource();
            (void) live.link.sceneLive();
            // Counts a pass only when the pair makes sense: a level that is not negative and a
            // squeeze of at least 1.
            if (peak >= 0.0f && squeeze >= 1.0f)
                asked.fetch_add (1);
        }
    });
    // The frames stay on this thread, which owns the editor; the short sleep leaves the other
    // thread time to get in between.
    for (int i = 0; i < 200; ++i)
    {
        dash->frame();
        juce::Thread::sleep (1);
    }
    // The thread works on locals by reference, so it has to be stopped and joined before any of
    // them or the editor goes away.
    done = true;
    gl.join();
    EXPECT_GT (asked.load(), 0);
    EXPECT_FALSE (live.link.sceneLive());  // no 3D scene here
    live.forceLiveOn = true;
    // The forced flag reaches the link only through an update; a step of 0 seconds passes it on
    // without moving any animation by time.
    live.updateDashboard (0.0f);
    EXPECT_TRUE (live.link.sceneLive());
}

TEST_F (EditorFixture, CabinetScreenOffersBeforeItTakes)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto* engine = dynamic_cast<dunmere::channels::Engine*> (amp->getEngine());
    ASSERT_NE (engine, nullptr);
    auto& store = engine->channels();
    // With fewer than two slots there would be no other cabinet to offer.
    ASSERT_GE (store.slotCount(), 2);  // the product's drawn cabinets
    store.setCabinetOn (true);
    const int playing = store.currentSlot();
    // The playing cabinet reads by its short name; an offered one, further down, by its full slot
    // name.
    EXPECT_EQ (dash->readoutText(), shortCabinetName (store.slotName (playing)));
    EXPECT_EQ (dash->sketchText(), store.slotText (playing));

    // Scrolling the screen offers another cabinet by name and shows it in the sketch at once;
    // the playing one stays until it is taken.
    auto* screen = [dash]() -> dunmere::tamberly::CabinetScreen* {
        // The screen is looked for by type among the direct children of the stage; null means that
        // it is not there.
        for (auto* c : dash->getStage().getChildren())
            if (auto* s = dynamic_cast<dunmere::tamberly::CabinetScreen*> (c))
                return s;
        return nullptr;
    }();
    ASSERT_NE (screen, nullptr);
    ASSERT_TRUE (screen->onScroll != nullptr);
    // Called by hand so that the sketch fetches its text now instead of at its next timer tick.
    dash->sketch().timerCallback();
    EXPECT_EQ (dash->sketch().getText(), store.slotText (playing));
    // Scrolls forward unless the last slot is playing; with two slots or more, one of the
    // directions always has a neighbour.
    screen->onScroll (playing + 1 < store.slotCount() ? 1 : -1);
    const int offered = dash->pendingCabinet();
    EXPECT_NE (offered, playing);
    EXPECT_EQ (store.currentSlot(), playing);
    EXPECT_EQ (dash->readoutText(), store.slotName (offered));
    EXPECT_EQ (dash->sketchText(), store.slotText (offered));
    // No timer call comes before this, so the scroll itself must have refreshed the sketch.
    EXPECT_EQ (dash->sketch().getText(), store.slotText (offered));
    dash->takeCabinet();
    // -1 stands for no offer; taking the cabinet clears the offer as well as switching the slot.
    EXPECT_EQ (dash->pendingCabinet(), -1);
    EXPECT_EQ (store.currentSlot(), offered);
    EXPECT_EQ (dash->sketch().getText(), store.slotText (offered));

    // Cabinets off: the readout says so, the sketch is empty and the menu ticks "CABINET OFF".
    store.setCabinetOn (false);
    EXPECT_EQ (dash->readoutText(), "OFF");
    EXPECT_EQ (dash->sketchText(), "");
    const auto menu = dash->cabinetMenu();
    bool offTicked = false, anyTicked = false;
    int entries = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Headers would otherwise be counted as cabinets.
        if (item.isSectionHeader)
            continue;
        if (item.text == "CABINET OFF")
            offTicked = item.isTicked;
        else
        {
            ++entries;
            anyTicked = anyTicked || item.isTicked;
        }
    }
    // Besides "CABINET OFF" the menu holds one entry a slot, and none of those may be ticked while
    // the cabinets are off.
    EXPECT_EQ (entries, store.slotCount());
    EXPECT_TRUE (offTicked);
    EXPECT_FALSE (anyTicked);
}

TEST (DashboardModes, TunerPosesArtScalesAndLandscapes)
{
    struct TunerCase
    {
        const char* text;
        bool held;
        int note, semitone;
        float cents;
    };
    // A note and optional cents, split by a space, a comma or an underscore. The semitone is the
    // note modulo 12, kept positive: 69 gives 9 and -1 gives 11. Cents left out are 0. Letters,
    // trailing text, an empty string and a note far out of range give no tuner at all.
    const TunerCase tuners[] { { "9 12", true, 9, 9, 12.0f },   { "69,-7.5", true, 69, 9, -7.5f }, { "-1_3", true, -1, 11, 3.0f },
                               { " 4 ", true, 4, 4, 0.0f },      { "a 3", false, 0, 0, 0 },        { "4 x", false, 0, 0, 0 },
                               { "", false, 0, 0, 0 },           { "99999999 1", false, 0, 0, 0 } };
    for (const auto& c : tuners)
    {
        const auto t = parseFixedTuner (c.text);
        ASSERT_EQ (t.has_value(), c.held) << c.text;
        if (! t)
            continue;
        EXPECT_EQ (t->note, c.note) << c.text;
        EXPECT_EQ (t->semitone(), c.semitone) << c.text;
        EXPECT_FLOAT_EQ (t->cents, c.cents) << c.text;
    }
    struct ScaleCase
    {
        bool still;
        int width;
        float display, scale;
    };
    // Width times display scale over 1672, rounded up to the next eighth and held between 0.25 and
    // 2: 1024 gives 0.612 and so 0.625, and 1673 is just over 1 and so gives 1.125. A still is
    // built at 2 whatever the width.
    const ScaleCase scales[] { { true, 1024, 1.0f, 2.0f },  { false, 1024, 1.0f, 0.625f }, { false, 1672, 1.0f, 1.0f },
                               { false, 1673, 1.0f, 1.125f }, { false, 1672, 2.0f, 2.0f },  { false, 0, 1.0f, 0.25f },
                               { false, 4000, 2.0f, 2.0f } };
    for (const auto& c : scales)
        EXPECT_FLOAT_EQ (cabinArtScale (c.still, c.width, c.display), c.scale) << c.width << " at " << c.display;
    EXPECT_EQ (landscapeIndexOf ("world"), 0);
    EXPECT_EQ (landscapeIndexOf ("1993"), 1);
    EXPECT_EQ (landscapeIndexOf ("still"), 2);
    // The desert is stored as "1993", so its plain name is an unknown token, and those fall back
    // to the view.
    EXPECT_EQ (landscapeIndexOf ("desert"), 0);
}

TEST_F (EditorFixture, EditorTakesItsArtScaleAndHeldTunerAtConstruction)
{
    writeArt();
    setenv ("KESTRINE_TUNER", "57 -20", 1);
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    // Removed at once; the checks below show that the editor read it while it was made and keeps
    // it.
    unsetenv ("KESTRINE_TUNER");
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    EXPECT_FLOAT_EQ (dash->artScale(), 0.625f) << "the cabin is built for a 1024 wide window, not at 2";
    ASSERT_TRUE (dash->fixedTuner().has_value());
    EXPECT_EQ (dash->stillName(), "face-tuner");
    // 57 modulo 12 is 9, the same semitone as 69 above.
    EXPECT_EQ (dash->getDrive()->tunerNote.load(), 9);  // 57 is an A
    EXPECT_FLOAT_EQ (dash->getDrive()->tunerCents.load(), -20.0f);
    EXPECT_FLOAT_EQ (dash->state().noteDrum, 6.0f);
    EXPECT_FLOAT_EQ (dash->state().sharpDrum, 0.0f);
}

TEST (PhaserFader, ShowsTheMixOnlyWhileOnAndSaysOff)
{
    // The first argument is the mix in percent, the second the switch. A mix above 100 is held at
    // the top of the fader.
    EXPECT_FLOAT_EQ (phaserFaderValue (40, 1), 0.4f);
    EXPECT_FLOAT_EQ (phaserFaderValue (40, 0), 0.0f);
    EXPECT_FLOAT_EQ (phaserFaderValue (140, 1), 1.0f);
    EXPECT_EQ (phaserValueText (39.6f, 1), "40%");
    // Exactly 0.5 still counts as off; the text shows the mix only when the switch is above that.
    EXPECT_EQ (phaserValueText (39.6f, 0.5f), "OFF");
}

TEST_F (EditorFixture, PhaserFaderSwitchesThePhaserAndKeepsItsMix)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto& on = *amp->findParameter ("phaser_on");
    auto& mix = *amp->findParameter ("phaser_mix");
    const auto plain = [] (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); };
    // The faders are numbered as the effect menus are: 0 the delay, 1 the phaser, 2 the reverb.
    auto& f = dash->fader (1);
    dash->wirePhaser();  // a second call wires nothing more
    // Listens as a host would and records the gestures. It has to exist before the first one
    // begins.
    qvtest::HostSide onSide (on), mixSide (mix);

    // Raised: on, with the new mix; one gesture on each, the switch's around the mix's.
    f.onBegin();
    f.onChange (0.3f);
    f.onEnd();
    EXPECT_FLOAT_EQ (plain (on), 1.0f);
    EXPECT_NEAR (plain (mix), 30.0f, 0.1f);
    EXPECT_EQ (onSide.events.front(), "begin");
    EXPECT_EQ (onSide.events.back(), "end");
    // A second wiring would show here as two begins for one pull of the fader.
    EXPECT_EQ (std::count (mixSide.events.begin(), mixSide.events.end(), "begin"), 1);

    // Pulled to the bottom: off, the mix kept.
    f.onBegin();
    f.onChange (0.0f);
    f.onEnd();
    EXPECT_FLOAT_EQ (plain (on), 0.0f);
    // Zero goes to the switch alone. The mix stays at 30, so switching on again from elsewhere
    // brings the old sound back.
    EXPECT_NEAR (plain (mix), 30.0f, 0.1f);
    EXPECT_FLOAT_EQ (f.getValue(), 0.0f);

    // The host's changes come back to the fader.
    on.setValueNotifyingHost (1.0f);
    mix.setValueNotifyingHost (mix.convertTo0to1 (80.0f));
    EXPECT_NEAR (f.getValue(), 0.8f, 0.002f);
    on.setValueNotifyingHost (0.0f);
    // The mix is still 80, but with the switch off the fader has to show 0.
    EXPECT_FLOAT_EQ (f.getValue(), 0.0f);
}

TEST (CabinetSketch, DrawsTheParsedModelAndNothingElse)
{
    CabSketch sketch;
    sketch.setBounds (1279, 819, 150, 96);
    juce::String text;
    // Holds the test's text by reference: a case assigns the text and then calls the timer, which
    // makes the sketch read it.
    sketch.textSource = [&text] { return text; };
    // Paints into a clear image and returns how many of its 150 x 96 pixels got an alpha above 20.
    // The checks take more than 50 as a drawing.
    const auto paintCount = [&sketch]
    {
        juce::Image image (juce::Image::ARGB, 150, 96, true);
        juce::Graphics g (image);
        sketch.paintEntireComponent (g, false);
        // With QV_SKETCH_PNG set, each paint is also saved. The static counter goes on through all
        // calls, so no picture replaces another.
        if (const char* out = std::getenv ("QV_SKETCH_PNG"))
        {
            static int shot = 0;
            juce::File file (juce::String (out) + juce::String (shot++) + ".png");
            file.deleteFile();
            if (auto stream = file.createOutputStream())
                juce::PNGImageFormat().writeImageToStream (image, *stream);
        }
        int lit = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 150; ++x)
                lit += image.getPixelAt (x, y).getAlpha() > 20 ? 1 : 0;
        return lit;
    };
    const auto& models = cabir::bassCatalogue().models;
    cabir::Cab cab;
    cab.box = models[3].name;
    struct Case
    {
        juce::String text;
        int model;
    };
    // The first text is made from model 3 and must be read back as index 3. An empty or unreadable
    // text gives -1 and draws nothing.
    const Case cases[] { { dunmere::cabText (cab), 3 }, { "", -1 }, { "not a cabinet", -1 } };
    for (const auto& c : cases)
    {
        text = c.text;
        sketch.timerCallback();
        EXPECT_EQ (sketch.getModelIndex(), c.model) << c.text;
        EXPECT_EQ (paintCount() > 50, c.model >= 0) << c.text;
    }
    // Drawn once a text and scale: a second paint keeps the image.
    text = dunmere::cabText (cab);
    sketch.timerCallback();
    paintCount();
    // The copy keeps the pixels alive, so a newly drawn image could not turn up at the same
    // address.
    const auto first = sketch.getSketch();
    paintCount();
    EXPECT_EQ (first.getPixelData(), sketch.getSketch().getPixelData());
    EXPECT_FLOAT_EQ (sketch.getSketchScale(), 1.0f);
}

TEST_F (EditorFixture, ToneKnobsGiveWellsAndNamedSpotsOnlyForSignedNames)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    // The console reports its tone cells whenever it lays them out.
    const auto cellAt = [] (float x, const char* name)
    {
        dunmere::face::ToneCell cell;
        cell.knob = juce::Rectangle<float> (60, 60).withCentre ({ x, 843 });
        cell.name = name;
        return cell;
    };
    dunmere::face::CellLayout cells;
    // The cells are 100 apart, which sets the width of the signs. The odd spelling of the first
    // must still find the sign for Bass.
    cells.tones = { cellAt (600, "  bASS "), cellAt (700, "Treble"), cellAt (800, "Drive") };
    for (int round = 0; round < 2; ++round)  // laid out again: replaced, never doubled
        static_cast<dunmere::face::Console&> (*dash).cellsLaidOut (cells);
    int bass = 0;
    // Counted by id, since looking up one child would not reveal a second with the same name.
    for (auto* c : dash->getStage().getChildren())
        bass += c->getComponentID() == "sign-bass" ? 1 : 0;
    EXPECT_EQ (bass, 1);
    auto* spot = dynamic_cast<Spot*> (dash->child ("sign-bass"));
    ASSERT_NE (spot, nullptr);
    EXPECT_EQ (spot->label, "BASS");
    // Centred over the knob: 600 less half of 92 is 554.
    EXPECT_EQ (spot->getBounds(), juce::Rectangle<int> (554, 763, 92, 20));  // width: spacing 100 - 8
    // The spot only names its knob; it has nothing to do on a click.
    EXPECT_FALSE ((bool) spot->onClick);
    EXPECT_NE (dash->child ("sign-treble"), nullptr);
    EXPECT_EQ (dash->child ("sign-drive"), nullptr) << "no sign for Drive: its label is engraved text";
}

namespace
{
// Sends one block through the processor: the messages at samples 0, 1, 2 and so on, which keeps
// their order, and a sine on both channels. The pitch is right only at 48000 Hz, and the processor
// must have been prepared for blocks of at least this size.
void playInto (dunmere::AmpProcessor& amp, std::initializer_list<juce::MidiMessage> messages, float amplitude = 0.0f,
               float hz = 440.0f, int block = 256)
{
    juce::MidiBuffer midi;
    int at = 0;
    for (const auto& m : messages)
        midi.addEvent (m, at++);
    // Kept from call to call, so that a tone played over several blocks has no jumps between them.
    static double phase = 0.0;
    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < block; ++i)
    {
        const float v = amplitude * (float) std::sin (phase);
        phase += juce::MathConstants<double>::twoPi * hz / 48000.0;
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    amp.processBlock (buffer, midi);
}

// The menu a test catches instead of showing it: its section headers and item texts.
struct CaughtMenus
{
    CaughtMenus()
    {
        // The hook holds this object's address, so the object must stay in place until its
        // destructor clears the hook. The callback for the result is dropped, so a caught menu
        // behaves as if nothing had been picked.
        dunmere::face::consoleDialogs().open = [this] (juce::PopupMenu menu, std::function<void (int)>) {
            juce::StringArray texts;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                texts.add (it.getItem().text);
            menus.push_back (texts);
        };
    }
    ~CaughtMenus() { dunmere::face::consoleDialogs().open = nullptr; }
    // The same walk as in the hook, so that a caught menu can be compared with an expected one
    // text by text.
    static juce::StringArray textsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        return texts;
    }
    std::vector<juce::StringArray> menus;
};

// The index of the channel's first knob whose name contains the text, or -1 when there is none.
int toneIndexOf (dunmere::channels::Engine& engine, int channel, const char* name)
{
    const auto names = engine.channels().knobNames (channel);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].contains (name))
            return i;
    return -1;
}
} // namespace

TEST_F (EditorFixture, AFootControllerPlaysTheAmpThroughTheConsoleAndTheLeverFollows)
{
    writeArt();
    // The factory rigs, for the channels' tone controls.
    dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
    const std::unique_ptr<void, void (*) (void*)> restoreRoots (nullptr, [] (void*) { dunmere::overrideFactoryRoots ({}, {}); });
    // Made again after the roots were changed, so that this processor starts from the factory
    // rigs.
    amp = qvtest::makeAmpProcessor();
    amp->prepareToPlay (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto* engine = dynamic_cast<dunmere::channels::Engine*> (amp->getEngine());
    ASSERT_NE (engine, nullptr);
    dash->selectEngineEntry (0);
    ASSERT_EQ (dash->lever().getPosition(), 1);
    const int bass = toneIndexOf (*engine, 1, "Bass");
    ASSERT_GE (bass, 0);

    // Pedal up, bass down, then the second program: the Dirty channel.
    playInto (*amp, { juce::MidiMessage::controllerEvent (1, 11, 127), juce::MidiMessage::controllerEvent (1, 16, 0),
                      juce::MidiMessage::programChange (1, 1) });
    // With the console open, the processor's timer must leave the command in its slot for the
    // console to take.
    amp->timerCallback();
    EXPECT_EQ (amp->getRemoteCommands().peek (dunmere::RemoteCommands::gain), 127) << "an open console takes the slots";
    // Runs the message loop long enough for the open console to collect the commands.
    qvtest::pump (60);
    EXPECT_EQ (engine->currentChannel(), 1);
    EXPECT_EQ (dash->lever().getPosition(), 2);
    // Controller 11 at 127 is the top of the pedal and gives a gain of 10. Controller 16 at 0 ends
    // up on the Bass of the Dirty channel, although it was sent ahead of the program change.
    EXPECT_NEAR (plainOf (*amp, "preamp_gain"), 10.0f, 1e-3f);
    EXPECT_NEAR (amp->findParameter (engine->channels().measurementId (1, bass))->getValue(), 0.0f, 1e-6f);

    // The first program takes the lever back to Clean; a program beyond the channels does nothing.
    playInto (*amp, { juce::MidiMessage::programChange (1, 0) });
    qvtest::pump (60);
    EXPECT_EQ (engine->currentChannel(), 0);
    EXPECT_EQ (dash->lever().getPosition(), 1);
    // Programs count from 0, so 9 lies far beyond the two channels, and the current one stays.
    playInto (*amp, { juce::MidiMessage::programChange (1, 9) });
    qvtest::pump (60);
    EXPECT_EQ (engine->currentChannel(), 0);

    // The window closed: the processor's own timer serves the pedal.
    editor.reset();
    // dash went away with the editor; from here on only amp and engine may be used.
    playInto (*amp, { juce::MidiMessage::controllerEvent (1, 11, 0), juce::MidiMessage::programChange (1, 1) });
    amp->timerCallback();
    EXPECT_NEAR (plainOf (*amp, "preamp_gain"), 0.0f, 1e-3f);
    EXPECT_EQ (engine->currentChannel(), 1);
}

TEST_F (EditorFixture, TheLeverFollowsEveryChannelChange)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto* engine = dynamic_cast<dunmere::channels::Engine*> (amp->getEngine());
    ASSERT_NE (engine, nullptr);
    auto& ws = amp->getWorkspace();
    auto* channelParameter = amp->findParameter ("kestrine_channel");
    ASSERT_NE (channelParameter, nullptr);
    // Made afresh at each call from the engine's current setup.
    const auto presetsOf = [engine] { return dunmere::channels::Presets (engine->channels().presetSetup()); };

    struct Case
    {
        const char* source;
        std::function<void()> before, change;
    };
    // In each case, before leaves channel 0 playing, with channel 1 waiting in the history, a
    // register or a preset where the change needs it. The change then has to bring channel 1 back
    // and take the lever along.
    const Case cases[] {
        { "host automation", [] {},
          [&] {
              // The two calls after the parameter change stand in for the timers, which do not run
              // by themselves here.
              channelParameter->setValueNotifyingHost (channelParameter->convertTo0to1 (1.0f));
              amp->timerCallback();
              dash->refreshStatus();
          } },
        { "undo",
          [&] {
              // The commits close each selection as a step of its own, so one undo goes back from
              // channel 0 to channel 1.
              dash->selectEngineEntry (1);
              ws.commitPending();
              dash->selectEngineEntry (0);
              ws.commitPending();
          },
          [&] { dash->undo(); } },
        { "register",
          [&] {
              dash->selectEngineEntry (1);
              ws.commitPending();
              // Copies the register while channel 1 is playing. The remainder takes the step after
              // the last register back to the first.
              dunmere::face::copyRegister (*amp, ws.active(), (ws.active() + 1) % ws.count());
              dash->selectEngineEntry (0);
              ws.commitPending();
          },
          [&] { dash->recallRegister ((ws.active() + 1) % ws.count()); } },
        { "preset load",
          [&] {
              dash->selectEngineEntry (1);
              // Saved while channel 1 is playing, so that loading it has to change the channel.
              ASSERT_TRUE (presetsOf().save ("On dirty").wasOk());
              dash->selectEngineEntry (0);
          },
          [&] { dunmere::face::loadPreset (*dash, "On dirty"); } },
    };
    for (const auto& c : cases)
    {
        dash->selectEngineEntry (0);
        c.before();
        // The start is checked too; if channel 1 were already playing, the change would prove
        // nothing.
        ASSERT_EQ (engine->currentChannel(), 0) << c.source;
        ASSERT_EQ (dash->lever().getPosition(), 1) << c.source;
        c.change();
        EXPECT_EQ (engine->currentChannel(), 1) << c.source;
        EXPECT_EQ (dash->lever().getPosition(), 2) << c.source;
    }
    // Saving the preset wrote to disk; the folder is removed so that later runs do not find it.
    presetsOf().presetFolder().deleteRecursively();

    // Parked, the lever stays on PARK whatever the channel does.
    auto* bypass = amp->getBypassParameter();
    bypass->setValueNotifyingHost (1.0f);
    dash->selectEngineEntry (0);
    EXPECT_EQ (dash->lever().getPosition(), 0);
    bypass->setValueNotifyingHost (0.0f);
    // Off the bypass, the lever shows the channel picked while parked: channel 0, position 1.
    EXPECT_EQ (dash->lever().getPosition(), 1);
}

TEST_F (EditorFixture, TheGateAndLimiterSpotsOpenTheirMenus)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    CaughtMenus caught;
    // The expected menus are built straight from the console's own functions, so the texts are not
    // repeated here.
    const std::pair<const char*, juce::PopupMenu> cases[] { { "gate", dunmere::face::gateMenu (*dash) },
                                                           { "limiter", dunmere::face::outputMenu (*dash) } };
    for (const auto& [id, expected] : cases)
    {
        auto* spot = dynamic_cast<Spot*> (dash->child (id));
        ASSERT_NE (spot, nullptr) << id;
        const auto centre = spot->getLocalBounds().getCentre().toFloat();
        caught.menus.clear();
        // Press point and release are the same, so the spot sees a plain click.
        spot->mouseUp (mouseAt (*spot, centre, {}, centre));
        // Exactly one, which also rules out a click that opens its menu twice.
        ASSERT_EQ (caught.menus.size(), 1u) << id;
        EXPECT_EQ (caught.menus.front(), CaughtMenus::textsOf (expected)) << id;
    }
}

TEST_F (EditorFixture, AClickOnTheWindscreenOpensTheWindowMenu)
{
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    CaughtMenus caught;
    auto& stage = dash->getStage();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> sky (200, 200);
    dash->mouseDown (mouseAt (stage, sky, left, sky));
    dash->mouseUp (mouseAt (stage, sky, {}, sky));
    ASSERT_EQ (caught.menus.size(), 1u);
    EXPECT_TRUE (caught.menus.front().contains ("LANDSCAPE"));
    EXPECT_TRUE (caught.menus.front().contains ("Lit by the guitar"));
    // A drag steers instead.
    dash->mouseDown (mouseAt (stage, sky, left, sky));
    dash->mouseDrag (mouseAt (stage, sky + juce::Point<float> (40, 0), left, sky));
    dash->mouseUp (mouseAt (stage, sky + juce::Point<float> (40, 0), {}, sky));
    // Still the one menu from the click above; the drag added none.
    EXPECT_EQ (caught.menus.size(), 1u);
}

TEST_F (EditorFixture, TheDashboardReadsTheAudioSide)
{
    writeArt();
    // The block size matches the 1024 samples that are played below.
    amp->prepareToPlay (48000.0, 1024);
    // Opened as a host opens it, so that the processor knows its editor (the tuner runs then).
    static std::function<juce::File (const juce::String&)> art;
    // The maker's lambda captures nothing, so the art source has to reach it through a static
    // variable.
    art = source;
    const auto before = dunmere::editorMaker();
    dunmere::setEditorMaker ({ [] (dunmere::AmpProcessor& p) -> juce::AudioProcessorEditor* { return createEditorWith (p, art); },
                               nullptr });
    std::unique_ptr<juce::AudioProcessorEditor> editor (amp->createEditorIfNeeded());
    // The earlier maker is put back as soon as the editor exists, before any assertion can end the
    // test.
    dunmere::setEditorMaker (before);
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto& live = dash->liveDashboard();
    auto& screen = dash->getWindscreen();
    amp->findParameter ("tuner_on")->setValueNotifyingHost (1.0f);
    amp->findParameter ("tuner_mute")->setValueNotifyingHost (0.0f);

    // An A played long enough for the tuner: the running flag is up at once, the gauges feel
    // the input and the drums show the note.
    EXPECT_FALSE (screen.monitoringSource());
    // 48 blocks of 1024 samples are 49152, a little over a second at 48000 Hz. The timer is called
    // at every eighth block, as no message loop runs in between.
    for (int i = 0; i < 48; ++i)
    {
        playInto (*amp, {}, 0.25f, 440.0f, 1024);
        if (i % 8 == 7)
            amp->timerCallback();
    }
    EXPECT_TRUE (screen.monitoringSource());
    for (int i = 0; i < 3; ++i)
        amp->timerCallback();
    // Without a frequency here, the note checked next could not be expected.
    ASSERT_GT (amp->getTunerReadout().shownFrequency(), 0.0f);
    live.updateDashboard (0.05f);
    EXPECT_EQ (live.state.noteText, "A");
    EXPECT_GT (live.state.follower.fast, 0.0f);

    // Muted by the tuner: no note, while the gauges still follow the input, not the silent output.
    amp->findParameter ("tuner_mute")->setValueNotifyingHost (1.0f);
    for (int i = 0; i < 8; ++i)
        playInto (*amp, {}, 0.25f, 440.0f, 1024);
    amp->timerCallback();
    // The output must really be silent; only then does a further rise of the follower show that it
    // listens to the input.
    ASSERT_LE (amp->getOutputLevelDb(), -90.0f);
    const float fastBefore = live.state.follower.fast;
    live.updateDashboard (0.05f);
    EXPECT_EQ (live.state.noteText, "");
    EXPECT_GT (live.state.follower.fast, fastBefore);

    amp->releaseResources();
    // The flag has to fall as soon as the resources are released, with no update in between.
    EXPECT_FALSE (screen.monitoringSource());
}

TEST_F (EditorFixture, LitByTheGuitarDimsTheCabinWhenTheGuitarIsQuiet)
{
    writeArt();
    // Large blocks, so that seconds of silence take few calls.
    amp->prepareToPlay (48000.0, 4096);
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    auto& live = dash->liveDashboard();
    live.stillMode = true;  // the lights jump to what is wanted
    // Builds the menu anew each time, so that the tick is current, and returns a copy of the item,
    // since the menu is local.
    const auto item = [dash] (const juce::String& text) {
        juce::PopupMenu menu;
        dash->addWindowSections (menu);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return it.getItem();
        ADD_FAILURE() << text;
        return juce::PopupMenu::Item();
    };
    const auto litWhenQuiet = [&] {
        // 40 * 4096 / 48000 is about 3.4 seconds, enough for the guitar to count as quiet.
        for (int i = 0; i < 40; ++i)  // 3.4 s of silence
            playInto (*amp, {}, 0.0f, 440.0f, 4096);
        live.updateDashboard (0.0f);
        // Here 0 is the cabin at its full light and 1 the dimmed one, as the checks below show.
        return dash->state().lit;
    };
    // The setting is stored, so it may already be on; the test has to start from off.
    if (item ("Lit by the guitar").isTicked)
        item ("Lit by the guitar").action();
    ASSERT_FALSE (item ("Lit by the guitar").isTicked);

    // Off: the cabin keeps its light in silence.
    EXPECT_FLOAT_EQ (litWhenQuiet(), 0.0f);
    // On: the quiet guitar dims it, playing lights it again; the choice is stored.
    item ("Lit by the guitar").action();
    EXPECT_TRUE (item ("Lit by the guitar").isTicked);
    EXPECT_TRUE ((bool) amp->getSettingsStore().get ("view_lit_by_guitar", false));
    EXPECT_FLOAT_EQ (litWhenQuiet(), 1.0f);
    // One block is enough to bring the light back, since the lights jump in still mode.
    playInto (*amp, {}, 0.2f, 440.0f, 4096);
    live.updateDashboard (0.0f);
    EXPECT_FLOAT_EQ (dash->state().lit, 0.0f);
    // Switches the setting off again, and silence must then leave the cabin lit as at the start.
    item ("Lit by the guitar").action();
    EXPECT_FLOAT_EQ (litWhenQuiet(), 0.0f);
}

TEST_F (EditorFixture, ToneCellsDrawWhatTheChannelsRigSaysItsControlsDo)
{
    // The factory rigs: Bass, Middle and Treble measured, Presence and Depth shelves, Bright a
    // switched shelf.
    dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
    amp = qvtest::makeAmpProcessor();
    // Lets the new processor finish its work before the editor asks for the channel's controls.
    qvtest::settle (*amp);
    writeArt();
    std::unique_ptr<juce::AudioProcessorEditor> editor (createEditorWith (*amp, source));
    auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    dash->refreshChannel();
    // A copy, so the layout stays usable after the factory roots are put back on the next line.
    const auto cells = dash->getCellLayout().tones;
    dunmere::overrideFactoryRoots ({}, {});
    // The loop reads the cases by the index of the cell, so the counts must agree before it runs.
    ASSERT_EQ (cells.size(), 6u);
    struct Case
    {
        const char* name;
        int shape;  // 1 rises from 0 to 1, -1 falls from 1 to 0, 0 only not flat
    };
    const Case cases[] { { "Bass", 0 }, { "Middle", 0 }, { "Treble", 0 }, { "Presence", 1 }, { "Depth", -1 }, { "Bright", 1 } };
    for (size_t i = 0; i < cells.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_EQ (cells[i].name, cases[i].name);
        ASSERT_EQ (cells[i].curve.size(), 40u);
        const auto [lo, hi] = std::minmax_element (cells[i].curve.begin(), cells[i].curve.end());
        // Each curve has to cover nearly all of 0 to 1, so a flat one fails on one side or the
        // other, even where no direction is given.
        EXPECT_LT (*lo, 0.05f);
        EXPECT_GT (*hi, 0.95f);
        if (cases[i].shape != 0)
        {
            // Shelves are also checked at their ends: Presence and Bright go from 0 up to 1, Depth
            // from 1 down to 0.
            EXPECT_NEAR (cells[i].curve.front(), cases[i].shape > 0 ? 0.0f : 1.0f, 0.05f);
            EXPECT_NEAR (cells[i].curve.back(), cases[i].shape > 0 ? 1.0f : 0.0f, 0.05f);
        }
    }
}
