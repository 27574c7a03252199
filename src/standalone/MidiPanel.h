#pragma once

#include "face/Emblem.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace dunmere::face
{
// The MIDI sheet: the system's MIDI inputs, each switched on or off for the standalone program
// (only while a standalone holder runs), and the product's MIDI command reference with keys
// to copy and to save it. Message thread only.
class MidiPanel : public juce::Component,
                  private juce::Timer
{
public:
    struct HelpRow
    {
        enum Kind
        {
            gap = 0,
            heading = 1,
            paragraph = 2,
            entry = 3
        };
        int kind = gap;
        juce::String left, right;
        std::shared_ptr<juce::TextLayout> layout;  // paragraphs, and the wrapped right side of entries too long for one line
        bool keyAbove = false;                     // entries whose key is wider than its column: the key on a line of its own
        int keyWidth = 44;                         // entries: the key column of their table
        int x = 0, y = 0, height = 0;
    };

    MidiPanel (const juce::String& productId, const juce::String& commandsText);
    ~MidiPanel() override;

    const std::vector<HelpRow>& getRows() const noexcept { return rows; }
    int getTextHeight() const noexcept { return textHeight; }
    int getHoverRow() const noexcept { return hoverRow; }
    int getNumDevices() const noexcept { return (int) devices.size(); }
    bool isDeviceEnabled (int i) const noexcept { return i >= 0 && i < (int) enabled.size() && enabled[(size_t) i]; }
    panel::WordKey& getCopyKey() noexcept { return copyKey; }
    panel::WordKey& getSaveKey() noexcept { return saveKey; }

    void refreshDevices();
    void saveCommands();
    // Writes the reference to a chosen file and flashes the outcome on the save key.
    bool saveTo (const juce::File&);
    // The device row at a point, or -1.
    int rowAt (juce::Point<int>) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    static constexpr juce::uint32 lavender = 0xffc9b8f5, nearWhite = 0xffece9f6, violet = 0xff9778ff, orange = 0xffff8a3d,
                                  darkBrown = 0xff3a2a22;

private:
    void timerCallback() override { refreshDevices(); }
    void layoutText();
    static void flash (panel::WordKey&, const juce::String&);

    juce::Array<juce::MidiDeviceInfo> devices;
    std::vector<bool> enabled;
    int hoverRow = -1;
    juce::String productId, commandsText;
    std::vector<HelpRow> rows;
    int textHeight = 0;
    panel::WordKey copyKey { "Copy" }, saveKey { "Save" };
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace dunmere::face
