#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace juce { class Image; }

namespace dunmere::brisel
{
// The windscreen's CPU-drawn look: an 8-bit, palette-indexed flight over an endless desert (a
// fractal height field drawn in perspective slice by slice, a cloud ceiling, distant mountains
// or a planet, haze), all in integer and fixed-point arithmetic. `generate` builds the fields
// and palette once; `setUp` sizes the frame; `drawFrame` draws one indexed frame.
class Landscape
{
public:
    static constexpr int cellCount = 256 * 256;
    static constexpr int noTop = 32000;

    // Frame rows for a wanted row count (even, at least 2) and the columns that go with them.
    static int rowsFor (int wantedRows);
    static int columnsFor (int rows);

    void setUp (int wantedRows, double componentAspect);
    void generate (int seed, int lookStyle);
    void drawFrame (int x, int y);

    // The camera's height above the field at (x, y) in sixteenths of a cell, capped at 0xFFFF.
    int cameraHeight (int x, int y) const;

    // Copies the frame through the palette into an ARGB image of columns x rows (made anew
    // only when its size differs), row 0 at the top. Nothing when the frame is empty.
    void copyTo (juce::Image& image) const;

    std::uint8_t height (int row, int column) const { return heights[static_cast<std::size_t> (((row & 255) << 8) | (column & 255))]; }
    std::uint8_t pixel (int row, int column) const { return frame[static_cast<std::size_t> (row * columns + column)]; }

    std::array<std::uint8_t, cellCount> heights {};
    std::array<std::uint8_t, cellCount> shades {};
    std::array<std::uint8_t, cellCount> clouds {};
    std::array<std::uint32_t, 256> palette {};
    std::vector<std::uint8_t> frame;
    std::vector<int> columnTop;
    std::vector<int> columnColour;
    int columns = 0, rows = 0;
    double unit = 0;
    double aspect = 0;
    double stretch = 1.0;
    int horizon = 0;
    int skyRows = 0;
    int groundBand = 0;
    int style = 0;
    std::uint8_t fillIndex = 80;
    std::array<float, 1024> ridgeNear {};
    std::array<float, 1024> ridgeFar {};
    // Per column, the highest top the terrain reached in this frame (every row below it is
    // terrain) and the first row from which the terrain and mountains cover everything: what
    // lies behind them is drawn only above it. The frame is the same as drawing back to front.
    std::vector<int> columnHighest;
    std::vector<int> columnCover;

private:
    void drawSky (int x, int y, int camera);
    void drawMountains (const std::array<float, 1024>& ridge, double factor, double columnOffset,
                        double rowOffset, int baseColour);
    void drawPlanet();
    void drawRingedPlanet();
    void drawTerrain (int x, int y, int camera);
    void drawHazeAndGround (int camera);

    // ceil(2^32 / d) for the terrain's colour steps: exact integer division of the 8.8
    // colour differences without a divide instruction.
    std::vector<std::uint64_t> stepReciprocal;
};
} // namespace dunmere::brisel
