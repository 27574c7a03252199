/*
 * Turns the user's state into float impulse responses with a 0.5 peak in the mix. A state becomes
 * two placements, each placement is merged with the cabinet's sections into a resolved record, and
 * each record is rendered or taken from a one-entry cache per microphone. The renders are then
 * delayed, level-matched and blended, and the EQ runs last on the finished floats. The cache
 * therefore holds plain renders, and changing blend, polarity, offset or EQ needs no new one. The
 * cache members are used under the lock that renderPair takes.
 */
#include "cabir/PairRenderer.h"

#include "cabir/CabRenderer.h"

#include <cmath>
#include <cstdio>
#include <future>

namespace cabir::synth
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// Returns 1 for 0 and `n` itself when it is already a power of two; 600 gives 1024.
size_t nextPowerOfTwo (size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Non-finite numbers from outside fall back to the placement defaults.
double finiteOr (double v, double fallback) { return std::isfinite (v) ? v : fallback; }

// Position, tilt and id come from the microphone, while the speaker, room, wall, horn and
// enclosure come from the state, so both placements of one state describe the same cabinet.
MicPlacement placementOf (const State& s, const MicChoice& m)
{
    MicPlacement p;
    p.offsetX = finiteOr (m.offsetX, 0);
    p.offsetY = finiteOr (m.offsetY, 0);
    p.distance = finiteOr (m.distance, 0.05);
    p.micId = m.id;
    p.tilt = finiteOr (m.tilt, 0);
    p.hornOn = s.horn;
    p.hornTrim = finiteOr (s.hornTrim, 0);
    p.enclosure = s.enclosure;
    p.speaker = s.speaker;
    p.wall = s.wall;
    p.speakerVariant = s.speakerVariant;
    p.room = s.room;
    return p;
}

// On a shared key the later map wins, which makes the order of the calls in resolveCab
// significant.
void overlay (KeyMap& into, const KeyMap& from)
{
    for (const auto& [key, value] : from)
        into[key] = value;
}

// FNV-1a over every name, key and value, used to notice that the definitions changed.
uint64_t fingerprint (const CabSections& sections)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h] (const std::string& s)
    {
        for (unsigned char c : s)
            h = (h ^ c) * 0x100000001b3ull;
        // Without a separator the fields "ab", "c" and "a", "bc" would hash alike.
        h = (h ^ 0xffu) * 0x100000001b3ull; // field separator
    };
    for (const auto& s : sections)
    {
        mix (s.name);
        for (const auto& [k, v] : s.keys)
        {
            mix (k);
            mix (v);
        }
    }
    return h;
}

double peakOf (const std::vector<float>& v)
{
    double peak = 0;
    for (float x : v)
        peak = std::max (peak, double (std::abs (x)));
    return peak;
}

// Runs the sections in series and in place. The filter memory is kept in double and starts at zero
// for each section; whatever would ring past the end of the buffer is dropped.
void runSections (std::vector<float>& v, const std::vector<Biquad>& sections)
{
    for (const auto& b : sections)
    {
        double s1 = 0, s2 = 0;
        for (auto& x : v)
        {
            const double in = x;
            const double y = b.b0 * in + s1;
            s1 = b.b1 * in - b.a1 * y + s2;
            s2 = b.b2 * in - b.a2 * y;
            x = static_cast<float> (y);
        }
    }
}

} // namespace

Pair buildPair (const State& state)
{
    Pair p;
    p.a = placementOf (state, state.micA);
    p.b = placementOf (state, state.micB);
    p.blend = finiteOr (state.blend, 0);
    p.alignEach = state.alignEach;
    p.invertB = state.invertB;
    p.offset = finiteOr (state.timeOffsetMs, 0) / 1000;
    p.eq = state.eq;
    // A blend of 0 sends mixed() down its single-microphone path, which reads only `a`. With both
    // microphones disabled this first branch is taken, so A's placement is still the one rendered.
    if (! state.micB.enabled)
        p.blend = 0;
    else if (! state.micA.enabled)
    {
        // Only B is on, so its placement moves into the slot that the single path reads.
        p.a = p.b;
        p.blend = 0;
    }
    return p;
}

// Layers the sections from general to specific: cabinet, speaker, speaker variant, room,
// microphone. `out` is written only on success.
bool resolveCab (const CabSections& sections, const std::string& cabinet, const MicPlacement& placement,
                 double sampleRate, ResolvedCab& out, std::string* diagnostic)
{
    bool refused = false;
    auto resolve = [&] (const std::string& name)
    {
        // A refusal doesn't stop the remaining lookups, but only the first reason is kept. A
        // diagnostic string that already holds text on entry is left as it is.
        std::string why;
        auto map = resolveSection (sections, name, 0, &why);
        if (! why.empty())
        {
            refused = true;
            if (diagnostic != nullptr && diagnostic->empty())
                *diagnostic = why;
        }
        return map;
    };

    KeyMap map = resolve (cabinet + " cap");
    if (! placement.speaker.empty())
        overlay (map, resolve ("speaker-" + placement.speaker));
    if (! placement.speakerVariant.empty())
    {
        // A variant belongs to a speaker, so with no speaker chosen the name comes from the
        // cabinet's own record. Speaker "x" with variant "y" looks up "speaker-x-y".
        const auto speaker = placement.speaker.empty() ? text (map, "speaker_name", "") : placement.speaker;
        overlay (map, resolve ("speaker-" + speaker + "-" + placement.speakerVariant));
    }
    if (! placement.room.empty())
        overlay (map, resolve ("room-" + placement.room));
    if (! placement.micId.empty())
        overlay (map, resolve ("mic-" + placement.micId));
    if (refused)
        return false;

    ResolvedCab c = fillCab (map);
    c.sample_rate = sampleRate;
    // fillCab has already copied the record's own microphone position into the reference_mic
    // fields, so these assignments move the microphone without changing the reference.
    c.mic_radial_offset_fraction = placement.offsetX;
    c.mic_vertical_offset_fraction = placement.offsetY;
    c.mic_distance_m = placement.distance;
    c.mic_axis_tilt_deg = placement.tilt;
    // The switch can only take a horn away; a cabinet defined without one stays without.
    c.horn_present = c.horn_present && placement.hornOn;
    c.horn_level_db += placement.hornTrim;

    // A wall switched on without a room keeps the record's distance. In a room that distance
    // becomes the room's back distance and the separate wall is cleared, so the wall isn't
    // described twice.
    if (! placement.wall)
        c.back_wall_m = 0;
    else if (c.room_width_m > 0)
    {
        c.room_back_m = c.back_wall_m;
        c.back_wall_m = 0;
    }

    // 0 clears both open flags, 2 sets open_back alone and 3 sets open_back and half_back
    // together. Other values, such as -1, keep what the definition says.
    switch (placement.enclosure)
    {
        case 0:
        case 2:
        case 3:
            c.ported = false;
            c.open_back = placement.enclosure != 0;
            c.half_back = placement.enclosure == 3;
            break;
        case 1:
            // A cabinet that is already ported keeps its own port. One converted here gets a front
            // port, with position and tuning made up only where the sections don't give them: a
            // 0.6 m baffle puts y at -0.255, and a ts[0] of 50 gives 42.5 Hz, while 80 would give
            // 68 and is held at 55.
            if (! c.ported)
            {
                c.ported = true;
                c.open_back = false;
                c.half_back = false;
                c.port_rear = false;
                if (map.count ("equivalent_port_xy") == 0)
                    c.equivalent_port_xy = { 0, 0.045 - c.baffle_height_m / 2 };
                if (map.count ("fb_hz") == 0)
                    c.fb_hz = std::clamp (0.85 * c.ts[0], 35.0, 55.0);
            }
            break;
        default: break;
    }
    out = std::move (c);
    return true;
}

// Covers the placement, timing reference, length and rate, but not the contents of the sections;
// mixed() clears the cache when those change. The bars keep neighbouring text fields apart.
std::string cabCacheKey (const std::string& cabinet, const MicPlacement& p, double referenceArrival, size_t length,
                         double sampleRate)
{
    std::string key = cabinet + "|" + p.micId + "|" + p.speaker + (p.wall ? "|wall|" : "||") + p.speakerVariant + "|" + p.room;

    // Sized by a first pass, so no value can be cut short (two placements must never share a key).
    const char* format = "|%.6f|%.6f|%.6f|%d|%.4f|%.4f|%d|%.12g|%zu|%.0f|";
    const int horn = p.hornOn ? 1 : 0;
    const int needed = std::snprintf (nullptr, 0, format, p.offsetX, p.offsetY, p.distance, horn, p.tilt, p.hornTrim,
                                      p.enclosure, referenceArrival, length, sampleRate);
    if (needed > 0)
    {
        // The count from the first pass leaves out the terminating zero that snprintf also writes,
        // hence one extra character, trimmed off afterwards.
        std::string numbers (size_t (needed) + 1, '\0');
        std::snprintf (numbers.data(), numbers.size(), format, p.offsetX, p.offsetY, p.distance, horn, p.tilt, p.hornTrim,
                       p.enclosure, referenceArrival, length, sampleRate);
        numbers.resize (size_t (needed));
        key += numbers;
    }
    return key;
}

// Root of the summed energy between 500 and 2000 Hz. At 48000 Hz and a length of 4096 that is bins
// 42 to 170. The tiny constant keeps the result above zero, because mixed() divides by it.
double midBandLevel (size_t length, double sampleRate, const std::vector<double>& response)
{
    Spectrum x (length);
    for (size_t i = 0; i < std::min (length, response.size()); ++i)
        x[i] = response[i];
    fft (x, false);
    const auto first = static_cast<size_t> (double (length) * 500 / sampleRate);
    const auto last = std::min (static_cast<size_t> (double (length) * 2000 / sampleRate), length == 0 ? 0 : length - 1);
    double sum = 0;
    for (size_t k = first; k <= last && k < length; ++k)
        sum += std::norm (x[k]);
    return std::sqrt (sum + 1e-30);
}

// Mean spectral power with low frequencies counting more: the weight is 1/2 at 2000 Hz and 1/5 at
// 4000 Hz. DC is left out. The result is above zero even for silence, so renderPair can divide by
// it.
double weightedPower (const std::vector<float>& response, double sampleRate)
{
    const size_t n = response.size() <= 128 ? 256 : std::max<size_t> (512, nextPowerOfTwo (2 * response.size()));
    Spectrum x (n);
    for (size_t i = 0; i < response.size(); ++i)
        x[i] = response[i];
    fft (x, false);
    double sum = 0, weights = 0;
    for (size_t k = 1; k <= n / 2; ++k)
    {
        const double r = double (k) * sampleRate / double (n) / 2000;
        const double w = 1 / (1 + r * r);
        sum += std::norm (x[k]) * w;
        weights += w;
    }
    return sum / weights + 1e-30;
}

// Delays by turning the phase of each bin in proportion to its frequency, which allows fractions
// of a sample: 0.00001 s at 48000 Hz is 0.48 samples. The length is kept, so what moves past the
// end is cut off.
std::vector<double> fractionalDelay (const std::vector<double>& response, double seconds, double sampleRate)
{
    if (std::abs (seconds) < 1e-12 || response.empty())
        return response;
    // At least half the transform is zero padding, so a short delay pushes the tail into the
    // padding instead of wrapping it round to the start.
    const size_t n = nextPowerOfTwo (2 * response.size());
    Spectrum x (n);
    for (size_t i = 0; i < response.size(); ++i)
        x[i] = response[i];
    fft (x, false);
    for (size_t j = 0; j <= n / 2; ++j)
        x[j] *= std::polar (1.0, -2 * pi * (double (j) * sampleRate / double (n)) * seconds);
    // A real signal needs a real Nyquist bin and mirrored conjugate upper bins. Only the lower
    // half was turned above, so the upper half is rebuilt from it.
    x[n / 2].imag (0);
    for (size_t j = 1; j < n / 2; ++j)
        x[n - j] = std::conj (x[j]);
    fft (x, true);
    std::vector<double> out (response.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = x[i].real();
    return out;
}

// The order is the slope divided by 6: 12 gives one second-order section, 18 a first-order section
// plus one pair. Anything up to 6 is first order.
void addSlope (std::vector<Biquad>& sections, bool highpass, double frequency, int slope, double sampleRate)
{
    const int order = slope <= 6 ? 1 : static_cast<int> (std::lround (slope / 6.0));
    if (order % 2 == 1)
    {
        // First-order bilinear design with the corner prewarped. The frequency must lie below half
        // the sample rate for the tangent to stay positive.
        const double d = std::tan (pi * frequency / sampleRate);
        Biquad b;
        b.a1 = (d - 1) / (d + 1);
        b.b0 = highpass ? 1 / (d + 1) : d / (d + 1);
        b.b1 = highpass ? -1 / (d + 1) : d / (d + 1);
        b.b2 = b.a2 = 0;
        sections.push_back (b);
    }
    // Butterworth pole pairs of the whole order.
    for (int i = 1; i <= order / 2; ++i)
    {
        // The angle of each pole pair sets its Q: order 2 gives 0.707, order 3 gives 1, order 4
        // gives 1.307 and 0.541 across its two pairs.
        const double angle = order % 2 == 0 ? (2 * i - 1) * pi / (2.0 * order) : i * pi / order;
        sections.push_back (designBiquad (highpass ? "hp" : "lp", frequency, 1 / (2 * std::cos (angle)), 0, sampleRate));
    }
}

// An empty result tells renderPair to skip the EQ stage altogether. Bands under 0.05 dB count as
// flat.
std::vector<Biquad> pairEqSections (const PairEq& eq, double sampleRate)
{
    std::vector<Biquad> sections;
    if (! eq.enabled)
        return sections;
    bool active = eq.highpassHz > 0 || eq.lowpassHz > 0;
    for (const auto& b : eq.bands)
        active = active || std::abs (b.gain) >= 0.05;
    if (! active)
        return sections;

    // Keeps the designs clear of the Nyquist frequency; 21600 Hz at a 48000 Hz rate. A highpass
    // above it is pulled down, while a lowpass or band at or above it is left out.
    const double ceiling = 0.45 * sampleRate;
    if (eq.highpassHz > 0)
        addSlope (sections, true, std::min (ceiling, eq.highpassHz), eq.highpassSlope, sampleRate);
    if (eq.lowpassHz > 0 && eq.lowpassHz < ceiling)
        addSlope (sections, false, eq.lowpassHz, eq.lowpassSlope, sampleRate);
    for (const auto& b : eq.bands)
        if (std::abs (b.gain) >= 0.05 && b.frequency < ceiling)
            sections.push_back (designBiquad ("peak", b.frequency, b.q, b.gain, sampleRate));
    return sections;
}

// Returns a reference to the A slot, valid until that slot is next rendered or cleared. The key is
// stored after the render, so an exception can't pair a new key with old samples.
const std::vector<double>& PairRenderer::cachedRender (const std::string& key, const ResolvedCab& cab, size_t length)
{
    if (key != keyA)
    {
        renderA = render (cab, length, 0);
        ++renders;
        keyA = key;
    }
    return renderA;
}

bool PairRenderer::mixed (PairParts& out, const CabSections& sections, const std::string& cabinet, const Pair& pair,
                          size_t length, double sampleRate, std::string* diagnostic)
{
    out = {};
    const auto print = fingerprint (sections);
    // The address alone would miss sections edited in place, so their contents are compared as
    // well.
    if (&sections != lastSections || print != lastFingerprint)
    {
        keyA.clear();
        keyB.clear();
        renderA.clear();
        renderB.clear();
        lastSections = &sections;
        lastFingerprint = print;
    }

    // Single-microphone path: partA and partB stay empty and slot B's render is left for later
    // use. The floor of 1e-12 keeps a silent render from dividing by zero.
    if (pair.blend <= 0)
    {
        ResolvedCab cab;
        if (! resolveCab (sections, cabinet, pair.a, sampleRate, cab, diagnostic))
            return false;
        const auto& r = cachedRender (cabCacheKey (cabinet, pair.a, cab.reference_arrival_s, length, sampleRate), cab, length);
        double peak = 0;
        for (double v : r)
            peak = std::max (peak, std::abs (v));
        const double scale = 0.5 / std::max (peak, 1e-12);
        out.mixed.resize (r.size());
        for (size_t i = 0; i < r.size(); ++i)
            out.mixed[i] = static_cast<float> (r[i] * scale);
        return true;
    }

    // Both microphones must hear the same cabinet, so B keeps only its position, tilt and id, even
    // if the caller built the pair by hand.
    MicPlacement placementB = pair.b;
    placementB.speaker = pair.a.speaker;
    placementB.wall = pair.a.wall;
    placementB.speakerVariant = pair.a.speakerVariant;
    placementB.room = pair.a.room;
    placementB.hornOn = pair.a.hornOn;
    placementB.hornTrim = pair.a.hornTrim;
    placementB.enclosure = pair.a.enclosure;

    ResolvedCab cabA, cabB;
    if (! resolveCab (sections, cabinet, pair.a, sampleRate, cabA, diagnostic)
        || ! resolveCab (sections, cabinet, placementB, sampleRate, cabB, diagnostic))
        return false;

    // With alignEach every record gets its own arrival time as reference. Otherwise both get the
    // earlier one, which keeps the difference between them. This has to come before the keys,
    // which include the reference.
    const double tA = arrivalTime (cabA), tB = arrivalTime (cabB);
    cabA.reference_arrival_s = pair.alignEach ? tA : std::min (tA, tB);
    cabB.reference_arrival_s = pair.alignEach ? tB : std::min (tA, tB);
    const auto newKeyA = cabCacheKey (cabinet, pair.a, cabA.reference_arrival_s, length, sampleRate);
    const auto newKeyB = cabCacheKey (cabinet, placementB, cabB.reference_arrival_s, length, sampleRate);

    const bool missA = newKeyA != keyA, missB = newKeyB != keyB;
    // B renders on another thread while A renders here. The task borrows cabB and length by
    // reference; a future from std::async waits in its destructor, so they outlive the task even
    // if A's render throws.
    if (missA && missB)
    {
        auto b = std::async (std::launch::async, [&] { return render (cabB, length, 0); });
        renderA = render (cabA, length, 0);
        keyA = newKeyA;
        renderB = b.get();
        keyB = newKeyB;
        renders += 2;
    }
    else if (missA)
    {
        renderA = render (cabA, length, 0);
        keyA = newKeyA;
        ++renders;
    }
    else if (missB)
    {
        renderB = render (cabB, length, 0);
        keyB = newKeyB;
        ++renders;
    }

    // The delays work on copies, so the cached renders stay undelayed.
    const auto a = pair.offset < 0 ? fractionalDelay (renderA, -pair.offset, sampleRate) : renderA;
    const auto b = pair.offset > 0 ? fractionalDelay (renderB, pair.offset, sampleRate) : renderB;

    // Dividing by the mid-band level makes the blend independent of how loud each microphone is:
    // 0.5 weighs both equally. Inversion is only a sign on B's weight.
    const double u = (1 - pair.blend) / midBandLevel (length, sampleRate, a);
    const double o = (pair.invertB ? -1.0 : 1.0) * pair.blend / midBandLevel (length, sampleRate, b);
    const size_t n = std::min (a.size(), b.size());
    double peak = 1e-12;
    for (size_t i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (u * a[i] + o * b[i]));
    // One factor, taken from the mix, scales all three, so partA plus partB still equals the mix
    // apart from rounding. The parts can exceed 0.5 when they cancel: 0.8 and -0.6 at a peak sum
    // of 0.2 become 2.0 and -1.5.
    const double m = 0.5 / peak;
    out.mixed.resize (n);
    out.partA.resize (n);
    out.partB.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        out.mixed[i] = static_cast<float> ((u * a[i] + o * b[i]) * m);
        out.partA[i] = static_cast<float> (u * a[i] * m);
        out.partB[i] = static_cast<float> (o * b[i] * m);
    }
    return true;
}

bool PairRenderer::renderPair (PairParts& out, const CabSections& sections, const State& state, const Pair& pair,
                               size_t length, double sampleRate, std::string* diagnostic)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! mixed (out, sections, state.cabinet, pair, length, sampleRate, diagnostic))
    {
        out = {};
        return false;
    }

    const auto eq = pairEqSections (pair.eq, sampleRate);
    if (eq.empty())
        return true;

    // The gain is an amplitude ratio, so a quarter of the power reads as 0.5. Empty parts, as left
    // by the single-microphone path, keep a gain of 1.
    auto equalise = [&] (std::vector<float>& v, float& gain)
    {
        if (v.empty())
            return;
        const double before = weightedPower (v, sampleRate);
        runSections (v, eq);
        gain = static_cast<float> (std::sqrt (weightedPower (v, sampleRate) / before));
    };
    equalise (out.mixed, out.gainMixed);
    equalise (out.partA, out.gainA);
    equalise (out.partB, out.gainB);

    // The EQ may have moved the peak. The mix again sets one factor for all three, and the gains
    // were measured before it, so they don't include it.
    const double scale = 0.5 / std::max (1e-12, peakOf (out.mixed));
    for (auto* v : { &out.mixed, &out.partA, &out.partB })
        for (auto& x : *v)
            x = static_cast<float> (x * scale);
    return true;
}

} // namespace cabir::synth
