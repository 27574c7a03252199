/*
 * Exercises the ways a player chooses a cabinet on the console: slider steps, the right-click menu
 * and the cabinet panel. It does so in two modes, one where cabinets are files in a library and
 * one where they are slots drawn from text definitions. A test that wants file mode replaces the
 * mode source before it opens the console. Results are read back from the library or slot store,
 * the "cab_on" parameter, the legend and the amp's IR id. Opened menus collect in menus and
 * messages to the player in told, so tests clear or count them between steps.
 */
#include "CabinetTestKit.h"

#include "console/CabPanel.h"
#include "processor/CabRequests.h"

using dunmere::face::Console;
using dunmere::face::keptStep;
using qvtest::CabinetTest;
using qvtest::pump;

namespace
{
// Builds a single press as if it had landed on the component from, with the point given in stage
// coordinates. The tests hand it straight to the console's mouseDown, so from decides which widget
// the console believes was pressed.
juce::MouseEvent pressOn (juce::Component& from, juce::Component& stage, juce::Point<float> onStage, bool right)
{
    const auto at = from.getLocalPoint (&stage, onStage);
    const juce::ModifierKeys mods (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0, &from, &from,
             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false };
}
} // namespace

// The position is scaled by steps - 1 before rounding. With 4 steps, 0.5 gives 1.5 and rounds to
// 2; with 2 steps, 0.5 gives 0.5 and rounds to 0. No steps or a single step give 0.
TEST (CabinetSteps, TheKeptStepRoundsHalfToEven)
{
    struct Case
    {
        int steps;
        float position;
        int kept;
    };
    for (const auto& c : std::vector<Case> { { 0, 0.7f, 0 }, { 1, 1.0f, 0 }, { 2, 0.5f, 0 }, { 4, 0.5f, 2 }, { 5, 0.5f, 2 },
                                             { 6, 0.3f, 2 }, { 6, 0.9f, 4 }, { 2, 1.0f, 1 } })
        EXPECT_EQ (keptStep (c.steps, c.position), c.kept) << c.steps << " " << c.position;
}

TEST_F (CabinetTest, FileModeSliderStepsFollowTheCabinetList)
{
    // Selects file mode, and has to be in place before open() builds the console.
    dunmere::face::drawnCabinetModeSource() = [] (dunmere::AmpProcessor&) { return false; };
    // The step counts and indices below hold only when the library contains nothing but the files
    // added here.
    if (firstUser() > 0)
        GTEST_SKIP() << "the factory data lists shipped cabinet files";
    addUserIrs ({ "one" });
    open();
    auto& slider = console->getCabinetSlider();
    // One file still gives a slider of two steps, but it is disabled, dimmed and has no step
    // handler, since there is nothing to choose between.
    EXPECT_EQ (slider.steps, 2);
    EXPECT_FALSE (slider.isEnabled());
    EXPECT_NEAR (slider.getAlpha(), 0.35f, 0.01f);
    EXPECT_FALSE ((bool) slider.onStep);

    addUserIrs ({ "two" });
    // Called after each addition to make the slider take up the new list.
    console->cabinetsChanged();
    EXPECT_EQ (slider.steps, 2);
    EXPECT_TRUE (slider.isEnabled());
    EXPECT_FLOAT_EQ (slider.getAlpha(), 1.0f);

    // Growing from 4 to 6 with the slider on its third step keeps the third step.
    addUserIrs ({ "three", "four" });
    console->cabinetsChanged();
    ASSERT_EQ (slider.steps, 4);
    // Step 2 of 4 lies at 2/3. Leaving the slider at that position would mean 3.33 of the 5
    // intervals after the growth, another file; keeping the step moves it to 2/5 instead.
    slider.setStep (2, false);
    addUserIrs ({ "five", "six" });
    console->cabinetsChanged();
    EXPECT_EQ (slider.steps, 6);
    EXPECT_FLOAT_EQ (slider.getValue(), 2.0f / 5.0f);

    // A step plays its file, switches the cabinet on and names it on the legend.
    console->setPlainValue ("cab_on", 0.0f);
    slider.setStep (4, true);
    // With no shipped files, the step number is also the library index.
    EXPECT_EQ (library().currentIndex(), 4);
    EXPECT_GT (console->plainValue ("cab_on"), 0.5f);
    auto& legend = console->getLegend (Console::cabinetLegend);
    EXPECT_EQ (legend.getTitle(), "CAB");
    EXPECT_EQ (legend.getValueText(), dunmere::face::CabPanel::shownName (library().files()[4]));
    console->setPlainValue ("cab_on", 0.0f);
    // The parameter was set directly, so the legend is asked to renew its text before it is read.
    console->sayCabinet();
    EXPECT_EQ (legend.getValueText(), "OFF");
}

TEST_F (CabinetTest, DrawnCabinetMenuTicksTheChoiceAndOnlyADefinitionThatParsesTakesTheSlot)
{
    auto layout = dunmere::face::productLayout();
    layout.cabinet = { 1100.0f, 760.0f, 160.0f, 40.0f };
    open (layout);
    ASSERT_TRUE (dunmere::face::isDrawnCabinetMode (*amp));
    const int count = store().slotCount();
    // Leaves the starting slot, the one after it and the one two after it distinct even when they
    // wrap: with 4 slots and a start at 3, the good slot is 0 and the broken one 1.
    ASSERT_GE (count, 4);
    auto& slider = console->getCabinetSlider();
    EXPECT_EQ (slider.steps, count);
    EXPECT_TRUE (slider.isEnabled());

    // A right-click in the cabinet area opens the menu: header, the drawn names, "CABINET OFF".
    auto& stage = console->getStage();
    const auto cabinetArea = console->getLegend (Console::cabinetLegend).getBounds().toFloat().getCentre();
    // With the cabinet off, the tick must sit on "CABINET OFF" and on none of the names.
    console->setPlainValue ("cab_on", 0.0f);
    console->mouseDown (pressOn (stage, stage, cabinetArea, true));
    ASSERT_EQ (menus.size(), 1u);
    auto items = itemsOf (menus.back());
    // One header, a line for each slot and the off line, so slot i is item i + 1.
    ASSERT_EQ (items.size(), count + 2) << items.joinIntoString ("|").toStdString();
    EXPECT_EQ (items[0], "[CABINET]");
    EXPECT_EQ (items[1], store().slotName (0));
    EXPECT_EQ (items[count + 1], "CABINET OFF*");
    for (int i = 1; i <= count; ++i)
        EXPECT_FALSE (items[i].endsWith ("*")) << items[i];

    // A definition that does not parse: slot, switch and playing IR all stay; the player is told.
    const int slotBefore = store().currentSlot();
    const int broken = (slotBefore + 2) % count;
    // Only the broken slot gets bad text; the others still read from the store, so the good choice
    // later uses its real definition.
    dunmere::face::drawnCabinetTextSource() = [broken] (dunmere::channels::Channels& s, int i) {
        return i == broken ? juce::String ("box = [unclosed") : s.slotText (i);
    };
    // Lets pending IR work finish before the id is noted. Otherwise a late load could change it
    // and look like an effect of the failed choice.
    qvtest::settle (*amp);
    const auto playing = amp->getCabIrSourceId();
    choose (menus.back(), store().slotName (broken));
    qvtest::settle (*amp);
    EXPECT_EQ (store().currentSlot(), slotBefore);
    EXPECT_LE (console->plainValue ("cab_on"), 0.5f);
    EXPECT_EQ (amp->getCabIrSourceId(), playing);
    ASSERT_FALSE (told.empty());
    EXPECT_EQ (told.back().title, "Not loaded");
    // The slider's step does the same.
    slider.setStep (broken, true);
    EXPECT_EQ (store().currentSlot(), slotBefore);
    // Exactly one more message than before: the failed step tells the player once, as the menu
    // did.
    EXPECT_EQ (told.size(), 2u);

    // A good one is written, switched on and synthesised.
    const int good = (slotBefore + 1) % count;
    choose (menus.back(), store().slotName (good));
    qvtest::settle (*amp);
    EXPECT_EQ (store().currentSlot(), good);
    EXPECT_GT (console->plainValue ("cab_on"), 0.5f);
    EXPECT_NE (amp->getCabIrSourceId(), playing);
    const auto cab = dunmere::parseCabState (store().slotText (good));
    const auto now = dunmere::parseCabState (store().cabinetTextNow());
    // Both must parse before they are dereferenced. Comparing the parsed states rather than the
    // texts lets the two differ in formatting.
    ASSERT_TRUE (cab && now);
    EXPECT_TRUE (*cab == *now);

    // Reopened: only the playing cabinet is ticked; "CABINET OFF" toggles and says so.
    console->mouseDown (pressOn (stage, stage, cabinetArea, true));
    items = itemsOf (menus.back());
    EXPECT_EQ (items[good + 1], store().slotName (good) + "*");
    EXPECT_EQ (items[count + 1], "CABINET OFF");
    // The cabinet is on at this point, so the toggle turns it off.
    choose (menus.back(), "CABINET OFF");
    EXPECT_LE (console->plainValue ("cab_on"), 0.5f);
    EXPECT_EQ (console->getLegend (Console::cabinetLegend).getValueText(), "OFF");
}

TEST_F (CabinetTest, PressesRouteByArea)
{
    open();
    auto& stage = console->getStage();
    std::vector<juce::Component*> meters;
    juce::Component* tuner = nullptr;
    // The meters are told apart by child order alone: the first found is taken as the input meter
    // and the second as the output meter. Changing the order in which the stage adds them breaks
    // the cases below.
    for (auto* child : stage.getChildren())
    {
        if (dynamic_cast<dunmere::face::SegmentMeter*> (child) != nullptr)
            meters.push_back (child);
        if (dynamic_cast<dunmere::face::TunerFace*> (child) != nullptr)
            tuner = child;
    }
    ASSERT_EQ (meters.size(), 2u);
    ASSERT_NE (tuner, nullptr);
    const auto centre = [] (juce::Component* c) { return c->getBounds().toFloat().getCentre(); };
    const auto first = [] (const juce::PopupMenu& m) { return itemsOf (m)[0]; };
    // Expected items come from building the menus directly, so the test checks routing and does
    // not depend on their wording.
    const auto settings = first (dunmere::face::settingsMenu (*console));
    juce::PopupMenu inputs;
    // The return value tells whether input lines were added; without them the "input meter" case
    // would have nothing to expect.
    ASSERT_TRUE (dunmere::face::addInputChoices (inputs, *console, true));

    // Right-clicks open the menu of the area pressed, told apart by their first item.
    struct Case
    {
        const char* what;
        juce::Component* from;
        juce::Point<float> at;
        juce::String firstItem;
    };
    const std::vector<Case> cases {
        { "output meter", meters[1], centre (meters[1]), first (dunmere::face::outputMenu (*console)) },
        { "tuner face", tuner, centre (tuner), first (dunmere::face::tunerMenu (*console)) },
        { "bare face", &stage, { 3.0f, 3.0f }, settings },
        { "input meter", meters[0], centre (meters[0]), first (inputs) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Emptied for each press, so a count of one means that this press opened exactly one menu.
        menus.clear();
        console->mouseDown (pressOn (*c.from, stage, c.at, true));
        ASSERT_EQ (menus.size(), 1u);
        EXPECT_EQ (first (menus.back()), c.firstItem);
    }
    // With one input channel there are no input lines: the input meter opens the settings menu.
    auto mono = amp->getBusesLayout();
    // Edits a copy of the layout; nothing changes until setBusesLayout accepts it. Input and
    // output are made mono together.
    mono.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    if (amp->setBusesLayout (mono) && amp->getTotalNumInputChannels() < 2)
    {
        menus.clear();
        console->mouseDown (pressOn (*meters[0], stage, centre (meters[0]), true));
        ASSERT_EQ (menus.size(), 1u);
        EXPECT_EQ (first (menus.back()), first (dunmere::face::settingsMenu (*console)));
    }
    else
        ADD_FAILURE() << "the processor refused a mono input";

    // A widget that answers its own right-click is left to it; one that does not is part of the face.
    for (juce::Component* own : std::initializer_list<juce::Component*> { &console->getOutputFader(), &console->getDriveKnob(),
                                                                         &console->getLegend (Console::reverbLegend) })
    {
        menus.clear();
        console->mouseDown (pressOn (*own, stage, centre (own), true));
        // The console gets the event but must open nothing, or the player would face two answers
        // to one click.
        EXPECT_TRUE (menus.empty()) << own->getName();
    }
    menus.clear();
    console->mouseDown (pressOn (console->getLamp (0), stage, centre (&console->getLamp (0)), true));
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (first (menus.back()), settings);

    // A plain click on the tuner toggles it; with the layout's flag it opens the tuner menu instead.
    const bool before = console->plainValue ("tuner_on") > 0.5f;
    console->mouseDown (pressOn (*tuner, stage, centre (tuner), false));
    EXPECT_NE (console->plainValue ("tuner_on") > 0.5f, before);
    // The second click restores the starting value, which the check after the reopening compares
    // against.
    console->mouseDown (pressOn (*tuner, stage, centre (tuner), false));
    EXPECT_EQ (console->plainValue ("tuner_on") > 0.5f, before);

    auto layout = dunmere::face::productLayout();
    layout.tunerMenuOnClick = true;
    open (layout);
    menus.clear();
    // Looked up again through the current console, because stage and tuner were taken before this
    // open().
    for (auto* child : console->getStage().getChildren())
        if (dynamic_cast<dunmere::face::TunerFace*> (child) != nullptr)
            console->mouseDown (pressOn (*child, console->getStage(), centre (child), false));
    EXPECT_EQ (console->plainValue ("tuner_on") > 0.5f, before);
    EXPECT_EQ (menus.size(), 1u);
}

TEST_F (CabinetTest, ThePanelOpensInOneSheetPicksFilesAndClosesOnOk)
{
    dunmere::face::drawnCabinetModeSource() = [] (dunmere::AmpProcessor&) { return false; };
    addUserIrs ({ "alpha", "beta" });
    auto layout = dunmere::face::productLayout();
    layout.cabinet = { 1100.0f, 760.0f, 160.0f, 40.0f };
    open (layout);
    auto& stage = console->getStage();
    console->mouseDown (pressOn (stage, stage, console->getLegend (Console::cabinetLegend).getBounds().toFloat().getCentre(), true));
    // In file mode the same right-click that opens a menu for drawn cabinets opens a sheet
    // instead.
    EXPECT_TRUE (menus.empty());
    ASSERT_NE (console->currentSheet(), nullptr);
    // Asks for the panel while it is already open; the count below shows that no second sheet is
    // stacked.
    console->showCabs();
    auto* sheet = dynamic_cast<dunmere::face::Sheet*> (console->currentSheet());
    ASSERT_NE (sheet, nullptr);
    int sheets = 0;
    for (auto* child : console->getChildren())
        sheets += dynamic_cast<dunmere::face::Sheet*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (sheets, 1);
    auto* panel = dynamic_cast<dunmere::face::CabPanel*> (sheet->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getFiles(), library().files());

    console->setPlainValue ("cab_on", 0.0f);
    // The index is looked up by name because shipped files or the library's order may put "beta"
    // anywhere.
    panel->onPick (indexOf ("beta"));
    EXPECT_EQ (library().currentIndex(), indexOf ("beta"));
    EXPECT_GT (console->plainValue ("cab_on"), 0.5f);
    // Reads the new state at once instead of waiting for the panel's own tick.
    panel->refresh();
    EXPECT_EQ (panel->getCurrent(), indexOf ("beta"));

    panel->getKey ("Bypass").onClick();
    EXPECT_LE (console->plainValue ("cab_on"), 0.5f);
    EXPECT_TRUE (panel->isBypassed());

    panel->getKey ("OK").onClick();
    // Gives the message loop time to finish closing. The sheet and panel pointers must not be used
    // from here on.
    pump (30);
    EXPECT_EQ (console->currentSheet(), nullptr);
}
