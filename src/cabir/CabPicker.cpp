/*
 * Draws the picker's cabinet and microphone tiles through the abstract ui::Graphics and implements
 * that interface on top of juce::Graphics. Tile code takes its colours from ui::Look, while text
 * drawn through Drawn takes its font and drawing function from the host's Look. useHostLook joins
 * the two by copying the host palette and routing text metrics to the host, so measured and drawn
 * text agree. Icons come from SVG text, parsed once per name and kept in a cache shared by the
 * drawing calls on the message thread.
 */
#include "cabir/CabPicker.h"

#include <algorithm>
#include <map>
#include <memory>

namespace cabir
{

Look& Look::get()
{
    // These defaults stay in force until the host assigns its own values. Measuring and drawing
    // both apply tracking as an extra kerning factor, so a replacement for one needs a matching
    // replacement for the other.
    static Look look {
        { 0xffff8a3d, 0xff9778ff, 0xffb9a6ff, 0xff111119, 0xff15151f, 0xff050509, 0x1f9778ff, 0x3d9778ff, 0xffece9f6,
          0xffa6a2bd, 0xff6f6b86 },
        [](float height) { return juce::Font(height); },
        [](const juce::String& text, const juce::Font& font, float tracking) {
            return font.withExtraKerningFactor(tracking).getStringWidthFloat(text);
        },
        [](juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
           juce::Justification justification, float tracking) {
            g.setFont(font.withExtraKerningFactor(tracking));
            // The last argument lets JUCE shorten text with an ellipsis when it doesn't fit the
            // area.
            g.drawText(text, area, justification, true);
        },
    };
    return look;
}

namespace ui
{
Look& Look::get()
{
    // Starts with the palette and rough metrics from the member initialisers, so tiles can be
    // drawn and measured before useHostLook is called.
    static Look look;
    return look;
}
} // namespace ui

namespace
{

juce::Rectangle<float> rect(ui::Rect r) { return { r.x, r.y, r.width, r.height }; }

// Parsed icons by name, kept until JUCE shuts down (message thread only).
class IconCache : public juce::DeletedAtShutdown
{
public:
    // Clears the singleton pointer so that it doesn't dangle once JUCE has deleted this object.
    ~IconCache() override { clearSingletonInstance(); }

    // The cache keeps ownership of the returned drawable; callers must not delete it. Null means
    // the name is unknown or its SVG could not be turned into a drawable.
    juce::Drawable* find(const std::string& name)
    {
        // An icon whose real id ends in "-solid" wins over the derived solid form. The suffix has
        // 6 characters, so the length test leaves at least one for the id: "abc-solid" looks up
        // "abc".
        const bool solid = micIconSvg(name) == nullptr && name.size() > 6 && name.ends_with("-solid");
        auto& map = solid ? solids : plain;
        if (const auto it = map.find(name); it != map.end())
            return it->second.get();
        const char* svg = micIconSvg(solid ? name.substr(0, name.size() - 6) : name);
        // Unknown names are not stored, so a stream of them doesn't grow the maps.
        if (svg == nullptr)
            return nullptr;
        const std::string text = solid ? solidIconSvg(svg) : std::string(svg);
        std::unique_ptr<juce::Drawable> drawable;
        if (const auto xml = juce::parseXML(juce::String(text)))
            drawable = juce::Drawable::createFromSVG(*xml);
        // A failed parse is stored as a null entry, so later calls return null from the lookup
        // above without parsing again.
        return (map[name] = std::move(drawable)).get();
    }

    // The single-threaded variant creates the instance without a lock, which is why getInstance
    // must stay on one thread.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(IconCache)

private:
    std::map<std::string, std::unique_ptr<juce::Drawable>> plain, solids;
};

JUCE_IMPLEMENT_SINGLETON(IconCache)

juce::FillType recoloured(const juce::FillType& fill, juce::Colour colour)
{
    if (fill.isInvisible())
        return fill;
    // The opacity of a fill is its colour's alpha: shaded parts keep their shade.
    return juce::FillType(colour.withMultipliedAlpha(fill.getOpacity()));
}

void recolour(juce::Drawable& drawable, juce::Colour colour)
{
    if (auto* shape = dynamic_cast<juce::DrawableShape*>(&drawable))
    {
        shape->setFill(recoloured(shape->getFill(), colour));
        shape->setStrokeFill(recoloured(shape->getStrokeFill(), colour));
    }
    // Icons nest shapes in groups, so the walk goes down through the children. They are held as
    // plain components, hence the cast; children that aren't drawables are passed over.
    for (auto* child : drawable.getChildren())
        if (auto* d = dynamic_cast<juce::Drawable*>(child))
            recolour(*d, colour);
}

// Scales only the alpha byte and leaves the RGB bits alone. With fade 0.5, 0x3d9778ff has alpha
// 61, which becomes 30.5, rounds to 31 and gives 0x1f9778ff. Fades outside 0..1 are clamped.
uint32_t faded(uint32_t argb, float fade)
{
    const float alpha = float(argb >> 24) * std::clamp(fade, 0.0f, 1.0f);
    return (argb & 0x00ffffffu) | uint32_t(std::min(255.0f, std::round(alpha))) << 24;
}

// Background and outline shared by both tile kinds.
void tileFrame(ui::Graphics& g, ui::Rect r, float corner, float fade, bool selected)
{
    const auto& look = ui::Look::get();
    g.setColour(faded(look.colour(5), fade));
    g.fillRoundedRect(r, corner);
    g.setColour(faded(selected ? look.colour(2) : look.colour(6), fade));
    // The outline is 2.5% of the tile width but at least 1.5: a 40-wide tile gets 1.5, a 100-wide
    // one 2.5.
    const float line = std::max(1.5f, 0.025f * r.width);
    // The stroke is centred on the rectangle it is given, so insetting by half the line keeps the
    // outline inside the tile.
    g.drawRoundedRect({ r.x + line / 2, r.y + line / 2, r.width - line, r.height - line }, corner, line);
}

} // namespace

void CabPicker::Drawn::setColour(uint32_t argb) { g.setColour(juce::Colour(argb)); }

void CabPicker::Drawn::setGradient(const ui::Gradient& d)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(d.colour1), d.x1, d.y1, juce::Colour(d.colour2), d.x2, d.y2, d.radial));
}

void CabPicker::Drawn::fillRect(ui::Rect r) { g.fillRect(rect(r)); }
void CabPicker::Drawn::fillRoundedRect(ui::Rect r, float corner) { g.fillRoundedRectangle(rect(r), corner); }
void CabPicker::Drawn::drawRoundedRect(ui::Rect r, float corner, float line) { g.drawRoundedRectangle(rect(r), corner, line); }
void CabPicker::Drawn::drawLine(float x1, float y1, float x2, float y2, float thickness) { g.drawLine(x1, y1, x2, y2, thickness); }
void CabPicker::Drawn::fillEllipse(ui::Rect r) { g.fillEllipse(rect(r)); }
void CabPicker::Drawn::drawEllipse(ui::Rect r, float line) { g.drawEllipse(rect(r), line); }

void CabPicker::Drawn::strokePath(const std::vector<ui::PathCommand>& commands, ui::Stroke stroke)
{
    juce::Path path;
    for (const auto& c : commands)
    {
        // Commands of another kind are skipped without error. Each subpath should begin with a
        // moveTo.
        if (c.kind == ui::PathCommand::moveTo)
            path.startNewSubPath(c.x, c.y);
        else if (c.kind == ui::PathCommand::lineTo)
            path.lineTo(c.x, c.y);
        else if (c.kind == ui::PathCommand::cubicTo)
            path.cubicTo(c.x, c.y, c.x2, c.y2, c.x3, c.y3);
    }
    const auto joint = stroke.joint == 1 ? juce::PathStrokeType::curved
                       : stroke.joint == 2 ? juce::PathStrokeType::beveled
                                           : juce::PathStrokeType::mitered;
    const auto cap = stroke.cap == 1 ? juce::PathStrokeType::square
                     : stroke.cap == 2 ? juce::PathStrokeType::rounded
                                       : juce::PathStrokeType::butt;
    g.strokePath(path, juce::PathStrokeType(stroke.thickness, joint, cap), juce::AffineTransform());
}

// The clip can only shrink, so callers bracket it with saveState and restoreState to get the old
// region back. The result is false when nothing is left to draw in.
bool CabPicker::Drawn::clip(int x, int y, int width, int height) { return g.reduceClipRegion(x, y, width, height); }
void CabPicker::Drawn::saveState() { g.saveState(); }
void CabPicker::Drawn::restoreState() { g.restoreState(); }

void CabPicker::Drawn::drawText(const std::string& text, ui::Rect r, float height, int justification, float tracking)
{
    // Inside this class Look is the host's cabir::Look, not ui::Look, so text follows a changed
    // host font even if useHostLook was never called.
    const auto& host = Look::get();
    host.draw(g, juce::String::fromUTF8(text.c_str()), rect(r), host.font(height), juce::Justification(justification), tracking);
}

void CabPicker::Drawn::drawIcon(const std::string& name, ui::Rect r, uint32_t argb)
{
    auto* drawable = IconCache::getInstance()->find(name);
    if (drawable == nullptr)
        return;
    recolour(*drawable, juce::Colour(argb));
    // Scales the icon to fit the rectangle with its proportions kept, centred in the spare space.
    drawable->drawWithin(g, rect(r), juce::RectanglePlacement::centred, 1.0f);
}

void CabPicker::useHostLook()
{
    const auto& host = Look::get();
    auto& look = ui::Look::get();
    // The palette is copied here, so a later change of host colours needs another call. The two
    // functions below read the host look on each use and pick up a new font at once.
    look.colours = host.colours;
    look.textWidth = [](const std::string& text, float height, float tracking) {
        const auto& h = Look::get();
        return h.measure(juce::String::fromUTF8(text.c_str()), h.font(height), tracking);
    };
    look.ascent = [](float height) { return Look::get().font(height).getAscent(); };
}

void CabPicker::drawMic(ui::Graphics& g, float x, float y, float w, uint32_t argb)
{
    // Sizes are fractions of the tile width. For w = 100 the head has radius 6.5, the body runs
    // from 6.5 to 18.5 below the centre, and the stand ends at 26 on a base 7.5 wide.
    const float head = 0.065f * w, body = 0.12f * w, half = 0.03f * w, line = 0.016f * w, ring = 0.038f * w,
                stand = 0.075f * w;
    g.setColour(argb);
    g.drawEllipse({ x - head, y - head, 2 * head, 2 * head }, line);
    g.fillEllipse({ x - ring, y - ring, 2 * ring, 2 * ring });
    g.fillRect({ x - half, y + head, 2 * half, body });
    g.drawLine(x, y + head + body, x, y + head + body + stand, line);
    g.drawLine(x - stand / 2, y + head + body + stand, x + stand / 2, y + head + body + stand, line);
}

void CabPicker::drawCabTile(ui::Graphics& g, ui::Rect r, const CabModel& m, float fade, bool selected)
{
    const auto& look = ui::Look::get();
    tileFrame(g, r, 4.0f, fade, selected);

    // The front, scaled into the upper part of the tile; metres with y up, origin at its centre.
    const float labelHeight = 0.12f * r.width, margin = 0.1f * r.width;
    // A 100 x 120 tile has margin 10 and label height 12, leaving 80 x 88 for the front.
    const float areaW = r.width - 2 * margin, areaH = r.height - 2 * margin - labelHeight;
    // Guards the divisions below. The frame is already drawn by now, but such a tile gets neither
    // front nor name.
    if (m.width_m <= 0 || m.height_m <= 0 || areaW <= 0 || areaH <= 0)
        return;
    // The smaller ratio keeps the proportions: a 0.8 x 0.4 m front in an 80 x 88 area gets
    // min(100, 220) = 100 units per metre.
    const float scale = std::min(areaW / m.width_m, areaH / m.height_m);
    const float cx = r.x + r.width / 2, cy = r.y + margin + areaH / 2;
    const auto at = [&](float xm, float ym) { return juce::Point<float>(cx + xm * scale, cy - ym * scale); };
    const float line = std::max(1.0f, 0.012f * r.width);

    const float boxW = m.width_m * scale, boxH = m.height_m * scale;
    g.setColour(faded(look.colour(4), fade));
    g.fillRoundedRect({ cx - boxW / 2, cy - boxH / 2, boxW, boxH }, 2.0f);
    g.setColour(faded(look.colour(8), fade));
    g.drawRoundedRect({ cx - boxW / 2, cy - boxH / 2, boxW, boxH }, 2.0f, line);

    const float radius = m.speaker_radius_m * scale;
    for (const auto& [xm, ym] : m.speakers)
    {
        const auto p = at(xm, ym);
        g.setColour(faded(look.colour(6), fade));
        g.fillEllipse({ p.x - radius, p.y - radius, 2 * radius, 2 * radius });
        g.setColour(faded(look.colour(8), fade));
        g.drawEllipse({ p.x - radius, p.y - radius, 2 * radius, 2 * radius }, line);
        g.drawEllipse({ p.x - radius * 0.3f, p.y - radius * 0.3f, radius * 0.6f, radius * 0.6f }, line);
    }
    if (m.has_horn != 0)
    {
        const auto p = at(m.horn_x, m.horn_y);
        // The lower bound keeps a horn visible on small tiles; it is always twice as wide as high.
        // Horn and port are painted after the speakers and so cover them where they overlap.
        const float hw = std::max(radius * 0.6f, 0.05f * r.width), hh = hw * 0.5f;
        g.setColour(faded(look.colour(6), fade));
        g.fillRect({ p.x - hw, p.y - hh, 2 * hw, 2 * hh });
        g.setColour(faded(look.colour(8), fade));
        g.drawRoundedRect({ p.x - hw, p.y - hh, 2 * hw, 2 * hh }, 1.0f, line);
    }
    if (m.has_port)
    {
        const auto p = at(m.port_x, m.port_y);
        const float pr = std::max(radius * 0.25f, 0.02f * r.width);
        g.setColour(faded(look.colour(6), fade));
        g.fillEllipse({ p.x - pr, p.y - pr, 2 * pr, 2 * pr });
    }
    g.setColour(faded(selected ? look.colour(1) : look.colour(9), fade));
    g.drawText(m.name, { r.x + margin / 2, r.y + r.height - margin / 2 - labelHeight, r.width - margin, labelHeight },
               labelHeight * 0.8f, juce::Justification::centred, 0.05f);
}

void CabPicker::drawMicTile(ui::Graphics& g, ui::Rect r, const std::string& micId, const std::string& label, float fade,
                            bool selected)
{
    const auto& look = ui::Look::get();
    tileFrame(g, r, 2.0f, fade, selected);
    const float labelHeight = 0.14f * r.width, margin = 0.08f * r.width;
    // The icon and the label share one ink, already faded, so they dim together with the frame.
    const uint32_t ink = faded(selected ? look.colour(1) : look.colour(9), fade);
    // An unknown id leaves this area blank, and the label is still drawn.
    g.drawIcon(micId, { r.x + margin, r.y + margin, r.width - 2 * margin, r.height - 2 * margin - labelHeight }, ink);
    g.setColour(ink);
    g.drawText(label, { r.x + margin / 2, r.y + r.height - margin / 2 - labelHeight, r.width - margin, labelHeight },
               labelHeight * 0.8f, juce::Justification::centred, 0.05f);
}

} // namespace cabir
