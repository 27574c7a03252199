/*
 * Holds the rules for input selections as free functions without state: reading and writing the
 * text form, replacing disabled inputs, packing the router's word, and working out defaults and
 * clicks. A stored text is parsed, passed through effectiveSpec with the mask of active inputs and
 * then packed by routeWordOf. clickedSpec expects a selection that has already been through
 * effectiveSpec.
 */
#include "standalone/InputSpec.h"

namespace dunmere::standaloneInputs
{
namespace
{
// Takes the 1-based text to a 0-based index: "64" gives 63, while "0", "65" and " 3" fail. The
// length limit also keeps value from overflowing. On failure index is left alone.
bool parseNumber (const juce::String& text, std::int32_t& index)
{
    const int length = text.length();
    if (length < 1 || length > 2)
        return false;
    int value = 0;
    for (int k = 0; k < length; ++k)
    {
        const auto c = text[k];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (int) (c - '0');
    }
    if (value < 1 || value > maxDeviceInputs)
        return false;
    index = value - 1;
    return true;
}

// Searches above after, so -1 starts at bit 0 and passing the last result finds the next one.
// Returns -1 when no bit is left.
int lowestBit (std::uint64_t mask, int after)
{
    for (int i = after + 1; i < maxDeviceInputs; ++i)
        if ((mask >> i) & 1u)
            return i;
    return -1;
}

// The range is tested first because a shift by a negative count or by 64 and more is undefined.
bool enabled (std::uint64_t mask, std::int32_t i) noexcept { return i >= 0 && i < maxDeviceInputs && ((mask >> i) & 1u) != 0; }
} // namespace

bool parseInputSpec (const juce::String& text, InputSpec& out)
{
    const int plus = text.indexOfChar ('+');
    const int slash = text.indexOfChar ('/');
    int at = plus;
    // The earlier separator sets the mode. A second one lands in the number after it and fails
    // there, as "2/3" does in "1+2/3".
    if (at < 0 || (slash >= 0 && slash < at))
        at = slash;
    InputSpec spec;
    if (at >= 0)
    {
        spec.mode = text[at] == '+' ? InputSpec::sum : InputSpec::pair;
        if (! parseNumber (text.substring (0, at), spec.first) || ! parseNumber (text.substring (at + 1), spec.second))
            return false;
    }
    else if (! parseNumber (text, spec.first))
        return false;
    // Written only after full success, so a caller's value survives bad text.
    out = spec;
    return true;
}

juce::String formatInputSpec (const InputSpec& spec)
{
    const juce::String a (spec.first + 1), b (spec.second + 1);
    switch (spec.mode)
    {
        case InputSpec::sum: return a + "+" + b;
        case InputSpec::pair: return a + "/" + b;
        default: return a;
    }
}

// One disabled input replaces the whole selection but keeps its mode where two inputs are active:
// pair 2, 5 with only 0 and 1 active becomes pair 0, 1. With one active input it becomes a single,
// and with none the default selection.
InputSpec effectiveSpec (const InputSpec& spec, std::uint64_t activeMask)
{
    if (enabled (activeMask, spec.first) && (spec.mode == InputSpec::single || enabled (activeMask, spec.second)))
        return spec;
    const int f1 = lowestBit (activeMask, -1);
    const int f2 = f1 >= 0 ? lowestBit (activeMask, f1) : -1;
    if (f1 < 0)
        return {};
    if (spec.mode != InputSpec::single && f2 >= 0)
        return { spec.mode, f1, f2 };
    return { InputSpec::single, f1, 0 };
}

std::int32_t routeWordOf (const InputSpec& spec) noexcept
{
    const auto first = (std::uint32_t) juce::jlimit (0, maxDeviceInputs - 1, (int) spec.first);
    const auto second = (std::uint32_t) juce::jlimit (0, maxDeviceInputs - 1, (int) spec.second);
    // Second sits in bits 0 to 7, first in 8 to 15 and the mode above; pair 2, 3 gives 0x20203.
    // The limits above keep a field from spilling into the next.
    return (std::int32_t) ((first << 8) | ((std::uint32_t) spec.mode << 16) | second);
}

DeviceDefaults defaultSpecs (std::uint64_t mask, int inputChoice)
{
    const int f1 = lowestBit (mask, -1);
    const int f2 = f1 >= 0 ? lowestBit (mask, f1) : -1;
    DeviceDefaults d;
    if (f1 < 0)
        d.oneAmp = {};
    else if (inputChoice == 2 && f2 >= 0)
        d.oneAmp = { InputSpec::sum, f1, f2 };
    else if (inputChoice == 1 && f2 >= 0)
        d.oneAmp = { InputSpec::single, f2, 0 };
    else
        d.oneAmp = { InputSpec::single, f1, 0 };

    if (f1 >= 0 && f2 >= 0)
        d.twoAmp = { InputSpec::pair, f1, f2 };
    else if (f1 >= 0)
        d.twoAmp = { InputSpec::pair, f1, f1 };
    else
        d.twoAmp = { InputSpec::pair, 0, 1 };
    return d;
}

InputSpec clickedSpec (const InputSpec& e, int i, bool shift, bool twoAmps)
{
    if (! twoAmps)
    {
        // Shift-clicking the first input falls through to a single. Otherwise the clicked input
        // replaces any second one, lower index first: sum 0, 2 and a shift-click on 4 give sum 0,
        // 4.
        if (shift && i != e.first)
            return { InputSpec::sum, juce::jmin (i, (int) e.first), juce::jmax (i, (int) e.first) };
        return { InputSpec::single, i, 0 };
    }
    if (shift)
        return { InputSpec::pair, e.first, i };
    // The right amp keeps its input. If the selection had fallen back to a single, its one input
    // goes to the right: single 3 and a click on 5 give pair 5, 3.
    return { InputSpec::pair, i, e.mode != InputSpec::single ? e.second : e.first };
}

juce::String selectionText (const InputSpec& spec)
{
    const juce::String a (spec.first + 1), b (spec.second + 1);
    switch (spec.mode)
    {
        case InputSpec::sum: return "IN " + a + " + " + b;
        case InputSpec::pair: return "IN " + a + ", " + b;
        default: return "IN " + a;
    }
}

juce::String badgeOf (const InputSpec& applied, int i)
{
    if (applied.mode == InputSpec::pair)
    {
        // Tested before the sides, or an input that feeds both amps would show "L" alone.
        if (applied.first == applied.second)
            return i == applied.first ? "LR" : "";
        if (i == applied.first)
            return "L";
        if (i == applied.second)
            return "R";
        return {};
    }
    if (applied.mode == InputSpec::sum && (i == applied.first || i == applied.second))
        return "+";
    return {};
}
} // namespace dunmere::standaloneInputs
