/*
 * Draws cabinet tiles and microphone icons into a small image in memory and judges the result by
 * its pixels. Canvas holds the image and lends it to a painting function through the
 * CabPicker::Drawn adapter. Many checks count pixels in a region instead of comparing whole
 * pictures, so small drawing changes do not break them. The last test changes two shared look
 * objects and has to restore both.
 */
#include "cabir/CabPicker.h"

#include <gtest/gtest.h>

using namespace cabir;

namespace
{
// The image starts fully transparent, so an alpha above zero marks what was painted.
struct Canvas
{
    juce::Image image { juce::Image::ARGB, 120, 160, true };

    template <typename Paint>
    Canvas& paint(Paint&& paint)
    {
        // Both drawing objects end with this call, before a caller reads the pixels.
        juce::Graphics g(image);
        CabPicker::Drawn drawn(g);
        paint(drawn);
        return *this;
    }
    uint32_t at(int x, int y) const { return image.getPixelAt(x, y).getARGB(); }
    int count(const std::function<bool(juce::Colour)>& test, juce::Rectangle<int> area) const
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += test(image.getPixelAt(x, y)) ? 1 : 0;
        return n;
    }
};

const ui::Rect tile { 0, 0, 120, 160 };
} // namespace

TEST(CabPicker, CabinetTilesDrawTheirFrontIntoAnImage)
{
    const auto& look = ui::Look::get();
    const auto& models = bassCatalogue().models;
    ASSERT_FALSE(models.empty());
    for (const auto& m : models)
    {
        SCOPED_TRACE(m.name);
        Canvas c;
        c.paint([&](ui::Graphics& g) { CabPicker::drawCabTile(g, tile, m, 1.0f, false); });
        // Background just inside the outline, outline at the edge.
        EXPECT_EQ(c.at(6, 6), look.colour(5));
        EXPECT_EQ(c.at(1, 80), look.colour(6));
        // Drivers are drawn in the dark colour inside the box.
        const auto dark = [](juce::Colour p) { return p.getARGB() == 0xff050509; };
        EXPECT_GT(c.count(dark, { 12, 12, 96, 110 }), 50);
        // The name is written near the bottom in the light text colour.
        const auto light = [](juce::Colour p) { return p.getBrightness() > 0.6f; };
        EXPECT_GT(c.count(light, { 0, 130, 120, 30 }), 10);
    }

    // Half faded: the background keeps its colour at half its alpha; selected: accent outline.
    Canvas half, selected;
    half.paint([&](ui::Graphics& g) { CabPicker::drawCabTile(g, tile, models[0], 0.5f, false); });
    // Half of 255 is 127.5, which rounds to 128.
    EXPECT_EQ(half.image.getPixelAt(6, 6).getAlpha(), 128);
    selected.paint([&](ui::Graphics& g) { CabPicker::drawCabTile(g, tile, models[0], 1.0f, true); });
    EXPECT_EQ(selected.at(1, 80), look.colour(2));
}

TEST(CabPicker, MicrophoneIconsAndTiles)
{
    for (const char* id : { "md421", "sm57", "re20", "d112", "u87", "u47", "ribbon", "e906" })
    {
        SCOPED_TRACE(id);
        const juce::String svg(micIconSvg(id));
        EXPECT_TRUE(svg.contains("viewBox=\"0 0 36 96\"") && svg.contains("stroke-width=\"1.4\""));
        ASSERT_NE(juce::parseXML(svg), nullptr);

        Canvas plain, solid;
        const auto ink = 0xffece9f6u;
        // The rectangle matches the icon's 36 by 96 viewBox, so it is drawn at its natural size,
        // over columns 10 to 45.
        plain.paint([&](ui::Graphics& g) { g.drawIcon(id, { 10, 10, 36, 96 }, ink); });
        solid.paint([&](ui::Graphics& g) { g.drawIcon(std::string(id) + "-solid", { 10, 10, 36, 96 }, ink); });
        const auto inked = [](juce::Colour p) { return p.getAlpha() > 0; };
        const auto opaque = [](juce::Colour p) { return p.getAlpha() == 255; };
        const int drawn = plain.count(inked, { 0, 0, 120, 160 });
        EXPECT_GT(drawn, 200);
        EXPECT_EQ(plain.count(inked, { 50, 0, 70, 160 }), 0); // stays inside its rectangle
        EXPECT_GT(solid.count(opaque, { 0, 0, 120, 160 }), plain.count(opaque, { 0, 0, 120, 160 }));
        // Shaded parts keep their 0.4 / 0.45 shade, and turn solid in the solid form.
        const auto shaded = [](juce::Colour p) { return p.getAlpha() >= 95 && p.getAlpha() <= 120; };
        // A shade of 0.4 gives alpha 102 and 0.45 gives 115, both inside the 95 to 120 band.
        // Smooth edges can land in the band too, so the solid form may keep a little under a
        // quarter of the plain count.
        EXPECT_GT(plain.count(shaded, { 0, 0, 120, 160 }), 50);
        EXPECT_LT(solid.count(shaded, { 0, 0, 120, 160 }), plain.count(shaded, { 0, 0, 120, 160 }) / 4);
        // Recoloured: every inked pixel has the wanted hue.
        EXPECT_EQ(plain.count([](juce::Colour p) { return p.getAlpha() > 0 && p.getRed() < 0xd0; }, { 0, 0, 120, 160 }), 0);

        Canvas tileCanvas;
        tileCanvas.paint([&](ui::Graphics& g) { CabPicker::drawMicTile(g, tile, id, "MIC", 1.0f, false); });
        EXPECT_GT(tileCanvas.count([](juce::Colour p) { return p.getBrightness() > 0.6f; }, { 10, 10, 100, 100 }), 100);
    }

    // The suffix does not make an unknown id valid, and drawing one leaves the canvas untouched.
    for (const char* unknown : { "sm58", "-solid", "x-solid", "" })
    {
        EXPECT_EQ(micIconSvg(unknown), nullptr);
        Canvas c;
        c.paint([&](ui::Graphics& g) { g.drawIcon(unknown, tile, 0xffffffff); });
        EXPECT_EQ(c.count([](juce::Colour p) { return p.getAlpha() > 0; }, { 0, 0, 120, 160 }), 0) << unknown;
    }
}

TEST(CabPicker, SolidFormRewritesOpacitiesAndWhite)
{
    // Both opacity attributes become 1 and white becomes black; the spacing around = is kept, and
    // an opacity already at 1 stays as it is.
    EXPECT_EQ(solidIconSvg("<path fill=\"#ffffff\" fill-opacity=\"0.4\" stroke-opacity = \"0.25\"/>"
                           "<g fill-opacity=\"1\"/>"),
              "<path fill=\"#000000\" fill-opacity=\"1\" stroke-opacity = \"1\"/><g fill-opacity=\"1\"/>");
    EXPECT_EQ(solidIconSvg("fill-opacity"), "fill-opacity");
    // An unclosed quote leaves the text as it was; the scan must stop at the end of the string.
    EXPECT_EQ(solidIconSvg("fill-opacity=\"0.5"), "fill-opacity=\"0.5");
}

TEST(CabPicker, InterfaceOperationsReachTheImage)
{
    Canvas c;
    c.paint([](ui::Graphics& g) {
        g.setGradient({ 0xffff0000, 0, 0, 0xff0000ff, 120, 0, false });
        g.fillRect({ 0, 0, 120, 20 });
        g.setColour(0xff00ff00);
        g.saveState();
        // clip reports whether any area is left: true here, false for the rectangle outside the
        // canvas further down.
        EXPECT_TRUE(g.clip(0, 30, 60, 20));
        g.fillRect({ 0, 30, 120, 20 }); // right half clipped away
        // Without the restore the path below would be cut to the clip, and the pixel at (60, 70)
        // would stay empty.
        g.restoreState();
        g.strokePath({ { ui::PathCommand::moveTo, 10, 70 }, { ui::PathCommand::lineTo, 110, 70 },
                       { ui::PathCommand::cubicTo, 110, 90, 10, 90, 10, 110 } },
                     { 4.0f, 1, 2 });
        EXPECT_FALSE(g.clip(500, 500, 10, 10));
    });
    EXPECT_GT(c.image.getPixelAt(2, 10).getRed(), 200);
    EXPECT_GT(c.image.getPixelAt(117, 10).getBlue(), 200);
    EXPECT_EQ(c.at(30, 40), 0xff00ff00u);
    EXPECT_EQ(c.image.getPixelAt(90, 40).getAlpha(), 0);
    // The stroke is 4 wide along y = 70 and covers rows 68 to 71, so this pixel has the full
    // colour.
    EXPECT_EQ(c.at(60, 70), 0xff00ff00u);
}

TEST(CabPicker, HostLookReplacesPaletteAndTextMetrics)
{
    auto& look = ui::Look::get();
    const auto saved = look;
    // The built-in estimate comes to 0.6 of the size per character plus the 0.1 spacing: 4 * 10 *
    // 0.7 = 28.
    EXPECT_FLOAT_EQ(look.textWidth("ABCD", 10.0f, 0.1f), 4 * 10.0f * 0.7f);
    EXPECT_FLOAT_EQ(look.ascent(10.0f), 8.0f);

    auto& host = Look::get();
    const auto hostColours = host.colours;
    host.colours[4] = 0xff202020;
    CabPicker::useHostLook();
    // Host entry 4 feeds colour 5 of the interface, so the two palettes are not numbered alike.
    EXPECT_EQ(look.colour(5), 0xff202020u);
    const auto font = host.font(20.0f);
    EXPECT_FLOAT_EQ(look.textWidth("ABCD", 20.0f, 0.0f), font.getStringWidthFloat("ABCD"));
    EXPECT_GT(look.textWidth("ABCD", 20.0f, 0.2f), look.textWidth("ABCD", 20.0f, 0.0f));
    EXPECT_FLOAT_EQ(look.ascent(20.0f), font.getAscent());

    // Later tests share both singletons. The checks above use EXPECT, so a failing run still
    // reaches these two lines.
    host.colours = hostColours;
    look = saved;
}
