/*
 * Tests WebP decoding and export against real libwebp output and against hand-built containers.
 * lossless() supplies good files, while riff() and the two header builders make files whose
 * headers claim sizes or features without matching picture data. Export tests run the other way:
 * they encode a JUCE image, then inspect the bytes with libwebp or decode them again. Pixels are
 * compared in their stored, premultiplied form, so colour errors at partial alpha show up.
 */
#include "face/Picture.h"
#include "face/WebPExport.h"

#include "FaceTestKit.h"

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <vector>

namespace
{
using namespace dunmere::face;
using Bytes = std::vector<uint8_t>;

Bytes lossless (int w, int h, const uint8_t rgba[4])
{
    std::vector<uint8_t> pixels ((size_t) w * (size_t) h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::copy (rgba, rgba + 4, pixels.begin() + (long) i);
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA (pixels.data(), w, h, w * 4, &out);
    // The encoder allocates its output, so the bytes are copied out before WebPFree() releases
    // them.
    Bytes bytes (out, out + size);
    WebPFree (out);
    return bytes;
}

// Least significant byte first, the order RIFF uses for its sizes.
void put32 (Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((uint8_t) (v >> (8 * i)));
}

// A RIFF container holding the given chunks (each fourcc + payload).
Bytes riff (std::initializer_list<std::pair<const char*, Bytes>> chunks)
{
    Bytes body { 'W', 'E', 'B', 'P' };
    for (const auto& [fourcc, payload] : chunks)
    {
        body.insert (body.end(), fourcc, fourcc + 4);
        // The size field holds the payload's own length. A padding byte follows an odd payload to
        // keep chunks on even offsets, but is not counted here: a losslessHeader() of 21 bytes is
        // stored as 21 and takes 22.
        put32 (body, (uint32_t) payload.size());
        body.insert (body.end(), payload.begin(), payload.end());
        if (payload.size() % 2 != 0)
            body.push_back (0);
    }
    Bytes file { 'R', 'I', 'F', 'F' };
    // The outer size covers the WEBP tag and the chunks with their padding, but not the 8 bytes of
    // RIFF and the size itself.
    put32 (file, (uint32_t) body.size());
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

// A lossless stream header claiming w x h, with a little filler after it.
Bytes losslessHeader (uint32_t w, uint32_t h)
{
    Bytes p { 0x2f };
    // Width and height are stored less one in 14 bits each, so 16384 becomes 0x3fff and still
    // fits. The header can thus state a size one larger than the 16383 the library accepts. The
    // four bits above them, for alpha and version, stay 0.
    put32 (p, ((w - 1) & 0x3fff) | (((h - 1) & 0x3fff) << 14));
    p.insert (p.end(), 16, 0);
    return p;
}

// Builds the 10-byte VP8X payload: flags, three reserved bytes, then width and height less one in
// 24 bits each. Those wider fields can hold a canvas of 20000, which the lossless header cannot.
Bytes extendedHeader (uint8_t flags, uint32_t w, uint32_t h)
{
    Bytes p { flags, 0, 0, 0 };
    for (const uint32_t v : { w - 1, h - 1 })
        for (int i = 0; i < 3; ++i)
            p.push_back ((uint8_t) (v >> (8 * i)));
    return p;
}

// Reads the stored 32-bit value, with alpha in the top byte and colours already multiplied by it.
// getPixelAt() would undo that multiplication and hide rounding. The image has to be ARGB, since
// four bytes are read.
juce::uint32 rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::uint32*> (data.getPixelPointer (x, y));
}

TEST (WebP, DecodesStillPicturesPremultiplied)
{
    const uint8_t halfRed[] = { 255, 0, 0, 128 };
    const auto bytes = lossless (3, 2, halfRed);
    // Starts non-empty so the test can see that a successful decode clears an old reason.
    juce::String reason = "unset";
    const auto image = decodeWebP (bytes.data(), bytes.size(), &reason);
    ASSERT_TRUE (image.isValid()) << reason;
    EXPECT_TRUE (reason.isEmpty());
    EXPECT_EQ (image.getWidth(), 3);
    EXPECT_EQ (image.getHeight(), 2);
    EXPECT_EQ (rawPixel (image, 2, 1), 0x80800000u);  // A = 128, R = (255 x 128 + 127) / 255 = 128

    const uint8_t opaque[] = { 10, 200, 30, 255 };
    const auto solid = lossless (1, 1, opaque);
    EXPECT_EQ (rawPixel (decodeWebP (solid.data(), solid.size()), 0, 0), 0xff0ac81eu);
}

TEST (WebP, RefusesBadDataWithAReason)
{
    const uint8_t grey[] = { 90, 90, 90, 255 };
    const auto good = lossless (16, 16, grey);
    Bytes wrongMagic = good;
    wrongMagic[8] = 'X';
    Bytes lyingSize = good;
    // Bytes 4 to 7 are the little-endian RIFF size, so the file now claims 0x7fffffff bytes.
    lyingSize[4] = lyingSize[5] = lyingSize[6] = 0xff;
    lyingSize[7] = 0x7f;
    struct Case { const char* name; Bytes bytes; };
    // The cases fail at different depths: missing bytes, container tags, sizes, features, and last
    // a legal 64 x 64 header followed by zeros, where nothing but the pixel data is wrong. The 20
    // bytes of the header case are the 12 of the RIFF header plus the 8 of the chunk's tag and
    // size.
    const std::vector<Case> cases {
        { "empty", {} },
        { "one byte", { 'R' } },
        { "truncated", Bytes (good.begin(), good.begin() + (long) good.size() / 2) },
        { "only the header", Bytes (good.begin(), good.begin() + 20) },
        { "wrong magic", wrongMagic },
        { "lying size", lyingSize },
        { "16384 wide", riff ({ { "VP8L", losslessHeader (16384, 1) } }) },
        { "16384 high", riff ({ { "VP8L", losslessHeader (1, 16384) } }) },
        { "huge canvas", riff ({ { "VP8X", extendedHeader (0, 20000, 20000) }, { "VP8L", losslessHeader (100, 100) } }) },
        { "animated", riff ({ { "VP8X", extendedHeader (0x02, 8, 8) }, { "ANIM", Bytes (6, 0) } }) },
        { "header only, no pixels", riff ({ { "VP8L", losslessHeader (64, 64) } }) },
    };
    for (const auto& c : cases)
    {
        juce::String reason;
        const auto image = decodeWebP (c.bytes.data(), c.bytes.size(), &reason);
        EXPECT_FALSE (image.isValid()) << c.name;
        EXPECT_TRUE (reason.isNotEmpty()) << c.name;
    }
    juce::String reason;
    const auto wide = riff ({ { "VP8L", losslessHeader (16384, 1) } });
    decodeWebP (wide.data(), wide.size(), &reason);
    EXPECT_TRUE (reason.contains ("16383")) << reason;
    const auto animated = riff ({ { "VP8X", extendedHeader (0x02, 8, 8) }, { "ANIM", Bytes (6, 0) } });
    decodeWebP (animated.data(), animated.size(), &reason);
    EXPECT_TRUE (reason.contains ("animated")) << reason;
    // A null pointer is refused even with a length given, and the reason may be left out.
    EXPECT_FALSE (decodeWebP (nullptr, 10).isValid());
}

juce::Image filled (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (c);
    return image;
}

TEST (WebPExport, ChoosesChannelsAndKeepsStraightColours)
{
    const auto opaque = filled (8, 8, juce::Colour (0xff336699));
    const auto opaqueBytes = encodeWebP (opaque, 90.0f);
    ASSERT_FALSE (opaqueBytes.isEmpty());
    WebPBitstreamFeatures f {};
    ASSERT_EQ (WebPGetFeatures ((const uint8_t*) opaqueBytes.getData(), opaqueBytes.getSize(), &f), VP8_STATUS_OK);
    EXPECT_FALSE (f.has_alpha);

    // Copies of a juce::Image share their pixels, so a plain assignment would change opaque as
    // well.
    auto almost = opaque.createCopy();
    // One pixel at alpha 254 is enough to require an alpha channel.
    almost.setPixelAt (3, 3, juce::Colour (0xfe336699));
    const auto almostBytes = encodeWebP (almost, 90.0f);
    ASSERT_EQ (WebPGetFeatures ((const uint8_t*) almostBytes.getData(), almostBytes.getSize(), &f), VP8_STATUS_OK);
    EXPECT_TRUE (f.has_alpha);

    // Half transparent: what comes back is what went in, not darkened by the stored premultiply.
    const auto half = filled (16, 16, juce::Colour::fromRGBA (200, 100, 50, 128));
    const auto bytes = encodeWebP (half, 100.0f);
    const auto back = decodeWebP (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (back.isValid());
    // Red 200 at alpha 128 is stored as about 100. Had the encoder passed on that stored value as
    // a straight colour, decoding would multiply it again and give about 50. The tolerance of 1
    // leaves room for rounding.
    const auto before = rawPixel (half, 8, 8), after = rawPixel (back, 8, 8);
    for (int shift : { 24, 16, 8, 0 })
        EXPECT_NEAR ((int) ((after >> shift) & 0xff), (int) ((before >> shift) & 0xff), 1) << shift;

    EXPECT_TRUE (encodeWebP ({}, 80.0f).isEmpty());
}

TEST (WebPExport, WritesSetsOfThreeSizesAndReportsFailures)
{
    const juce::TemporaryFile tempFolder;
    // The path does not exist yet, so the export has to create both this folder and posters inside
    // it.
    const auto folder = tempFolder.getFile();
    const auto image = filled (3, 9, juce::Colour (0xff8040c0));
    const auto entry = writeWebPSet (folder, "posters/poster", image, "poster", 80.0f);
    ASSERT_TRUE (entry.isObject());
    auto* object = entry.getDynamicObject();
    const auto& props = object->getProperties();
    ASSERT_EQ (props.size(), 3);
    EXPECT_EQ (props.getName (0).toString(), "poster");
    EXPECT_EQ (props.getName (1).toString(), "poster1x");
    EXPECT_EQ (props.getName (2).toString(), "posterHalf");
    EXPECT_EQ (props.getValueAt (1).toString(), "posters/poster@1x.webp");
    // The entry can also be built without writing images, and both ways have to give the same
    // JSON.
    EXPECT_EQ (juce::JSON::toString (entry, true), juce::JSON::toString (webPSetEntry ("posters/poster", "poster"), true));

    struct Size { const char* file; int w, h; };
    // The second and third files are a half and a quarter of the picture, rounded down but never
    // below 1: 3 x 9 gives 1 x 4, then 3 / 4 = 0 raised to 1, by 2.
    for (const auto& s : { Size { "poster.webp", 3, 9 }, Size { "poster@1x.webp", 1, 4 }, Size { "poster@half.webp", 1, 2 } })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile ("posters").getChildFile (s.file).loadFileAsData (bytes)) << s.file;
        const auto decoded = decodeWebP (bytes.getData(), bytes.getSize());
        EXPECT_EQ (decoded.getWidth(), s.w) << s.file;
        EXPECT_EQ (decoded.getHeight(), s.h) << s.file;
    }

    EXPECT_TRUE (writeWebPSet (folder, "none", {}, "none", 80.0f).isVoid());
    // A folder that cannot be made: a plain file stands where it should be.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (writeWebP (blocker.getChildFile ("a.webp"), image, 70.0f));
    EXPECT_TRUE (writeWebPSet (blocker, "a", image, "a", 80.0f).isVoid());
    // TemporaryFile deletes its path as a single file, which fails on a folder with contents, so
    // the folder is emptied here first.
    folder.deleteRecursively();
}

TEST (WebPExport, RefusesPicturesWiderThanTheFormat)
{
    const juce::TemporaryFile target ("wide.webp");
    const juce::Image wide (juce::Image::RGB, 16384, 1, true);
    EXPECT_TRUE (encodeWebP (wide, 70.0f).isEmpty());
    EXPECT_FALSE (writeWebP (target.getFile(), wide, 70.0f));
    // The refusal must leave no empty file behind.
    EXPECT_FALSE (target.getFile().exists());
    // 16383 is the largest side WebP allows, so this one has to pass.
    const juce::Image widest (juce::Image::RGB, 16383, 1, true);
    EXPECT_FALSE (encodeWebP (widest, 10.0f).isEmpty());
}
} // namespace
