/*
 * Exercises the drive through its public inputs and reads back what it settled on. Tests set
 * fields or call setters, then let snap() or advance() carry the values into the view, where
 * limits and easing can be checked. The last test feeds the art loaders from files held in memory
 * and hands the result to a new drive. Each test builds its own drive, but the environment
 * variables belong to the whole process, so the test that sets them also removes them.
 */
#include "scene/KestrineDrive.h"

#include "face/ArtFiles.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

// The scene driver's inputs, settling and readings, without a GL context.
namespace
{
using dunmere::kestrine::Art;
using dunmere::kestrine::KestrineDrive;

// The empty Art gives the drive no loaders, and with craft traffic off the tests need no files on
// disk.
std::unique_ptr<KestrineDrive> quietDrive()
{
    scene::KestrineView::Options options;
    options.craftTraffic = false;
    return std::make_unique<KestrineDrive> (Art {}, options);
}

TEST (KestrineDriveTest, ModesZeroAndOneBringTheStormOthersClearIt)
{
    auto d = quietDrive();
    // The storm covers everything up to 1, including negative modes such as -3; 2 and above clear
    // it. The world follows at once, without a snap() in between.
    const std::pair<int, int> cases[] = { { 0, 1 }, { 1, 1 }, { 2, 0 }, { 7, 0 }, { -3, 1 } };
    for (const auto& [mode, storm] : cases)
    {
        d->setMode (mode);
        EXPECT_EQ (d->stormOn, storm) << "mode " << mode;
        EXPECT_EQ (d->view.world.storm, storm) << "mode " << mode;
    }
    EXPECT_EQ (d->modeCount(), 2);
    EXPECT_STREQ (d->name(), "Kestrine");
}

TEST (KestrineDriveTest, EnvironmentSwitchesTakeOnlyTheExactValue)
{
    EXPECT_TRUE (dunmere::kestrine::seaLodFineFrom ("fine"));
    for (const char* v : { "Fine", "fine ", " fine", "", "finer" })
        EXPECT_FALSE (dunmere::kestrine::seaLodFineFrom (v)) << "'" << v << "'";
    // getenv gives a null pointer for a variable that is not set, so null has to mean off.
    EXPECT_FALSE (dunmere::kestrine::seaLodFineFrom (nullptr));
    EXPECT_TRUE (dunmere::kestrine::craftInterleavedFrom ("1"));
    for (const char* v : { "01", "1 ", "true", "" })
        EXPECT_FALSE (dunmere::kestrine::craftInterleavedFrom (v)) << "'" << v << "'";

    // Read from the environment when the drive is made.
    ::setenv ("KESTRINE_SEALOD", "fine", 1);
    ::setenv ("KESTRINE_CRAFT_INTERLEAVED", "1 ", 1);
    // The drive must be made while both variables are set. The value with the trailing space shows
    // that the exact match also holds on this path.
    auto d = quietDrive();
    EXPECT_TRUE (d->renderer.seaLodFine);
    EXPECT_FALSE (d->renderer.craftInterleaved);
    ::unsetenv ("KESTRINE_SEALOD");
    ::unsetenv ("KESTRINE_CRAFT_INTERLEAVED");
    // A new drive is needed to see the change, because the first one read its switches when it was
    // made.
    EXPECT_FALSE (quietDrive()->renderer.seaLodFine);
}

TEST (KestrineDriveTest, AYokeDragMovesByTheChangeAndStopsAtNinety)
{
    auto d = quietDrive();
    d->view.yokeAngle = 80;
    d->yokeInput = 10;
    d->yokeDragged = true;
    d->snap (2, false); // the drag's first frame only takes the editor's angle as its start
    EXPECT_DOUBLE_EQ (d->view.yokeAngle, 80);
    EXPECT_TRUE (d->view.yokeDragged);
    // The input moves from 10 to 40, a change of 30. Added to the angle of 80 that makes 110,
    // which is held at 90, and yokeOut reports the held value.
    d->yokeInput = 40;
    d->snap (2, false);
    EXPECT_DOUBLE_EQ (d->view.yokeAngle, 90);
    EXPECT_FLOAT_EQ (d->yokeOut.load(), 90.0f);
    d->yokeDragged = false;
    d->snap (2, false);
    EXPECT_FALSE (d->view.yokeDragged);
}

TEST (KestrineDriveTest, TheTunerNeedsANoteAndCentsAndIsLeftAloneWhenOff)
{
    auto d = quietDrive();
    d->tunerOn = true;
    d->tunerNote = 5;
    // NaN means there is no cents reading. The tuner still shows as active, but the note is
    // withheld as -1 although 5 was set.
    d->tunerCents = std::numeric_limits<float>::quiet_NaN();
    d->snap (2, false);
    EXPECT_TRUE (d->view.tunerActive);
    EXPECT_FALSE (d->view.centsValid);
    EXPECT_EQ (d->view.tunerNote, -1);

    d->tunerCents = -12.5f;
    d->snap (2, false);
    EXPECT_TRUE (d->view.centsValid);
    EXPECT_EQ (d->view.tunerNote, 5);
    EXPECT_DOUBLE_EQ (d->view.tunerCents, -12.5);

    // With the tuner off, snap() does not copy the note, so the view keeps 5 and the 9 never
    // arrives.
    d->tunerOn = false;
    d->tunerNote = 9;
    d->snap (2, false);
    EXPECT_EQ (d->view.tunerNote, 5);
}

TEST (KestrineDriveTest, SmallInputsLoadPulseAndSteer)
{
    auto d = quietDrive();
    // The load is held to 1 to 9, and the value actually applied is returned: 0 gives 1 and 12
    // gives 9.
    const std::pair<int, int> loads[] = { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 9, 9 }, { 12, 9 } };
    for (const auto& [n, applied] : loads)
        EXPECT_EQ (d->setLoad (n), applied) << n;

    d->pulse (-0.7f, 3.0f);
    EXPECT_EQ (d->view.peak, 0.0f) << "a pulse while monitoring is off is ignored";
    d->setMonitoring (true);
    d->pulse (-0.7f, 3.0f);
    // The peak works on magnitudes and keeps the larger one: -0.7 counts as 0.7, and the later 0.2
    // does not lower it.
    d->pulse (0.2f, 3.0f);
    EXPECT_FLOAT_EQ (d->view.peak, 0.7f);

    // NaN would pass through an ordinary clamp and spoil the steering sums, so it becomes 0.
    // Values past the end are limited: 3 becomes 1.
    d->setSteer (std::nanf (""));
    d->snap (2, false);
    EXPECT_EQ (d->view.steerInput, 0.0);
    d->setSteer (3.0f);
    d->snap (2, false);
    EXPECT_EQ (d->view.steerInput, 1.0);
}

TEST (KestrineDriveTest, SnapSettlesTheSceneAndAdvanceEasesIt)
{
    auto d = quietDrive();
    d->setHalted (true);
    // One snap() goes straight to the end state: the storm fully in, the climb at 3 km and,
    // because the drive is halted, no speed. The still stays pending until advance() runs.
    d->snap (1, false);
    EXPECT_TRUE (d->stillPending());
    EXPECT_EQ (d->view.world.stormEased, 1.0);
    EXPECT_EQ (d->view.world.climbKm, 3.0);
    EXPECT_EQ (d->speed(), 0.0f);
    EXPECT_FLOAT_EQ (d->stormOut.load(), 1.0f);
    EXPECT_EQ (d->view.world.t, 0.0) << "a still does not run the clock";

    d->setHalted (false);
    d->setMode (2);
    // A step of 0.05 s covers only part of the way, so the speed must lie strictly between 0 and
    // cruise and the storm must have begun to fade.
    d->advance (0.05);
    EXPECT_FALSE (d->stillPending());
    EXPECT_GT (d->speed(), 0.0f);
    EXPECT_LT (d->speed(), 0.034f) << "the speed eases toward cruise";
    EXPECT_GT (d->view.world.t, 0.0);
    EXPECT_LT (d->stormOut.load(), 1.0f);

    std::vector<std::uint8_t> bytes;
    int w = -1, h = -1;
    EXPECT_FALSE (d->readPixels (bytes, w, h)) << "nothing drawn yet";
}

// An art reader over a few named files, recording what was asked.
struct FakeFiles
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

    // The reader holds its own copy of the table, so files added afterwards are not seen. The log
    // is shared, so the test can read names asked for later.
    dunmere::worlds::Files reader() const
    {
        dunmere::worlds::Files f;
        auto table = files;
        auto log = asked;
        f.read = [table, log] (const std::string& name, std::vector<std::uint8_t>& out) {
            // The name is logged before the lookup, so requests for missing files are recorded
            // too.
            log->push_back (name);
            const auto it = table.find (name);
            if (it == table.end())
                return false;
            out = it->second;
            return true;
        };
        return f;
    }
};

// Every pixel is the same colour. Lossless encoding lets the test compare exact values after
// decoding.
std::vector<std::uint8_t> webp (int w, int h, std::uint8_t r, std::uint8_t a)
{
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < w * h; ++i)
        rgba.insert (rgba.end(), { r, 10, 20, a });
    std::uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA (rgba.data(), w, h, w * 4, &out);
    // The encoder allocates its output, so the bytes are copied first and the buffer is then given
    // back with WebPFree.
    std::vector<std::uint8_t> bytes (out, out + size);
    WebPFree (out);
    return bytes;
}

TEST (KestrineDriveTest, ArtLoadersReadTheirNamesAndDecodeStraightAlpha)
{
    FakeFiles files;
    files.files["dashboard.webp"] = webp (3, 2, 200, 128);
    files.files["front_clean.webp"] = webp (1, 1, 9, 255);
    files.files["glass_clean.webp"] = { 'R', 'I', 'F', 'F', 0, 0 };
    files.files["craft/caravan3d/caravan.txt"] = { 's', 'p', 'i', 'n' };
    files.files["craft/caravan3d/caravan.mesh"] = { 1, 2, 3 };
    Art art = dunmere::kestrine::artOf (files.reader());
    ASSERT_TRUE (art.picture && art.bytes && art.text);
    EXPECT_FALSE (art.pending);
    EXPECT_FALSE (art.reserved);

    scene::KestrineGl::Picture p;
    ASSERT_TRUE (art.picture ("dashboard", p));
    EXPECT_EQ (p.width, 3);
    EXPECT_EQ (p.height, 2);
    ASSERT_EQ (p.pixels.size(), 24u);
    EXPECT_EQ (p.pixels[0], 200) << "straight alpha: the colour is not premultiplied";
    EXPECT_EQ (p.pixels[3], 128);
    EXPECT_TRUE (art.picture ("front", p));
    EXPECT_FALSE (art.picture ("glass", p)) << "not a WebP";
    // The picture still held the 1 x 1 front image from the call before. A failed read must clear
    // it, or the caller could take the old image for the new one.
    EXPECT_EQ (p.width, 0);
    EXPECT_FALSE (art.picture ("wheel_lamp", p));
    EXPECT_EQ (p.width, 0);
    // Index 3 is the fourth picture request, which holds only if each picture reads exactly one
    // file.
    EXPECT_EQ (files.asked->at (3), "wheel_lamp.webp");

    EXPECT_EQ (art.text ("caravan3d/caravan.txt"), "spin");
    EXPECT_EQ (art.bytes ("caravan3d/caravan.mesh"), (std::vector<std::uint8_t> { 1, 2, 3 }));
    EXPECT_TRUE (art.bytes ("caravan3d/none.mesh").empty());
    EXPECT_EQ (art.text ("none.txt"), "");

    // The drive takes the bundle whole.
    auto drive = dunmere::kestrine::makeKestrineDrive (std::move (art));
    // The loaders must be moved out of the caller's bundle, not copied: its picture loader is
    // empty afterwards and the drive's is set.
    EXPECT_FALSE (art.picture);
    EXPECT_TRUE (drive->renderer.art.picture);
    EXPECT_TRUE (drive->renderer.art.text);
}
} // namespace
