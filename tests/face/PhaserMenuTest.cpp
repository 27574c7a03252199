/*
 * Builds the phaser's popup menus against a bare audio processor and reads them back as plain
 * lines, without ever showing them. A test sets parameter values on PhaserHost first, lets
 * phasermenu fill a menu from them, then checks texts and ticks and runs an item's action to see
 * the parameter change. A filled menu does not follow later changes, so a new value needs a new
 * menu.
 */
#include "face/PhaserMenu.h"

#include <gtest/gtest.h>

namespace
{
using namespace dunmere::face;

// Serves only to own the parameters: the processor's overrides are stubs that do no audio work.
// Passing false leaves the place parameter out, to stand for a host that lacks it.
struct PhaserHost : juce::AudioProcessor
{
    explicit PhaserHost (bool withPlace)
        : state (*this, nullptr, "state", layout (withPlace))
    {
    }
    static juce::AudioProcessorValueTreeState::ParameterLayout layout (bool withPlace)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "phaser_rate", 1 }, "Rate", juce::NormalisableRange<float> (0.05f, 10.0f), 1.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "phaser_depth", 1 }, "Depth", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "phaser_feedback", 1 }, "Feedback", juce::NormalisableRange<float> (0.0f, 0.9f), 0.0f));
        // The default is an index into the choices, so 1 means "6" stages.
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "phaser_stages", 1 }, "Stages", juce::StringArray { "4", "6", "8" }, 1));
        if (withPlace)
            l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "phaser_place", 1 }, "Place", juce::StringArray { "Pre", "Post" }, 0));
        return l;
    }
    // Takes a value in the parameter's own units and converts it to the 0 to 1 range hosts use: a
    // rate of 0.203 becomes 0.153 / 9.95, about 0.015. The id must be one that the layout added,
    // since the pointer is not checked.
    void set (const char* id, float plain)
    {
        auto* p = state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    float plain (const char* id) { auto* p = state.getParameter (id); return p->convertFrom0to1 (p->getValue()); }

    const juce::String getName() const override { return "phaser"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

// The item pointer leads into the menu the line was read from, so that menu must outlive the line.
struct Line
{
    juce::String text;
    bool ticked, enabled;
    const juce::PopupMenu::Item* item;
};

std::vector<Line> lines (const juce::PopupMenu& menu)
{
    std::vector<Line> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators are dropped, so the indices in the tests count only lines with content.
        // Headings stay in.
        if (! item.isSeparator)
            out.push_back ({ item.text, item.isTicked, item.isEnabled, &item });
    }
    return out;
}

// Returns a reference into the given menu, valid as long as that menu is. An unknown name throws,
// which fails the test at the place where the sub-menu was expected.
const juce::PopupMenu& sub (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return *it.getItem().subMenu;
    throw std::runtime_error ("no sub-menu");
}

TEST (PhaserMenu, TextsOfRatesAndPercents)
{
    // Trailing zeros are dropped but needed decimals stay: 0.2 and 0.25 keep theirs, while 1.0
    // shows as 1.
    EXPECT_EQ (phasermenu::rateText (0.2f), "0.2 Hz");
    EXPECT_EQ (phasermenu::rateText (0.25f), "0.25 Hz");
    EXPECT_EQ (phasermenu::rateText (1.0f), "1 Hz");
    EXPECT_EQ (phasermenu::rateText (6.0f), "6 Hz");
    EXPECT_EQ (phasermenu::rateText (2.5f), "2.5 Hz");
    EXPECT_EQ (phasermenu::percentText (0.25f), "25 %");
}

TEST (PhaserMenu, TicksStepsAndPlacesCustomValues)
{
    PhaserHost host (true);
    // Slightly off the 0.2 Hz step on purpose: a value this close still ticks SLOW and adds no
    // custom line.
    host.set ("phaser_rate", 0.203f);
    host.set ("phaser_depth", 0.6f);
    juce::PopupMenu menu;
    phasermenu::add (menu, host.state);
    std::vector<juce::String> names;
    for (const auto& l : lines (menu))
        names.push_back (l.text);
    EXPECT_EQ (names, (std::vector<juce::String> { "RATE", "DEPTH", "FEEDBACK", "STAGES", "PLACE" }));

    const auto rate = lines (sub (menu, "RATE"));
    ASSERT_EQ (rate.size(), 6u);
    EXPECT_EQ (rate[0].text, "SLOW, 0.2 Hz");
    EXPECT_TRUE (rate[0].ticked);
    EXPECT_EQ (rate[5].text, "FREE");

    const auto depth = lines (sub (menu, "DEPTH"));
    ASSERT_EQ (depth.size(), 6u);
    EXPECT_EQ (depth[1].text, "50 %");
    // A depth between two steps gets a line of its own, sorted in between 50 and 70 percent. It is
    // ticked to show the current value, but disabled because there is nothing to choose.
    EXPECT_EQ (depth[2].text, "60 % (custom)");
    EXPECT_TRUE (depth[2].ticked);
    EXPECT_FALSE (depth[2].enabled);
    EXPECT_EQ (depth[3].text, "70 %");

    const auto stages = lines (sub (menu, "STAGES"));
    ASSERT_EQ (stages.size(), 3u);
    EXPECT_EQ (stages[1].text, "6 STAGES");
    EXPECT_TRUE (stages[1].ticked);
    // Runs the action directly, as a click would, and the choice parameter has to move to index 2,
    // "8".
    stages[2].item->action();
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (host.state.getParameter ("phaser_stages"))->getIndex(), 2);

    const auto place = lines (sub (menu, "PLACE"));
    ASSERT_EQ (place.size(), 2u);
    EXPECT_EQ (place[1].text, "POST, after the cabinet");
    place[1].item->action();
    EXPECT_EQ (host.plain ("phaser_place"), 1.0f);

    rate[3].item->action();  // FAST
    // The value goes through the 0 to 1 range and back, so a small rounding error is allowed.
    EXPECT_NEAR (host.plain ("phaser_rate"), 3.0f, 1e-4f);

    host.set ("phaser_rate", 2.0f);
    // The first menu was filled before the rate changed, so a second one is needed to see the
    // custom line.
    juce::PopupMenu again;
    phasermenu::add (again, host.state);
    const auto custom = lines (sub (again, "RATE"));
    // For the rate, the custom line is not sorted in: 2 Hz is below FAST at 3 Hz, yet it comes
    // after the five steps, at the index where FREE stood before.
    EXPECT_EQ (custom[5].text, "2 Hz (custom)");
    EXPECT_TRUE (custom[5].ticked);
    EXPECT_FALSE (custom[5].enabled);
}

TEST (PhaserMenu, MissingPlaceAddsNothingAndThePlaceSectionAnswers)
{
    PhaserHost partial (false);
    juce::PopupMenu menu;
    phasermenu::add (menu, partial.state);
    // The other four phaser parameters are there, but with one missing the menu stays empty
    // instead of being filled in part.
    EXPECT_EQ (menu.getNumItems(), 0);

    PhaserHost host (true);
    auto& place = *host.state.getParameter ("phaser_place");
    juce::PopupMenu section;
    phasermenu::addPlaceSection (section, place);
    const auto items = lines (section);
    // The section is a heading and the two places. The first place is ticked because the parameter
    // starts at index 0, "Pre".
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "PLACE");
    EXPECT_TRUE (items[1].ticked);
    // The number 5 belongs to neither place, so the call reports false and a caller can try the
    // result elsewhere.
    EXPECT_FALSE (phasermenu::handlePlaceResult (5, place));
    EXPECT_TRUE (phasermenu::handlePlaceResult (phasermenu::postItem, place));
    // With two choices the host range has just two ends, so index 1 reads as 1.0.
    EXPECT_EQ (place.getValue(), 1.0f);
}
} // namespace
