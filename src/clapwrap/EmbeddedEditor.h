#pragma once

#include "clapwrap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace clapwrap
{
// The processor's editor as a host embeds it: a top-level holder (the window put into the host's
// X11 window) with the editor inside, scaled to the host's scale. Sizes given to and taken from
// the host are in its pixels; the editor keeps its own units. Message thread only.
class EmbeddedEditor final : public juce::Component
{
public:
    // Asks the host to resize its window to the given pixels; false when it refuses.
    using ResizeRequest = std::function<bool (std::uint32_t width, std::uint32_t height)>;

    // Null when the processor makes no editor. A host scale of 0 leaves the scale to the display.
    static std::unique_ptr<EmbeddedEditor> create (juce::AudioProcessor&, double hostScale, ResizeRequest);
    ~EmbeddedEditor() override;

    void size (std::uint32_t& width, std::uint32_t& height) const;
    bool resizable() const;
    clapabi::GuiResizeHints hints() const;
    // The nearest size the editor can take to the given one (host pixels); false when it cannot
    // be resized.
    bool adjust (std::uint32_t& width, std::uint32_t& height) const;
    // Takes the nearest size it can; true when that is the one asked for.
    bool setHostSize (std::uint32_t width, std::uint32_t height);
    static bool acceptableScale (double scale);
    void setHostScale (double scale);
    bool embedInto (unsigned long x11Window);

    juce::AudioProcessorEditor& editor() const { return *content; }

private:
    EmbeddedEditor (juce::AudioProcessor&, juce::AudioProcessorEditor*, double hostScale, ResizeRequest);

    // Display pixels per unit of this holder, and the host pixels per editor unit.
    double pixelScale() const;
    double totalScale() const;
    juce::Rectangle<int> boundsForEditor() const;
    juce::Point<int> editorSizeFor (std::uint32_t width, std::uint32_t height) const;
    juce::Point<int> constrained (juce::Point<int> editorSize) const;
    void applyEditorSize (juce::Point<int> editorSize);
    void fitToEditor();

    void childBoundsChanged (juce::Component*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> content;
    double hostScale = 0.0;
    ResizeRequest requestResize;
    juce::Point<int> lastEditorSize;
    bool resizingContent = false, resizingSelf = false;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedEditor)
};
} // namespace clapwrap
