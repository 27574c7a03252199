#pragma once

#include "face/ArtFiles.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dunmere::kestrine
{
// The art loaders handed to the 3D view. The view's renderer takes the same shapes; this
// stand-in lets the editor fill them without reaching into the renderer.
struct KestrineGl
{
    // Straight-alpha RGBA pixels, rows top to bottom, packed.
    struct Picture
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> pixels;
    };

    struct Art
    {
        std::function<bool (const std::string& name, Picture& out)> picture;
        std::function<std::vector<std::uint8_t> (const std::string& path)> bytes;
        std::function<std::string (const std::string& path)> text;
    };
};

// The three loaders over an art file set, each holding its own copy of the set.
KestrineGl::Art artOf (const worlds::Files& files);
// The product's shipped art with its "craft" folder.
KestrineGl::Art craftArt();
} // namespace dunmere::kestrine
