#include "face/Picture.h"

#include <webp/decode.h>

#include <cmath>
#include <mutex>

#if ! JUCE_LITTLE_ENDIAN
 #error "WebP pictures are decoded straight into ARGB pixels, which assumes a little-endian machine"
#endif

namespace dunmere::face
{
void Picture::paint (juce::Graphics& g)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int k = cacheKey();
    if (! cache.isValid() || std::abs (s - cacheScale) > 0.001f || k != key)
    {
        cacheScale = s;
        key = k;
        ++renders;
        cache = juce::Image (juce::Image::ARGB, std::max (1, (int) std::lround ((float) canvasWidth * s)),
                             std::max (1, (int) std::lround ((float) canvasHeight * s)), true);
        juce::Graphics cg (cache);
        cg.addTransform (juce::AffineTransform::scale (s));
        cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        paintingForScreen = true;
        paintCached (cg, s);
        paintingForScreen = false;
        paintCachedAfter (cg, s);
    }
    g.drawImage (cache, juce::Rectangle<float> (0.0f, 0.0f, (float) canvasWidth, (float) canvasHeight),
                 juce::RectanglePlacement::stretchToFit, false);
    paintLive (g);
}

juce::Image Picture::renderAt (float scale)
{
    juce::Image image (juce::Image::ARGB, std::max (1, (int) std::lround ((float) canvasWidth * scale)),
                       std::max (1, (int) std::lround ((float) canvasHeight * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    paintCached (g, scale);
    return image;
}

// ---------------------------------------------------------------------------------------------

namespace
{
struct FactorySource
{
    std::mutex lock;
    std::function<juce::File (const juce::String&)> source;
};

FactorySource& factorySource()
{
    static FactorySource s;
    return s;
}

juce::String overrideFolder()
{
    return developerVariable (artOverrideVariable);
}

std::string utf8 (const juce::String& s)
{
    return s.toStdString();
}
} // namespace

void setFactoryFolderSource (std::function<juce::File (const juce::String& productId)> source)
{
    auto& s = factorySource();
    const std::lock_guard<std::mutex> hold (s.lock);
    s.source = std::move (source);
}

juce::File factoryDataFolder (const juce::String& productId)
{
    std::function<juce::File (const juce::String&)> source;
    {
        auto& s = factorySource();
        const std::lock_guard<std::mutex> hold (s.lock);
        source = s.source;
    }
    return source ? source (productId) : juce::File();
}

juce::String developerVariable (const char* name)
{
#if QV_DEVELOPER_HOOKS
    return juce::SystemStats::getEnvironmentVariable (name, {}).trim();
#else
    juce::ignoreUnused (name);
    return {};
#endif
}

juce::File shippedArtFolder (const juce::String& product)
{
    const auto factory = factoryDataFolder (product);
    if (factory == juce::File())
        return {};
    return factory.getChildFile ("Faces").getChildFile (product);
}

juce::File artFileIn (const juce::String& overrideDir, const juce::String& product, const juce::String& name)
{
    if (overrideDir.isNotEmpty() && juce::File::isAbsolutePath (overrideDir))
    {
        const auto candidate = worlds::confinedChild (juce::File (overrideDir), utf8 (name));
        if (candidate.existsAsFile())
            return candidate;
    }
    return worlds::confinedChild (shippedArtFolder (product), utf8 (name));
}

juce::File artFile (const juce::String& product, const juce::String& name, const char* envVar)
{
    return artFileIn (developerVariable (envVar), product, name);
}

juce::Image decodeWebP (const void* bytes, size_t size, juce::String* reason)
{
    const auto fail = [reason] (const char* why)
    {
        if (reason != nullptr)
            *reason = why;
        return juce::Image();
    };
    if (bytes == nullptr || size == 0)
        return fail ("The image file is empty.");
    WebPBitstreamFeatures features {};
    if (WebPGetFeatures (static_cast<const uint8_t*> (bytes), size, &features) != VP8_STATUS_OK)
        return fail ("The image is not a readable WebP picture.");
    if (features.has_animation)
        return fail ("The image is an animated WebP; only still pictures are read.");
    const std::int64_t w = features.width, h = features.height;
    if (w < 1 || h < 1 || w > largestWebPSide || h > largestWebPSide)
        return fail ("The image is larger than 16383 pixels on a side.");
    // Decoded straight into the picture's own zeroed pixels: on this platform a software ARGB line
    // is B, G, R, A bytes, the order asked of the decoder.
    juce::Image image;
    try
    {
        image = juce::Image (juce::Image::ARGB, (int) w, (int) h, true, juce::SoftwareImageType());
    }
    catch (const std::bad_alloc&)
    {
        return fail ("The image is too large to hold in memory.");
    }
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);
    const std::int64_t stride = out.lineStride, total = stride * h;
    if (out.data == nullptr || out.pixelStride != 4 || stride < w * 4)
        return fail ("The image is too large to hold in memory.");
    if (WebPDecodeBGRAInto (static_cast<const uint8_t*> (bytes), size, out.data, (size_t) total, (int) stride) == nullptr)
        return fail ("The WebP picture is damaged or cut short.");

    for (int y = 0; y < (int) h; ++y)
    {
        auto* row = reinterpret_cast<juce::uint32*> (out.getLinePointer (y));
        for (int x = 0; x < (int) w; ++x)
        {
            const uint8_t* px = reinterpret_cast<const uint8_t*> (row + x);
            const juce::uint32 a = px[3];
            if (a == 255)
                continue;
            const juce::uint32 b = (px[0] * a + 127) / 255, g = (px[1] * a + 127) / 255, r = (px[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    if (reason != nullptr)
        reason->clear();
    return image;
}

juce::Image loadArtImage (const juce::String& product, const juce::String& name)
{
    const auto file = artFile (product, name, artOverrideVariable);
    juce::MemoryBlock bytes;
    if (file == juce::File() || ! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};
    if (name.endsWithIgnoreCase (".webp"))
        return decodeWebP (bytes.getData(), bytes.getSize());
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

namespace
{
struct ArtLookup
{
    juce::String overrideDir;
    juce::StringArray sets;
    bool setsOnly = false;

    // The folder of an art set: whole from the override folder when it has the set.
    juce::File setFolder (const juce::String& set) const
    {
        if (overrideDir.isNotEmpty() && juce::File::isAbsolutePath (overrideDir))
        {
            const auto candidate = worlds::confinedChild (juce::File (overrideDir), utf8 (set));
            if (candidate.isDirectory())
                return candidate;
        }
        return worlds::confinedChild (shippedArtFolder (artProduct), utf8 (set));
    }

    // A name of one of the sets, resolved in its set's folder; `handled` false for other names.
    juce::File inSet (const std::string& name, bool& handled) const
    {
        handled = false;
        const auto slash = name.find ('/');
        if (slash == std::string::npos)
            return {};
        const auto set = juce::String::fromUTF8 (name.substr (0, slash).c_str());
        if (! sets.contains (set))
            return {};
        handled = true;
        const auto rest = name.substr (slash + 1);
        const auto folder = setFolder (set);
        if (rest.empty())
            return folder;
        return worlds::confinedChild (folder, rest);
    }

    juce::File fileOf (const std::string& name) const
    {
        if (! worlds::isConfinedName (name))
            return {};
        bool handled = false;
        const auto f = inSet (name, handled);
        if (handled || setsOnly)
            return f;
        return artFileIn (overrideDir, artProduct, juce::String::fromUTF8 (name.c_str()));
    }

    juce::File folderOf (const std::string& name) const
    {
        if (! worlds::isConfinedName (name))
            return {};
        bool handled = false;
        const auto f = inSet (name, handled);
        if (handled || setsOnly)
            return f;
        if (sets.contains (juce::String::fromUTF8 (name.c_str())))
            return setFolder (juce::String::fromUTF8 (name.c_str()));
        if (overrideDir.isNotEmpty() && juce::File::isAbsolutePath (overrideDir))
        {
            const auto candidate = worlds::confinedChild (juce::File (overrideDir), name);
            if (candidate.isDirectory())
                return candidate;
        }
        return worlds::confinedChild (shippedArtFolder (artProduct), name);
    }
};

worlds::Files filesOver (ArtLookup lookup)
{
    auto shared = std::make_shared<const ArtLookup> (std::move (lookup));
    return worlds::juceFiles ([shared] (const std::string& n) { return shared->fileOf (n); },
                              [shared] (const std::string& n) { return shared->folderOf (n); });
}
} // namespace

worlds::Files shippedFilesIn (const juce::String& overrideDir, const juce::StringArray& setNames)
{
    return filesOver ({ overrideDir, setNames, false });
}

worlds::Files shippedFiles (const juce::StringArray& setNames)
{
    return shippedFilesIn (overrideFolder(), setNames);
}

worlds::Files artFiles (const juce::StringArray& subFolders)
{
    return filesOver ({ overrideFolder(), subFolders, true });
}
} // namespace dunmere::face
