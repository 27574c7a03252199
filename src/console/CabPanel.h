#pragma once

#include "face/Emblem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace dunmere::channels
{
class Channels;
}

namespace dunmere::face
{
// The panel in which the player picks a cabinet file, adds, saves, renames and removes cabinet
// files and switches the cabinet off. It reads the processor's cabinet store and follows it four
// times a second; every file action is left to its owner through the callbacks. Message thread.
class CabPanel : public juce::Component, private juce::Timer
{
public:
    // What the panel reads of the store; the constructor taking the store fills it.
    struct Source
    {
        std::function<juce::Array<juce::File>()> files;
        std::function<int()> firstUser;
        std::function<int()> current; // -1 when none
        std::function<bool()> isOn;
        // The folder of shipped file i relative to the factory cabinet folder ("/" separators);
        // empty when the file lies directly in it or elsewhere.
        std::function<juce::String (int)> shippedFolder;
    };

    struct Group
    {
        juce::String name;
        int first = 0, count = 0;
        bool operator== (const Group& o) const { return name == o.name && first == o.first && count == o.count; }
    };

    class Lists : public juce::Component
    {
    public:
        explicit Lists (CabPanel& owner) : panel (owner) {}
        void layOut (int rows);
        juce::Rectangle<int> cellOf (int file) const;
        int fileAt (juce::Point<int>) const;
        int groupX (int group) const;
        int columnWidth (int group) const { return widths[(size_t) group]; }
        int hovered() const noexcept { return hover; }

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        int groupOf (int file) const;

        CabPanel& panel;
        int rows = 1;
        std::vector<int> widths;
        int hover = -1;
    };

    CabPanel (channels::Channels& store, int width, int height);
    CabPanel (Source, int width, int height);
    ~CabPanel() override;

    std::function<void (int index)> onPick;
    std::function<void()> onAdd, onSave, onRename, onRemove, onOk, onBypass;

    void refresh();

    // Shipped files group by their folder under the factory cabinet folder, in runs; then "Yours".
    static std::vector<Group> groupsOf (int fileCount, int firstUser, const std::function<juce::String (int)>& shippedFolder);
    // The name a cabinet file is shown by.
    static juce::String shownName (const juce::File&);

    const std::vector<Group>& getGroups() const noexcept { return groups; }
    const juce::Array<juce::File>& getFiles() const noexcept { return fileCopy; }
    int getFirstUser() const noexcept { return firstUser; }
    int getCurrent() const noexcept { return current; }
    bool isBypassed() const noexcept { return bypassed; }
    int getRows() const noexcept { return rows; }
    Lists& getLists() noexcept { return lists; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    panel::WordKey& getKey (const juce::String& caption);

private:
    void timerCallback() override { refresh(); }
    void layOut();
    void scrollToCurrent();

    Source source;
    int givenWidth = 0, givenHeight = 0;
    juce::Array<juce::File> fileCopy;
    int firstUser = 0, current = -1, rows = 6;
    bool bypassed = false, laidOut = false;
    std::vector<Group> groups;
    Lists lists { *this };
    juce::Viewport viewport;
    std::vector<std::unique_ptr<panel::WordKey>> keys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabPanel)
};
} // namespace dunmere::face
