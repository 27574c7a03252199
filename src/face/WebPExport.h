#pragma once

#include <juce_graphics/juce_graphics.h>

namespace dunmere::face
{
// The image as WebP bytes at quality 0..100 (straight alpha; RGB when fully opaque); empty on
// any failure or for an image larger than 16383 pixels on a side.
juce::MemoryBlock encodeWebP (const juce::Image& image, float quality);

// Encodes and replaces the file's contents; false when nothing was written.
bool writeWebP (const juce::File& file, const juce::Image& image, float quality);

// Writes <baseName>.webp, <baseName>@1x.webp (half size) and <baseName>@half.webp (quarter size)
// and gives their manifest entry; a void var for an invalid image or when any write failed.
juce::var writeWebPSet (const juce::File& folder, const juce::String& baseName, const juce::Image& image,
                        const juce::String& key, float halfQuality);

// The manifest entry of a set: key, key + "1x" and key + "Half" naming the three files.
juce::var webPSetEntry (const juce::String& baseName, const juce::String& key);
} // namespace dunmere::face
