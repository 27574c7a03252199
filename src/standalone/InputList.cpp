/*
 * Shows a titled grid of numbered inputs with level meters and reports clicks on them. The
 * constructor fixes the grid and the component's size; drawing and hit testing both use
 * cellBounds, so they agree. Selection, badge and level are asked of the callbacks at each paint.
 */
#include "standalone/InputList.h"

#include <cmath>

namespace corvanel::appkit
{
InputList::InputList (const juce::String& t, int n, const InputListStyle& s, Callbacks c)
    : title (t), count (juce::jlimit (1, 64, n)), style (s), callbacks (std::move (c))
{
    // Both divisions round up, giving at most eight rows: 20 inputs make 3 columns of 7 rows. The
    // count is at least 1, so neither value is zero.
    columns = (count + 7) / 8;
    rows = (count + columns - 1) / columns;
    const auto font = style.makeFont (style.fontHeight);
    const int titleWidth = juce::roundToInt (style.textWidth (title.toUpperCase(), font));
    const int width = juce::jmax (columns * cellWidth + 20, titleWidth + 36);
    xOffset = (width - columns * cellWidth) / 2;
    setSize (width, rows * cellHeight + 48);
    startTimerHz (30);
}

juce::Rectangle<int> InputList::cellBounds (int i) const noexcept
{
    // Cells fill downwards, then to the right: with 7 rows, index 9 is column 1, row 2.
    return { xOffset + (i / rows) * cellWidth, gridTop + (i % rows) * cellHeight, cellWidth, cellHeight };
}

int InputList::cellAt (juce::Point<int> p) const noexcept
{
    for (int i = 0; i < count; ++i)
        if (cellBounds (i).contains (p))
            return i;
    // Reached for the title, the margins and the unused places of the last column.
    return -1;
}

void InputList::paint (juce::Graphics& g)
{
    const auto font = style.makeFont (style.fontHeight);
    const int width = getWidth(), height = getHeight();
    g.fillAll (style.background);

    g.setColour (style.title);
    style.drawText (g, title.toUpperCase(), { 18.0f, 0.0f, width > 36 ? (float) (width - 36) : 0.0f, (float) juce::jmin (height, 38) },
                    font, juce::Justification::centredLeft);

    for (int i = 0; i < count; ++i)
    {
        const auto cell = cellBounds (i).toFloat();
        const float x = cell.getX(), y = cell.getY();
        const bool selected = callbacks.isSelected != nullptr && callbacks.isSelected (i);
        if (selected)
        {
            const juce::Rectangle<float> r (x + 2.0f, y + 2.0f, 152.0f, 24.0f);
            g.setColour (style.selectedFill);
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (style.accent);
            g.drawRoundedRectangle (r, 4.0f, 1.0f);
        }
        const auto ink = selected ? style.accent : style.text;
        g.setColour (ink);
        style.drawText (g, "IN " + juce::String (i + 1), { x + 10.0f, y, 44.0f, 28.0f }, font, juce::Justification::centredLeft);

        // The meter starts at x + 58. At 62 wide it ends at x + 120, clear of the badge at x +
        // 126.
        float meterWidth = 86.0f;
        const auto badge = callbacks.badge != nullptr ? callbacks.badge (i) : juce::String();
        if (badge.isNotEmpty())
        {
            g.setColour (ink);
            style.drawText (g, badge, { x + 126.0f, y, 18.0f, 28.0f }, font, juce::Justification::centredRight);
            meterWidth = 62.0f;
        }
        g.setColour (style.meterTrack);
        g.fillRoundedRectangle ({ x + 58.0f, y + 11.0f, meterWidth, 6.0f }, 3.0f);

        const float level = callbacks.level != nullptr ? callbacks.level (i) : 0.0f;
        // Zero has no logarithm, so silence gets a fixed low figure. With a floor of -60, level
        // 0.1 is -20 dB, a fraction of 0.67.
        const float db = level > 0.0f ? 20.0f * std::log10 (level) : -200.0f;
        const float fraction = juce::jlimit (0.0f, 1.0f, (db - style.floorDb) / (0.0f - style.floorDb));
        if (fraction > 0.0f)
        {
            g.setColour (db >= style.hotDb ? style.meterHot : style.meterFill);
            // At least as wide as it is high, so a faint level still shows as a round dot.
            g.fillRoundedRectangle ({ x + 58.0f, y + 11.0f, juce::jmax (meterWidth * fraction, 6.0f), 6.0f }, 3.0f);
        }
    }
}

void InputList::mouseDown (const juce::MouseEvent& e)
{
    const int i = cellAt (e.getPosition());
    if (i < 0)
        return;
    // The click callback may delete this list; the pointer then turns null and repaint is skipped.
    juce::Component::SafePointer<InputList> self (this);
    if (callbacks.clicked != nullptr)
        callbacks.clicked (i, e.mods);
    if (self != nullptr)
        repaint();
}
} // namespace corvanel::appkit
