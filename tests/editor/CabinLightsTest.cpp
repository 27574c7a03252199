#include "CabinTestArt.h"

#include "editor/CabinLights.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace dunmere::kestrine;
using cabintest::ArtFolder;
using cabintest::Rgba;

namespace
{
// A small cabin: every layer file present at two art pixels per design unit, with visible
// pixels of its own colour; full-canvas layers at a tenth of the canvas to stay quick.
struct SmallCabin
{
    ArtFolder art;

    SmallCabin()
    {
        int n = 0;
        for (const auto& spec : cabinLayerSpecs())
        {
            const int w = std::max (8, (int) (spec.frame.width * 2.0f / (spec.frame.width > 1000 ? 10.0f : 1.0f)));
            const int h = spec.frame.width > 1000 ? w * 941 / 1672 : (std::string (spec.name).rfind ("drum", 0) == 0 ? w * 8 : w);
            const auto colour = 0xff000000u | (juce::uint32) (40 + 15 * n) << 16 | (juce::uint32) (200 - 10 * n) << 8 | 90u;
            art.write (cabinLayerFile (spec.name), Rgba (w, h, [&] (int x, int y)
            {
                const bool inside = x >= w / 8 && x < w - w / 8 && y >= h / 8 && y < h - h / 8;
                return inside ? (((x + y) & 1) ? colour : 0xc0303030u) : 0u;
            }));
            ++n;
        }
    }
};

// An image whose every pixel holds the given premultiplied ARGB word.
juce::Image solid (int w, int h, juce::uint32 argb)
{
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *reinterpret_cast<juce::uint32*> (d.getPixelPointer (x, y)) = argb;
    return image;
}

const std::uint8_t* bytesAt (const juce::Image& image, int x, int y)
{
    static thread_local std::vector<std::uint8_t> copy;
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    copy.assign (d.getPixelPointer (x, y), d.getPixelPointer (x, y) + 4);
    return copy.data();
}

void pump (int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Files whose every read first waits, as a slow disk would.
dunmere::worlds::Files slowFiles (const dunmere::worlds::Files& inner, int ms)
{
    auto slow = inner;
    slow.read = [inner, ms] (const std::string& name, std::vector<std::uint8_t>& bytes)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        return inner.read (name, bytes);
    };
    return slow;
}
} // namespace

TEST (CabinLights, TintDimsCoolAndLiftsWarm)
{
    // Premultiplied grey of alpha 200 (B, G, R = 100).
    PlacedLayer layer { solid (1, 2, 0xc8646464u), { 0, 0, 1, 2 } };
    auto dim = layer;
    dim.image = layer.image.createCopy();
    tintLayer (dim, Light::dimmed, 0.0f, 941.0f); // row 0 at the top quarter, row 1 far down
    // Row 0: yd = 235.25, u = 0.5556, s = 0.5864, k = 0.6741.
    const auto* top = bytesAt (dim.image, 0, 0);
    EXPECT_EQ (top[0], std::lround (100 * 1.1 * 0.67408)); // blue
    EXPECT_EQ (top[1], std::lround (100 * 0.93 * 0.67408));
    EXPECT_EQ (top[2], std::lround (100 * 0.84 * 0.67408));
    EXPECT_EQ (top[3], 200);
    const auto* low = bytesAt (dim.image, 0, 1);
    EXPECT_EQ (low[2], std::lround (100 * 0.84 * 0.55));

    auto lift = layer;
    lift.image = layer.image.createCopy();
    tintLayer (lift, Light::lifted, 0, 2);
    const auto* l = bytesAt (lift.image, 0, 0);
    EXPECT_EQ (l[2], std::lround ((100 / 255.0 + 0.136 * 200 / 255.0) * 255));
    EXPECT_EQ (l[0], std::lround ((100 / 255.0 + 0.16 * 200 / 255.0) * 255));

    PlacedLayer bright { solid (1, 1, 0x40404040u), {} }; // already at its alpha: cannot pass it
    tintLayer (bright, Light::lifted, 0, 1);
    EXPECT_EQ (bytesAt (bright.image, 0, 0)[2], 64);

    PlacedLayer untouched { layer.image.createCopy(), {} };
    tintLayer (untouched, Light::plain, 0, 1);
    EXPECT_EQ (bytesAt (untouched.image, 0, 0)[0], 100);
}

TEST (CabinLights, CrossfadeAndLayerBlends)
{
    const auto a = solid (3, 2, 0xff000000u), b = solid (3, 2, 0xffc8ff01u);
    const auto mid = crossfadeImages (a, b, 0.5f);
    const auto* p = bytesAt (mid, 2, 1);
    EXPECT_EQ (p[0], 1);   // (0 * 128 + 1 * 128 + 128) / 256
    EXPECT_EQ (p[1], 128); // (255 * 128 + 128) / 256
    EXPECT_EQ (p[2], 100);
    EXPECT_EQ (p[3], 255);
    EXPECT_EQ (crossfadeImages (a, solid (2, 2, 0), 0.5f).getPixelAt (0, 0), a.getPixelAt (0, 0)); // sizes differ: a

    const PlacedLayer la { a, { 10, 10, 3, 2 } }, lb { solid (2, 2, 0xffffffffu), { 12, 11, 2, 2 } }, none;
    EXPECT_EQ (blendLayers (la, none, 0.5f, 1).image, a);
    EXPECT_EQ (blendLayers (none, la, 0.5f, 1).image, a);
    EXPECT_EQ (blendLayers (la, lb, 0.0f, 1).image, a);
    EXPECT_EQ (blendLayers (la, lb, 1.0f, 1).image, lb.image);
    const auto both = blendLayers (la, lb, 0.5f, 2.0f);
    EXPECT_EQ (both.bounds, juce::Rectangle<float> (10, 10, 4, 3));
    EXPECT_EQ (both.image.getWidth(), 8);
    EXPECT_EQ (both.image.getHeight(), 6);
    EXPECT_NEAR (bytesAt (both.image, 1, 1)[3], 128, 2); // a only
    EXPECT_NEAR (bytesAt (both.image, 6, 4)[3], 128, 2); // b only
    EXPECT_EQ (bytesAt (both.image, 5, 3)[2], 128);  // a black, b white

    // Layers far apart would need a canvas past the largest side: refused before allocating.
    const PlacedLayer far { solid (2, 2, 0xffffffffu), { 1.0e7f, 0, 2, 2 } };
    const auto apart = blendLayers (la, far, 0.3f, 2.0f);
    EXPECT_EQ (apart.image, la.image);
}

TEST (CabinLights, PictureScaleSnapsUpAndShrinksLate)
{
    struct Case { float current, asked, want; };
    const Case cases[] = { { 2, 0.9f, 1.0f }, { 2, 1.7f, 2 }, { 2, 2.3f, 2 }, { 1, 1.05f, 1.125f }, { 1, 0.81f, 1 },
                           { 1, 0.79f, 1 }, { 1, 0.74f, 0.75f }, { 0.25f, 0.01f, 0.25f }, { 1.5f, 1.5f, 1.5f }, { 1.5f, 1.5001f, 1.5f }, { 1.5f, 1.5004f, 1.625f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (nextPictureScale (c.current, c.asked), c.want) << c.current << " asked " << c.asked;
}

TEST (CabinLights, SetsAreBuiltInTheBackgroundOnceAndShared)
{
    SmallCabin cabin;
    LightSets sets (cabin.art.files());
    int changes = 0;
    sets.changed = [&] { ++changes; };

    EXPECT_EQ (sets.get (Light::lifted, false), nullptr);
    EXPECT_EQ (sets.get (Light::lifted, false), nullptr); // asked again while building: one job
    EXPECT_EQ (sets.jobsQueued(), 1);
    EXPECT_TRUE (sets.asked (Light::lifted));
    for (int i = 0; i < 200 && changes == 0; ++i)
        pump (10);
    ASSERT_EQ (changes, 1);
    EXPECT_FALSE (sets.asked (Light::lifted));
    const auto set = sets.get (Light::lifted, false);
    ASSERT_NE (set, nullptr);
    EXPECT_FLOAT_EQ (set->scale, 2.0f);
    for (const auto& layer : set->layers)
        EXPECT_TRUE (layer.image.isValid());
    // Asked for at every refresh while it is wanted: the held set is not built again.
    for (int i = 0; i < 5; ++i)
    {
        sets.ask (Light::lifted);
        pump (10);
    }
    EXPECT_EQ (sets.jobsQueued(), 1);
    EXPECT_FALSE (sets.asked (Light::lifted));

    // Another editor at the same scale takes the same set from the process cache.
    LightSets other (cabin.art.files());
    EXPECT_EQ (other.get (Light::lifted, false), set);
    EXPECT_EQ (other.jobsQueued(), 0);

    // A new scale asks for the held sets again and keeps the old ones until the new arrive.
    sets.setScale (1.0f);
    EXPECT_TRUE (sets.asked (Light::lifted));
    EXPECT_EQ (sets.get (Light::lifted, false), set);
    for (int i = 0; i < 200 && changes == 1; ++i)
        pump (10);
    ASSERT_NE (sets.get (Light::lifted, false), nullptr);
    EXPECT_FLOAT_EQ (sets.get (Light::lifted, false)->scale, 1.0f);
    sets.keepOnly ({ Light::plain });
    EXPECT_EQ (sets.slot (Light::lifted), nullptr);
}

TEST (CabinLights, ClosingDuringABuildIsQuickAndDropsTheResult)
{
    SmallCabin cabin;
    int changes = 0;
    auto sets = std::make_unique<LightSets> (slowFiles (cabin.art.files(), 40)); // a set takes over half a second
    sets->changed = [&] { ++changes; };
    sets->setScale (0.5f);
    sets->ask (Light::plain);
    sets->ask (Light::dimmed);
    std::this_thread::sleep_for (std::chrono::milliseconds (60));

    const auto closing = std::chrono::steady_clock::now();
    sets.reset();
    const double closeMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - closing).count();
    EXPECT_LT (closeMs, 200.0);
    RecordProperty ("close_ms", (int) std::lround (closeMs));
    pump (100);
    EXPECT_EQ (changes, 0);
}

TEST (CabinLights, HalfLitIsTheAverageOfPlainAndDimmed)
{
    SmallCabin cabin;
    LightSets sets (cabin.art.files());
    sets.setScale (1.5f); // a scale no other test holds in the cache
    const auto plain = sets.get (Light::plain, true);
    const auto dimmed = sets.get (Light::dimmed, true);
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (dimmed, nullptr);
    EXPECT_EQ (sets.jobsQueued(), 0); // built here, when asked for now

    CabinBlend blend (sets);
    EXPECT_EQ (blend.picture (0.0f, 0.0f), plain.get());
    EXPECT_EQ (blend.picture (1.0f, 0.0f), dimmed.get());
    const auto* half = blend.picture (0.5f, 0.0f);
    ASSERT_NE (half, nullptr);
    int worst = 0;
    for (std::size_t i = 0; i < half->layers.size(); ++i)
    {
        const auto& a = plain->layers[i].image;
        const auto& b = dimmed->layers[i].image;
        const auto& m = half->layers[i].image;
        ASSERT_EQ (m.getBounds(), a.getBounds());
        EXPECT_EQ (half->layers[i].bounds, plain->layers[i].bounds);
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly),
            dm (m, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth() * 4; ++x)
            {
                const double average = (da.getLinePointer (y)[x] + db.getLinePointer (y)[x]) / 2.0;
                worst = std::max (worst, (int) std::ceil (std::abs (dm.getLinePointer (y)[x] - average)));
            }
    }
    EXPECT_LE (worst, 1);

    // An unchanged request costs nothing; a new step redoes the first stage only.
    blend.picture (0.5f, 0.0f);
    EXPECT_EQ (blend.firstStageRuns, 1);
    EXPECT_EQ (blend.secondStageRuns, 1);
    blend.picture (0.505f, 0.0f); // same 64th
    EXPECT_EQ (blend.firstStageRuns, 1);
    blend.picture (0.3f, 0.0f);
    EXPECT_EQ (blend.firstStageRuns, 2);

    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("CABIN_TEST_PICTURES", {}); dir.isNotEmpty())
    {
        // Plain, half lit and dimmed side by side, each layer where its bounds say.
        juce::Image sheet (juce::Image::ARGB, 3 * 420, 240, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::black);
        const CabinLight* shown[] = { plain.get(), half, dimmed.get() };
        for (int k = 0; k < 3; ++k)
            for (std::size_t i = 0; i < 11; ++i)
                g.drawImage (shown[k]->layers[i].image,
                             shown[k]->layers[i].bounds.transformedBy (juce::AffineTransform::scale (0.25f).translated (420.0f * (float) k, 0)));
        juce::FileOutputStream os (juce::File (dir).getChildFile ("cabin-lights.png"));
        if (os.openedOk())
            juce::PNGImageFormat().writeImageToStream (sheet, os);
    }

    // The lifted set is not there yet: the first stage is shown as it is, and the set is asked for.
    EXPECT_NE (blend.picture (0.3f, 0.5f), nullptr);
    EXPECT_TRUE (sets.asked (Light::lifted));
}

TEST (CabinLights, PictureSourceFollowsScaleAndHoldsBackForTheView)
{
    SmallCabin cabin;
    LightSets sets (cabin.art.files());
    ASSERT_NE (sets.get (Light::plain, true), nullptr); // held at scale 2
    CabinLightSource source (sets, false);

    source.setPictureScale (1.7f); // 1.75: neither above 2.001 nor below 1.6
    EXPECT_FLOAT_EQ (sets.scale(), 2.0f);
    EXPECT_FALSE (sets.asked (Light::plain));
    source.setPictureScale (2.3f);
    EXPECT_FLOAT_EQ (sets.scale(), 2.0f);
    source.setPictureScale (0.9f); // 1.0, below 1.6: the held set is asked for again
    EXPECT_FLOAT_EQ (sets.scale(), 1.0f);
    EXPECT_TRUE (sets.asked (Light::plain));

    double now = 1000;
    bool constructed = false, viewUp = true;
    source.clockMs = [&] { return now; };
    source.ready = [&] { return constructed; };
    source.viewCanShow = [&] { return viewUp; };
    EXPECT_EQ (source.cabinPicture(), nullptr); // not constructed yet
    constructed = true;
    EXPECT_EQ (source.cabinPicture(), nullptr); // warming up behind the view
    now += 2999;
    EXPECT_EQ (source.cabinPicture(), nullptr);
    now += 2;
    EXPECT_NE (source.cabinPicture(), nullptr); // the set of scale 2, until the new one comes
    now += 10;
    EXPECT_NE (source.cabinPicture(), nullptr); // latched

    CabinLightSource still (sets, true);
    still.ready = [] { return false; };
    still.setPictureScale (0.25f);
    EXPECT_FLOAT_EQ (sets.scale(), 1.0f);
    EXPECT_NE (still.cabinPicture(), nullptr);

    WarmUpGate gate;
    EXPECT_FALSE (gate.holdsBack (false, 0)); // the view cannot show: nothing to wait for
    EXPECT_TRUE (gate.holdsBack (true, 5));
    EXPECT_FALSE (gate.holdsBack (true, 3005));
    EXPECT_FALSE (gate.holdsBack (true, 3006));
}
