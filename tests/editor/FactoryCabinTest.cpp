// The shipped cabin art, from the factory folder the build lays out, through the editor's own
// loaders: every layer loads and sits on the canvas, the lights build from it, and the control
// images and the lamp's glow are there.
#include "editor/CabinArt.h"
#include "editor/CabinLights.h"
#include "face/Picture.h"

#include <gtest/gtest.h>

using namespace dunmere::kestrine;

namespace
{
// The design size of the dashboard; the bounds below are in these units.
const juce::Rectangle<float> canvas (0, 0, 1672, 941);

class FactoryCabin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto folder = juce::File (QV_FACTORY_BUILD_DIR).getChildFile ("Factory");
        // A fatal failure in SetUp skips the test body, so a missing folder is reported once and
        // not by every later check.
        ASSERT_TRUE (folder.getChildFile ("Faces").isDirectory()) << folder.getFullPathName();
        dunmere::face::setFactoryFolderSource ([folder] (const juce::String&) { return folder; });
    }
    // Swaps the lambda for an empty function, so that this folder does not stay set for the tests
    // that follow.
    void TearDown() override { dunmere::face::setFactoryFolderSource ({}); }
};

// Sums of the colour and alpha bytes of a layer, premultiplied.
struct Sums
{
    double colour = 0, alpha = 0;
};

// Adds the three colour bytes without regard to their order, but needs alpha as the fourth byte.
// As colour is premultiplied, a clear pixel adds nothing to either total.
Sums sumsOf (const juce::Image& image)
{
    Sums s;
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto* p = d.getPixelPointer (x, y);
            s.colour += p[0] + p[1] + p[2];
            s.alpha += p[3];
        }
    return s;
}
} // namespace

TEST_F (FactoryCabin, EveryLayerLoadsAndSitsOnTheCanvas)
{
    const auto files = cabinFiles();
    for (const auto& spec : cabinLayerSpecs())
    {
        SCOPED_TRACE (spec.name);
        const auto layer = loadCabinLayer (files, cabinLayerFile (spec.name), spec.frame, 1.0f);
        ASSERT_TRUE (layer.image.isValid());
        EXPECT_FALSE (layer.bounds.isEmpty());
        EXPECT_TRUE (canvas.contains (layer.bounds)) << layer.bounds.toString();
        EXPECT_GE (layer.bounds.getX(), spec.frame.x);
        // The right edge is a sum of floats, hence the small allowance; the left edge needs none.
        EXPECT_LE (layer.bounds.getRight(), spec.frame.x + spec.frame.width + 0.01f);
        // One image pixel per design unit at scale 1.
        EXPECT_NEAR (layer.image.getWidth(), layer.bounds.getWidth(), 1.0f);
        EXPECT_NEAR (layer.image.getHeight(), layer.bounds.getHeight(), 1.0f);
        // An image can be valid and still wholly clear; this catches that.
        EXPECT_GT (sumsOf (layer.image).alpha, 0.0);
    }
}

TEST_F (FactoryCabin, LightsBuildPlainHalfAndDimmedAtScaleOne)
{
    LightSets sets (cabinFiles());
    sets.setScale (1.0f);
    const auto plain = sets.get (Light::plain, true);
    const auto dimmed = sets.get (Light::dimmed, true);
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (dimmed, nullptr);
    EXPECT_FLOAT_EQ (plain->scale, 1.0f);
    CabinBlend blend (sets);
    // Half way to the dimmed light. The strict comparisons at the end of the loop mean that it may
    // equal neither end.
    const auto* half = blend.picture (0.5f, 0.0f);
    ASSERT_NE (half, nullptr);

    const auto& specs = cabinLayerSpecs();
    for (int i = 0; i < cabinLayerCount; ++i)
    {
        SCOPED_TRACE (specs[(std::size_t) i].name);
        const auto& p = plain->layers[(std::size_t) i];
        const auto& d = dimmed->layers[(std::size_t) i];
        const auto& h = half->layers[(std::size_t) i];
        ASSERT_TRUE (p.image.isValid());
        ASSERT_TRUE (d.image.isValid());
        ASSERT_TRUE (h.image.isValid());
        // The lights share their bounds, so that a layer does not move when the light changes.
        EXPECT_EQ (d.bounds, p.bounds);
        EXPECT_EQ (h.bounds, p.bounds);
        EXPECT_EQ (d.image.getBounds(), p.image.getBounds());
        const auto sp = sumsOf (p.image), sd = sumsOf (d.image), sh = sumsOf (h.image);
        EXPECT_EQ (sd.alpha, sp.alpha) << "dimming keeps the shape";
        // With alpha unchanged, the loss comes from colour alone. It must exceed five percent: a
        // plain sum of 1000 has to fall below 950.
        EXPECT_LT (sd.colour, sp.colour * 0.95) << "the dimmed light is darker";
        EXPECT_GT (sh.colour, sd.colour);
        EXPECT_LT (sh.colour, sp.colour);
    }
}

TEST_F (FactoryCabin, ControlCapsAndTheLampGlowLoad)
{
    CabinArt::reloadForTests(); // made from this folder, whatever an earlier test left
    const auto& art = CabinArt::get();
    for (const auto* image : { &art.knobDrive, &art.knobTone, &art.faderCap })
    {
        ASSERT_TRUE (image->isValid());
        EXPECT_GT (sumsOf (*image).alpha, 0.0);
    }
    ASSERT_TRUE (art.lampGlow.isValid());
    // 836 is half of the 1672 wide canvas, so the glow sits on its vertical middle line.
    EXPECT_EQ (art.lampGlowBounds.getCentre(), juce::Point<float> (836, 577));
    EXPECT_TRUE (canvas.contains (art.lampGlowBounds));
}
