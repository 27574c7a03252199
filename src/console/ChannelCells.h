#pragma once

#include "console/ConsoleLayout.h"

#include <array>
#include <vector>

namespace dunmere::face
{
// One channel choice of an engine entry, as the channel engine describes it. Slot s is driven by
// the parameter `choiceParameterId (s)`.
struct ChoiceDescription
{
    int slot = 0;
    juce::String name;
    juce::StringArray choices;
    int defaultChoice = 0;
    bool fixed = false;  // the entry pins this choice: no buttons
};

// The parameter that selects the choice of slot 0 or 1.
juce::String choiceParameterId (int slot);

// One channel button: what it selects on press and on release, and what it reads.
struct SwitchEntry
{
    int button = 2;        // switch button 2 to 7
    int slot = -1;         // -1: none
    int pressValue = -1;   // choice selected when turned on; -1: none
    int releaseValue = -1; // choice selected when turned off; -1: none
    juce::String group, label, caption;
    bool inactive = false; // shows its label, selects nothing

    bool operator== (const SwitchEntry&) const = default;
};
using SwitchTable = std::vector<SwitchEntry>;

// "off", "0", "false" or "no", trimmed, any case.
bool isOffWord (const juce::String&);
// "off", "on", or a non-empty text of digits, '.', '+' and '-' only, trimmed, any case.
bool isSwitchWord (const juce::String&);

// The channel buttons of an entry. `reserved` marks buttons 0..7 that others own (they keep
// `currentNames`); `labelLists` is the layout's list of switch label lists.
SwitchTable buildSwitchTable (const std::vector<ChoiceDescription>& descriptions,
                              const std::vector<juce::StringArray>& labelLists, int entry,
                              const std::array<bool, 8>& reserved, const std::array<juce::String, 8>& currentNames);

// How many items a row holds at its least scale, and where n items go.
int rowCapacity (const RowSpread&);
struct RowPlaces
{
    std::vector<juce::Point<float>> centres;
    float scale = 1.0f;
};
RowPlaces placeRow (const RowSpread&, int n);

// The tone response of one control: shelves and peaks, or a measured table.
struct ToneBand
{
    int kind = 1;  // 0 low shelf, 1 peak, 2 high shelf, 3 high shelf with level compensation
    float frequency = 1000.0f, q = 0.707f, gainDb = 0.0f, secondGainDb = 0.0f, factor = 0.0f;
};
struct ToneDescription
{
    std::vector<ToneBand> bands;
    std::vector<float> table;  // dB over a log-frequency span, for controls without bands
    float tableLow = 20.0f, tableHigh = 20000.0f;
};
constexpr int tonePoints = 40;
// Forty values in 0..1 from 30 Hz to 16 kHz; 0.5 everywhere for a response flatter than 0.1 dB.
std::vector<float> toneCurve (const ToneDescription&);

struct ToneCell
{
    juce::Rectangle<float> knob, label;
    juce::String name;
    int index = 0;
    juce::String parameterId;
    std::vector<float> curve;
    bool operator== (const ToneCell&) const = default;
};
struct PlainCell
{
    juce::Rectangle<float> button, label;
    juce::String text;
    bool active = true, onButton = false;
    bool operator== (const PlainCell&) const = default;
};
struct CaptionCell
{
    juce::Rectangle<float> box;
    juce::String text;
    bool operator== (const CaptionCell&) const = default;
};
struct CellLayout
{
    std::vector<ToneCell> tones;
    float toneScale = 1.0f, labelSize = 16.0f;
    std::vector<PlainCell> cells;  // the filter cells first, then one per switch entry
    std::vector<CaptionCell> captions;
    int firstSwitchCell = 0;
    juce::Rectangle<float> frame;
    float switchScale = 1.0f;
    bool operator== (const CellLayout&) const = default;
};

// What the cell layout needs of an entry's tone controls (at most six).
struct ToneControls
{
    juce::StringArray names, parameterIds;
    std::vector<ToneDescription> descriptions;  // may be shorter than names: no curve
};
CellLayout layCells (const ConsoleLayout&, const ToneControls&, const SwitchTable&);

// A backdrop that draws the cells' labels, captions, frame and curves takes each new layout here.
struct CellCanvas
{
    virtual ~CellCanvas() = default;
    virtual void showCells (const CellLayout&) = 0;
};
} // namespace dunmere::face
