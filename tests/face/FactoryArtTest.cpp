// The shipped cockpit art, read through the product's own art lookup and decoder: every file
// the dashboard and the cabin ask for is there, decodes at the size its placement wants (two
// art pixels per design unit) and has the alpha layout its loader relies on.
#include "face/ArtFiles.h"
#include "face/Picture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dunmere;
using namespace dunmere::face;

// The path climbs two levels from the test data folder, so the tests read the factory art in place
// and not a copy made for them.
const juce::File factoryFolder = juce::File (QV_TEST_DATA_DIR).getChildFile ("../../data/factory");

// Points the global factory folder source at the real art for the length of a test and clears it
// afterwards, so other tests in the same program do not see it.
struct FactoryArt : ::testing::Test
{
    void SetUp() override
    {
        const auto folder = factoryFolder;
        setFactoryFolderSource ([folder] (const juce::String& product) { return product == "QuorvelaAmp" ? folder : juce::File(); });
    }
    void TearDown() override { setFactoryFolderSource ({}); }

    static juce::Image load (const juce::String& name)
    {
        // Valid art is brought to one pixel format, so the alpha checks treat all files alike. An
        // image that failed to load is returned as it is, for the caller's own assertion to
        // report.
        auto image = loadArtImage (artProduct, name);
        return image.isValid() ? image.convertedToFormat (juce::Image::ARGB) : image;
    }
    // Takes pixel data that is already mapped, because the scans below visit millions of pixels
    // and mapping the image anew for each would be slow.
    static int alpha (const juce::Image::BitmapData& d, int x, int y) { return d.getPixelColour (x, y).getAlpha(); }
};

// The cabin's frames: x, y, width in design units; a needle's frame is the square round its pivot.
struct Layer
{
    const char* file;
    int width, height; // art pixels
};

// Sizes must match exactly. The three full layers of 3344 by 1882 art pixels cover 1672 by 941
// design units, and the needles are square so that their pivot falls in the middle.
const Layer layers[] = {
    { "dashboard.webp", 3344, 1882 },
    { "wheel_clean.webp", 1200, 1200 },
    { "front_clean.webp", 3344, 1882 },
    { "glass_clean.webp", 3344, 1882 },
    { "needle_compass_clean.webp", 168, 168 },
    { "needle_incline_clean.webp", 432, 432 },
    { "needle_vario_clean.webp", 124, 124 },
    { "needle_alt_short_clean.webp", 124, 124 },
    { "needle_alt_long_clean.webp", 124, 124 },
    { "needle_gas_main_clean.webp", 124, 124 },
    { "needle_tuner_clean.webp", 580, 580 },
    { "drum_note_clean.webp", 64, 512 },
    { "drum_sharp_clean.webp", 44, 512 },
};

TEST_F (FactoryArt, EveryLayerAndCapDecodesAtItsSize)
{
    // What editor creation tests before it builds the dashboard rather than the missing-data screen.
    ASSERT_TRUE (artFile (artProduct, "dashboard.webp", artOverrideVariable).existsAsFile());

    for (const auto& layer : layers)
    {
        // Adds the file name to any failure inside the loop, which would otherwise not tell which
        // layer was wrong.
        SCOPED_TRACE (layer.file);
        // Existence is checked apart from decoding, so a missing file and a damaged one fail at
        // different places.
        ASSERT_TRUE (artFile (artProduct, layer.file, artOverrideVariable).existsAsFile());
        const auto image = load (layer.file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), layer.width);
        EXPECT_EQ (image.getHeight(), layer.height);
    }
    for (const char* cap : { "knob-drive.webp", "knob-tone.webp", "fader-cap.webp", "wheel_lamp.webp" })
    {
        SCOPED_TRACE (cap);
        const auto image = load (cap);
        ASSERT_TRUE (image.isValid());
        // Caps have no fixed size here. More than two pixels each way keeps the middle and the
        // corner checked below on different pixels.
        EXPECT_GT (image.getWidth(), 2);
        EXPECT_GT (image.getHeight(), 2);
        const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
        EXPECT_GT (alpha (d, image.getWidth() / 2, image.getHeight() / 2), 200) << "the cap is solid in its middle";
        EXPECT_EQ (alpha (d, 0, 0), 0) << "and transparent round it";
    }
}

TEST_F (FactoryArt, TheDashboardIsOpaqueSaveTheWindscreenAndTheDrumWindows)
{
    const auto image = load ("dashboard.webp");
    ASSERT_TRUE (image.isValid());
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    // Rows that hold any pixel short of opaque, outside the drum windows (grown by 4 units).
    auto inDrumWindow = [] (int x, int y) {
        // Art pixels are halved into design units. The window of the note drum, 237 to 269,
        // becomes 233 to 273 when grown by 4; its 32 units match the 64 pixels of the drum strip.
        // The sharp drum's window, 275 to 297, becomes 271 to 301 in the same way.
        const double u = x / 2.0, v = y / 2.0;
        return v >= 688 && v <= 730 && ((u >= 233 && u <= 273) || (u >= 271 && u <= 301));
    };
    // Both stay -1 if no see-through pixel is found, and the lower limits below then fail, so a
    // fully opaque picture cannot pass.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (alpha (d, x, y) != 255 && ! inDrumWindow (x, y))
            {
                // The first row found sets top once, while bottom is overwritten by each later row
                // and ends on the last. One such pixel settles a row, hence the break.
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    // The scene fills the band of the windscreen: under the legends' rail, above the console.
    EXPECT_GT (top, 2 * 40);
    EXPECT_LT (top, 2 * 60);
    // The limits are art rows, two to a design unit: the band has to start between rows 80 and 120
    // and end between 1160 and 1204, limits excluded.
    EXPECT_GT (bottom, 2 * 580);
    EXPECT_LT (bottom, 2 * 602);
    EXPECT_EQ (alpha (d, 2 * 836, 2 * 300), 0) << "the windscreen is clear";
    EXPECT_EQ (alpha (d, 2 * 253, 2 * 709), 0) << "the note drum shows through";
    EXPECT_EQ (alpha (d, 2 * 286, 2 * 709), 0) << "the sharp drum shows through";
    // Column 542 is unit 271, which the scan above skips as part of a grown window, so the bar
    // between the drums needs this check of its own.
    EXPECT_EQ (alpha (d, 2 * 269 + 4, 2 * 709), 255) << "between the two drum windows";
}

TEST_F (FactoryArt, NeedlesPointFromTheirPivotsAsTheGaugesRead)
{
    // The direction (degrees clockwise from 12 o'clock) each needle is drawn at, zero turn.
    struct Case
    {
        const char* file;
        double degrees;
    };
    // The compass is not in this list because it is a round card without a direction; it is
    // checked separately at the end.
    const Case cases[] = {
        { "needle_incline_clean.webp", 180 }, { "needle_vario_clean.webp", 270 }, { "needle_alt_short_clean.webp", 0 },
        { "needle_alt_long_clean.webp", 0 },  { "needle_gas_main_clean.webp", -24 }, { "needle_tuner_clean.webp", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto image = load (c.file);
        ASSERT_TRUE (image.isValid());
        const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
        const double centre = image.getWidth() / 2.0;
        // Sums the offsets from the pivot, weighted by alpha. The longer or heavier end of a
        // needle pulls this centre of mass to its side, which gives the direction.
        double sx = 0, sy = 0, mass = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const int a = alpha (d, x, y); a > 0)
                {
                    // The half pixel measures from pixel centres. In a 124 wide image the offsets
                    // then run from -61.5 to 61.5, so a symmetrical needle sums to zero sideways.
                    sx += a * (x + 0.5 - centre);
                    sy += a * (y + 0.5 - centre);
                    mass += a;
                }
        // A fully transparent image has no mass, and the division below would have no meaning.
        ASSERT_GT (mass, 0);
        // Image rows grow downwards, so y is negated, and x comes first so that the angle runs
        // clockwise from 12 o'clock. A centre of mass to the right gives 90 degrees, one straight
        // below gives 180.
        const double degrees = std::atan2 (sx / mass, -sy / mass) * 180.0 / juce::MathConstants<double>::pi;
        // The remainder folds the difference into -180 to 180. A needle expected at 270 is
        // measured as -90; the difference of -360 folds to 0 and passes.
        EXPECT_NEAR (std::remainder (degrees - c.degrees, 360.0), 0.0, 6.0);
    }
    // The compass card turns whole about its middle.
    const auto card = load ("needle_compass_clean.webp");
    const juce::Image::BitmapData d (card, juce::Image::BitmapData::readOnly);
    // The card is 168 pixels wide, so 84 is its middle. It must be solid 8 pixels in from the top,
    // left and right, and clear at row 1.
    EXPECT_EQ (alpha (d, 84, 84), 255);
    EXPECT_EQ (alpha (d, 84, 1), 0);
    EXPECT_EQ (alpha (d, 84, 8), 255);
    EXPECT_EQ (alpha (d, 8, 84), 255);
    EXPECT_EQ (alpha (d, 160, 84), 255);
}

TEST_F (FactoryArt, DrumStripsAreOpaqueCellsOfLettersAndSharps)
{
    // Eight cells of 64 art rows: blank, C to B on the letter drum; a sharp on every odd cell.
    auto inked = [] (const juce::Image& strip, int cell) {
        // Counts dark pixels in the middle 40 rows of a cell, leaving 12 rows out at each end so
        // that ink near a border is not credited to the wrong cell. Cell 1 is read from row 76 to
        // row 115. More than 20 dark pixels are needed, so a few specks do not make a sign.
        const juce::Image::BitmapData d (strip, juce::Image::BitmapData::readOnly);
        int dark = 0;
        for (int y = cell * 64 + 12; y < cell * 64 + 52; ++y)
            for (int x = 0; x < strip.getWidth(); ++x)
                dark += d.getPixelColour (x, y).getBrightness() < 0.3f ? 1 : 0;
        return dark > 20;
    };
    const auto note = load ("drum_note_clean.webp"), sharp = load ("drum_sharp_clean.webp");
    ASSERT_TRUE (note.isValid() && sharp.isValid());
    for (const auto* strip : { &note, &sharp })
    {
        const juce::Image::BitmapData d (*strip, juce::Image::BitmapData::readOnly);
        // A coarse grid is enough to find a clear area and spares a test of every pixel.
        for (int y = 0; y < strip->getHeight(); y += 7)
            for (int x = 0; x < strip->getWidth(); x += 3)
                ASSERT_EQ (alpha (d, x, y), 255) << x << ", " << y;
    }
    for (int cell = 0; cell < 8; ++cell)
    {
        // Cell 0 is the only blank one on the note strip, while sharps are expected on cells 1, 3,
        // 5 and 7.
        EXPECT_EQ (inked (note, cell), cell != 0) << "note cell " << cell;
        EXPECT_EQ (inked (sharp, cell), cell % 2 == 1) << "sharp cell " << cell;
    }
}

TEST_F (FactoryArt, TheEmblemMidiTextAndCraftSetAreShipped)
{
    // The emblem has to parse as a drawing, not just exist. The byte count is passed along because
    // the parser works on raw data.
    const auto mark = artFile (artProduct, "mark.svg", artOverrideVariable).loadFileAsString();
    ASSERT_TRUE (mark.isNotEmpty());
    EXPECT_NE (juce::Drawable::createFromImageData (mark.toRawUTF8(), mark.getNumBytesAsUTF8()), nullptr);

    const auto midi = artFile (artProduct, "midi.txt", artOverrideVariable).loadFileAsString();
    // These checks fix the layout as well as the words: headings on lines of their own, a tab
    // after the number and plain newlines, so Windows line ends would fail.
    EXPECT_TRUE (midi.startsWith ("MIDI commands\n"));
    EXPECT_TRUE (midi.contains ("\nProgram change\n0\t"));
    EXPECT_TRUE (midi.contains ("\nControl change\n11\t"));

    const auto files = shippedFiles ({ "craft" });
    std::vector<std::string> kinds;
    for (const auto& e : files.list ("craft"))
        if (e.isDirectory)
            kinds.push_back (e.name);
    // The comparison is exact and in order, so a folder added to the set fails here until it is
    // listed. Plain files in craft are skipped.
    EXPECT_EQ (kinds, (std::vector<std::string> { "acid_barge3d", "airship_city3d", "caravan3d", "greenhouse3d", "jellyfish3d" }));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE (files.read ("craft/jellyfish3d/jellyfish.mesh", bytes));
    EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 7), "CBMESH1");
}
} // namespace
