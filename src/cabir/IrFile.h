#pragma once

// Impulse-response file bytes from outside (user files, saved states): WAV or AIFF, checked
// by our own header walk before JUCE's readers see them.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace cabir
{

constexpr double minIrRate = 8000.0;
constexpr double maxIrRate = 768000.0;
constexpr double maxIrSeconds = 5.0;

// Walks the RIFF/WAVE or FORM/AIFF(C) chunks: every chunk must lie inside the bytes, the
// encoding must be one the readers decode (PCM 8/16/24/32 or 32-bit float), and the rate,
// length and channel count within the accepted ranges. The message says what is wrong.
juce::Result checkIrBytes(const void* data, size_t size);

// A reader over the bytes (not copied: they must outlive the reader; an AIFF file with a loop
// category chunk is read from the reader's own copy with that chunk hidden), or null with the
// reason in `why` when given.
std::unique_ptr<juce::AudioFormatReader> openIrReader(const void* data, size_t size, juce::String* why = nullptr);

struct DecodedIr
{
    std::vector<float> samples; // the first channel
    double sampleRate = 0.0;
};

// The first channel of the file; `out` is left alone on failure.
juce::Result decodeIr(const void* data, size_t size, DecodedIr& out);

} // namespace cabir
