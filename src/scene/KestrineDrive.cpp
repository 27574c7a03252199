/*
 * Connects the windscreen's calls to the scene view and its renderer. applyInputs carries the
 * stored steer, yoke, tuner and storm values into the view, advance or snap then moves the world
 * on, and publish copies the results to atomics for the editor. advance eases towards its targets,
 * while snap jumps to them and raises converge, which the next render uses up as a still. artOf
 * wraps a file reader into the loaders the renderer needs; its picture loader also runs on the
 * renderer's worker thread.
 */
#include "scene/KestrineDrive.h"

#include "face/ArtFiles.h"
#include "face/Picture.h"
#include "scene/CraftFiles.h"
#include "scene/SceneFrame.h"

#include <juce_opengl/juce_opengl.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dunmere::kestrine
{
using namespace juce::gl;

namespace
{
// The header repeats this value and the next as literals in cruiseSpeed and speedEaseSeconds, so
// they have to change together.
constexpr double cruise = 0.034;
constexpr double speedEase = 1.5;

double clampSteer (float x)
{
    // Comparisons with NaN are false, so std::clamp would pass it through into the view.
    if (std::isnan (x))
        return 0;
    return std::clamp (static_cast<double> (x), -1.0, 1.0);
}

// Straight-alpha RGBA8 rows, top to bottom; false for anything that is not a sane WebP still.
bool decodePicture (const std::vector<std::uint8_t>& bytes, scene::KestrineGl::Picture& out)
{
    out = {};
    if (bytes.empty())
        return false;
    int w = 0, h = 0;
    // The sides are bounded before they size the allocation below. Since out was emptied first, a
    // failure leaves an empty picture, not a half-filled one.
    if (WebPGetInfo (bytes.data(), bytes.size(), &w, &h) == 0 || w <= 0 || h <= 0 || w > face::largestWebPSide
        || h > face::largestWebPSide)
        return false;
    std::vector<std::uint8_t> pixels (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 4u);
    if (WebPDecodeRGBAInto (bytes.data(), bytes.size(), pixels.data(), pixels.size(), w * 4) == nullptr)
        return false;
    out.width = w;
    out.height = h;
    out.pixels = std::move (pixels);
    return true;
}
} // namespace

bool seaLodFineFrom (const char* value) { return value != nullptr && std::strcmp (value, "fine") == 0; }
bool craftInterleavedFrom (const char* value) { return value != nullptr && std::strcmp (value, "1") == 0; }

KestrineDrive::KestrineDrive (Art&& art, const scene::KestrineView::Options& options)
    : view (options), renderer (view), stormOn (options.storm)
{
    // The rigs are loaded through art's own functions, so this has to come before art is moved
    // into the renderer.
    scene::loadCraftRigs (view.craft.slots, scene::CraftLoaders { art.bytes, art.text });
    renderer.art = std::move (art);

    // Quality and layout choices only; nothing read from them reaches a path or a command.
    renderer.seaLodFine = seaLodFineFrom (std::getenv ("KESTRINE_SEALOD"));
    renderer.craftInterleaved = craftInterleavedFrom (std::getenv ("KESTRINE_CRAFT_INTERLEAVED"));
    stormOn = options.storm;
}

KestrineDrive::~KestrineDrive() = default;

void KestrineDrive::setMode (int mode)
{
    // Anything out of range lands on the nearer mode: 0 becomes 1, storm on, and 5 becomes 2,
    // storm off.
    const int c = std::clamp (mode, 1, 2);
    stormOn = c == 1 ? 1 : 0;
    view.world.storm = stormOn;
}

void KestrineDrive::pulse (float peak, float)
{
    // Holds the largest magnitude seen so far. A NaN peak loses the comparison inside std::max and
    // leaves view.peak as it was.
    if (monitoring)
        view.peak = std::max (view.peak, std::abs (peak));
}

void KestrineDrive::applyInputs()
{
    view.world.storm = stormOn != 0 ? 1 : 0;

    // A drag moves the yoke by the change of the editor's angle, not to the angle itself.
    if (yokeDragged.load())
    {
        const double y = yokeInput.load();
        // The first tick of a drag only sets the reference. With the yoke at 20 and a first input
        // of 50 nothing moves; an input of 60 then gives 30. Because lastYoke follows the input
        // even at the 90 degree stop, turning back acts at once.
        if (! yokeHeld)
            lastYoke = y;
        view.yokeAngle = std::min (90.0, std::max (-90.0, view.yokeAngle + (y - lastYoke)));
        lastYoke = y;
        view.yokeDragged = true;
        yokeHeld = true;
    }
    else if (yokeHeld)
    {
        view.yokeDragged = false;
        yokeHeld = false;
    }

    view.steerInput = clampSteer (steer);

    if (tunerOn.load())
    {
        const float cents = tunerCents.load();
        const int note = tunerNote.load();
        // Both parts must hold. An invalid reading may still put NaN in tunerCents, so centsValid
        // is what tells whether it can be used.
        const bool valid = ! std::isnan (cents) && note >= 0;
        view.tunerActive = true;
        view.tunerCents = cents;
        view.centsValid = valid;
        view.tunerNote = valid ? note : -1;
    }
}

// Only advance runs the governor, so snap leaves the quality values alone. Each atomic is stored
// separately, and a reader may see values of two neighbouring steps.
void KestrineDrive::publish (bool withQuality)
{
    if (withQuality)
    {
        qualityOut.store (view.quality);
        lowestQualityTried.store (view.governor.lowestTried());
    }
    flashOut.store (static_cast<float> (scene::flashAtShip (view)));
    stormOut.store (static_cast<float> (std::clamp (view.world.stormEased, 0.0, 1.0)));
    autopilotOut.store (static_cast<float> (view.world.autopilotRate));
    yokeOut.store (static_cast<float> (view.yokeAngle));
}

void KestrineDrive::advance (double dt)
{
    if (dt > 0)
    {
        // The figure belongs to an earlier frame. It is -1 while there is none, which the governor
        // receives as 0.
        view.advanceGovernor (dt, std::max (0.0f, renderer.gpuMsLast));
        view.easeEffectGates (dt);
    }
    applyInputs();
    if (view.world.t == 0)
        view.world.climbKm = view.world.climbMid = 3.0 * stormOn;
    if (dt > 0)
    {
        const double target = halted ? 0.0 : cruise;
        // An exponential ease that does not depend on the frame rate: from rest, a dt of 1.5
        // covers 1 - 1/e, about 63%, and reaches 0.0215; two steps of 0.75 end at the same speed.
        view.world.speed += (1 - std::exp (-dt / speedEase)) * (target - view.world.speed);
    }
    view.advance (dt);
    // A step after a snap cancels the still that was due.
    converge = false;
    publish (true);
}

// Writes the eased values and their targets alike, so nothing is left to ease. The world's clock
// is not moved.
void KestrineDrive::snap (int mode, bool)
{
    setMode (mode);
    applyInputs();
    auto& w = view.world;
    w.climbRate = 0;
    w.stormEased = w.stormMid = stormOn;
    w.climbKm = w.climbMid = 3.0 * stormOn;
    w.speed = halted ? 0.0 : cruise;
    converge = true;
    publish (false);
}

void KestrineDrive::render (int width, int height, float, unsigned int framebuffer, int x, int y)
{
    renderer.lampLevel = lampLevel.load();
    renderer.renderFrame (width, height, framebuffer, x, y, converge);
    converge = false;
}

bool KestrineDrive::readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height)
{
    const int w = renderer.outputWidth(), h = renderer.outputHeight();
    if (renderer.outputFramebuffer() == 0 || w <= 0 || h <= 0)
        return false;
    // GL fills the rows from the bottom up. The early return above leaves all three arguments
    // untouched.
    rgba.resize (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 4u);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, renderer.outputFramebuffer());
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
    width = w;
    height = h;
    return true;
}

int KestrineDrive::setLoad (int load)
{
    // 0, 1 and negative loads give 1, and 12 gives 9; the caller gets back the value in use.
    renderer.loadMultiplier = load > 9 ? 9 : (load < 2 ? 1 : load);
    return renderer.loadMultiplier;
}

std::unique_ptr<KestrineDrive> makeKestrineDrive (Art&& art)
{
    scene::KestrineView::Options options;
    options.qualityLevel = -1;
    options.storm = 0;
    options.palette = 'c';
    options.hasSun = false;
    options.effectsOff = {};
    options.instruments = true;
    options.craftTraffic = true;
    options.governorUsesGpu = true;
    options.gpuSingleSamples = false;
    Art taken = std::move (art);
    // A moved-from function object has no specified content, so the caller's art is reset to a
    // definite empty state.
    art = {};
    return std::make_unique<KestrineDrive> (std::move (taken), options);
}

Art artOf (worlds::Files files)
{
    Art a;
    // Each loader holds its own copy of files and so does not depend on the argument's lifetime.
    // "dashboard" reads dashboard.webp, while a name such as "left" reads left_clean.webp.
    a.picture = [files] (const std::string& name, scene::KestrineGl::Picture& out) {
        out = {};
        if (! files.read)
            return false;
        const std::string file = (name == "dashboard" || name == "wheel_lamp") ? name + ".webp" : name + "_clean.webp";
        std::vector<std::uint8_t> bytes;
        if (! files.read (file, bytes))
            return false;
        return decodePicture (bytes, out);
    };
    a.bytes = [files] (const std::string& path) {
        std::vector<std::uint8_t> bytes;
        // A failed read and an empty file look the same to the caller: an empty result.
        if (! files.read || ! files.read ("craft/" + path, bytes))
            return std::vector<std::uint8_t> {};
        return bytes;
    };
    a.text = [files] (const std::string& path) {
        std::vector<std::uint8_t> bytes;
        if (! files.read || ! files.read ("craft/" + path, bytes))
            return std::string {};
        return std::string (bytes.begin(), bytes.end());
    };
    return a;
}

} // namespace dunmere::kestrine
