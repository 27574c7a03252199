#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace dunmere
{
struct Product;
}

namespace dunmere::ui
{
// The message the missing data screen shows for a product name and its candidate folders.
juce::String missingDataMessage (const juce::String& productName, const juce::StringArray& candidateFolders);

// The whole editor shown when the product's art cannot be found: where the data folder belongs.
class FactoryMissingEditor final : public juce::AudioProcessorEditor
{
public:
    FactoryMissingEditor (juce::AudioProcessor&, const Product&);
    const juce::String& message() const noexcept { return text; }
    void paint (juce::Graphics&) override;

private:
    const Product& product;
    juce::String text;
};

// The largest rectangle inside area that meets none of the obstacles (by area; first found wins).
juce::Rectangle<int> largestFreeRectangle (juce::Rectangle<int> area, const std::vector<juce::Rectangle<int>>& obstacles);

// A floating notice over an editor that repeats the source's text and sits where it hides the
// least; hidden while the text is empty. Deletes itself with its host.
class MissingFileBanner final : public juce::Component,
                                private juce::ComponentListener,
                                private juce::Timer
{
public:
    // Made by `lay`; the host's deletion deletes it.
    static MissingFileBanner& lay (juce::Component& host, std::function<juce::String()> textSource);

    const juce::String& currentText() const noexcept { return text; }
    // One tick of the 4 Hz timer (also run once when laid).
    void tick();
    // Finds the banner's place in the host; skipped when neither the text nor the host's layout changed.
    void place();
    int placementScans() const noexcept { return scans; }
    void paint (juce::Graphics&) override;

private:
    MissingFileBanner (juce::Component& host, std::function<juce::String()> textSource);
    ~MissingFileBanner() override;
    void timerCallback() override { tick(); }
    void componentMovedOrResized (juce::Component&, bool, bool resized) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    juce::Rectangle<int> findPlace();
    juce::int64 layoutStamp() const;

    juce::Component* host;
    std::function<juce::String()> textSource;
    juce::String text, placedText;
    juce::int64 placedStamp = 0;
    bool placedOnce = false;
    int scans = 0;
};
} // namespace dunmere::ui
