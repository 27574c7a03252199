/*
 * Shows the MIDI inputs as switches on the left and a command reference on the right, with keys to
 * copy the reference or save it as a file. The text is laid out once in the constructor into rows
 * with fixed positions, and paint only draws them. The device list is cached in two parallel
 * arrays that refreshDevices replaces together; it also sets the panel's size, from the taller of
 * the two sides. Without a standalone holder the device side is left out and the panel is
 * narrower.
 */
#include "standalone/MidiPanel.h"

#include "face/FaceKit.h"
#include "standalone/StandaloneHolder.h"

#include <cmath>

namespace dunmere::face
{
namespace
{
using standalone::StandalonePluginHolder;

constexpr float tracking = 0.08f;
// Two entry cells of 184 side by side. With the left edge at 336 or 16 the text ends at 704 or
// 384, which leaves a margin of 16 in both panel widths.
constexpr int referenceWidth = 368;

juce::Font panelFont (float height) { return uiFont (height).withExtraKerningFactor (tracking); }
juce::Colour dimLavender() { return juce::Colour (MidiPanel::lavender).withAlpha (0.45f); }
juce::Colour softLavender() { return juce::Colour (MidiPanel::lavender).withAlpha (0.85f); }

constexpr int entryCell = 184, entryKey = 44, widestKey = 96, entryIndent = 12;

// Measured in upper case and with the tracking, because that is how drawLine draws it; the plain
// text would come out too narrow.
float keyTextWidth (const juce::String& t) { return panelFont (13.0f).getStringWidthFloat (t.toUpperCase()); }

// An entry's two sides each on one line of their columns where they fit; the words after the key
// wrapped where they do not; a key wider than any column on a line of its own. Nothing is cut off.
void wrapEntry (MidiPanel::HelpRow& row, int keyColumn)
{
    row.keyWidth = keyColumn;
    row.keyAbove = keyTextWidth (row.left) > (float) keyColumn;
    const float valueWidth = (float) (row.keyAbove ? entryCell - entryIndent : entryCell - keyColumn) - 4.0f;
    row.layout.reset();
    row.height = 20;
    // An entry without a layout is drawn as one line of height 20. A key on its own line never
    // returns here, as its words need the layout to be drawn at all.
    if (! row.keyAbove && keyTextWidth (row.right) <= valueWidth)
        return;
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (row.right.toUpperCase(), panelFont (13.0f), juce::Colour (MidiPanel::nearWhite));
    row.layout = std::make_shared<juce::TextLayout>();
    row.layout->createLayout (text, valueWidth);
    // The 18 for the key line and the 3 above the words are the offsets paint uses, so the two
    // places must change together. A layout 31.2 high beside its key gives 3 + 32 + 3 = 38.
    row.height = (row.keyAbove ? 18 : 3) + (int) std::ceil (row.layout->getHeight()) + 3;
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float height, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (panelFont (height));
    g.drawText (text.toUpperCase(), r, juce::Justification::centredLeft, true);
}
} // namespace

MidiPanel::MidiPanel (const juce::String& id, const juce::String& text) : productId (id), commandsText (text)
{
    hoverRow = -1;
    // Must come before refreshDevices, which works out the panel height from textHeight.
    layoutText();
    addAndMakeVisible (copyKey);
    addAndMakeVisible (saveKey);
    copyKey.onClick = [this] {
        juce::SystemClipboard::copyTextToClipboard (commandsText);
        flash (copyKey, "Copied");
    };
    saveKey.onClick = [this] { saveCommands(); };
    refreshDevices();
    startTimer (500);
}

MidiPanel::~MidiPanel() = default;

// Starting the key's timer again restarts its interval, so a second click shows the text for the
// full 1.4 seconds.
void MidiPanel::flash (panel::WordKey& key, const juce::String& text)
{
    key.flashText = text;
    key.startTimer (1400);
    key.repaint();
}

// Sorts the lines by form: a tab makes an entry, an empty line a gap, a full stop at the end a
// paragraph, and the rest are headings. Entries in a row form a table in two columns, and they get
// their positions when closeTable runs.
void MidiPanel::layoutText()
{
    rows.clear();
    textHeight = 0;
    juce::StringArray lines;
    // Blank lines at the end are cut off here, or they would add empty gaps to the height.
    lines.addLines (commandsText.trimEnd());
    // An index and not a pointer, since rows may move in memory as it grows.
    int tableStart = -1;

    const auto closeTable = [&] {
        if (tableStart < 0)
            return;
        const int n = (int) rows.size() - tableStart;
        // Rounded up so the left column takes the odd entry: 5 entries split into 3 and 2. It also
        // keeps k / g at 0 or 1, the two indices of columnHeight.
        const int g = (n + 1) / 2;
        int columnHeight[2] {};
        // One key column for the table, as wide as its keys that fit in a third of a cell.
        float keys = (float) entryKey - 6.0f;
        // Keys wider than 90 are passed over, so that one long key does not squeeze the words of
        // the whole table. A widest key of 50.4 gives a column of 51 + 6 = 57.
        for (int k = 0; k < n; ++k)
            if (const float w = keyTextWidth (rows[(size_t) (tableStart + k)].left); w <= (float) widestKey - 6.0f)
                keys = juce::jmax (keys, w);
        const int keyColumn = juce::jlimit (entryKey, widestKey, (int) std::ceil (keys) + 6);
        for (int k = 0; k < n; ++k)
        {
            auto& row = rows[(size_t) (tableStart + k)];
            wrapEntry (row, keyColumn);
            row.x = (k / g) * entryCell;
            row.y = textHeight + columnHeight[k / g];
            // The columns grow separately, as wrapped entries differ in height; the table then
            // takes up the taller one.
            columnHeight[k / g] += row.height;
        }
        textHeight += juce::jmax (columnHeight[0], columnHeight[1]);
        tableStart = -1;
    };

    for (auto line : lines)
    {
        // Trimmed before the tab test, so a tab at the end of a line does not make it an entry.
        line = line.trimEnd();
        HelpRow row;
        if (line.containsChar ('\t'))
        {
            row.kind = HelpRow::entry;
            row.left = line.upToFirstOccurrenceOf ("\t", false, false).trim();
            row.right = line.fromFirstOccurrenceOf ("\t", false, false).trim();
            row.height = 20;
            if (tableStart < 0)
                tableStart = (int) rows.size();
            rows.push_back (std::move (row));
            continue;
        }
        // The table has to be placed before this line takes its y from textHeight, or the two
        // would overlap.
        closeTable();
        if (line.isEmpty())
        {
            row.kind = HelpRow::gap;
            row.height = 10;
        }
        else if (line.endsWithChar ('.'))
        {
            row.kind = HelpRow::paragraph;
            row.left = line;
            juce::AttributedString text;
            text.setWordWrap (juce::AttributedString::byWord);
            text.setLineSpacing (4.0f);
            text.append (line.toUpperCase(), panelFont (13.0f), softLavender());
            row.layout = std::make_shared<juce::TextLayout>();
            row.layout->createLayout (text, (float) referenceWidth);
            row.height = (int) std::ceil (row.layout->getHeight()) + 2;
        }
        else
        {
            row.kind = HelpRow::heading;
            row.left = line;
            row.height = 22;
        }
        row.y = textHeight;
        textHeight += row.height;
        rows.push_back (std::move (row));
    }
    // Places a table that ends the text, as no other line follows to close it.
    closeTable();
}

void MidiPanel::refreshDevices()
{
    auto* holder = StandalonePluginHolder::getInstance();
    juce::Array<juce::MidiDeviceInfo> now;
    std::vector<bool> on;
    if (holder != nullptr)
    {
        now = juce::MidiInput::getAvailableDevices();
        for (const auto& d : now)
            on.push_back (holder->deviceManager.isMidiInputDeviceEnabled (d.identifier));
    }
    // The height test lets the first call through: with no devices both lists are equal and empty,
    // and the panel would never get a size.
    if (now == devices && on == enabled && getHeight() > 0)
        return;
    devices = now;
    enabled = on;
    hoverRow = -1;

    // The list starts at 34 and leaves 10 below it, with room for one row even when empty, for
    // "None found". Three devices give 134.
    const int listHeight = holder != nullptr ? juce::jmax (devices.size(), 1) * 30 + 44 : 0;
    // The text is drawn 6 lower than its rows say and the keys start 38 above the bottom, so 58
    // leaves 14 between them: a text of 300 ends at 306, with the keys at 320.
    const int height = juce::jmax (listHeight, textHeight + 58);
    saveKey.setBounds (holder != nullptr ? 618 : 298, height - 38, 86, 28);
    copyKey.setBounds (saveKey.getX() - 96, height - 38, 86, 28);
    setSize (holder != nullptr ? 720 : 400, height);
    repaint();
}

int MidiPanel::rowAt (juce::Point<int> p) const noexcept
{
    // The limits match the highlight that paint draws. The test on y must come before the
    // division, which rounds towards zero and would put a point just above the list in row 0.
    if (p.x < 8 || p.x > 311 || p.y < 34)
        return -1;
    const int i = (p.y - 34) / 30;
    return i < devices.size() ? i : -1;
}

void MidiPanel::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    // The pointer moves far more often than the row changes, so a repaint is asked for only on a
    // change.
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
}

void MidiPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverRow != -1)
    {
        hoverRow = -1;
        repaint();
    }
}

void MidiPanel::mouseDown (const juce::MouseEvent& e)
{
    auto* holder = StandalonePluginHolder::getInstance();
    const int row = rowAt (e.getPosition());
    if (holder == nullptr || row < 0)
        return;
    const auto id = devices[row].identifier;
    // The new state is the opposite of what the device manager reports now, not of the cached
    // flag, which may be out of date.
    holder->deviceManager.setMidiInputDeviceEnabled (id, ! holder->deviceManager.isMidiInputDeviceEnabled (id));
    holder->saveAudioDeviceState();
    refreshDevices();
    // refreshDevices clears the hover row when the list has changed, yet the pointer is still on
    // this row.
    hoverRow = row;
    repaint();
}

void MidiPanel::paint (juce::Graphics& g)
{
    const bool withHolder = StandalonePluginHolder::getInstance() != nullptr;
    if (withHolder)
    {
        drawLine (g, "MIDI inputs", { 16.0f, 4.0f, 288.0f, 26.0f }, 13.0f, dimLavender());
        if (devices.isEmpty())
            drawLine (g, "None found", { 16.0f, 34.0f, 296.0f, 30.0f }, 15.0f, softLavender());
        for (int i = 0; i < devices.size(); ++i)
        {
            const float t = 34.0f + 30.0f * (float) i;
            if (i == hoverRow)
            {
                g.setColour (juce::Colour (violet).withAlpha (0.14f));
                g.fillRoundedRectangle ({ 8.0f, t, 304.0f, 30.0f }, 5.0f);
            }
            const bool on = enabled[(size_t) i];
            g.setColour (juce::Colour (on ? orange : darkBrown));
            g.fillRoundedRectangle ({ 18.0f, t + 12.0f, 12.0f, 6.0f }, 2.0f);
            drawLine (g, devices[i].name, { 40.0f, t, 264.0f, 30.0f }, 15.0f, on ? juce::Colour (nearWhite) : softLavender());
        }
        g.setColour (juce::Colour (violet).withAlpha (0.28f));
        g.fillRect (juce::Rectangle<float> (320.0f, 10.0f, 1.0f, (float) getHeight() - 20.0f));
    }

    const float left = withHolder ? 336.0f : 16.0f;
    for (const auto& row : rows)
    {
        // Rows count from the top of the text, so the column's left edge and the top margin of 6
        // are added here.
        const float x = left + (float) row.x, y = (float) row.y + 6.0f, h = (float) row.height;
        switch (row.kind)
        {
            case HelpRow::heading: drawLine (g, row.left, { x, y, (float) referenceWidth, h }, 13.0f, dimLavender()); break;
            case HelpRow::paragraph:
                if (row.layout != nullptr)
                    row.layout->draw (g, { x, y, (float) referenceWidth, h });
                break;
            case HelpRow::entry:
                // The two branches mirror wrapEntry: a key above has its words indented on the
                // lines below, otherwise they start at the key column. A missing layout beside a
                // key means that the words fit on one line.
                if (row.keyAbove)
                {
                    drawLine (g, row.left, { x, y, (float) entryCell, 18.0f }, 13.0f, softLavender());
                    if (row.layout != nullptr)
                        row.layout->draw (g, { x + (float) entryIndent, y + 18.0f, (float) (entryCell - entryIndent), h - 18.0f });
                }
                else
                {
                    const auto key = (float) row.keyWidth;
                    drawLine (g, row.left, { x, y, key, 20.0f }, 13.0f, softLavender());
                    if (row.layout != nullptr)
                        row.layout->draw (g, { x + key, y + 3.0f, (float) entryCell - key, h - 3.0f });
                    else
                        drawLine (g, row.right, { x + key, y, (float) entryCell - key, 20.0f }, 13.0f, juce::Colour (nearWhite));
                }
                break;
            default: break;
        }
    }
}

void MidiPanel::saveCommands()
{
    const auto initial = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (productId + " MIDI commands.txt");
    // Kept in a member because launchAsync returns at once and the chooser must live until the
    // dialog closes.
    chooser = std::make_unique<juce::FileChooser> ("Save the MIDI commands", initial, "*.txt", true);
    // The panel may be deleted while the dialog is open; the pointer then turns null and the
    // callback does nothing.
    juce::Component::SafePointer<MidiPanel> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [self] (const juce::FileChooser& fc) {
                              if (self == nullptr)
                                  return;
                              const auto file = fc.getResult();
                              // A cancelled dialog gives an empty File.
                              if (file != juce::File())
                                  self->saveTo (file);
                          });
}

bool MidiPanel::saveTo (const juce::File& file)
{
    // Written as UTF-8 without a byte order mark and with plain line feeds on each platform. A
    // failure shows on the key and in the result.
    const bool ok = file.replaceWithText (commandsText, false, false, "\n");
    flash (saveKey, ok ? "Saved" : "Not saved");
    return ok;
}
} // namespace dunmere::face
