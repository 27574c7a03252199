/*
 * Turns a set of art files into the callbacks the 3D view loads from: one decodes WebP pictures,
 * one derives a glow picture from the lamp, and two hand over craft files as bytes or as text.
 * Pictures are looked up by a mapped file name, while bytes and text share one reader that puts
 * the craft folder in front of the path. Failure is reported by value: false, an empty picture or
 * empty data.
 */
#include "editor/ViewArt.h"

#include "editor/CabinArt.h"
#include "face/Picture.h"

#include <webp/decode.h>

namespace dunmere::kestrine
{
namespace
{
std::string pictureFile (const std::string& name)
{
    // These two names map straight to their file, so "dashboard" reads dashboard.webp; a name such
    // as "door" would read door_clean.webp.
    if (name == "dashboard" || name == "wheel_lamp")
        return name + ".webp";
    return name + "_clean.webp";
}

std::vector<std::uint8_t> readCraft (const worlds::Files& files, const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (! files.read || ! files.read ("craft/" + path, bytes))
        bytes.clear();
    return bytes;
}
} // namespace

KestrineGl::Art artOf (const worlds::Files& files)
{
    KestrineGl::Art art;
    art.picture = [files] (const std::string& name, KestrineGl::Picture& out)
    {
        // The size stays 0 x 0 until decoding has succeeded, so a caller that reuses a picture
        // cannot take the old size for the new one.
        out.width = out.height = 0;
        // A plain local: a thread_local here would give the plug-in modules dynamic TLS, which
        // hosts that load and unload them cannot rely on.
        std::vector<std::uint8_t> bytes;
        if (! files.read || ! files.read (pictureFile (name), bytes))
        {
            bytes.clear();
            out.pixels.clear();
            return false;
        }
        int w = 0, h = 0;
        if (bytes.empty() || ! WebPGetInfo (bytes.data(), bytes.size(), &w, &h))
            return false;
        if (w < 1 || h < 1 || w > largestLayerSide || h > largestLayerSide)
            return false;
        // The cast comes first so that the whole product is worked out in 64 bits; the 4 is the
        // bytes of one RGBA pixel.
        const std::int64_t size = (std::int64_t) w * h * 4;
        try
        {
            out.pixels.resize ((std::size_t) size);
        }
        catch (const std::bad_alloc&)
        {
            out.pixels.clear();
            return false;
        }
        if (WebPDecodeRGBAInto (bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(), w * 4) == nullptr)
        {
            out.pixels.clear();
            return false;
        }
        out.width = w;
        out.height = h;
        return true;
    };
    art.glow = [] (const KestrineGl::Picture& lamp)
    {
        KestrineGl::Picture out;
        if (! ::scene::consistentPicture (lamp))
            return out;
        auto glow = lampGlowPicture (lamp.pixels.data(), lamp.width, lamp.height);
        if (glow.empty())
            return out;
        out.width = glow.width;
        out.height = glow.height;
        out.pixels = std::move (glow.pixels);
        return out;
    };
    art.bytes = [files] (const std::string& path) { return readCraft (files, path); };
    art.text = [files] (const std::string& path)
    {
        const auto bytes = readCraft (files, path);
        return std::string (bytes.begin(), bytes.end());
    };
    return art;
}

KestrineGl::Art craftArt()
{
    return artOf (face::shippedFiles ({ "craft" }));
}
} // namespace dunmere::kestrine
