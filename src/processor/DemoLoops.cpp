/*
 * Decodes a demo loop fully into memory and plays it over the audio buffer, repeating it and
 * stepping at the ratio of the two sample rates. Loading and playback share the loop pointer under
 * a spin lock, while start, stop and rewind pass through atomic flags.
 */
#include "processor/DemoLoops.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace dunmere
{
bool DemoCatalogue::anyFileExists() const
{
    for (int i = 0; i < files.size(); ++i)
        if (fileOf (i).existsAsFile())
            return true;
    return false;
}

DemoCatalogue demoCatalogue (bool bass, const juce::File& factoryFolder)
{
    DemoCatalogue c;
    c.folder = factoryFolder.getChildFile ("Demo");
    if (bass)
    {
        c.titles = { "Finger groove", "Pick drive" };
        c.files = { "bass-finger-groove.wav", "bass-pick-drive.wav" };
    }
    else
    {
        c.titles = { "Clean chords", "Crunch riff", "Lead line" };
        c.files = { "guitar-clean-chords.wav", "guitar-crunch-riff.wav", "guitar-lead-line.wav" };
    }
    return c;
}

bool DemoLoops::load (int j, double processorRate)
{
    if (j < 0 || j >= list.files.size())
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (list.fileOf (j)));
    // The upper limit keeps the casts to int below from overflowing.
    if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;
    auto fresh = std::make_unique<Loop>();
    fresh->samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&fresh->samples, 0, (int) reader->lengthInSamples, 0, true, true))
        return false;
    fresh->rate = reader->sampleRate > 0.0 ? reader->sampleRate : processorRate;
    {
        // Only pointers change hands under the lock; decoding is already done, and the old loop is
        // freed after release.
        const juce::SpinLock::ScopedLockType hold (lock);
        std::swap (loop, fresh);
    }
    // The old loop is freed here, on the message thread.
    fresh.reset();
    rewind.store (true);
    selectedLoop.store (j);
    playing.store (true);
    return true;
}

void DemoLoops::stopAndRewind()
{
    playing.store (false);
    rewind.store (true);
}

void DemoLoops::playInto (juce::AudioBuffer<float>& buffer, double sampleRate) noexcept
{
    // Only this function touches the position, so other threads request a rewind by flag. It is
    // consumed even while stopped.
    if (rewind.exchange (false))
        position = 0.0;
    if (! playing.load (std::memory_order_relaxed))
        return;
    // On an early return the buffer keeps its contents.
    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked() || loop == nullptr || sampleRate <= 0.0)
        return;
    const auto& s = loop->samples;
    const int length = s.getNumSamples();
    // A 44100 Hz loop at 48000 Hz advances 0.91875 samples per output sample; the fraction is
    // dropped when reading, without interpolation.
    const double step = loop->rate / sampleRate;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // After a swap the position may still belong to a longer loop, so it is clamped.
        const int at = juce::jlimit (0, length - 1, (int) position);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, s.getSample (juce::jmin (ch, s.getNumChannels() - 1), at));
        position += step;
        // Subtracting the length keeps the fraction: with 100 samples, 100.4 becomes 0.4.
        if (position >= (double) length)
            position -= (double) length;
    }
}
} // namespace dunmere
