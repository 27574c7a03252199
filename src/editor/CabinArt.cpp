/*
 * Turns WebP art into premultiplied pictures placed on the dashboard canvas. A layer is decoded
 * twice: a small preview shows where its visible pixels lie, then that region is decoded at full
 * size, trimmed to its exact alpha bounds and averaged down to the wanted scale. The lamp glow
 * takes another path: its alpha is blurred into a halo, the lit lamp is laid over it, and the
 * result is packed into an image with a fixed centre. Unreadable input, refused sizes and
 * cancelled work come back as empty results, so callers test the image rather than catch errors.
 * The control images are loaded together on first use and then shared by the process.
 */
#include "editor/CabinArt.h"

#include "face/Picture.h"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace dunmere::kestrine
{
namespace
{
// A zeroed software ARGB image, or none when the size is out of range or memory is short.
juce::Image makeArgb (std::int64_t w, std::int64_t h)
{
    // The sides arrive as 64-bit values and are checked before they are narrowed to int below.
    if (w < 1 || h < 1 || w > largestLayerSide || h > largestLayerSide)
        return {};
    try
    {
        return juce::Image (juce::Image::ARGB, (int) w, (int) h, true, juce::SoftwareImageType());
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

// The default box has right below left and so counts as empty. As the edges are inclusive, a width
// is right - left + 1.
struct AlphaBox
{
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive
    bool empty() const { return right < left; }
};

// Columns and rows holding a pixel of non-zero alpha; alphaAt (x, y) gives the alpha byte.
template <typename AlphaAt>
AlphaBox alphaBounds (int w, int h, AlphaAt alphaAt)
{
    // The box starts inside out, so the first visible pixel sets all four edges through the min
    // and max calls.
    AlphaBox box { w, h, -1, -1 };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alphaAt (x, y) != 0)
            {
                box.left = std::min (box.left, x);
                box.right = std::max (box.right, x);
                box.top = std::min (box.top, y);
                box.bottom = std::max (box.bottom, y);
            }
    if (box.right < 0)
        return {};
    return box;
}

// Resets the config before filling in its input, so options and output buffers must be set after
// this call. Animated files and sides outside 1 to largestLayerSide are refused here, ahead of the
// buffers that callers size from the width and height.
bool readFeatures (const std::uint8_t* bytes, std::size_t size, WebPDecoderConfig& config)
{
    if (bytes == nullptr || size == 0 || ! WebPInitDecoderConfig (&config))
        return false;
    config.options.use_threads = 1; // filtering beside parsing: the same pixels, sooner
    if (WebPGetFeatures (bytes, size, &config.input) != VP8_STATUS_OK || config.input.has_animation)
        return false;
    const std::int64_t w = config.input.width, h = config.input.height;
    return w >= 1 && h >= 1 && w <= largestLayerSide && h <= largestLayerSide;
}
} // namespace

worlds::Files cabinFiles()
{
    return face::shippedFiles ({});
}

juce::Image loadCabinImage (const juce::String& fileName)
{
    auto image = face::loadArtImage (face::artProduct, fileName);
    if (! image.isValid())
        return {};
    image = image.convertedToFormat (juce::Image::ARGB);
    // Control images end up in the platform's own image type, unlike the layers below, which stay
    // software images because their bytes are read and written directly.
    return juce::NativeImageType().convert (image);
}

// Output i covers the source span from i / r to (i + 1) / r, and each source sample weighs its
// overlap with that span times r, so the weights of one output add up to about 1. With n = 2 and m
// = 3, output 0 covers 0 to 1.5 and takes sample 0 at 0.667 and sample 1 at 0.333; output 1 takes
// sample 1 at 0.333 and sample 2 at 0.667.
AxisWeights areaWeights (int n, int m, double r)
{
    AxisWeights out;
    // Written as a negated comparison so that a NaN ratio is refused too.
    if (n <= 0 || m <= 0 || ! (r > 0.0))
        return out;
    out.resize ((std::size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double start = i / r, end = std::min ((i + 1) / r, (double) m);
        auto& entries = out[(std::size_t) i];
        for (int j = (int) std::floor (start); j < (int) std::ceil (end) && j < m; ++j)
        {
            const double w = (std::min ((double) j + 1.0, end) - std::max ((double) j, start)) * r;
            // Rounding in the division can leave a sliver with no overlap at a span's edge; it
            // gets no entry.
            if (w > 0.0)
                entries.emplace_back (j, (float) w);
        }
    }
    return out;
}

// Filters in two steps: each needed source row is summed horizontally into outW pixels, then those
// rows are added up by their vertical weights. The four bytes of a pixel are treated alike, so the
// byte order carries over, and premultiplied input keeps clear pixels from bleeding colour into
// the edges.
juce::Image resampleArea (const juce::Image& source, juce::Rectangle<int> area, int outW, int outH, const Cancelled& cancelled)
{
    // The area must lie wholly inside the source, because the loops below compute addresses
    // without further bounds checks.
    if (! source.isValid() || area.isEmpty() || ! source.getBounds().contains (area))
        return {};
    auto out = makeArgb (outW, outH);
    if (! out.isValid())
        return {};
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
    if (src.pixelStride != 4 || dst.pixelStride != 4)
        return {};

    const auto cols = areaWeights (outW, area.getWidth(), (double) outW / area.getWidth());
    const auto rows = areaWeights (outH, area.getHeight(), (double) outH / area.getHeight());
    // The column weights laid flat, so that the inner loop walks plain arrays.
    std::vector<int> colStart ((std::size_t) outW), colCount ((std::size_t) outW), colOffset ((std::size_t) outW);
    std::vector<float> colWeight;
    for (int ox = 0; ox < outW; ++ox)
    {
        const auto& entries = cols[(std::size_t) ox];
        // The entries of one output are consecutive source indices, so a start, a count and an
        // offset into colWeight describe them completely.
        colStart[(std::size_t) ox] = entries.empty() ? 0 : entries.front().first;
        colCount[(std::size_t) ox] = (int) entries.size();
        colOffset[(std::size_t) ox] = (int) colWeight.size();
        for (const auto& e : entries)
            colWeight.push_back (e.second);
    }

    // Horizontal sums of one source row; the last one is kept, as neighbouring output rows share
    // their boundary row.
    std::vector<float> sums ((std::size_t) outW * 4), acc ((std::size_t) outW * 4);
    // No source row has index -1, so the first request is computed.
    int summedRow = -1;
    const auto sumRow = [&] (int sy)
    {
        // When 3 rows become 2, source row 1 feeds both output rows but is summed once.
        if (sy == summedRow)
            return;
        summedRow = sy;
        const std::uint8_t* line = src.getLinePointer (area.getY() + sy) + (std::size_t) area.getX() * 4;
        float* s = sums.data();
        for (int ox = 0; ox < outW; ++ox, s += 4)
        {
            const std::uint8_t* p = line + (std::size_t) colStart[(std::size_t) ox] * 4;
            const float* w = colWeight.data() + colOffset[(std::size_t) ox];
            float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int k = 0, n = colCount[(std::size_t) ox]; k < n; ++k, p += 4)
            {
                s0 += p[0] * w[k];
                s1 += p[1] * w[k];
                s2 += p[2] * w[k];
                s3 += p[3] * w[k];
            }
            s[0] = s0;
            s[1] = s1;
            s[2] = s2;
            s[3] = s3;
        }
    };
    for (int oy = 0; oy < outH; ++oy)
    {
        // Asked on output rows 31, 63 and so on, which keeps the callback's cost out of most rows.
        // The half-filled image is dropped.
        if ((oy & 31) == 31 && cancelled && cancelled())
            return {};
        std::fill (acc.begin(), acc.end(), 0.0f);
        for (const auto& [sy, wy] : rows[(std::size_t) oy])
        {
            sumRow (sy);
            for (std::size_t k = 0; k < acc.size(); ++k)
                acc[k] += sums[k] * wy;
        }
        std::uint8_t* o = dst.getLinePointer (oy);
        // Float weights may add up to slightly more than 1, so the sum is clamped as well as
        // rounded.
        for (std::size_t k = 0; k < acc.size(); ++k)
            o[k] = roundedByte (acc[k]);
    }
    return out;
}

// Works in three pixel grids: the preview, the whole art image and the crop. The offsets left and
// top lead from crop to image, and D leads from image pixels to design units.
PlacedLayer loadCabinLayerFrom (const std::uint8_t* bytes, std::size_t size, LayerFrame frame, float scale,
                                const Cancelled& cancelled)
{
    // An empty callback means that the work cannot be cancelled.
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    WebPDecoderConfig config;
    if (! readFeatures (bytes, size, config) || ! (frame.width > 0.0f) || ! (scale > 0.0f))
        return {};
    const int W = config.input.width, H = config.input.height;

    // A small preview finds where the visible pixels are, so that only that part is decoded whole.
    const int pw = std::max (1, W / 8), ph = std::max (1, H / 8);
    std::vector<std::uint8_t> preview ((std::size_t) pw * (std::size_t) ph * 4);
    config.options.use_scaling = 1;
    config.options.scaled_width = pw;
    config.options.scaled_height = ph;
    config.output.colorspace = MODE_RGBA;
    // The decoder writes straight into the vector, so it owns no pixel buffer that would have to
    // be freed afterwards.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = preview.data();
    config.output.u.RGBA.stride = pw * 4;
    config.output.u.RGBA.size = preview.size();
    if (WebPDecode (bytes, size, &config) != VP8_STATUS_OK)
        return {};
    const auto rough = alphaBounds (pw, ph, [&] (int x, int y) { return preview[((std::size_t) y * pw + x) * 4 + 3]; });
    if (rough.empty() || stop())
        return {};
    // Swapping with an empty vector really gives the memory back before the larger crop is
    // allocated; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap (preview);

    // libwebp snaps a crop's corner to even values. Starting on even values keeps left and top
    // equal to what is decoded; otherwise the layer would sit a pixel off.
    const auto evenStart = [] (std::int64_t v) { return v > 0 ? (v / 2) * 2 : 0; };
    // The preview box is scaled back to image pixels and widened by 16, about two preview pixels,
    // to catch edges that the reduction lost. For a 1672 wide image the preview is 209 wide, so
    // preview columns 10 to 20 become left = 80 - 16 = 64 and right = 168 + 16 = 184, with right
    // now exclusive.
    const std::int64_t left = evenStart ((std::int64_t) rough.left * W / pw - 16);
    const std::int64_t top = evenStart ((std::int64_t) rough.top * H / ph - 16);
    const std::int64_t right = std::min (((std::int64_t) (rough.right + 1) * W + pw - 1) / pw + 16, (std::int64_t) W);
    const std::int64_t bottom = std::min (((std::int64_t) (rough.bottom + 1) * H + ph - 1) / ph + 16, (std::int64_t) H);
    if (right <= left || bottom <= top)
        return {};

    auto crop = makeArgb (right - left, bottom - top);
    if (! crop.isValid())
        return {};
    {
        const juce::Image::BitmapData out (crop, juce::Image::BitmapData::readWrite);
        WebPDecoderConfig full;
        // A fresh config is needed: the first one still asks for scaling and points at the preview
        // memory released above.
        if (! readFeatures (bytes, size, full) || out.pixelStride != 4)
            return {};
        full.options.use_cropping = 1;
        full.options.crop_left = (int) left;
        full.options.crop_top = (int) top;
        full.options.crop_width = (int) (right - left);
        full.options.crop_height = (int) (bottom - top);
        full.output.colorspace = MODE_bgrA; // premultiplied, the ARGB image's byte order here
        full.output.is_external_memory = 1;
        full.output.u.RGBA.rgba = out.data;
        // The image chooses its own line stride, which may be wider than the row of pixels, so the
        // decoder is given that stride.
        full.output.u.RGBA.stride = out.lineStride;
        full.output.u.RGBA.size = (std::size_t) ((std::int64_t) out.lineStride * crop.getHeight());
        if (WebPDecode (bytes, size, &full) != VP8_STATUS_OK)
            return {};
    }

    if (stop())
        return {};
    const juce::Image::BitmapData cropData (crop, juce::Image::BitmapData::readOnly);
    // The crop still carries the safety margin; this second search runs on full-size pixels and
    // gives the exact box.
    const auto box = alphaBounds (crop.getWidth(), crop.getHeight(),
                                  [&] (int x, int y) { return cropData.getLinePointer (y)[(std::size_t) x * 4 + 3]; });
    if (box.empty())
        return {};
    const int bw = box.right - box.left + 1, bh = box.bottom - box.top + 1;

    // D is image pixels per design unit. An image 3344 wide in a frame of 1672 gives D = 2, so
    // scale 1 gives k = 0.5 and a box 101 pixels wide becomes 51. Capping k at 1 prevents
    // enlargement.
    const double D = (double) W / frame.width;
    const double k = std::min ((double) scale / D, 1.0);
    const int outW = std::max (1, (int) std::lround (k * bw)), outH = std::max (1, (int) std::lround (k * bh));

    PlacedLayer layer;
    // The bounds come from the unrounded box, not from outW and outH, so rounding the pixel size
    // does not move or stretch the layer on the canvas.
    layer.bounds = { (float) (frame.x + (left + box.left) / D), (float) (frame.y + (top + box.top) / D),
                     (float) (bw / D), (float) (bh / D) };
    const juce::Rectangle<int> area (box.left, box.top, bw, bh);
    if (outW == bw && outH == bh)
    {
        // The visible part at full size: shared with the crop rather than copied, which spares a
        // second full-canvas buffer while a set is built.
        layer.image = area == crop.getBounds() ? crop : crop.getClippedImage (area);
    }
    else
    {
        layer.image = resampleArea (crop, area, outW, outH, cancelled);
    }
    if (! layer.image.isValid())
        return {};
    return layer;
}

PlacedLayer loadCabinLayer (const worlds::Files& files, const std::string& fileName, LayerFrame frame, float scale,
                            const Cancelled& cancelled)
{
    std::vector<std::uint8_t> bytes;
    // A missing reader, a failed read and an empty file all end as an empty layer.
    if (! files.read || ! files.read (fileName, bytes) || bytes.empty())
        return {};
    return loadCabinLayerFrom (bytes.data(), bytes.size(), frame, scale, cancelled);
}

PlacedLayer loadCabinLayer (const std::string& fileName, LayerFrame frame, float scale)
{
    return loadCabinLayer (cabinFiles(), fileName, frame, scale);
}

// Reads just the alpha of the input; its colours play no part. The blurred alpha becomes the halo,
// the sharp alpha becomes the lamp, and the lamp is composited over the halo.
RgbaPixels lampGlow (const std::uint8_t* rgba, int w, int h)
{
    if (rgba == nullptr || w <= 2 || h <= 2 || w > largestLayerSide || h > largestLayerSide)
        return {};
    const auto alphaAt = [&] (int x, int y) { return rgba[((std::size_t) y * w + x) * 4 + 3]; };
    const auto lamp = alphaBounds (w, h, alphaAt);
    if (lamp.empty())
        return {};

    // Room for the halo to spread beyond the lamp on every side. A lamp 20 pixels wide gets a box
    // of 40.
    constexpr int pad = 10;
    const int a = lamp.left, b = lamp.top;
    const int boxW = lamp.right - a + 1 + 2 * pad, boxH = lamp.bottom - b + 1 + 2 * pad;
    const int boxX = a - pad, boxY = b - pad; // in image pixels
    std::vector<std::uint8_t> blur ((std::size_t) boxW * boxH);
    for (int y = 0; y < boxH; ++y)
        for (int x = 0; x < boxW; ++x)
        {
            const int ix = boxX + x, iy = boxY + y;
            // The padded box may stick out of the image, where alpha counts as zero.
            blur[(std::size_t) y * boxW + x] = (ix >= 0 && iy >= 0 && ix < w && iy < h) ? alphaAt (ix, iy) : 0;
        }

    // Three-tap means, each pass from the values before it, zero beyond the ends.
    const auto smooth = [] (std::uint8_t* v, int count, std::ptrdiff_t step)
    {
        // The pass works in place, so prev keeps the left neighbour's value from before it was
        // overwritten. Adding 1 rounds the third to nearest: 0, 90, 0 becomes 30, 30, 30.
        int prev = 0;
        for (int i = 0; i < count; ++i)
        {
            const int self = v[i * step];
            const int next = i + 1 < count ? v[(i + 1) * step] : 0;
            v[i * step] = (std::uint8_t) ((prev + self + next + 1) / 3);
            prev = self;
        }
    };
    for (int pass = 0; pass < 16; ++pass)
        for (int y = 0; y < boxH; ++y)
            smooth (blur.data() + (std::size_t) y * boxW, boxW, 1);
    // The same filter runs down the columns, with a step of one box row.
    for (int pass = 0; pass < 16; ++pass)
        for (int x = 0; x < boxW; ++x)
            smooth (blur.data() + x, boxH, boxW);

    // The same margin is cut from both sides, the smaller of the two gaps beside the box, so the
    // result keeps the image's centre. With w = 100 and the lamp in columns 40 to 49, the box
    // spans 30 to 59, the gaps are 30 and 40, and m = 30 leaves a width of 40. A box that sticks
    // out gives 0.
    const int m = std::clamp (std::min (a - pad, w - a + pad - boxW), 0, w / 2);
    const int o = std::clamp (std::min (b - pad, h - b + pad - boxH), 0, h / 2);
    RgbaPixels out;
    out.width = w - 2 * m;
    out.height = h - 2 * o;
    if (out.width <= 0 || out.height <= 0)
        return {};
    // Pixels outside the blurred box are skipped below and stay transparent because of this fill.
    out.pixels.assign ((std::size_t) out.width * out.height * 4, 0);

    const double cx = boxX + boxW * 0.5, cy = boxY + boxH * 0.5;
    const double reach = 0.6 * (lamp.bottom - lamp.top + 1);
    const auto byte = [] (double v) { return (std::uint8_t) std::lround (std::clamp (v, 0.0, 1.0) * 255.0); };
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            const int ix = x + m, iy = y + o; // image pixel
            const int bx = ix - boxX, by = iy - boxY;
            if (bx < 0 || by < 0 || bx >= boxW || by >= boxH)
                continue;
            const double C = blur[(std::size_t) by * boxW + bx];
            const double F = (ix < w && iy < h) ? alphaAt (ix, iy) / 255.0 : 0.0;
            const double E = std::min (std::hypot (ix + 0.5 - cx, iy + 0.5 - cy) / reach, 1.0);
            const double G = C * 0.55 / 255.0, Hh = (0.92 - 0.37 * E) * F, I = 1.0 - Hh;
            auto* p = out.pixels.data() + ((std::size_t) y * out.width + x) * 4;
            // Red equals alpha, and the green and blue factors stay below red's for E from 0 to 1,
            // so no colour exceeds alpha and the pixel is validly premultiplied.
            p[0] = byte ((0.92 - 0.37 * E) * F + G * I);
            p[1] = byte ((0.8108627 - 0.3794902 * E) * F + G * 0.7843137 * I);
            p[2] = byte ((0.6679922 - 0.3919137 * E) * F + G * 0.5019608 * I);
            p[3] = byte (G * I + Hh);
        }
    return out;
}

PlacedLayer lampGlowPicture (const worlds::Files& files)
{
    std::vector<std::uint8_t> bytes;
    if (! files.read || ! files.read ("wheel_lamp.webp", bytes) || bytes.empty())
        return {};
    WebPDecoderConfig config;
    if (! readFeatures (bytes.data(), bytes.size(), config))
        return {};
    const int w = config.input.width, h = config.input.height;
    if (w <= 2 || h <= 2)
        return {};
    std::vector<std::uint8_t> rgba ((std::size_t) w * (std::size_t) h * 4);
    if (WebPDecodeRGBAInto (bytes.data(), bytes.size(), rgba.data(), rgba.size(), w * 4) == nullptr)
        return {};
    const auto glow = lampGlow (rgba.data(), w, h);
    // The copy below trusts the glow's width and height, so the buffer's length must agree with
    // them.
    if (glow.empty() || glow.pixels.size() != (std::size_t) glow.width * glow.height * 4)
        return {};

    PlacedLayer out;
    out.image = makeArgb (glow.width, glow.height);
    if (! out.image.isValid())
        return {};
    const juce::Image::BitmapData dst (out.image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < glow.height; ++y)
    {
        // Each pixel is written as one 32-bit word with alpha on top, which on a little-endian
        // machine lies in memory as B, G, R, A, the order the layers are decoded into.
        auto* row = reinterpret_cast<juce::uint32*> (dst.getLinePointer (y));
        const auto* p = glow.pixels.data() + (std::size_t) y * glow.width * 4;
        for (int x = 0; x < glow.width; ++x, p += 4)
            row[x] = ((juce::uint32) p[3] << 24) | ((juce::uint32) p[0] << 16) | ((juce::uint32) p[1] << 8) | p[2];
    }
    // Two glow pixels make one design unit. A glow of 200 x 160 takes 100 x 80 units from (786,
    // 537). The equal margins cut in lampGlow keep the lamp image's centre on this point.
    const float bw = glow.width * 0.5f, bh = glow.height * 0.5f;
    out.bounds = { 836.0f - bw * 0.5f, 577.0f - bh * 0.5f, bw, bh };
    return out;
}

PlacedLayer lampGlowPicture()
{
    return lampGlowPicture (cabinFiles());
}

CabinArt CabinArt::load()
{
    // An image that fails to load stays invalid without stopping the others, and none is left
    // invalid here.
    CabinArt a;
    a.knobDrive = loadCabinImage ("knob-drive.webp");
    a.knobTone = loadCabinImage ("knob-tone.webp");
    a.faderCap = loadCabinImage ("fader-cap.webp");
    auto glow = lampGlowPicture();
    a.lampGlow = glow.image;
    a.lampGlowBounds = glow.bounds;
    return a;
}

const CabinArt& CabinArt::get()
{
    // The language makes this initialisation run once even when several threads arrive together;
    // later callers wait for it to finish.
    static CabinArt art = load();
    return art;
}

// The art is held non-const, so it may be written through what get() hands out.
void CabinArt::reloadForTests() { const_cast<CabinArt&> (get()) = load(); }
} // namespace dunmere::kestrine
