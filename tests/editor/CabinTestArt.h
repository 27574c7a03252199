/*
 * Makes small pictures in memory, encodes them as lossless WebP and puts them in a throwaway
 * folder that art can be loaded from. A picture goes through the encoder into bytes, the bytes
 * into a named file, and the file set made over the folder finds them again by that name. A
 * separate reader fetches single pixels from a decoded image.
 */
#pragma once

#include "face/ArtFiles.h"

#include <juce_graphics/juce_graphics.h>
#include <webp/encode.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cabintest
{
// A straight-alpha RGBA picture, filled by a function of the pixel.
struct Rgba
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

    Rgba (int w, int h, const std::function<juce::uint32 (int x, int y)>& argbAt = {}) : width (w), height (h)
    {
        // Zeroed first, so a picture made without a fill function is fully transparent.
        pixels.assign ((std::size_t) w * h * 4, 0);
        if (argbAt)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto c = argbAt (x, y);
                    auto* p = &pixels[((std::size_t) y * w + x) * 4];
                    // 0xAARRGGBB is split into bytes in R, G, B, A order: 0x80102030 is stored as
                    // 10 20 30 80.
                    p[0] = (std::uint8_t) (c >> 16);
                    p[1] = (std::uint8_t) (c >> 8);
                    p[2] = (std::uint8_t) c;
                    p[3] = (std::uint8_t) (c >> 24);
                }
    }
};

// Lossless, so that decoded pixels are exactly the ones given.
inline std::vector<std::uint8_t> losslessWebP (const Rgba& image)
{
    std::uint8_t* out = nullptr;
    const auto size = WebPEncodeLosslessRGBA (image.pixels.data(), image.width, image.height, image.width * 4, &out);
    // A failed encode gives size 0 and a null pointer, and so an empty vector.
    std::vector<std::uint8_t> bytes (out, out + size);
    WebPFree (out);
    return bytes;
}

// A temporary art folder and a file set over it.
struct ArtFolder
{
    juce::File root = juce::File::createTempFile ("cabin-art");

    ArtFolder() { root.createDirectory(); }
    ~ArtFolder() { root.deleteRecursively(); }

    void write (const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const auto file = root.getChildFile (juce::String::fromUTF8 (name.c_str()));
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
    }
    void write (const std::string& name, const Rgba& image) const { write (name, losslessWebP (image)); }

    dunmere::worlds::Files files() const
    {
        // The lambdas keep a copy of the path, not of this object.
        const auto r = root;
        const auto resolve = [r] (const std::string& name) { return dunmere::worlds::confinedChild (r, name); };
        return dunmere::worlds::juceFiles (resolve, resolve);
    }
};

inline juce::uint32 pixelAt (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    // Reads the stored word, so the image needs four bytes a pixel; ARGB images hold premultiplied
    // colour.
    return *reinterpret_cast<const juce::uint32*> (d.getPixelPointer (x, y));
}
} // namespace cabintest
