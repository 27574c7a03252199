#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace dunmere::standaloneInputs
{
// Which device inputs feed the amp. Inputs are 0-based here and 1-based in the text form.
struct InputSpec
{
    enum : std::uint8_t
    {
        single = 0,
        sum = 1,
        pair = 2  // first to the left amp, second to the right amp
    };

    std::uint8_t mode = single;
    std::int32_t first = 0;
    std::int32_t second = 0;  // unused by a single input

    // The same selection: mode and first, and second unless single.
    bool sameAs (const InputSpec& o) const noexcept
    {
        return mode == o.mode && first == o.first && (mode == single || second == o.second);
    }
};

constexpr int maxDeviceInputs = 64;

// "n", "a+b" or "a/b", each number one or two digits from 1 to 64; anything else fails.
bool parseInputSpec (const juce::String& text, InputSpec& out);
juce::String formatInputSpec (const InputSpec&);

// The selection itself when its inputs are enabled, else the lowest enabled ones.
InputSpec effectiveSpec (const InputSpec&, std::uint64_t activeMask);

// The router's word for a selection (inputs limited to 0..63).
std::int32_t routeWordOf (const InputSpec&) noexcept;

// Selections stored for a device seen for the first time: `enabled` holds its enabled inputs,
// `inputChoice` the processor's "input" choice (0 left, 1 right, 2 both).
struct DeviceDefaults
{
    InputSpec oneAmp, twoAmp;
};
DeviceDefaults defaultSpecs (std::uint64_t enabled, int inputChoice);

// The selection after a click on input i; `inForce` is the effective selection in force.
InputSpec clickedSpec (const InputSpec& inForce, int i, bool shift, bool twoAmps);

// What the menu heading names: "IN 3", "IN 1 + 2" or "IN 1, 2".
juce::String selectionText (const InputSpec&);

// The badge of input i in the list: "L", "R", "LR", "+" or empty.
juce::String badgeOf (const InputSpec& applied, int i);
} // namespace dunmere::standaloneInputs
