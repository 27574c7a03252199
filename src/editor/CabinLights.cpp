/*
 * Builds the cabin's layers for each light at a given picture scale, shares finished sets across
 * the process, and mixes them into the picture to draw. CabinBlend asks LightSets for the sets a
 * moment needs; LightSets answers from its own slots, then from a process-wide weak cache, and
 * otherwise starts a background job. The job's result is posted back to the message thread, where
 * it is stored and the change callback runs. Until then the blend falls back on whatever set is at
 * hand. Lit and lift are stepped in 64ths and scales in eighths, so small movements reuse earlier
 * work.
 */
#include "editor/CabinLights.h"

#include "face/Picture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

namespace dunmere::kestrine
{
namespace
{
// The frame is a square centred on the needle's pivot: needle (836, 699, 42) starts at (794, 657)
// and is 84 wide.
constexpr LayerFrame needle (float cx, float cy, float r) { return { cx - r, cy - r, 2.0f * r }; }

// Compares with a relative tolerance, so scales that differ just by float rounding count as equal.
bool sameScale (float a, float b)
{
    return std::abs (a - b) <= std::max (FLT_MIN, FLT_EPSILON * std::max (std::abs (a), std::abs (b)));
}

using CacheKey = std::pair<int, int>;
// Shared by every editor of the process; touched only on the message thread.
std::map<CacheKey, std::weak_ptr<const CabinLight>>& cache()
{
    // Weak pointers let editors share a set without the cache keeping it alive. A set lives as
    // long as some slot or blend holds it; after that its entry stays in the map but locks to
    // null.
    static std::map<CacheKey, std::weak_ptr<const CabinLight>> map;
    return map;
}

// The scale is keyed in thousandths, so 1.125 becomes 1125 and float noise does not split one
// scale into two entries.
CacheKey keyOf (Light light, float scale) { return { (int) light, (int) std::lround (scale * 1000.0f) }; }

std::shared_ptr<const CabinLight> cached (Light light, float scale)
{
    const auto it = cache().find (keyOf (light, scale));
    return it == cache().end() ? nullptr : it->second.lock();
}

// With clear false the pixels start undefined, and the caller must write every byte.
juce::Image blankLike (int w, int h, bool clear = true)
{
    if (w < 1 || h < 1 || w > largestLayerSide || h > largestLayerSide)
        return {};
    try
    {
        return juce::Image (juce::Image::ARGB, w, h, clear, juce::SoftwareImageType());
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

// 16-bit lanes suffice: 255 x 256 + 128 stays below 65536.
__attribute__ ((noinline)) void fadeBytes (const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
                std::size_t n, unsigned f)
{
    // The weights add up to 256, so f = 0 returns a exactly and f = 256 returns b exactly. With a
    // = 100, b = 200 and f = 64 the sum is 19200 + 12800 + 128, which shifts down to 125. The
    // output must not overlap either input, as the pointers are declared restrict.
    const auto fb = (std::uint16_t) f, ga = (std::uint16_t) (256u - f);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (std::uint8_t) ((std::uint16_t) (a[i] * ga + b[i] * fb + 128u) >> 8);
}
} // namespace

const std::array<CabinLayerSpec, cabinLayerCount>& cabinLayerSpecs()
{
    // The order matters: buildCabinLight tints entries by index and expects the two drum strips
    // last. The names also form the file names.
    static const std::array<CabinLayerSpec, cabinLayerCount> specs { {
        { "dashboard", { 0, 0, 1672 } },
        { "wheel", { 536, 277, 600 } },
        { "front", { 0, 0, 1672 } },
        { "glass", { 0, 0, 1672 } },
        { "needle_compass", needle (836, 699, 42) },
        { "needle_incline", needle (978, 609, 108) },
        { "needle_vario", needle (692, 707, 31) },
        { "needle_alt_short", needle (592, 707, 31) },
        { "needle_alt_long", needle (592, 707, 31) },
        { "needle_gas_main", needle (1088, 707, 31) },
        { "needle_tuner", needle (267, 770, 145) },
        { "drum_note", { 0, 0, 32 } },
        { "drum_sharp", { 0, 0, 22 } },
    } };
    return specs;
}

std::string cabinLayerFile (const std::string& name)
{
    return name == "dashboard" ? std::string ("dashboard.webp") : name + "_clean.webp";
}

float clampPictureScale (float scale)
{
    // std::clamp would let NaN through, so it is caught first.
    return std::isnan (scale) ? 2.0f : std::clamp (scale, 0.25f, 2.0f);
}

// Recolours the layer in place. y0 and y1 are the dashboard heights that the image's top and
// bottom stand for, so layers cropped differently still get the same shade at the same height.
void tintLayer (PlacedLayer& layer, Light light, float y0, float y1)
{
    if (light == Light::plain || ! layer.image.isValid())
        return;
    auto& image = layer.image;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    if (data.pixelStride != 4)
        return;
    const int w = image.getWidth(), h = image.getHeight();
    // Colour is premultiplied and may not exceed alpha, so a brightened value is capped there
    // before it becomes a byte.
    const auto put = [] (std::uint8_t& c, float v, float alpha)
    { c = roundedByte (std::min (v, alpha) * 255.0f); };
    for (int y = 0; y < h; ++y)
    {
        std::uint8_t* p = data.getLinePointer (y); // B, G, R, A
        if (light == Light::dimmed)
        {
            // Takes the middle of the pixel row, in design units.
            const float yd = y0 + (y + 0.5f) * (y1 - y0) / (float) h;
            const float u = std::clamp (yd / 941.0f / 0.45f, 0.0f, 1.0f);
            // A smooth step from the canvas top to 45 percent of its height, about y = 423. The
            // factor k falls from 0.85 at the top to 0.55 there and stays at 0.55 below.
            const float s = u * u * (3.0f - 2.0f * u);
            const float k = 0.55f + 0.3f * (1.0f - s);
            // The division by 255 is folded into the factors, so bytes go straight to the 0 to 1
            // range.
            const float kr = 0.84f * k / 255.0f, kg = 0.93f * k / 255.0f, kb = 1.1f * k / 255.0f;
            for (int x = 0; x < w; ++x, p += 4)
            {
                const float a = p[3] / 255.0f;
                put (p[0], p[0] * kb, a);
                put (p[1], p[1] * kg, a);
                put (p[2], p[2] * kr, a);
            }
        }
        else
        {
            for (int x = 0; x < w; ++x, p += 4)
            {
                const float a = p[3] / 255.0f;
                // The lift is a share of alpha, so clear pixels stay clear and soft edges brighten
                // in proportion. An opaque pixel with blue 100 goes to 0.392 + 0.16 = 0.552, or
                // 141.
                put (p[0], p[0] / 255.0f + 0.16f * a, a);
                put (p[1], p[1] / 255.0f + 0.1472f * a, a);
                put (p[2], p[2] / 255.0f + 0.136f * a, a);
            }
        }
    }
}

// A cancelled build returns the set as far as it got, so a caller that passes a callback must ask
// it again before using the result. A layer that cannot be loaded is left empty and the rest are
// still built.
std::shared_ptr<CabinLight> buildCabinLight (Light light, float scale, const worlds::Files& files,
                                             const std::function<bool()>& cancelled)
{
    auto set = std::make_shared<CabinLight>();
    set->scale = clampPictureScale (scale);
    const auto& specs = cabinLayerSpecs();
    for (int i = 0; i < cabinLayerCount; ++i)
    {
        if (cancelled && cancelled())
            return set;
        auto& layer = set->layers[(std::size_t) i];
        layer = loadCabinLayer (files, cabinLayerFile (specs[(std::size_t) i].name), specs[(std::size_t) i].frame, set->scale,
                                cancelled);
        if (cancelled && cancelled())
            return set;
        if (light == Light::plain)
            continue;
        // The first eleven layers lie on the canvas where their bounds say. The drum strips have
        // frames at the origin that do not tell where they appear, so they are shaded as if they
        // filled the band from 692 to 726.
        if (i <= 10)
            tintLayer (layer, light, layer.bounds.getY(), layer.bounds.getBottom());
        else
            tintLayer (layer, light, 692.0f, 726.0f);
    }
    return set;
}

std::shared_ptr<CabinLight> buildCabinLight (Light light, float scale)
{
    return buildCabinLight (light, scale, cabinFiles());
}

// Writes the mix into out, reusing its memory when it can. When the inputs do not match or no
// image can be made, out becomes another reference to a, so there is still something to draw.
void crossfadeInto (const juce::Image& a, const juce::Image& b, float t, juce::Image& out)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
    {
        out = a;
        return;
    }
    const unsigned f = (unsigned) std::clamp ((int) std::lround (256.0f * t), 0, 256);
    // A reference count of 1 means nobody else shares these pixels. Without that test, writing
    // could change a source set or a picture held elsewhere.
    const bool reusable = out.isValid() && out.getBounds() == a.getBounds() && out.getFormat() == juce::Image::ARGB
                          && out.getReferenceCount() == 1;
    if (! reusable)
        out = blankLike (a.getWidth(), a.getHeight(), false); // every byte is written below
    if (! out.isValid())
    {
        out = a;
        return;
    }
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dout (out, juce::Image::BitmapData::writeOnly);
    if (da.pixelStride != 4 || db.pixelStride != 4 || dout.pixelStride != 4)
    {
        out = a;
        return;
    }
    const std::size_t row = (std::size_t) a.getWidth() * 4;
    // When none of the three images has gaps between its rows, the whole picture is mixed in one
    // run.
    if (da.lineStride == (int) row && db.lineStride == (int) row && dout.lineStride == (int) row)
    {
        fadeBytes (da.data, db.data, dout.data, row * (std::size_t) a.getHeight(), f);
        return;
    }
    for (int y = 0; y < a.getHeight(); ++y)
        fadeBytes (da.getLinePointer (y), db.getLinePointer (y), dout.getLinePointer (y), row, f);
}

juce::Image crossfadeImages (const juce::Image& a, const juce::Image& b, float t)
{
    juce::Image out;
    crossfadeInto (a, b, t, out);
    return out;
}

// At either end, or when one layer is missing, the other layer itself is returned and shares its
// pixels. The spare image comes by value so that a caller can move it in; a copy would raise its
// reference count and rule out reuse.
PlacedLayer blendLayers (const PlacedLayer& a, const PlacedLayer& b, float t, float scale, juce::Image spare)
{
    if (! b.image.isValid() || t <= 0.0f)
        return a;
    if (! a.image.isValid() || t >= 1.0f)
        return b;
    if (a.bounds == b.bounds && a.image.getBounds() == b.image.getBounds())
    {
        crossfadeInto (a.image, b.image, t, spare);
        return { std::move (spare), a.bounds };
    }

    // Tinting aside, layers may be cropped to different bounds, so both are first drawn onto
    // canvases that cover the union of the two and then mixed pixel by pixel.
    const auto area = a.bounds.getUnion (b.bounds);
    const std::int64_t w = std::llround ((double) area.getWidth() * scale), h = std::llround ((double) area.getHeight() * scale);
    const auto canvasOf = [&] (const PlacedLayer& layer)
    {
        // Clamping to one above the limit keeps the cast in range while blankLike still refuses
        // the size.
        auto canvas = blankLike ((int) std::clamp<std::int64_t> (w, 0, largestLayerSide + 1),
                                 (int) std::clamp<std::int64_t> (h, 0, largestLayerSide + 1));
        if (canvas.isValid())
        {
            juce::Graphics g (canvas);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            const auto place = (layer.bounds - area.getPosition()) * scale;
            g.drawImage (layer.image, place, juce::RectanglePlacement::stretchToFit);
        }
        return canvas;
    };
    const auto ca = canvasOf (a), cb = canvasOf (b);
    // Without canvases the nearer of the two layers is shown unmixed.
    if (! ca.isValid() || ! cb.isValid())
        return t < 0.5f ? a : b;
    return { crossfadeImages (ca, cb, t), area };
}

void blendLightSets (const CabinLight& base, const CabinLight& lifted, float t, CabinLight& out)
{
    // The images of out are moved away as buffers while base is being read, so out must be a
    // different set from both inputs.
    for (std::size_t i = 0; i < base.layers.size(); ++i)
        out.layers[i] = blendLayers (base.layers[i], lifted.layers[i], t, base.scale, std::move (out.layers[i].image));
    out.scale = base.scale;
}

// ---------------------------------------------------------------------------------------------

struct LightSets::Job final : juce::ThreadPoolJob
{
    // The file set, light, scale and alive flag are copied, so the build needs nothing from the
    // owner while it runs on the pool thread.
    Job (LightSets& o, Light l, float s)
        : juce::ThreadPoolJob ("cabin light"), owner (&o), files (o.files), light (l), scale (s), alive (o.alive)
    {
    }

    JobStatus runJob() override
    {
        auto result = buildCabinLight (light, scale, files, [this] { return shouldExit() || ! alive->load(); });
        // A build that was told to stop may be incomplete, so it is dropped here.
        if (shouldExit() || ! alive->load())
            return jobHasFinished;
        juce::MessageManager::callAsync ([o = owner, l = light, s = scale, a = alive, r = std::move (result)]() mutable
        {
            // The owner may have gone between posting and running. The flag is tested on the
            // message thread, so the owner's destruction has to happen there too for the pointer
            // to hold.
            if (a->load())
                o->handle (l, s, std::move (r));
        });
        return jobHasFinished;
    }

    LightSets* owner;
    worlds::Files files;
    Light light;
    float scale;
    std::shared_ptr<std::atomic<bool>> alive;
};

LightSets::LightSets (worlds::Files f) : files (std::move (f)) {}

LightSets::~LightSets()
{
    // The flag goes down first: it stops a running build and turns results already posted into
    // no-ops. Waiting for the pool comes after that.
    alive->store (false);
    // A running build gives up between layers, so this returns quickly.
    pool.removeAllJobs (true, 10000);
    slots = {};
    changed = nullptr;
}

std::shared_ptr<const CabinLight> LightSets::adopt (Light light, float scale)
{
    // A miss leaves the slot as it was, so an older set at another scale can go on being shown.
    auto set = cached (light, scale);
    if (set != nullptr)
        slots[(std::size_t) light] = set;
    return set;
}

// With now set, a miss is built on the calling thread. Otherwise a job is started and the held set
// is returned, which may have another scale or be null, so callers must check both.
std::shared_ptr<const CabinLight> LightSets::get (Light light, bool now)
{
    auto& held = slots[(std::size_t) light];
    if (held != nullptr && sameScale (held->scale, currentScale))
        return held;
    if (auto set = adopt (light, currentScale))
        return set;
    if (now)
    {
        std::shared_ptr<const CabinLight> set = buildCabinLight (light, currentScale, files);
        // The slot holds the strong reference; the cache entry alone would expire at once.
        held = set;
        cache()[keyOf (light, currentScale)] = set;
        return set;
    }
    ask (light);
    return held;
}

void LightSets::ask (Light light)
{
    // One job per light is in flight at a time. A request at a new scale is not lost, because
    // handle compares scales when the running job ends.
    auto& flag = askedFlags[(std::size_t) light];
    if (flag)
        return;
    // Asked again and again while a light is wanted (each refresh of a lightning flash): a set
    // already held or cached at this scale needs no new build.
    if (const auto& held = slots[(std::size_t) light]; held != nullptr && sameScale (held->scale, currentScale))
        return;
    if (adopt (light, currentScale) != nullptr)
        return;
    flag = true;
    ++jobsStarted;
    pool.addJob (new Job (*this, light, currentScale), true);
}

void LightSets::handle (Light light, float jobScale, std::shared_ptr<CabinLight> result)
{
    // Cleared before anything else, since ask returns early while the flag is up.
    askedFlags[(std::size_t) light] = false;
    std::shared_ptr<const CabinLight> set = std::move (result);
    auto& entry = cache()[keyOf (light, jobScale)];
    // Another editor may have finished the same set meanwhile. The living one wins, so both share
    // its memory and the new copy is released.
    if (auto living = entry.lock())
        set = living;
    else
        entry = set;

    // If the scale changed during the build, the result does not enter the slot; a cached set at
    // the current scale is taken instead, or a new job starts.
    if (sameScale (jobScale, currentScale))
        slots[(std::size_t) light] = set;
    else if (adopt (light, currentScale) == nullptr)
        ask (light);
    if (changed)
        changed();
}

void LightSets::setScale (float x)
{
    x = clampPictureScale (x);
    if (sameScale (x, currentScale))
        return;
    currentScale = x;
    // Lights that are not held are left alone until someone asks for them. A held set stays in its
    // slot until its replacement arrives, so drawing can go on at the old scale.
    for (int i = 0; i < lightCount; ++i)
        if (slots[(std::size_t) i] != nullptr && adopt ((Light) i, currentScale) == nullptr)
            ask ((Light) i);
}

void LightSets::keepOnly (std::initializer_list<Light> lights)
{
    for (int i = 0; i < lightCount; ++i)
        if (std::find (lights.begin(), lights.end(), (Light) i) == lights.end())
            slots[(std::size_t) i] = nullptr;
}

float nextPictureScale (float current, float x)
{
    if (std::isnan (x))
        return current;
    // Rounds up to the next eighth, less a small allowance so that 1.2501 / 1 noise does not
    // matter: 1.3 becomes 1.375, while 1.25 stays 1.25.
    const float snapped = clampPictureScale (std::ceil (8.0f * x - 0.001f) / 8.0f);
    // Growing takes effect at once, shrinking just below 80 percent, so that resizing does not
    // rebuild sets over and over. From 1.5, a request for 1.3 gives 1.375 and changes nothing; a
    // request for 1.1 gives 1.125, which is under 1.2 and is taken.
    if (snapped > current + 0.001f || snapped < current * 0.8f)
        return snapped;
    return current;
}

bool WarmUpGate::holdsBack (bool viewCanShow, double nowMs)
{
    if (done || ! viewCanShow)
        return false;
    // A negative start means the clock is not running yet; it starts the first time the view could
    // show. After 3000 ms the gate opens for good.
    if (since < 0.0)
        since = nowMs;
    if (nowMs - since < 3000.0)
        return true;
    done = true;
    return false;
}

bool stillPictureMode()
{
#if QV_DEVELOPER_HOOKS
    return face::developerVariable ("DUNMERE_WEB_EXPORT").isNotEmpty() || face::developerVariable ("KESTRINE_SNAPSHOT").isNotEmpty();
#else
    return false;
#endif
}

const CabinLight* CabinLightSource::cabinPicture()
{
    if (! still)
    {
        // Readiness is tested before the gate, so the waiting time does not start until everything
        // is ready. A null picture tells the caller to wait.
        if (ready && ! ready())
            return nullptr;
        if (gate.holdsBack (viewCanShow && viewCanShow(), clockMs()))
            return nullptr;
    }
    return sets.blended (lit, lift);
}

void CabinLightSource::setPictureScale (float x)
{
    if (still)
        return;
    const float next = nextPictureScale (sets.scale(), x);
    // An unchanged scale comes back as the same value, so the exact comparison is enough.
    if (next != sets.scale())
        sets.setScale (next);
}

// ---------------------------------------------------------------------------------------------

void CabinBlend::clear()
{
    first = {};
    second = {};
    // Letting go of these references allows sets that nobody else uses to be freed.
    for (auto& h : held)
        h = nullptr;
}

// Mixes in two stages, plain with dimmed by lit, then that result with lifted by lift, and keeps
// both results between calls. The returned pointer is borrowed: its contents may change with the
// next call. It is null when neither plain nor dimmed is available.
const CabinLight* CabinBlend::picture (float lit, float lift)
{
    int d = std::clamp ((int) std::lround (64.0f * lit), 0, 64);
    int e = std::clamp ((int) std::lround (64.0f * lift), 0, 64);
    // A pure light needs no mixing, so the set itself is returned, kept alive by held[0].
    if (e == 0 && (d == 0 || d == 64))
    {
        held[0] = sets.get (d == 64 ? Light::dimmed : Light::plain, false);
        return held[0].get();
    }

    std::shared_ptr<const CabinLight> plain, dimmed, lifted;
    // Each get may start a build, so a set is requested just when its weight is above zero.
    if (d >= 64)
        dimmed = sets.get (Light::dimmed, false);
    else
    {
        plain = sets.get (Light::plain, false);
        if (d > 0)
            dimmed = sets.get (Light::dimmed, false);
    }
    if (e > 0)
        lifted = sets.get (Light::lifted, false);
    const auto base = plain != nullptr ? plain : dimmed;
    held[0] = base;
    held[1] = dimmed;
    held[2] = lifted;
    if (base == nullptr)
        return nullptr;
    // When one of the two base sets has not arrived, the other is shown unmixed.
    if (d < 64 && plain == nullptr)
        return dimmed.get();
    if (d > 0 && dimmed == nullptr)
        return plain.get();
    // During a change of scale one set can be rebuilt before the other, and their layers then
    // differ in pixel size.
    if (d > 0 && d < 64 && ! sameScale (plain->scale, dimmed->scale))
        return base.get();
    // A lifted set at another scale is left out until it matches; the base picture is still drawn.
    if (lifted != nullptr && ! sameScale (lifted->scale, base->scale))
        e = 0, lifted = nullptr;

    const auto other = d > 0 ? dimmed : nullptr;
    // The first stage runs again when its step or one of its source sets changed. A lit of 0.3
    // gives step 19, and so does 0.301.
    if (first.step != d || first.from != base || first.other != other)
    {
        ++firstStageRuns;
        // Copying a set shares its pixels. The reference count then exceeds 1, so a later mix
        // allocates new images instead of writing into the source set.
        if (d == 0)
            first.set = *base;
        else if (d == 64)
            first.set = *dimmed;
        else
        {
            for (std::size_t i = 0; i < first.set.layers.size(); ++i)
                first.set.layers[i] = blendLayers (plain->layers[i], dimmed->layers[i], d / 64.0f, base->scale,
                                                   std::move (first.set.layers[i].image));
            first.set.scale = base->scale;
        }
        first.step = d;
        first.from = base;
        first.other = other;
        // No lift step equals -1, so a new first stage forces the second to run.
        second.step = -1;
    }
    // Comparing the lifted set as well as the step brings the lift in when that set arrives while
    // the step stands still.
    if (second.step != e || second.other != lifted)
    {
        ++secondStageRuns;
        if (e > 0 && lifted != nullptr)
            blendLightSets (first.set, *lifted, e / 64.0f, second.set);
        else
            second.set = first.set;
        second.step = e;
        second.other = lifted;
    }
    return &second.set;
}
} // namespace dunmere::kestrine
