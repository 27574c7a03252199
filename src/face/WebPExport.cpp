/*
 * Encodes images as WebP and writes them to disk in three sizes, with a small object naming the
 * files. writeWebPSet scales the image and calls writeWebP for each size, which gets its bytes
 * from encodeWebP. Failure travels up as an empty block, then false, then an empty var, so callers
 * test the result and get no reason.
 */
#include "face/WebPExport.h"

#include "face/Picture.h"

#include <webp/encode.h>

#include <vector>

namespace dunmere::face
{
juce::MemoryBlock encodeWebP (const juce::Image& source, float quality)
{
    if (! source.isValid())
        return {};
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const int w = image.getWidth(), h = image.getHeight();
    // Checked before any pixels are copied.
    if (w > largestWebPSide || h > largestWebPSide)
        return {};

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    bool translucent = false;
    // An alpha channel alone does not make an image translucent. The scan stops at the first pixel
    // below 255, and if there is none the alpha is left out of the encoding.
    if (source.hasAlphaChannel())
        for (int y = 0; y < h && ! translucent; ++y)
            for (int x = 0; x < w; ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() < 255)
                {
                    translucent = true;
                    break;
                }

    // libwebp takes straight colours; the image holds premultiplied ones.
    const int channels = translucent ? 4 : 3;
    // Widening before multiplying keeps the size from overflowing int.
    std::vector<uint8_t> packed ((size_t) w * (size_t) h * (size_t) channels);
    auto* out = packed.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto p = *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            // Works on a copy, so the image is untouched. Red stored as 128 at alpha 128 becomes
            // 255.
            p.unpremultiply();
            *out++ = p.getRed();
            *out++ = p.getGreen();
            *out++ = p.getBlue();
            if (translucent)
                *out++ = p.getAlpha();
        }

    WebPConfig config;
    if (! WebPConfigInit (&config))
        return {};
    config.quality = juce::jlimit (0.0f, 100.0f, quality);
    // The slowest and most thorough setting libwebp has, trading time for smaller files.
    config.method = 6;
    config.alpha_quality = 100;
    if (! WebPValidateConfig (&config))
        return {};
    WebPPicture picture;
    if (! WebPPictureInit (&picture))
        return {};
    picture.width = w;
    picture.height = h;
    const int imported = translucent ? WebPPictureImportRGBA (&picture, packed.data(), w * 4)
                                     : WebPPictureImportRGB (&picture, packed.data(), w * 3);
    if (! imported)
    {
        // The picture may already own memory, so it is freed on this path too.
        WebPPictureFree (&picture);
        return {};
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit (&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    juce::MemoryBlock result;
    // The bytes are copied into the result before the writer, which owns them, is cleared.
    if (WebPEncode (&config, &picture) && writer.size > 0)
        result.append (writer.mem, writer.size);
    WebPMemoryWriterClear (&writer);
    WebPPictureFree (&picture);
    return result;
}

bool writeWebP (const juce::File& file, const juce::Image& image, float quality)
{
    const auto bytes = encodeWebP (image, quality);
    // Leaving here keeps an existing file as it was when encoding fails.
    if (bytes.isEmpty())
        return false;
    if (! file.getParentDirectory().createDirectory())
        return false;
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::var webPSetEntry (const juce::String& baseName, const juce::String& key)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty (key, baseName + ".webp");
    entry->setProperty (key + "1x", baseName + "@1x.webp");
    entry->setProperty (key + "Half", baseName + "@half.webp");
    return juce::var (entry);
}

juce::var writeWebPSet (const juce::File& folder, const juce::String& baseName, const juce::Image& image,
                        const juce::String& key, float halfQuality)
{
    if (! image.isValid())
        return {};
    const int w = image.getWidth(), h = image.getHeight();
    const auto quality = juce::Graphics::highResamplingQuality;
    bool written = writeWebP (folder.getChildFile (baseName + ".webp"), image, 70.0f);
    // The "1x" file is half the source's size and the "half" file a quarter: 400 x 200 gives 200 x
    // 100 and 100 x 50. written stands last so that the remaining files are still attempted after
    // a failure.
    written = writeWebP (folder.getChildFile (baseName + "@1x.webp"), image.rescaled (std::max (1, w / 2), std::max (1, h / 2), quality), 70.0f) && written;
    written = writeWebP (folder.getChildFile (baseName + "@half.webp"), image.rescaled (std::max (1, w / 4), std::max (1, h / 4), quality), halfQuality) && written;
    // An entry naming files that are not there would pass a broken export off as complete.
    if (! written)
        return {};
    return webPSetEntry (baseName, key);
}
} // namespace dunmere::face
