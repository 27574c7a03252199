/*
 * Works out what a channel's controls show and where they sit. buildSwitchTable deals parameter
 * choices out to buttons, placeRow spreads a number of items over a row, and toneCurve turns
 * filter bands or a table into a small normalised curve. layCells joins the three into rectangles
 * and texts. The order of the switch table is the order on screen, since entry j takes place j in
 * the row.
 */
#include "console/ChannelCells.h"

#include <algorithm>
#include <cmath>

namespace dunmere::face
{
// Slots count from 0 but the ids count from 1, so slot 0 is "preamp_sel1".
juce::String choiceParameterId (int slot) { return "preamp_sel" + juce::String (slot + 1); }

namespace
{
juce::String plainWord (const juce::String& s) { return s.trim().toLowerCase(); }
} // namespace

bool isOffWord (const juce::String& text)
{
    const auto w = plainWord (text);
    return w == "off" || w == "0" || w == "false" || w == "no";
}

// True for texts that say nothing without their group's name, such as "on", "2" or "-6.5". "no"
// and "false" are off words but not switch words.
bool isSwitchWord (const juce::String& text)
{
    const auto w = plainWord (text);
    if (w == "off" || w == "on")
        return true;
    return w.isNotEmpty() && w.containsOnly ("0123456789.+-");
}

// ---- switch table ----

SwitchTable buildSwitchTable (const std::vector<ChoiceDescription>& descriptions,
                              const std::vector<juce::StringArray>& labelLists, int entry,
                              const std::array<bool, 8>& reserved, const std::array<juce::String, 8>& currentNames)
{
    // Only buttons 2 to 7 are dealt out, in ascending order. Reserved ones are kept aside and
    // appended at the end.
    std::vector<int> free, held;
    for (int b = 2; b < 8; ++b)
        (reserved[(size_t) b] ? held : free).push_back (b);

    SwitchTable table;
    if (! labelLists.empty())
    {
        // An entry outside the lists is clamped: with three lists, -1 uses the first and 9 the
        // last.
        const auto& labels = labelLists[(size_t) std::min (std::max (entry, 0), (int) labelLists.size() - 1)];
        for (int j = 0; j < labels.size() && j < (int) free.size(); ++j)
        {
            const auto label = labels[j].trim();
            const auto found = std::find_if (descriptions.begin(), descriptions.end(), [&label] (const ChoiceDescription& d) {
                // The match is case-sensitive after trimming, and needs a choice that can change.
                return ! d.fixed && d.choices.size() >= 2 && d.name.trim() == label;
            });
            SwitchEntry e;
            e.button = free[(size_t) j];
            e.label = labels[j].toUpperCase();
            // A label without a match still takes its button, so the labels after it keep their
            // places.
            if (found == descriptions.end())
                e.inactive = true;
            else
            {
                // Releasing returns to the first off word, or to choice 0 when there is none.
                // Pressing takes the lowest other choice: "On, Off" presses 0 and releases 1,
                // "Off, On" presses 1 and releases 0.
                int k = 0;
                for (int c = 0; c < found->choices.size(); ++c)
                    if (isOffWord (found->choices[c]))
                    {
                        k = c;
                        break;
                    }
                e.slot = found->slot;
                e.pressValue = k == 0 ? 1 : 0;
                e.releaseValue = k;
                e.group = found->name;
            }
            table.push_back (e);
        }
    }
    else
    {
        size_t next = 0;
        for (const auto& d : descriptions)
        {
            if (d.fixed)
                continue;
            int t = d.choices.size();
            int offIndex = -1;
            // Two choices of which exactly one means off need a single toggle button; otherwise
            // each choice gets its own.
            if (t == 2 && isOffWord (d.choices[0]) != isOffWord (d.choices[1]))
            {
                offIndex = isOffWord (d.choices[0]) ? 0 : 1;
                t = 1;
            }
            // A group goes in whole or not at all, and later, smaller ones may still fit. With six
            // free buttons, groups of 4, 3 and 2 place the first and the third.
            if (t > (int) (free.size() - next))
                continue;
            SwitchEntry e;
            e.slot = d.slot;
            e.group = d.name;
            if (offIndex >= 0)
            {
                e.button = free[next++];
                e.pressValue = offIndex == 0 ? 1 : 0;
                e.releaseValue = offIndex;
                e.label = d.name.toUpperCase();
                table.push_back (e);
                continue;
            }
            // When all choices are bare values, the group's name moves to a shared caption. In a
            // mixed group "Voice", "Bright" stays "BRIGHT" while "2" becomes "VOICE 2".
            const bool allSwitchWords = std::all_of (d.choices.begin(), d.choices.end(), [] (const juce::String& c) { return isSwitchWord (c); });
            for (int i = 0; i < t; ++i)
            {
                e.button = free[next++];
                e.pressValue = i;
                const auto& choice = d.choices[i];
                if (allSwitchWords)
                {
                    e.label = choice.trim().toUpperCase();
                    e.caption = d.name.trim().toUpperCase();
                }
                else
                    e.label = (isSwitchWord (choice) ? d.name + " " + choice : choice).toUpperCase();
                table.push_back (e);
            }
        }
    }
    for (int b : held)
    {
        SwitchEntry e;
        e.button = b;
        e.label = currentNames[(size_t) b];
        table.push_back (e);
    }
    return table;
}

// ---- rows ----

int rowCapacity (const RowSpread& r)
{
    // Written as negated comparisons so that NaN is rejected as well.
    if (! (r.pitch > 0.0f) || ! (r.itemWidth > 0.0f))
        return 0;
    if (r.evenDivision)
        return std::max (0, (int) std::floor (r.width / (r.pitch * r.leastScale) + 0.0001f));
    // The last item needs only its own width, not a full pitch. Width 300, least scale 0.75, item
    // 40 and pitch 60 give (400 - 40) / 60 = 6 steps, so 7 items. The small addend keeps rounding
    // from losing an item that fits exactly.
    const int f = (int) std::floor ((r.width / r.leastScale - r.itemWidth) / r.pitch + 0.0001f);
    return f < 0 ? 0 : f + 1;
}

RowPlaces placeRow (const RowSpread& r, int n)
{
    RowPlaces places;
    if (n <= 0 || ! (r.pitch > 0.0f) || ! (r.itemWidth > 0.0f))
        return places;
    const float y = r.top + r.height / 2.0f;
    if (r.evenDivision)
    {
        float scale = std::min (r.width / ((float) n * r.pitch), 1.0f);
        // Items shrink down to the least scale first; only then are some dropped, though at least
        // one stays. Ten items of pitch 50 in width 300 would need 0.6, so a least scale of 0.75
        // leaves eight.
        if (r.leastScale > scale)
        {
            n = std::max (1, std::min (n, rowCapacity (r)));
            scale = r.leastScale;
        }
        places.scale = scale;
        for (int i = 0; i < n; ++i)
            places.centres.emplace_back (r.left + r.width / (float) n * ((float) i + 0.5f), y);
        return places;
    }
    const float needed = r.pitch * (float) (n - 1) + r.itemWidth;
    float scale = r.width + 0.001f >= needed ? 1.0f : r.width / needed;
    const int capacity = rowCapacity (r);
    // Unlike the even division, this can leave no items when not even one fits.
    if (scale < r.leastScale)
    {
        n = std::min (n, capacity);
        scale = r.leastScale;
    }
    float step = r.pitch * scale;
    // Fewer items spread until their outer centres are as far apart as in a full row. With
    // capacity 7 and pitch 60, four items get a step of 360 / 3 = 120.
    if (r.pitchStretch && scale >= 1.0f && n > 1 && n < capacity)
        step = (float) (capacity - 1) * r.pitch / (float) (n - 1);
    places.scale = scale;
    for (int i = 0; i < n; ++i)
        places.centres.emplace_back (r.left + r.width / 2.0f - (float) (n - 1) * step / 2.0f + (float) i * step, y);
    return places;
}

// ---- tone curves ----

namespace
{
// The factor is 10, not 20, because bandDb passes squared magnitudes. A ratio without a logarithm
// counts as 0 dB.
double decibels (double ratio) { return ratio > 0.0 ? 10.0 * std::log10 (ratio) : 0.0; }

double bandDb (const ToneBand& b, double frequency)
{
    if (! (b.frequency > 0.0f) || ! (b.q > 0.0f))
        return 0.0;
    // A second gain that isn't practically zero replaces the first.
    const double gain = std::abs (b.secondGainDb) > 0.000001f ? b.secondGainDb : b.gainDb;
    const double a = std::pow (10.0, gain / 40.0), w = frequency / b.frequency, q = b.q;
    const double w2 = w * w, u = std::pow (std::sqrt (a) * w / q, 2.0);
    const auto highShelf = [&] { return decibels (a * a * (std::pow (1.0 - a * w2, 2.0) + u) / (std::pow (a - w2, 2.0) + u)); };
    switch (b.kind)
    {
        // Kind 0 is a low shelf, reaching the full gain far below the band's frequency; kind 1 is
        // a peak with the full gain exactly at it.
        case 0: return decibels (a * a * (std::pow (a - w2, 2.0) + u) / (std::pow (1.0 - a * w2, 2.0) + u));
        case 1: return decibels ((std::pow (a * w / q, 2.0) + std::pow (1.0 - w2, 2.0)) / (std::pow (w / (q * a), 2.0) + std::pow (1.0 - w2, 2.0)));
        case 2: return highShelf();
        // The high shelf is shifted down by a share of its gain: gain 6 with factor 0.5 runs from
        // -3 dB in the lows to +3 dB in the highs.
        case 3: return highShelf() - gain * b.factor;
        default: return 0.0;
    }
}

// Needs at least two values, which toneCurve checks, or the size minus 2 would wrap around. Points
// are spaced evenly in log frequency: four values from 20 to 20000 Hz put 200 Hz on the second.
// Frequencies outside the range take the end values.
double tableDb (const ToneDescription& d, double frequency)
{
    const double low = d.tableLow > 0.0f ? d.tableLow : 20.0;
    const double high = d.tableHigh > low ? d.tableHigh : 20000.0;
    const auto last = (double) (d.table.size() - 1);
    const double position = last * juce::jlimit (0.0, 1.0, std::log (frequency / low) / std::log (high / low));
    // At the very top the last pair is used with t = 1, so i + 1 stays inside the table.
    const auto i = std::min ((size_t) position, d.table.size() - 2);
    const double t = position - (double) i;
    return d.table[i] + (d.table[i + 1] - d.table[i]) * t;
}
} // namespace

std::vector<float> toneCurve (const ToneDescription& d)
{
    std::vector<double> v ((size_t) tonePoints, 0.0);
    for (int i = 0; i < tonePoints; ++i)
    {
        // Equal ratios between points, from 30 Hz at i = 0 to 16000 Hz at i = 39.
        const double f = 30.0 * std::pow (533.3333333333334, (double) i / 39.0);
        if (! d.bands.empty())
            for (const auto& b : d.bands)
                v[(size_t) i] += bandDb (b, f);
        else if (d.table.size() >= 2)
            v[(size_t) i] = tableDb (d, f);
    }
    const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    const double low = *lo, span = *hi - *lo;
    std::vector<float> curve ((size_t) tonePoints, 0.5f);
    // Only the shape survives: a 3 dB and a 12 dB boost both fill 0 to 1. Below 0.1 dB of span the
    // curve stays a flat 0.5, which also avoids dividing by zero.
    if (span >= 0.1)
        for (size_t i = 0; i < v.size(); ++i)
            curve[i] = (float) ((v[i] - low) / span);
    return curve;
}

// ---- cell layout ----

CellLayout layCells (const ConsoleLayout& layout, const ToneControls& tones, const SwitchTable& table)
{
    CellLayout cells;
    cells.labelSize = layout.labelTextSize;

    const int toneCount = std::min (6, tones.names.size());
    const auto toneRow = placeRow (layout.toneRow, toneCount);
    cells.toneScale = toneRow.scale;
    // The loop follows the placed centres, as placeRow may have dropped some tones.
    for (size_t i = 0; i < toneRow.centres.size(); ++i)
    {
        const auto c = toneRow.centres[i];
        const float s = toneRow.scale * layout.toneKnobSize;
        const float w = toneRow.scale * layout.toneRow.pitch - 8.0f;
        ToneCell cell;
        cell.knob = { c.x - s / 2.0f, c.y - s / 2.0f, s, s };
        cell.label = { c.x - w / 2.0f, layout.toneLabelTop + layout.toneLabelOffset - 14.0f, w, 28.0f };
        cell.name = tones.names[(int) i];
        cell.index = (int) i;
        cell.parameterId = tones.parameterIds[(int) i];
        // There may be fewer descriptions than names; such a tone keeps its cell without a curve.
        if (i < tones.descriptions.size())
            cell.curve = toneCurve (tones.descriptions[i]);
        cells.tones.push_back (std::move (cell));
    }

    if (layout.hasSwitches)
        for (size_t i = 0; i < 2; ++i)
        {
            const float w = layout.switchWidth > 0.0f ? layout.switchWidth : layout.buttonSize;
            const float h = layout.switchHeight > 0.0f ? layout.switchHeight : layout.buttonSize;
            const auto box = juce::Rectangle<float> (w, h).withCentre (layout.switchCentres[i]);
            cells.cells.push_back ({ box, box, i == 0 ? "HPF" : "LPF", true, true });
        }
    // Taken before the switch cells are added, so table entry j is cell firstSwitchCell + j: 2 + j
    // with the two filter cells, j without them.
    cells.firstSwitchCell = (int) cells.cells.size();

    const auto row = placeRow (layout.switchRow, (int) table.size());
    cells.switchScale = row.scale;
    const float g = row.scale * layout.buttonSize;
    for (size_t j = 0; j < row.centres.size(); ++j)
    {
        const auto c = row.centres[j];
        const auto& e = table[j];
        PlainCell cell;
        cell.button = { c.x - g / 2.0f, c.y - g / 2.0f, g, g };
        if (layout.labelsOnButtons)
            cell.label = cell.button;
        else
        {
            // Every second label moves to line A so that neighbours don't collide. Captioned
            // entries stay on line B, because their caption may take line A.
            const bool lineA = layout.stagger && (j % 2) == 1 && e.caption.isEmpty();
            const float line = lineA ? layout.switchLabelLineA : layout.switchLabelLineB;
            cell.label = { c.x - layout.switchLabelWidth / 2.0f, line - 10.0f, layout.switchLabelWidth, 20.0f };
        }
        cell.text = e.label;
        cell.active = ! e.inactive;
        cell.onButton = layout.labelsOnButtons;
        cells.cells.push_back (cell);
    }

    for (size_t first = 0; first < row.centres.size();)
    {
        size_t last = first;
        // Neighbours with the same slot and caption form one run under one caption.
        while (last + 1 < row.centres.size() && table[last + 1].slot == table[first].slot && table[last + 1].caption == table[first].caption)
            ++last;
        if (table[first].caption.isNotEmpty())
        {
            const float x0 = row.centres[first].x, x1 = row.centres[last].x;
            // Half a pitch is added at each end: centres 100 and 160 with pitch 60 give a caption
            // from 70 to 190.
            const float width = row.scale * layout.switchRow.pitch + (x1 - x0);
            const float line = ! layout.labelsOnButtons && layout.switchLabelLineA > 0.0f ? layout.switchLabelLineA
                                                                                         : row.centres[first].y - g / 2.0f - 12.0f;
            cells.captions.push_back ({ { (x0 + x1) / 2.0f - width / 2.0f, line - 10.0f, width, 20.0f }, table[first].caption });
        }
        first = last + 1;
    }

    if (layout.frameHeight > 0.0f && ! row.centres.empty())
    {
        const float s = row.scale, pitch = layout.switchRow.pitch;
        const float left = row.centres.front().x - s * pitch / 2.0f - s * layout.frameLeftMargin;
        const float top = layout.switchRow.top + layout.switchRow.height / 2.0f - layout.frameHeight * s / 2.0f;
        // The right edge minus left. Centres from 100 to 220, pitch 60 and margins of 10 at scale
        // 1 give left 60, right 260 and width 200.
        const float width = s * layout.frameRightMargin + row.centres.back().x + s * pitch / 2.0f - left;
        cells.frame = { left, top, width, layout.frameHeight * s };
    }
    return cells;
}
} // namespace dunmere::face
