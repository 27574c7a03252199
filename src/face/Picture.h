#pragma once

#include "face/ArtFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace dunmere::face
{
// The painted face over the whole design canvas, through an image cache that is redrawn only
// when the physical scale, the cache key or the layout copy changes. Message thread only.
class Picture : public juce::Component
{
public:
    static constexpr int canvasWidth = 1672, canvasHeight = 941;

    virtual juce::Colour ink() const { return juce::Colour (0xffc9b8f5); }
    // The cached layer, in design coordinates.
    virtual void paintCached (juce::Graphics& g, float scale) = 0;
    virtual void paintCachedAfter (juce::Graphics&, float) {}
    // Painted over the cache on every paint.
    virtual void paintLive (juce::Graphics&) {}
    virtual juce::Rectangle<int> hotArea() const { return getLocalBounds(); }
    // Any change of this value forces a new render of the cache.
    virtual int cacheKey() const { return 0; }

    void paint (juce::Graphics& g) override;
    // A one-off render of the whole canvas at this scale, live layers included; the cache is kept.
    juce::Image renderAt (float scale);

    // Keeps a copy of the console's layout record; a record that differs (by `same`) replaces
    // the copy, drops the cache and repaints. True when it was replaced.
    template <class Layout, class Same>
    bool keepLayout (const Layout& layout, Same same)
    {
        if (auto* held = dynamic_cast<const LayoutOf<Layout>*> (layoutCopy.get()); held != nullptr && same (held->value, layout))
            return false;
        layoutCopy = std::make_unique<LayoutOf<Layout>> (layout);
        dropCache();
        repaint();
        return true;
    }
    template <class Layout>
    const Layout* layout() const
    {
        auto* held = dynamic_cast<const LayoutOf<Layout>*> (layoutCopy.get());
        return held != nullptr ? &held->value : nullptr;
    }

    void dropCache() { cache = {}; }
    const juce::Image& cachedImage() const noexcept { return cache; }
    float cachedScale() const noexcept { return cacheScale; }
    int renderCount() const noexcept { return renders; }

protected:
    // True only while the cached layer is painted for the screen; a one-off render paints the
    // live layers into the cached one too.
    bool isPaintingForScreen() const noexcept { return paintingForScreen; }

private:
    struct LayoutCopy
    {
        virtual ~LayoutCopy() = default;
    };
    template <class Layout>
    struct LayoutOf final : LayoutCopy
    {
        explicit LayoutOf (const Layout& l) : value (l) {}
        Layout value;
    };

    std::unique_ptr<LayoutCopy> layoutCopy;
    juce::Image cache;
    bool paintingForScreen = false;
    float cacheScale = 0.0f;
    int key = 0;
    int renders = 0;
};

// Floats of a layout record compare equal only when neither is NaN and they are equal.
inline bool sameFloat (float a, float b)
{
    return ! std::isnan (a) && ! std::isnan (b) && a == b;
}

// Where the processor finds a product's factory data folder (beside the program, then the
// installed share folder). The face cannot ask the processor itself: whoever builds the editor
// (or the program) fills this in. Until then there is no factory folder.
void setFactoryFolderSource (std::function<juce::File (const juce::String& productId)> source);
juce::File factoryDataFolder (const juce::String& productId);

constexpr const char* artProduct = "QuorvelaAmp";
constexpr const char* artOverrideVariable = "KESTRINE_ART_DIR";
constexpr int largestWebPSide = 16383;

// A developer setting from the environment; always empty unless developer hooks are built in.
juce::String developerVariable (const char* name);

// The art file of a product: from the override folder named by envVar when that folder holds it
// as a file, else from the shipped art folder, whether or not it exists there.
juce::File artFile (const juce::String& product, const juce::String& name, const char* envVar);
// The same with the override folder given (empty: none).
juce::File artFileIn (const juce::String& overrideFolder, const juce::String& product, const juce::String& name);
// The shipped art folder of a product: (factory folder)/"Faces"/product.
juce::File shippedArtFolder (const juce::String& product);

// The art file read whole and decoded (".webp" by its suffix, any case; else PNG, JPEG or GIF);
// a null image when it is missing or no image.
juce::Image loadArtImage (const juce::String& product, const juce::String& name);

// A WebP still image, premultiplied ARGB; a null image and a reason for empty, corrupt,
// truncated, animated or oversized data. Sizes are checked before anything is allocated.
juce::Image decodeWebP (const void* bytes, size_t size, juce::String* reason = nullptr);

// The product's shipped art as a file set; names "<set>/..." for a set of setNames come whole
// from the override folder when it has that set's sub-folder. Names that would leave the art
// folders are refused.
worlds::Files shippedFiles (const juce::StringArray& setNames);
// The same with the override folder given (empty: none).
worlds::Files shippedFilesIn (const juce::String& overrideFolder, const juce::StringArray& setNames);

// A reader restricted to the given sub-folders of the product's art folder: any other name
// reads as missing.
worlds::Files artFiles (const juce::StringArray& subFolders);
} // namespace dunmere::face
