#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace dunmere
{
// The loops a product offers to play through the amp without a guitar plugged in.
struct DemoCatalogue
{
    juce::StringArray titles, files;  // one file name per title
    juce::File folder;

    juce::File fileOf (int i) const { return folder.getChildFile (files[i]); }
    bool anyFileExists() const;
};
DemoCatalogue demoCatalogue (bool bass, const juce::File& factoryFolder);

// The loop that plays in place of the input. The message thread reads files and swaps the
// loop under a short lock; the audio thread only tries that lock, so it never waits.
class DemoLoops
{
public:
    void setCatalogue (DemoCatalogue c) { list = std::move (c); }
    const DemoCatalogue& catalogue() const noexcept { return list; }

    int selected() const noexcept { return selectedLoop.load(); }
    bool isPlaying() const noexcept { return playing.load(); }

    // Reads loop j and makes it the one that plays, selected and playing; false, with nothing
    // changed, when the file cannot be read or holds no samples.
    bool load (int j, double processorRate);
    void stopAndRewind();

    // Audio thread.
    void playInto (juce::AudioBuffer<float>&, double sampleRate) noexcept;

private:
    struct Loop
    {
        juce::AudioBuffer<float> samples;
        double rate = 48000.0;
    };

    DemoCatalogue list;
    juce::SpinLock lock;
    std::unique_ptr<Loop> loop;
    double position = 0.0;
    std::atomic<bool> rewind { false }, playing { false };
    std::atomic<int> selectedLoop { -1 };
};
} // namespace dunmere
