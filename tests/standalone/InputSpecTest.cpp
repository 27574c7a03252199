/*
 * Checks the plain functions behind the input picker: parsing and formatting a selection, packing
 * it for the router, replacing disabled inputs, choosing defaults and applying clicks. A selection
 * is a mode and two 0-based inputs: mode 0 is one input, mode 1 the sum of two, mode 2 one input
 * for each of two amps. Enabled inputs are passed as a 64-bit mask. The functions take their state
 * as arguments, so the cases are independent and can be read as tables.
 */
#include "standalone/InputSpec.h"

#include <gtest/gtest.h>

using namespace dunmere::standaloneInputs;

namespace
{
// Builds an enabled mask with one bit per 0-based input: { 0, 3 } gives binary 1001. The shifted
// one is 64 bits wide because a plain int could not hold the upper inputs.
std::uint64_t bits (std::initializer_list<int> inputs)
{
    std::uint64_t m = 0;
    for (int i : inputs)
        m |= std::uint64_t { 1 } << i;
    return m;
}

::testing::AssertionResult specIs (const InputSpec& s, int mode, int first, int second)
{
    // The cast is required: braces do not accept an int variable for the 8-bit mode.
    if (s.sameAs ({ (std::uint8_t) mode, first, second }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << (int) s.mode << ", " << s.first << ", " << s.second << ")";
}
} // namespace

// The stored text counts inputs from 1; the code from 0.
TEST (InputSpecText, ParsesOnlyOneOrTwoDigitInputsFromOneToSixtyFour)
{
    struct Case
    {
        const char* text;
        bool ok;
        int mode, first, second;
    };
    // "+" gives mode 1 and "/" mode 2. A leading zero is fine within two digits, so "07" is input
    // 6, but "007" is too long. Blanks and signs are refused, not skipped.
    const Case cases[] = {
        { "1", true, 0, 0, 0 },       { "3", true, 0, 2, 0 },      { "07", true, 0, 6, 0 },
        { "64", true, 0, 63, 0 },     { "1+2", true, 1, 0, 1 },    { "64/1", true, 2, 63, 0 },
        { "2/2", true, 2, 1, 1 },     { "0", false, 0, 0, 0 },     { "65", false, 0, 0, 0 },
        { "1+", false, 0, 0, 0 },     { "+1", false, 0, 0, 0 },    { "1+2+3", false, 0, 0, 0 },
        { "1 /2", false, 0, 0, 0 },   { "", false, 0, 0, 0 },      { "007", false, 0, 0, 0 },
        { " 1", false, 0, 0, 0 },     { "1/2/", false, 0, 0, 0 },  { "a", false, 0, 0, 0 },
        { "1+/2", false, 0, 0, 0 },   { "-1", false, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // Starts from 9s, a mode no parse yields, so a failed parse that still wrote to the
        // selection would show.
        InputSpec s { 9, 9, 9 };
        EXPECT_EQ (parseInputSpec (c.text, s), c.ok) << c.text;
        if (c.ok)
            EXPECT_TRUE (specIs (s, c.mode, c.first, c.second)) << c.text;
        else
            EXPECT_EQ (s.mode, 9) << "a failed parse leaves the selection as it was: " << c.text;
    }
}

TEST (InputSpecText, FormatsOneBasedWithoutLeadingZeros)
{
    struct Case
    {
        InputSpec spec;
        const char* text;
        const char* heading;
    };
    // The last case has an unknown mode, which is written as its first input alone.
    const Case cases[] = {
        { { 0, 2, 0 }, "3", "IN 3" },
        { { 1, 0, 1 }, "1+2", "IN 1 + 2" },
        { { 2, 0, 1 }, "1/2", "IN 1, 2" },
        { { 2, 63, 6 }, "64/7", "IN 64, 7" },
        { { 7, 4, 1 }, "5", "IN 5" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (formatInputSpec (c.spec), c.text);
        EXPECT_EQ (selectionText (c.spec), c.heading);
        InputSpec back;
        ASSERT_TRUE (parseInputSpec (formatInputSpec (c.spec), back));
        // Compares texts and not selections, because the unknown mode 7 comes back from "5" as
        // mode 0.
        EXPECT_EQ (formatInputSpec (back), c.text);
    }
}

TEST (InputSpecRouting, RouteWordPutsFirstModeAndSecondInTheirBytes)
{
    EXPECT_EQ (routeWordOf ({ 0, 2, 0 }), 0x000200);
    EXPECT_EQ (routeWordOf ({ 1, 0, 1 }), 0x010001);
    // 2 << 16, 63 << 8 and 5 together give 0x023f05.
    EXPECT_EQ (routeWordOf ({ 2, 63, 5 }), 0x023f05);
    // 99 is limited to 63, which is 0x3f, and -3 to 0, so neither can spill into a neighbouring
    // byte.
    EXPECT_EQ (routeWordOf ({ 2, 99, -3 }), 0x023f00) << "inputs are limited to 0..63";
}

TEST (InputSpecRouting, DisabledInputsFallBackToTheLowestEnabledOnes)
{
    EXPECT_TRUE (specIs (effectiveSpec ({ 0, 2, 0 }, bits ({ 2 })), 0, 2, 0));
    EXPECT_TRUE (specIs (effectiveSpec ({ 1, 0, 3 }, bits ({ 0, 3 })), 1, 0, 3));
    EXPECT_TRUE (specIs (effectiveSpec ({ 0, 5, 0 }, bits ({ 1, 4 })), 0, 1, 0));
    // Input 0 is kept for the left amp. Input 6 is disabled and gets the lowest enabled input not
    // yet used, so 2 and not 0.
    EXPECT_TRUE (specIs (effectiveSpec ({ 2, 0, 6 }, bits ({ 0, 2, 4 })), 2, 0, 2));
    EXPECT_TRUE (specIs (effectiveSpec ({ 1, 6, 7 }, bits ({ 3 })), 0, 3, 0)) << "one input left: a single";
    EXPECT_TRUE (specIs (effectiveSpec ({ 2, 0, 1 }, 0), 0, 0, 0)) << "nothing enabled";
    // Every mask bit is set, yet 64 is past the last input and falls back to 0.
    EXPECT_TRUE (specIs (effectiveSpec ({ 0, 64, 0 }, ~std::uint64_t { 0 }), 0, 0, 0));
}

TEST (InputSpecDefaults, NewDeviceTakesTheLowestInputsByTheInputChoice)
{
    // The second argument is the input choice: 0 for left, 1 for right, 2 for both.
    const auto both = defaultSpecs (bits ({ 0, 1 }), 2);
    EXPECT_EQ (formatInputSpec (both.oneAmp), "1+2");
    EXPECT_EQ (formatInputSpec (both.twoAmp), "1/2");
    EXPECT_EQ (formatInputSpec (defaultSpecs (bits ({ 2, 5 }), 1).oneAmp), "6") << "right: the second enabled input";
    EXPECT_EQ (formatInputSpec (defaultSpecs (bits ({ 2, 5 }), 0).oneAmp), "3");
    EXPECT_EQ (formatInputSpec (defaultSpecs (bits ({ 4 }), 2).oneAmp), "5");
    // With one enabled input both amps share it, while the one-amp selection becomes a single and
    // not a sum with itself.
    EXPECT_EQ (formatInputSpec (defaultSpecs (bits ({ 4 }), 2).twoAmp), "5/5");
    EXPECT_EQ (formatInputSpec (defaultSpecs (0, 2).oneAmp), "1");
    // With an empty mask the defaults still name the first inputs, so there is a valid selection
    // to store.
    EXPECT_EQ (formatInputSpec (defaultSpecs (0, 2).twoAmp), "1/2");
}

TEST (InputSpecClicks, OneAmpAndTwoAmpClickRules)
{
    // One amp: shift adds a second input, ordered low to high; shift on the same input keeps it alone.
    EXPECT_EQ (formatInputSpec (clickedSpec ({ 0, 2, 0 }, 0, true, false)), "1+3");
    EXPECT_EQ (formatInputSpec (clickedSpec ({ 0, 2, 0 }, 2, true, false)), "3");
    // A plain click drops the whole pair: 1+2 becomes 6 alone.
    EXPECT_EQ (formatInputSpec (clickedSpec ({ 1, 0, 1 }, 5, false, false)), "6");
    // Two amps: a plain click moves the left amp's input, shift the right one's.
    EXPECT_EQ (formatInputSpec (clickedSpec ({ 2, 0, 1 }, 3, false, true)), "4/2");
    EXPECT_EQ (formatInputSpec (clickedSpec ({ 2, 0, 1 }, 3, true, true)), "1/4");
    // A single counts as the same input for both amps, 3/3, so moving the left one to 5 leaves 3
    // on the right.
    EXPECT_EQ (formatInputSpec (clickedSpec ({ 0, 2, 0 }, 4, false, true)), "5/3") << "a single under the two-amp key";
}

TEST (InputSpecClicks, BadgesNameTheAmpsAndTheSum)
{
    const InputSpec pair { 2, 0, 3 }, same { 2, 2, 2 }, sum { 1, 1, 4 }, one { 0, 1, 0 };
    // One row per selection and one column per input from 0 to 5. An input that feeds both amps
    // gets one joint badge, and a single gets none.
    const char* expected[][6] = {
        { "L", "", "", "R", "", "" },
        { "", "", "LR", "", "", "" },
        { "", "+", "", "", "+", "" },
        { "", "", "", "", "", "" },
    };
    // Kept in the order of the rows above, since both are read with the same index.
    const InputSpec* specs[] = { &pair, &same, &sum, &one };
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (badgeOf (*specs[s], i), expected[s][i]) << s << " " << i;
}
