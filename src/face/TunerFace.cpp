/*
 * Turns tuner analysis into plain values and draws them as the console's tuner display. strobeView
 * and readPoly copy engine results into simple structs, and the face keeps references to one
 * reading and one strobe view. While the face is visible, a 30 Hz timer compares a snapshot of
 * what it shows with the previous snapshot and requests a repaint when they differ. paint then
 * works out the note and hands it to the compact, needle or strobe painter, while the per-string
 * display goes through polyModel and drawPolyCell. The arithmetic sits in free functions, so the
 * compact, row and dial strobes share strobeBars and one in-tune limit.
 */
#include "face/TunerFace.h"

#include "dsp/NeedlePitch.h"

#include <cmath>

namespace dunmere::face
{
StrobeView strobeView (const dsp::StrobeState& strobe)
{
    StrobeView view;
    view.note = strobe.note();
    view.hz = (float) strobe.targetHz();
    // At least 1, because the settling count is divided by it below.
    const auto settle = std::max<std::int32_t> (1, strobe.settleLength());
    // Bounded by the three bands and by the detector count. A band left unfilled keeps level 0,
    // which strobeBars turns into no bars and no wash.
    for (int i = 0; i < 3 && i < dsp::StrobeState::detectorCount; ++i)
    {
        const auto& d = strobe.detector (i);
        // One locked detector is enough to lock the view.
        view.locked = view.locked || d.locked;
        // How far the detector has settled on the signal stands for its strength.
        view.bands[(size_t) i] = { (float) d.strobePhase, (float) d.rate,
                                   d.enabled ? juce::jlimit (0.0f, 1.0f, (float) d.settling / (float) settle) : 0.0f };
    }
    // A lock without a note or a positive target frequency is dropped, since noteReading divides
    // by hz and names the note from it.
    view.locked = view.locked && view.note >= 0 && view.hz > 0.0f;
    return view;
}

// Rewrites the string fields and leaves frequency, reference, hum and the poly flag as they were.
void readPoly (TunerReading& reading, const dsp::PolyResult& result, const int* targetNotes, int count)
{
    reading.stringCount = juce::jlimit (0, TunerReading::maxStrings, count);
    for (int i = 0; i < TunerReading::maxStrings; ++i)
    {
        // Each slot is written, used or not, so strings from an earlier, longer set do not linger.
        // A missing target becomes -1, which paintPoly leaves without a name.
        reading.targetNotes[(size_t) i] = i < reading.stringCount && targetNotes != nullptr ? targetNotes[i] : -1;
        reading.strings[(size_t) i] = {};
    }
    // There are seven slots in a reading, but at most six results are read here. A seventh string
    // keeps kind 0.
    for (int i = 0; i < std::min (reading.stringCount, 6); ++i)
    {
        const auto& s = result.strings[i];
        auto& out = reading.strings[(size_t) i];
        // These numbers are the kinds that polyModel and drawPolyCell switch on, so a change here
        // has to be made there too.
        switch (s.state)
        {
            case dsp::PolyStringRecord::undecided: out.kind = 1; break;
            case dsp::PolyStringRecord::measured: out.kind = 2; break;
            case dsp::PolyStringRecord::farOff: out.kind = 3; break;
            default: out.kind = 0; break;
        }
        // A NaN would never compare equal to itself, so refresh would see a change on each tick
        // and keep repainting. It would also spoil the marker position.
        out.cents = std::isfinite (s.cents) ? s.cents : 0.0f;
    }
}

// A locked strobe wins over the detected pitch, so the name stays on the locked note while the
// cents are measured from its target. With a target of 440 Hz and a pitch of 442 Hz the result is
// about +7.9 cents. If the strobe is locked but no pitch is detected, the note is returned with
// present false, and the painters show their idle mark.
NoteReading noteReading (const TunerReading& reading, const StrobeView& strobe)
{
    const float f = reading.frequency;
    const bool pitch = f > 0.0f && std::isfinite (f);
    if (strobe.locked && strobe.note >= 0 && strobe.hz > 0.0f)
        return { strobe.note, pitch ? 1200.0f * std::log2 (f / strobe.hz) : 0.0f, pitch };
    if (pitch)
    {
        const auto n = dsp::needleReading (f, reading.reference);
        return { (int) n.note, n.cents, true };
    }
    return {};
}

juce::String noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The remainder of a negative number is negative in C++, hence the added 12: note -1 gives -1,
    // then 11, which is "B".
    return names[((note % 12) + 12) % 12];
}

// Note 60 gives 60 / 12 - 1 = 4 and note 0 gives -1. For note -1 the negative branch gives -(12 /
// 12) - 1 = -2, where plain integer division would have put it in octave -1.
int noteOctave (int note)
{
    // Floor division, so that notes below C-1 name their own octave.
    return (note >= 0 ? note / 12 : -((-note + 11) / 12)) - 1;
}

bool isInTune (float cents)
{
    // The limit is inclusive on both sides and is shared by the note names, the needle colour and
    // the string cells, so they change together.
    return std::abs (cents) <= 2.5f;
}

// Blends from the in-tune colour to the far colour over 25 cents: 10 cents gives a mix of 0.4, and
// 25 or more gives the pure far colour. Within the in-tune limit there is no blend, so the mix
// starts at about 0.1 just outside it. Hum fades the result to 40% opacity.
juce::Colour needleColour (bool pitch, float cents, bool hum)
{
    const juce::Colour inTune (tunercolours::inTune);
    auto c = pitch && isInTune (cents)
                 ? inTune
                 : inTune.interpolatedWith (juce::Colour (tunercolours::far), juce::jlimit (0.0f, 1.0f, std::abs (cents) / 25.0f));
    return hum ? c.withAlpha (0.4f) : c;
}

// Works out one band's look in the unit of base, which is pixels for the flat bands and degrees
// for the dial. k must be positive because the period is base / k.
StrobeBars strobeBars (const StrobeView::Band& band, float k, float base)
{
    StrobeBars b;
    // Bars too fast to follow fade out: r is 1 up to a scaled speed of 8 and 0 from 14. A rate of
    // 5 at k = 2 gives 10, so r = 1 - 2 / 6, about 0.67, while at k = 4 it gives 20 and the bars
    // are gone.
    const float r = juce::jlimit (0.0f, 1.0f, 1.0f - (std::abs (band.rate) * k - 8.0f) / 6.0f);
    // Levels up to 0.05 count as nothing and levels from 0.5 count as full strength.
    const float u = juce::jlimit (0.0f, 1.0f, (band.level - 0.05f) / 0.45f);
    b.alpha = u > 0.0f ? (0.7f * u + 0.3f) * 0.5f * r : 0.0f;
    // The wash takes over what the bars lose to speed, so a fast band turns into an even tint and
    // does not go dark.
    b.wash = (1.0f - r) * u * 0.5f;
    b.period = base / k;
    // With base 48 and phase 0.3 the shift is 14.4. At k = 4 the period is 12, leaving an offset
    // of 2.4. fmod keeps the sign of a negative phase, so a period is added below to bring the
    // offset into 0..period.
    b.offset = std::fmod (band.phase * base, b.period);
    if (b.offset < 0.0f)
        b.offset += b.period;
    // Stronger bands get wider bars, from 2 units up to half a period. The upper limit is applied
    // last, so it wins where the two conflict.
    b.barWidth = std::min (std::max (b.period * b.alpha, 2.0f), b.period / 2.0f);
    return b;
}

void drawStrobeBand (juce::Graphics& g, juce::Rectangle<float> rect, const StrobeView::Band& band, float k,
                     float base, juce::Colour bar, juce::Colour wash)
{
    const auto b = strobeBars (band, k, base);
    // The wash goes down first so that the bars lie on top of it.
    if (b.wash > 0.0f)
    {
        g.setColour (wash.withMultipliedAlpha (b.wash));
        g.fillRect (rect);
    }
    // A period of zero or less would also keep the loop below from ever reaching the right edge.
    if (b.alpha <= 0.0f || b.period <= 0.0f)
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    // Bars start before the left edge and may run past the right one, so they are cut to the band.
    // The saved state puts the old clip back on return.
    g.reduceClipRegion (rect.getSmallestIntegerContainer());
    g.setColour (bar.withMultipliedAlpha (b.alpha));
    // Starting one period early draws the bar that is just sliding in from the left. The last term
    // centres the bar in the first half of its period: with period 24, offset 10 and width 8 the
    // bars start at -12, 12, 36 from the left edge.
    for (float x = rect.getX() + b.offset - b.period + (b.period / 2.0f - b.barWidth) / 2.0f; x < rect.getRight(); x += b.period)
        g.fillRect (x, rect.getY(), b.barWidth, rect.getHeight());
}

// Reduces a reading to what the string cells need, with values already in range, so the drawing
// code does not check them again.
PolyModel polyModel (const TunerReading& reading, bool readingsShown)
{
    PolyModel m;
    // A reading may count seven strings, but there are six entries to fill.
    m.count = juce::jlimit (0, 6, reading.stringCount);
    for (int i = 0; i < m.count; ++i)
    {
        auto& e = m.entries[(size_t) i];
        e.note = reading.targetNotes[(size_t) i];
        // With readings hidden the target notes are still set, and the kind stays 0, so the cells
        // are drawn idle under their names.
        if (! readingsShown)
            continue;
        const auto& s = reading.strings[(size_t) i];
        e.kind = s.kind >= 0 && s.kind <= 3 ? s.kind : 0;
        if (e.kind == 2)
        {
            // A string 70 cents sharp is shown at the +50 end of its cell.
            e.cents = juce::jlimit (-50.0f, 50.0f, s.cents);
            e.inTune = isInTune (e.cents);
            e.sharp = e.cents > 0.0f;
        }
        else if (e.kind == 3)
            e.sharp = s.cents > 0.0f;
    }
    return m;
}

// Maps -50..50 cents onto the cell's width and centres the marker there. In a cell 100 wide
// starting at 0, with a marker 4 wide, 0 cents gives 48, while +50 gives 98 and is pulled back to
// 96 so the marker stays inside.
float polyMarkerX (juce::Rectangle<float> cell, float cents, float markerWidth)
{
    const float x = cell.getX() + (juce::jlimit (-50.0f, 50.0f, cents) + 50.0f) * cell.getWidth() / 100.0f - markerWidth / 2.0f;
    // The inner max keeps the upper limit from falling below the lower one when the cell is
    // narrower than the marker.
    return juce::jlimit (cell.getX(), std::max (cell.getX(), cell.getRight() - markerWidth), x);
}

// Draws one string's state: a plectrum outline for a pluck still undecided, a cents scale for a
// measurement, the word FAR for a string far off, and a short dash for anything else.
void drawPolyCell (juce::Graphics& g, juce::Rectangle<float> cell, const PolyEntry& entry, const PolyStyle& style)
{
    const float cx = cell.getCentreX(), cy = cell.getCentreY(), fh = style.font.getHeight();
    // The plectrum scales with the smaller of font and cell height, so it fits a low cell.
    const float s = std::min (fh, cell.getHeight()) * 0.85f;
    switch (entry.kind)
    {
        case 1:
        {
            const float pw = 0.86f * s, ty = cy - 0.38f * s;
            juce::Path pick;
            pick.startNewSubPath (cx - pw / 2.0f, ty);
            pick.cubicTo (cx - 0.3f * pw, ty - 0.16f * s, cx + 0.3f * pw, ty - 0.16f * s, cx + pw / 2.0f, ty);
            pick.cubicTo (cx + 0.52f * pw, cy + 0.05f * s, cx + 0.16f * pw, cy + 0.42f * s, cx, cy + 0.5f * s);
            pick.cubicTo (cx - 0.16f * pw, cy + 0.42f * s, cx - 0.52f * pw, cy + 0.05f * s, cx - pw / 2.0f, ty);
            pick.closeSubPath();
            g.setColour (style.far);
            g.strokePath (pick, juce::PathStrokeType (std::max (0.09f * s, 1.2f)));
            break;
        }
        case 3:
        {
            g.setColour (style.far);
            g.setFont (style.font);
            const float tw = style.font.getStringWidthFloat ("FAR");
            // The side of the cell tells sharp from flat, which needs room to be seen. A cell up
            // to 1.6 times the text's width centres the word, and a sign can then carry the
            // direction.
            const bool centred = cell.getWidth() <= 1.6f * tw;
            const auto just = centred       ? juce::Justification::centred
                              : entry.sharp ? juce::Justification::centredRight
                                            : juce::Justification::centredLeft;
            const juce::String text = centred && style.signWhenCentred ? (entry.sharp ? "FAR +" : "- FAR") : "FAR";
            g.drawText (text, cell, just, false);
            break;
        }
        case 2:
        {
            const float h = cell.getHeight();
            g.setColour (style.line);
            // The scale is a thin line with a tick at each end and a taller mark at 0 cents. The
            // marker is drawn last so it covers them.
            g.fillRect (cell.getX(), cy - 0.5f, cell.getWidth(), 1.0f);
            g.fillRect (cell.getX(), cy - h / 4.0f, 1.0f, h / 2.0f);
            g.fillRect (cell.getRight() - 1.0f, cy - h / 4.0f, 1.0f, h / 2.0f);
            g.setColour (style.centre);
            g.fillRect (cx - 0.75f, cy - 0.45f * h, 1.5f, 0.9f * h);
            // Same blend as needleColour, but with the style's own span and colours. The floor on
            // span avoids a division by zero.
            const auto colour = entry.inTune ? style.inTune
                                             : style.inTune.interpolatedWith (style.far, juce::jlimit (0.0f, 1.0f, std::abs (entry.cents) / std::max (style.span, 0.001f)));
            g.setColour (colour);
            g.fillRoundedRectangle (polyMarkerX (cell, entry.cents, style.markerWidth), cell.getY(), style.markerWidth, h, style.markerWidth / 2.0f);
            break;
        }
        default:
        {
            const float bw = std::min (0.45f * cell.getWidth(), 0.85f * fh), bh = std::max (0.14f * fh, 2.0f);
            g.setColour (style.idle);
            g.fillRoundedRectangle (juce::Rectangle<float> (bw, bh).withCentre ({ cx, cy }), bh / 2.0f);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TunerFace::TunerFace (const TunerReading& r, const StrobeView& s) : reading (r), strobe (s)
{
    // The face is for display, so clicks pass to whatever lies beneath. The reading and the strobe
    // view given to the constructor are held by reference and must outlive the face.
    setInterceptsMouseClicks (false, false);
}

// The timer runs while the face is visible and stops when it is hidden. Dropping the snapshot
// makes the next refresh repaint whatever has or hasn't changed meanwhile.
void TunerFace::visibilityChanged()
{
    if (isVisible())
        startTimerHz (30);
    else
        stopTimer();
    painted.reset();
}

// The values are listed in the order of Shown's members, and the two have to stay in step.
// Anything new that affects the drawing must be added to both, or changing it will not cause a
// repaint.
TunerFace::Shown TunerFace::current() const
{
    return { reading, strobe, tunerOn, mute, strobeRunning, readingsShown, display, needle, strobeBox, polyBox };
}

void TunerFace::refresh()
{
    auto now = current();
    if (painted && *painted == now)
        return;
    // The snapshot is taken when the repaint is requested. paint itself reads the live reading and
    // settings, and a change after this point is caught on the next tick.
    painted = std::move (now);
    repaint();
}

juce::String TunerFace::statusText() const
{
    // Mute shows while the tuner is on; when it is off the text is OFF whatever mute says.
    return tunerOn ? (mute ? "MUTE" : "ON") : "OFF";
}

juce::Colour TunerFace::statusColour() const
{
    return juce::Colour (tunerOn ? tunercolours::far : colours::accent);
}

void TunerFace::paint (juce::Graphics& g)
{
    const auto note = noteReading (reading, strobe);
    // A polyphonic reading takes over the face whatever display is chosen.
    if (reading.poly)
        paintPoly (g);
    else if (display == Display::needle)
        paintNeedle (g, note);
    else if (display == Display::strobeRows || display == Display::strobeDial)
        paintStrobe (g, note, display == Display::strobeDial);
    else
        paintCompact (g, note);
}

// Lays out a text column of up to 96 pixels on the left, for reference, status and note, and a
// strobe or cents scale in the rest. A face 300 wide gives a column from 18 to 114 and a scale
// from 122 to 264.
void TunerFace::paintCompact (juce::Graphics& g, const NoteReading& note)
{
    const float x = 0.0f, y = 0.0f, w = (float) getWidth(), h = (float) getHeight();
    const float f = x + 18.0f, c = std::min (std::max (w - 36.0f, 0.0f), 96.0f), t = y + 10.0f;
    const float A = std::max (h - 20.0f, 0.0f), B = t + A;
    const auto small = faceFont (21.2265625f);
    const juce::Colour soft (colours::accentSoft), accent (colours::accent);
    const bool pitch = tunerOn && note.present;
    const bool hum = reading.hum != 0;

    // The reference is compared after rounding, so 440.4 Hz counts as the usual 440 and gets no
    // label.
    if (juce::roundToInt (reading.reference) != 440)
    {
        g.setColour (soft.withAlpha (0.8f));
        g.setFont (small);
        g.drawText ("A " + juce::String (juce::roundToInt (reading.reference)), juce::Rectangle<float> (f, t, c, 20.0f),
                    juce::Justification::centredLeft, false);
    }
    g.setColour (statusColour());
    g.setFont (small);
    g.drawText (statusText(), juce::Rectangle<float> (f, B - 24.0f, c, 24.0f), juce::Justification::centredLeft, false);

    // While hum is detected its number takes the place of the note name.
    if (pitch && hum)
    {
        const auto text = "HUM " + juce::String (reading.hum);
        const auto font = faceFont (24.0f);
        const float tw = font.getStringWidthFloat (text) + 2.0f;
        g.setColour (juce::Colour (colours::ink));
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (f + c - 4.0f - tw, t, tw, A), juce::Justification::centredRight, false);
    }
    else if (pitch)
    {
        g.setColour (isInTune (note.cents) ? juce::Colour (tunercolours::inTune) : juce::Colour (colours::ink));
        g.setFont (faceFont (52.0f));
        // The name is right-aligned against the octave digit, which sits lower in the column's
        // last 24 pixels. In a full column the name ends at 70 and the octave starts at 72.
        g.drawText (noteName (note.note), juce::Rectangle<float> (f, t, std::max (c - 26.0f, 0.0f), A), juce::Justification::centredRight, false);
        g.setColour (soft.withAlpha (0.8f));
        g.setFont (small);
        const float ow = std::min (c, 24.0f);
        g.drawText (juce::String (noteOctave (note.note)), juce::Rectangle<float> (f + c - ow, t + 0.42f * A, ow, B - t - 0.42f * A),
                    juce::Justification::centredLeft, false);
    }
    else
    {
        g.setColour (soft.withAlpha (0.35f));
        g.fillRoundedRectangle (f + c / 2.0f - 15.0f, t + A / 2.0f - 2.5f, 30.0f, 5.0f, 2.5f);
    }

    // What the column and margins leave is split into an 8 pixel gap, the scale and an 18 pixel
    // right margin. Each is limited to the space there is, so a narrow face ends up with no scale
    // and returns with its text drawn.
    const float rest = w - 36.0f - c;
    const float start = f + c + std::min (rest, 8.0f);
    const float width = rest - std::min (rest, 8.0f) - std::min (rest, 18.0f);
    if (width <= 0.0f)
        return;
    const auto colour = needleColour (note.present, note.cents, hum);
    if (strobeRunning)
    {
        // Three bands with 3 pixel gaps between them. A face 100 high has A = 80 and total = 72,
        // so each band is 22 high.
        const float total = std::max (A - 8.0f, 0.0f), bandHeight = (total - 6.0f) / 3.0f;
        if (bandHeight <= 0.0f)
            return;
        for (int i = 0; i < 3; ++i)
        {
            // Band 0, with the longest period, is at the bottom. The factor 1 << i makes the
            // periods 48, 24 and 12 pixels going up.
            const juce::Rectangle<float> band (start, t + 4.0f + total - (float) (i + 1) * bandHeight - (float) i * 3.0f, width, bandHeight);
            g.setColour (accent.withAlpha (0.16f));
            g.fillRect (band);
            if (pitch)
                drawStrobeBand (g, band, strobe.bands[(size_t) i], (float) (1 << i), 48.0f,
                                hum ? soft.withAlpha (0.4f) : colour, soft.withAlpha (0.5f));
        }
        return;
    }
    const float labelHeight = std::min (A, 24.0f), scaleHeight = A - labelHeight, mid = t + scaleHeight / 2.0f;
    // A tick each 5 cents, taller and brighter at multiples of 25, with zero in the far colour.
    // Ticks are 2 pixels wide, hence the 1 pixel shift to centre them.
    for (int cents = -50; cents <= 50; cents += 5)
    {
        const bool major = cents % 25 == 0;
        const float tx = (float) (cents + 50) * width / 100.0f + start - 1.0f;
        const float th = (major ? 0.8f : 0.45f) * scaleHeight;
        g.setColour ((cents == 0 ? juce::Colour (tunercolours::far) : accent).withAlpha (major ? 0.9f : 0.4f));
        g.fillRect (tx, mid - th / 2.0f, 2.0f, th);
    }
    g.setColour (soft.withAlpha (0.6f));
    g.setFont (small);
    for (int cents = -50; cents <= 50; cents += 25)
    {
        const float tx = (float) (cents + 50) * width / 100.0f + start;
        // The plus sign is added by hand, while negative numbers bring their own minus.
        g.drawText ((cents > 0 ? "+" : "") + juce::String (cents), juce::Rectangle<float> (tx - 30.0f, t + scaleHeight, 60.0f, labelHeight),
                    juce::Justification::centred, false);
    }
    if (pitch)
    {
        juce::Path bar;
        // Beyond 50 cents the bar rests at the end of the scale, and the colour still shows how
        // far off the pitch is.
        bar.addRoundedRectangle ((juce::jlimit (-50.0f, 50.0f, note.cents) + 50.0f) * width / 100.0f + start - 2.0f, t, 4.0f, scaleHeight, 2.0f);
        juce::DropShadow (colour, 8, {}).drawForPath (g, bar);
        g.setColour (colour);
        g.fillPath (bar);
    }
}

// Places its text and needle from the pivot and radius in NeedleLayout, so the face can sit over a
// dial of a matching size. With arc set it draws the dial as well; otherwise it adds a needle
// alone.
void TunerFace::paintNeedle (juce::Graphics& g, const NoteReading& note)
{
    const auto& L = needle;
    const float R = L.radius, w = L.halfWidth, H = L.height;
    const auto font = faceFont (21.2265625f);
    const juce::Colour soft (colours::accentSoft), accent (colours::accent);
    const bool pitch = tunerOn && note.present, hum = reading.hum != 0;
    const auto colour = needleColour (note.present, note.cents, hum);
    g.setFont (font);
    if (L.arc)
        drawDialArc (g, L.pivot, 0.28f * R, 0.86f * R, soft.withAlpha (0.5f), accent.withAlpha (0.16f),
                     hum ? soft.withAlpha (0.4f) : colour, 2.0f, L.needleAngle, pitch ? note.cents : 0.0f);

    auto box = juce::Rectangle<float> (w, H).withCentre ({ L.pivot.x, L.pivot.y - 0.45f * R });
    if (pitch && hum)
    {
        const auto text = "HUM " + juce::String (reading.hum);
        const float tw = font.getStringWidthFloat (text) + 4.0f;
        // The hum text can be wider than the box meant for a note name, so the box grows around
        // its centre.
        if (box.getWidth() < tw)
            box = box.withSizeKeepingCentre (tw, box.getHeight());
        g.setColour (juce::Colour (colours::ink));
        g.drawText (text, box, juce::Justification::centred, false);
    }
    else if (pitch)
    {
        g.setColour (isInTune (note.cents) ? juce::Colour (tunercolours::inTune) : juce::Colour (colours::ink));
        g.drawText (noteName (note.note) + juce::String (noteOctave (note.note)), box, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (soft.withAlpha (0.35f));
        g.fillRoundedRectangle (juce::Rectangle<float> (18.0f, 3.0f).withCentre (box.getCentre()), 1.5f);
    }

    g.setColour (statusColour());
    g.drawText (statusText(), juce::Rectangle<float> (L.pivot.x - w, L.pivot.y + 0.07f * R, 2.0f * w, H), juce::Justification::centredTop, false);
    if (juce::roundToInt (reading.reference) != 440)
    {
        g.setColour (soft.withAlpha (0.8f));
        // This box rests directly on top of the note's box, with the same height.
        g.drawText ("A " + juce::String (juce::roundToInt (reading.reference)),
                    juce::Rectangle<float> (L.pivot.x - w, L.pivot.y - 0.45f * R - H / 2.0f - H, 2.0f * w, H), juce::Justification::centred, false);
    }
    if (! L.arc && pitch)
    {
        juce::Path p;
        // The needle is shaped around the origin pointing straight up, with a short tail behind
        // it, then turned and moved to the pivot. Turning has to come first, or the needle would
        // swing about the origin. At 25 cents and a needleAngle of 40 it leans 20 degrees to the
        // right.
        p.startNewSubPath (-1.6f, 0.14f * R);
        p.lineTo (-0.6f, -R);
        p.lineTo (0.6f, -R);
        p.lineTo (1.6f, 0.14f * R);
        p.closeSubPath();
        p.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (juce::jlimit (-50.0f, 50.0f, note.cents) / 50.0f * L.needleAngle))
                              .translated (L.pivot));
        g.setColour (colour);
        g.fillPath (p);
    }
    // Drawn after the needle so that the hub covers it at the pivot.
    const auto hub = juce::Rectangle<float> (0.14f * R, 0.14f * R).withCentre (L.pivot);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4a52), L.pivot, juce::Colour (0xff101013),
                                             L.pivot.translated (0.07f * R, 0.0f), true));
    g.fillEllipse (hub);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (hub, 0.8f);
}

juce::Rectangle<float> TunerFace::areaOf (juce::Rectangle<float> box) const
{
    const auto whole = getLocalBounds().toFloat();
    // The box is cut to the component, so an oversized one cannot push the layout outside it.
    return box.isEmpty() ? whole : box.getIntersection (whole);
}

void TunerFace::paintPlate (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Pulled in by a pixel so that the outline is not cut off at the edge.
    const auto r = area.reduced (1.0f);
    g.setColour (juce::Colour (0xff0b0b11));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (juce::Colour (colours::accent).withAlpha (0.35f));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

// Draws the bands as three rows or three rings. The plate, bands and status are drawn even without
// a pitch; the note name and moving bars need one and the tuner switched on.
void TunerFace::paintStrobe (juce::Graphics& g, const NoteReading& note, bool dial)
{
    const auto whole = areaOf (strobeBox);
    paintPlate (g, whole);
    // A box too small for a label line holds the bands alone.
    const bool labelled = whole.getHeight() >= 100.0f;
    const auto r = whole.reduced (labelled ? 8.0f : 4.0f);
    const juce::Colour soft (colours::accentSoft), accent (colours::accent);
    const bool pitch = tunerOn && note.present, hum = reading.hum != 0;
    const auto bar = hum ? soft.withAlpha (0.4f) : needleColour (note.present, note.cents, hum);
    if (labelled)
    {
        g.setFont (faceFont (21.2265625f));
        // The note is centred and the status is at the left of the same 24 pixel line. The bands
        // start 30 pixels down, leaving a gap of 6.
        const auto label = r.withHeight (24.0f);
        g.setColour (pitch && isInTune (note.cents) ? juce::Colour (tunercolours::inTune) : juce::Colour (colours::ink));
        if (pitch)
            g.drawText (noteName (note.note) + juce::String (noteOctave (note.note)), label, juce::Justification::centred, false);
        g.setColour (statusColour());
        g.drawText (statusText(), label, juce::Justification::centredLeft, false);
    }
    const auto area = labelled ? r.withTrimmedTop (30.0f) : r;
    if (! dial)
    {
        const float bandHeight = (area.getHeight() - 6.0f) / 3.0f;
        for (int i = 0; i < 3 && bandHeight > 0.0f; ++i)
        {
            // As in the compact display, band 0 is at the bottom, here with a base period of 96
            // pixels.
            const juce::Rectangle<float> band (area.getX(), area.getY() + (float) (2 - i) * (bandHeight + 3.0f), area.getWidth(), bandHeight);
            g.setColour (accent.withAlpha (0.16f));
            g.fillRect (band);
            if (pitch)
                drawStrobeBand (g, band, strobe.bands[(size_t) i], (float) (1 << i), 96.0f, bar, soft.withAlpha (0.5f));
        }
        return;
    }
    // Concentric rings; a band's period is an angle.
    const auto centre = area.getCentre();
    // The three rings are a quarter of the radius apart, leaving the middle open. With outer = 80
    // they span 63 to 80, 43 to 60 and 23 to 40.
    const float outer = std::min (area.getWidth(), area.getHeight()) / 2.0f, ring = outer / 4.0f;
    for (int i = 0; i < 3 && ring > 1.0f; ++i)
    {
        const float ro = outer - (float) i * ring, ri = ro - ring + 3.0f;
        juce::Path band;
        band.addPieSegment (centre.x - ro, centre.y - ro, 2.0f * ro, 2.0f * ro, 0.0f, juce::MathConstants<float>::twoPi, ri / ro);
        g.setColour (accent.withAlpha (0.16f));
        g.fillPath (band);
        if (! pitch)
            continue;
        // strobeBars works in degrees here, so the periods are 60, 30 and 15 from the outer ring
        // inwards, and the 2 unit minimum bar width means 2 degrees.
        const float k = (float) (1 << i), base = 60.0f;
        const auto b = strobeBars (strobe.bands[(size_t) i], k, base);
        if (b.wash > 0.0f)
        {
            g.setColour (soft.withAlpha (0.5f).withMultipliedAlpha (b.wash));
            g.fillPath (band);
        }
        if (b.alpha <= 0.0f)
            continue;
        g.setColour (bar.withMultipliedAlpha (b.alpha));
        for (float a = b.offset - b.period + (b.period / 2.0f - b.barWidth) / 2.0f; a < 360.0f; a += b.period)
        {
            juce::Path seg;
            seg.addPieSegment (centre.x - ro, centre.y - ro, 2.0f * ro, 2.0f * ro, juce::degreesToRadians (a),
                               juce::degreesToRadians (a + b.barWidth), ri / ro);
            g.fillPath (seg);
        }
    }
}

// Gives each string a column with its note name above its cell.
void TunerFace::paintPoly (juce::Graphics& g)
{
    const auto whole = areaOf (polyBox);
    paintPlate (g, whole);
    const auto model = polyModel (reading, readingsShown);
    const auto r = whole.reduced (6.0f);
    PolyStyle style;
    const float fh = style.font.getHeight();
    const float gap = 6.0f;
    const int n = model.count;
    bool any = false;
    if (n > 0)
    {
        // Equal columns with gaps between them: six strings across 330 pixels get 50 each. The
        // division relies on the check that n is above zero.
        const float cw = (r.getWidth() - (float) (n - 1) * gap) / (float) n;
        // The font is fitted to the widest text a cell may hold. A lone string can show a sign
        // beside the word, so the longer text is measured for it.
        style.font = faceFont (fitFontHeight (n == 1 ? "FAR +" : "FAR", fh, cw - 2.0f, 0.0f));
        style.signWhenCentred = n == 1;
        for (int i = 0; i < n; ++i)
        {
            const auto& e = model.entries[(size_t) i];
            any = any || e.kind != 0;
            // The 28 pixels kept free below hold the hint drawn at the end.
            const juce::Rectangle<float> column (r.getX() + (float) i * (cw + gap), r.getY(), cw, r.getHeight() - 28.0f);
            const float rowFont = style.font.getHeight();
            const auto nameBox = column.withHeight (std::min (rowFont, column.getHeight()));
            g.setColour (e.kind == 2 && e.inTune ? style.inTune : e.kind != 0 ? style.far : style.idle);
            g.setFont (style.font);
            if (e.note >= 0)
                g.drawText (noteName (e.note), nameBox, juce::Justification::centred, false);
            const auto cell = column.withTrimmedTop (nameBox.getHeight() + 0.15f * rowFont);
            // The cell's height is capped at 1.4 times the font, centred in its space, so a tall
            // face does not stretch the scale.
            drawPolyCell (g, cell.withSizeKeepingCentre (cell.getWidth(), std::min (cell.getHeight(), rowFont * 1.4f)), e, style);
        }
    }
    // The hint appears while no string has a state to show, which includes an empty set and hidden
    // readings.
    if (! any)
    {
        g.setColour (juce::Colour (colours::accentSoft).withAlpha (0.6f));
        g.setFont (faceFont (16.0f));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("DAMP \xc2\xb7 PLUCK ALONE")), r.withTrimmedTop (r.getHeight() - 24.0f),
                    juce::Justification::centred, false);
    }
}
} // namespace dunmere::face
