/*
 * Supplies the drawing and motion helpers shared by the face's controls, along with a floating
 * name tag and a modal-looking sheet. Text helpers measure and draw with embedded typefaces that
 * are loaded on first use, with a system font as the fallback. The visible bounds of pictures are
 * scanned once and kept in a small cache ordered by last use. The spring and the exponential
 * approach hold no clock: the caller passes the time step. The sheet keeps its content centred by
 * listening to the content's own moves and size changes.
 */
#include "face/FaceKit.h"

#include "FaceFonts.h"

#include <cmath>
#include <list>
#include <map>

namespace dunmere::face
{
namespace
{
// Gives null for an unreadable font, which is what makes the font functions below choose their
// fallback.
juce::Typeface::Ptr typefaceFrom (const void* data, int size)
{
    auto made = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    // A font the renderer could not read comes back nameless.
    return made != nullptr && made->getName().isNotEmpty() ? made : juce::Typeface::Ptr();
}
} // namespace

juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height)
{
    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}

juce::Typeface::Ptr faceTypeface()
{
    // Loaded once, at the first call. A failed load is kept too, so it is not tried again on each
    // paint.
    static const juce::Typeface::Ptr typeface = typefaceFrom (FaceFonts::MichromaRegular_ttf,
                                                              FaceFonts::MichromaRegular_ttfSize);
    return typeface;
}

juce::Font faceFont (float height)
{
    if (auto typeface = faceTypeface())
        return fontOf (typeface, height);
    return juce::Font (height, juce::Font::bold);
}

// Differs from faceFont only in the fallback, which is plain here and bold there.
juce::Font uiFont (float height)
{
    if (auto typeface = faceTypeface())
        return fontOf (typeface, height);
    return juce::Font (height);
}

juce::Typeface::Ptr brandTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFrom (FaceFonts::LatoBold_ttf, FaceFonts::LatoBold_ttfSize);
    return typeface;
}

juce::Font brandFont (float height)
{
    if (auto typeface = brandTypeface())
        return fontOf (typeface, height);
    return juce::Font (height, juce::Font::bold);
}

// Measures in the face typeface only, so the result does not hold for text drawn with brandFont.
// The range 0, -1 covers all glyphs, and spaces count towards the width.
float textWidth (const juce::String& text, float height, float kerning)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (faceFont (height).withExtraKerningFactor (kerning), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Never returns more than the height asked for. Text 100 pixels wide at height 20 with 50 pixels
// to fill is first tried at height 10.
float fitFontHeight (const juce::String& text, float height, float maxWidth, float kerning)
{
    float w = textWidth (text, height, kerning);
    if (maxWidth >= w || w <= 0.0f)
        return height;
    float h = height * maxWidth / w;
    // Width does not follow height exactly, so the estimate is lowered by half a percent at a
    // time. After 16 tries it is about 8 percent below the estimate, and that height is returned
    // even if the text is still too wide.
    for (int i = 0; i < 16; ++i)
    {
        w = textWidth (text, h, kerning);
        if (w <= maxWidth)
            break;
        h *= 0.995f;
    }
    return h;
}

void drawCentredText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      juce::Rectangle<float> rect, float outline)
{
    if (outline <= 0.0f)
    {
        g.setFont (font);
        g.drawText (text, rect, juce::Justification::centred, false);
        return;
    }
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto box = glyphs.getBoundingBox (0, -1, true);
    // The glyphs were laid out on a baseline at 0. With ascent 16, descent 4 and a centre at 50
    // the baseline lands on 56, so the line spans 40 to 60, evenly about the centre.
    glyphs.moveRangeOfGlyphs (0, -1, rect.getCentreX() - box.getCentreX(),
                              rect.getCentreY() + (font.getAscent() - font.getDescent()) / 2.0f);
    juce::Path path;
    glyphs.createPath (path);
    g.fillPath (path);
    g.strokePath (path, juce::PathStrokeType (outline, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Tracking is a fraction of the font height, added between glyphs but not after the last one. At
// height 20 and tracking 0.1 the step is 2 pixels, so five glyphs become 8 pixels wider. Flags
// that name no side mean left and vertically centred.
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> rect,
                     const juce::Font& font, float tracking, int flags)
{
    if (text.isEmpty())
        return;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const int n = glyphs.getNumGlyphs();
    if (n == 0)
        return;
    const float step = font.getHeight() * tracking;
    const float plain = glyphs.getGlyph (n - 1).getRight() - glyphs.getGlyph (0).getLeft();
    const float width = plain + step * (float) (n - 1);
    float x = rect.getX();
    if ((flags & juce::Justification::horizontallyCentred) != 0)
        x = rect.getX() + (rect.getWidth() - width) / 2.0f;
    else if ((flags & juce::Justification::right) != 0)
        x = rect.getRight() - width;
    float baseline;
    if ((flags & juce::Justification::top) != 0)
        baseline = rect.getY() + font.getAscent();
    else if ((flags & juce::Justification::bottom) != 0)
        baseline = rect.getBottom() - font.getDescent();
    else
        baseline = rect.getY() + rect.getHeight() / 2.0f + (font.getAscent() - font.getDescent()) / 2.0f;
    // Taken before the loop, because moving glyph 0 would change the reference for the others.
    const float left = glyphs.getGlyph (0).getLeft();
    for (int i = 0; i < n; ++i)
        glyphs.moveRangeOfGlyphs (i, 1, x - left + step * (float) i, baseline);
    glyphs.draw (g);
}

void drawGlowOutline (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    juce::Path outline;
    // The stroke is turned into a filled shape first, so the glow follows the line and not the
    // whole area inside the path.
    juce::PathStrokeType (1.6f).createStrokedPath (outline, path);
    juce::DropShadow (colour, 6, {}).drawForPath (g, outline);
    g.setColour (colour.withMultipliedAlpha (0.75f));
    g.fillPath (outline);
}

namespace
{
// Finds the smallest box around the pixels with alpha above 128, so faint shadows and soft edges
// do not count. The limits are inclusive, hence the + 1: columns 10 to 19 give a width of 10. If
// no pixel qualifies, x1 keeps its -1 and the result is empty.
juce::Rectangle<float> scanVisible (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int x0 = data.width, y0 = data.height, x1 = -1, y1 = -1;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y).getAlpha() > 128)
            {
                x0 = std::min (x0, x);
                x1 = std::max (x1, x);
                y0 = std::min (y0, y);
                y1 = std::max (y1, y);
            }
    if (x1 < 0)
        return {};
    return { (float) x0, (float) y0, (float) (x1 - x0 + 1), (float) (y1 - y0 + 1) };
}

// Most recently asked first. Each entry holds its image, so the pixel data cannot be freed and
// its address reused while the entry lives; the oldest entries go once the cache is full.
struct ArtBoundsCache
{
    struct Entry
    {
        juce::Image image;
        juce::Rectangle<float> bounds;
    };
    std::list<Entry> entries;
    // List iterators stay valid while other entries are added, moved or removed, which is why they
    // can be stored here.
    std::map<const juce::ImagePixelData*, std::list<Entry>::iterator> index;
};

// One cache for the whole process, without a lock, so calls must not overlap on different threads.
ArtBoundsCache& artBoundsCache()
{
    static ArtBoundsCache cache;
    return cache;
}
} // namespace

// The key is the address of the pixel data, so copies of one Image share a single scan. Pixels
// changed in place afterwards are not scanned again while the entry lives.
juce::Rectangle<float> visibleArtBounds (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    auto& cache = artBoundsCache();
    const auto* key = image.getPixelData();
    if (auto found = cache.index.find (key); found != cache.index.end())
    {
        // Splicing moves the node itself, so the iterator in the index still points to it and
        // needs no update.
        cache.entries.splice (cache.entries.begin(), cache.entries, found->second);
        return found->second->bounds;
    }
    const auto bounds = scanVisible (image);
    cache.entries.push_front ({ image, bounds });
    cache.index[key] = cache.entries.begin();
    while ((int) cache.entries.size() > visibleArtCacheLimit)
    {
        // The key is read from the last entry, so the index must be cleaned before that entry is
        // dropped; otherwise it would keep an iterator to a removed node.
        cache.index.erase (cache.entries.back().image.getPixelData());
        cache.entries.pop_back();
    }
    return bounds;
}

int visibleArtCacheSize()
{
    return (int) artBoundsCache().entries.size();
}

void drawValueCurve (juce::Graphics& g, juce::Rectangle<float> rect, const std::vector<float>& values,
                     float thickness, juce::Colour colour)
{
    const auto n = values.size();
    // One point makes no line, and the spacing below divides by n - 1.
    if (n < 2)
        return;
    juce::Path line;
    for (size_t i = 0; i < n; ++i)
    {
        // The first and last values sit on the left and right edges: three values over 100 pixels
        // fall at 0, 50 and 100.
        const float x = rect.getX() + (float) i * rect.getWidth() / (float) (n - 1);
        const float y = rect.getBottom() - rect.getHeight() * juce::jlimit (0.0f, 1.0f, values[i]);
        if (i == 0)
            line.startNewSubPath (x, y);
        else
            line.lineTo (x, y);
    }
    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawCurveBadge (juce::Graphics& g, juce::Rectangle<float> rect, const std::vector<float>& values,
                     float height, juce::Colour colour)
{
    const auto box = rect.withSizeKeepingCentre (std::min (rect.getWidth(), 52.0f), height);
    // With fewer than two values a flat line at half height stands in for the curve.
    drawValueCurve (g, box, values.size() < 2 ? std::vector<float> { 0.5f, 0.5f } : values, 1.8042579f, colour);
}

void drawDialArc (juce::Graphics& g, juce::Point<float> pivot, float innerRadius, float outerRadius,
                  juce::Colour ring, juce::Colour ground, juce::Colour pointer, float lineWidth,
                  float sweepDegrees, float cents)
{
    const float sweep = juce::degreesToRadians (sweepDegrees);
    juce::Path band;
    band.addCentredArc (pivot.x, pivot.y, outerRadius, outerRadius, 0.0f, -sweep, sweep, true);
    // The inner arc runs backwards and continues the same sub-path, so closing it gives one ring
    // segment and not two separate arcs.
    band.addCentredArc (pivot.x, pivot.y, innerRadius, innerRadius, 0.0f, sweep, -sweep, false);
    band.closeSubPath();
    g.setColour (ground);
    g.fillPath (band);
    g.setColour (ring);
    g.strokePath (band, juce::PathStrokeType (1.0f));
    // Fifty cents reach the end of the band. With a sweep of 60 degrees, 25 cents put the pointer
    // at 30 degrees and 80 cents are held at 60.
    const float angle = juce::jlimit (-50.0f, 50.0f, cents) / 50.0f * sweep;
    // Angle 0 points straight up, since screen y grows downwards; positive angles lean right.
    const juce::Point<float> dir (std::sin (angle), -std::cos (angle));
    g.setColour (pointer);
    g.drawLine ({ pivot + dir * innerRadius, pivot + dir * outerRadius }, lineWidth);
}

bool Spring::step (float dt)
{
    // The velocity is updated first and the position then uses the new one. From rest at 0 with
    // target 1, stiffness 160, damping 24 and a step of 1/60 s, the velocity becomes about 2.67
    // and the position about 0.044.
    velocity += ((target - position) * stiffness - velocity * damping) * dt;
    position += velocity * dt;
    // Both conditions are needed: a fast spring crossing its target is close to it but not at
    // rest. Snapping makes the final value exact, and false tells the caller that it may stop its
    // timer.
    if (std::abs (target - position) < 0.0001f && std::abs (velocity) < 0.001f)
    {
        position = target;
        velocity = 0.0f;
        return false;
    }
    return true;
}

float approach (float current, float target, float tau, float dt)
{
    // A time constant of zero means no smoothing, and returning here avoids dividing by it.
    if (tau <= 0.0f)
        return target;
    // The exponential makes the result independent of the frame rate: two steps of dt / 2 end
    // where one step of dt does. A step equal to tau covers about 63 percent of the distance.
    return current + (target - current) * (1.0f - std::exp (-dt / tau));
}

// ---------------------------------------------------------------------------------------------

NameTag::NameTag()
{
    // Mouse events pass through, so the tag cannot take the hover away from a control it covers.
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void NameTag::show (juce::Point<float> point, const juce::String& newText)
{
    text = newText;
    setVisible (text.isNotEmpty());
    if (text.isEmpty())
        return;
    const float tw = textWidth (text, 21.2265625f, 0.06f) + 30.0f;
    // Four pixels more than the tag as drawn, which paint takes off again to leave room for the
    // border. Text 100 pixels wide gives an area 134 by 36 and a drawn tag of 130 by 32, before
    // rounding to whole pixels.
    const juce::Rectangle<float> area (point.x - tw / 2.0f - 2.0f, point.y - 18.0f, std::max (tw + 4.0f, 0.0f), 36.0f);
    auto bounds = area.getSmallestIntegerContainer();
    // The point is in the parent's coordinates. Near an edge the tag is pushed back inside and is
    // then no longer centred on it.
    if (auto* parent = getParentComponent())
        bounds = bounds.constrainedWithin (parent->getLocalBounds());
    setBounds (bounds);
    repaint();
}

void NameTag::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat();
    r = r.withSizeKeepingCentre (std::max (0.0f, r.getWidth() - 4.0f), std::max (0.0f, r.getHeight() - 4.0f));
    g.setColour (juce::Colour (colours::tagGround));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (juce::Colour (colours::accent).withAlpha (0.7f));
    g.drawRoundedRectangle (r, 6.0f, 1.2f);
    g.setColour (juce::Colour (colours::ink));
    drawCentredText (g, text, faceFont (21.2265625f).withExtraKerningFactor (0.06f), r, 0.0f);
}

// ---------------------------------------------------------------------------------------------

Sheet::Sheet (std::unique_ptr<juce::Component> c) : content (std::move (c))
{
    // Without keyboard focus the Escape key would not reach keyPressed.
    setWantsKeyboardFocus (true);
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }
}

Sheet::~Sheet()
{
    if (content != nullptr)
        content->removeComponentListener (this);
}

// The content plus 12 pixels on each side. Content of 300 by 200 in a sheet of 800 by 600 gives a
// panel at 238, 188 that measures 324 by 224.
juce::Rectangle<int> Sheet::panelBounds() const
{
    const auto b = getLocalBounds();
    const int cw = content != nullptr ? content->getWidth() : 0, ch = content != nullptr ? content->getHeight() : 0;
    return { b.getX() + (b.getWidth() - cw - 24) / 2, b.getY() + (b.getHeight() - ch - 24) / 2, cw + 24, ch + 24 };
}

void Sheet::centreContent()
{
    // Moving the content calls componentMovedOrResized, which leads back here; the flag stops that
    // loop and is reset on leaving the scope.
    if (content == nullptr || centring)
        return;
    const juce::ScopedValueSetter<bool> busy (centring, true);
    const auto b = getLocalBounds();
    content->setTopLeftPosition (b.getX() + (b.getWidth() - content->getWidth()) / 2,
                                 b.getY() + (b.getHeight() - content->getHeight()) / 2);
}

void Sheet::resized()
{
    centreContent();
}

// Content that changes its own size is centred again, and the repaint redraws the panel around it.
void Sheet::componentMovedOrResized (juce::Component&, bool, bool)
{
    centreContent();
    repaint();
}

void Sheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.22f));
    const auto panel = panelBounds().toFloat();
    g.setColour (juce::Colour (colours::sheetGround));
    g.fillRoundedRectangle (panel, 8.0f);
    // The border is stroked along its middle, so the frame is drawn in by 0.6 pixels a side to
    // keep the stroke within the panel.
    const auto edge = panel.withSizeKeepingCentre (std::max (0.0f, panel.getWidth() - 1.2f),
                                                   std::max (0.0f, panel.getHeight() - 1.2f));
    g.setColour (juce::Colour (colours::accent).withAlpha (0.7f));
    g.drawRoundedRectangle (edge, 8.0f, 1.2f);
}

void Sheet::mouseDown (const juce::MouseEvent& e)
{
    // The margin around the content belongs to the panel, so a press there does not close the
    // sheet.
    if (! panelBounds().contains (e.getPosition()) && onClose)
        onClose();
}

bool Sheet::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves other keys for the parent components to handle.
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}
} // namespace dunmere::face
