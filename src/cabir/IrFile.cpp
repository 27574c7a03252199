/*
 * Checks the structure of WAV and AIFF bytes before JUCE's readers see them, then decodes the
 * first channel to floats. inspect picks the checker by the leading four bytes; both checkers walk
 * the chunks with walkChunks, gather the format in local variables and finish in checkShape.
 * openIrReader runs that inspection, hides certain AIFF chunks from the reader and applies the
 * shape limits again to what the reader reports. decodeIr builds on it and hands over samples only
 * on full success. Failures travel as a Result or as a null reader with its reason.
 */
#include "cabir/IrFile.h"

#include <cmath>
#include <cstring>

namespace cabir
{
namespace
{

constexpr unsigned maxIrChannels = 64;

// These assemble values byte by byte, so neither the alignment of `p` nor the host's byte order
// matters.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
// Reads four bytes at `p` whatever they hold; the caller makes sure they exist.
bool is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

juce::Result fail(const juce::String& why) { return juce::Result::fail(why); }

juce::Result checkShape(unsigned channels, double rate, uint64_t frames)
{
    if (channels < 1 || channels > maxIrChannels)
        return fail("unsupported channel count " + juce::String(channels));
    // Negated so that a NaN rate is refused too.
    if (! (rate >= minIrRate && rate <= maxIrRate))
        return fail("sample rate " + juce::String(rate, 0) + " Hz is outside 8000..768000 Hz");
    if (frames == 0)
        return fail("the file holds no samples");
    // With the limit of 5 seconds, 240000 frames at 48000 Hz pass and 240001 do not.
    if (double(frames) > rate * maxIrSeconds)
        return fail("the impulse response is longer than 5 seconds");
    return juce::Result::ok();
}

// Points into the caller's buffer and owns nothing. walkChunks calls its visitor only when all
// `length` bytes of the body lie inside the walked range.
struct Chunk
{
    const uint8_t* id;
    const uint8_t* body;
    uint32_t length;
};

// Visits the chunks in [pos, end); a failure from `visit` ends the walk. The readers take
// any position short of the end as the start of one more chunk, so every chunk header and
// body must lie inside.
template <typename Visit>
juce::Result walkChunks(const uint8_t* b, size_t pos, size_t end, bool bigEndian, Visit&& visit)
{
    while (pos < end)
    {
        if (end - pos < 8)
            return fail("bad header: a chunk header runs past the end");
        const uint32_t length = bigEndian ? be32(b + pos + 4) : le32(b + pos + 4);
        const size_t body = pos + 8;
        // Compared with the space left, because body + length could wrap where size_t has 32 bits.
        if (length > end - body)
            return fail("truncated file: a chunk runs past the end");
        if (auto r = visit(Chunk { b + pos, b + body, length }); r.failed())
            return r;
        // Chunks are padded to an even length: a 5-byte body at 20 puts the next header at 26. If
        // the pad byte after the last chunk is absent, pos ends one past `end` and the loop stops.
        pos = body + length + (length & 1);
    }
    return juce::Result::ok();
}

// Sample layouts the framework's readers decode: PCM of 8, 16, 24 or 32 bits and 32-bit float.
// They take anything else for one of these and hand back wrong samples.
bool decodable(unsigned bits, bool floating)
{
    return floating ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

juce::Result checkWav(const uint8_t* b, size_t n)
{
    if (n < 12 || ! is(b + 8, "WAVE"))
        return fail("not a WAV file");
    // The size counts everything after the first 8 bytes, including the "WAVE" mark, so 4 is the
    // least possible. It also sets the end of the walk; bytes beyond it are not looked at.
    const uint32_t riff = le32(b + 4);
    if (riff < 4)
        return fail("bad WAV header");
    if (riff > n - 8)
        return fail("truncated file: the header promises more bytes than there are");

    bool haveFmt = false, haveData = false;
    // The reader steps through the samples by channels x bits / 8, whatever block size the
    // header gives.
    unsigned channels = 0, frameBytes = 0;
    double rate = 0.0;
    uint64_t frames = 0;
    auto r = walkChunks(b, 12, 8 + size_t(riff), false, [&](const Chunk& c) {
        if (is(c.id, "fmt "))
        {
            // The format has to come first, since the data chunk's frame count is worked out from
            // frameBytes.
            if (haveFmt || haveData)
                return fail("bad WAV header: misplaced format chunk");
            if (c.length < 16)
                return fail("bad WAV header: short format chunk");
            haveFmt = true;
            uint32_t tag = le16(c.body);
            channels = le16(c.body + 2);
            rate = double(le32(c.body + 4));
            const unsigned bits = le16(c.body + 14);
            // The extensible format: the real encoding is in the 16-byte sub-format identifier at
            // offset 24, whose first two bytes are the format code and whose other 14 must match a
            // known tail.
            if (tag == 0xfffe)
            {
                // The PCM and float sub-formats, and PCM in the ambisonic layout.
                static const uint8_t baseTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                      0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                static const uint8_t ambisonicTail[14] = { 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11, 0x86,
                                                           0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
                if (c.length < 40)
                    return fail("bad WAV header: short extensible format chunk");
                const uint32_t sub = le16(c.body + 24);
                if (std::memcmp(c.body + 26, baseTail, 14) == 0 && (sub == 1 || sub == 3))
                    tag = sub;
                else if (std::memcmp(c.body + 26, ambisonicTail, 14) == 0 && sub == 1)
                    tag = 1;
                else
                    tag = 0;
            }
            // An unknown sub-format arrives here as tag 0 and is refused along with the other
            // encodings.
            if ((tag != 1 && tag != 3) || ! decodable(bits, tag == 3))
                return fail("unsupported WAV encoding (format " + juce::String(tag) + ", " + juce::String(bits)
                            + " bits)");
            // Stereo at 24 bits gives 6 bytes, so 600 bytes of data are 100 frames.
            frameBytes = channels * bits / 8;
        }
        else if (is(c.id, "data"))
        {
            if (! haveFmt || haveData)
                return fail("bad WAV header: misplaced data chunk");
            haveData = true;
            // Zero channels make frameBytes 0; the test avoids the division and checkShape then
            // reports the channel count. An incomplete last frame is not counted.
            frames = frameBytes > 0 ? c.length / frameBytes : 0;
        }
        return juce::Result::ok();
    });
    if (r.failed())
        return r;
    if (! haveFmt)
        return fail("bad WAV header: no format chunk");
    if (! haveData)
        return fail("the file holds no sample data");
    return checkShape(channels, rate, frames);
}

// 80-bit IEEE extended, as AIFF stores its rate; NaN for what no file should hold.
double extendedToDouble(const uint8_t* p)
{
    // Sign bit and 15-bit exponent, biased by 16383.
    const int exponent = int(be16(p) & 0x7fff);
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | p[2 + i];
    if ((p[0] & 0x80) != 0 || exponent == 0x7fff)
        return std::nan("");
    // The 64-bit mantissa holds its integer bit explicitly, hence the extra 63. For 44100 Hz the
    // exponent is 16398 and the mantissa 44100 x 2^48, and the scale of 2^-48 gives 44100.
    return std::ldexp(double(mantissa), exponent - 16383 - 63);
}

juce::Result checkAiff(const uint8_t* b, size_t n, std::vector<size_t>* categoryChunks)
{
    if (n < 12 || ! (is(b + 8, "AIFF") || is(b + 8, "AIFC")))
        return fail("not an AIFF file");
    const uint32_t form = be32(b + 4);
    if (form < 4)
        return fail("bad AIFF header");
    if (form > n - 8)
        return fail("truncated file: the header promises more bytes than there are");

    bool haveComm = false, haveData = false;
    unsigned channels = 0, bits = 0;
    uint64_t frames = 0, dataBytes = 0;
    double rate = 0.0;
    auto r = walkChunks(b, 12, 8 + size_t(form), true, [&](const Chunk& c) {
        if (is(c.id, "COMM"))
        {
            if (haveComm)
                return fail("bad AIFF header: two common chunks");
            // 18 bytes cover the channels (2), frames (4), bits (2) and the extended rate (10).
            if (c.length < 18)
                return fail("bad AIFF header: short common chunk");
            haveComm = true;
            channels = be16(c.body);
            frames = be32(c.body + 2);
            bits = be16(c.body + 6);
            rate = extendedToDouble(c.body + 8);
            bool fp = false;
            // A longer common chunk carries a compression type at offset 18. The length alone
            // decides this, for AIFF and AIFC alike; without a type the samples count as integer
            // PCM.
            if (c.length >= 22)
            {
                const uint8_t* type = c.body + 18;
                fp = is(type, "fl32") || is(type, "FL32");
                if (! fp && ! is(type, "NONE") && ! is(type, "twos") && ! is(type, "sowt"))
                    return fail("unsupported AIFF compression \"" + juce::String((const char*) type, 4) + "\"");
            }
            if (! decodable(bits, fp))
                return fail("unsupported AIFF sample size (" + juce::String(bits) + " bits)");
        }
        else if (is(c.id, "cate"))
        {
            // The framework's reader of this loop-category chunk reads past its own copy of it;
            // the chunk is only metadata, so the reader is shown the file without it.
            if (categoryChunks != nullptr)
                categoryChunks->push_back(size_t(c.id - b));
        }
        else if (is(c.id, "SSND"))
        {
            if (haveData)
                return fail("bad AIFF header: two sound data chunks");
            // The body opens with two 4-byte fields, the offset and the block size. The samples
            // start `offset` bytes after them, so a length of 1008 with offset 0 leaves 1000
            // bytes.
            if (c.length < 8)
                return fail("bad AIFF header: short sound data chunk");
            const uint32_t offset = be32(c.body);
            if (offset > c.length - 8)
                return fail("bad AIFF header: sound data offset past the chunk");
            haveData = true;
            dataBytes = c.length - 8 - offset;
        }
        return juce::Result::ok();
    });
    if (r.failed())
        return r;
    if (! haveComm)
        return fail("bad AIFF header: no common chunk");
    if (! haveData)
        return fail("the file holds no sample data");
    // Tested before checkShape, which would otherwise report it as a rate out of range.
    if (std::isnan(rate))
        return fail("bad AIFF header: unreadable sample rate");
    // This waits for the end of the walk because the common chunk may follow the sound data. 1000
    // stereo frames of 16 bits need 4000 bytes. The product is computed in 64 bits and cannot
    // overflow: frames fit in 32 bits, channels in 16, and a sample has at most 4 bytes.
    if (channels >= 1 && frames * channels * (bits / 8) > dataBytes)
        return fail("truncated file: fewer samples than the header says");
    return checkShape(channels, rate, frames);
}

juce::Result inspect(const void* data, size_t size, std::vector<size_t>* categoryChunks)
{
    const auto* b = static_cast<const uint8_t*>(data);
    // Both containers begin with 12 bytes: identifier, size and type.
    if (b == nullptr || size < 12)
        return fail(size == 0 ? "the file is empty" : "the file is too short to be WAV or AIFF");
    if (is(b, "RIFF"))
        return checkWav(b, size);
    if (is(b, "FORM"))
        return checkAiff(b, size, categoryChunks);
    return fail("not a WAV or AIFF file");
}

} // namespace

juce::Result checkIrBytes(const void* data, size_t size) { return inspect(data, size, nullptr); }

// When no category chunk is found, the reader works directly on `data`, so the caller must keep
// those bytes alive as long as the reader.
std::unique_ptr<juce::AudioFormatReader> openIrReader(const void* data, size_t size, juce::String* why)
{
    const auto refuse = [why](const juce::String& text) {
        if (why != nullptr)
            *why = text;
        return nullptr;
    };
    std::vector<size_t> categoryChunks;
    if (auto r = inspect(data, size, &categoryChunks); r.failed())
        return refuse(r.getErrorMessage());

    std::unique_ptr<juce::MemoryInputStream> stream;
    if (categoryChunks.empty())
    {
        stream = std::make_unique<juce::MemoryInputStream>(data, size, false);
    }
    else
    {
        juce::MemoryBlock copy(data, size);
        // Only the identifier changes, so all sizes and offsets stay valid and the reader skips
        // the chunk as unknown.
        for (const size_t at : categoryChunks)
            std::memcpy(static_cast<char*>(copy.getData()) + at, "JUNK", 4);
        // The stream keeps its own copy, since `copy` is gone at the end of this block.
        stream = std::make_unique<juce::MemoryInputStream>(copy, true);
    }
    juce::AudioFormatManager formats;
    // The manager takes ownership of the formats.
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::move(stream)));
    if (reader == nullptr)
        return refuse("the file could not be decoded");
    if (! decodable(reader->bitsPerSample, reader->usesFloatingPointData))
        return refuse("unsupported sample encoding (" + juce::String(reader->bitsPerSample) + " bits)");
    // The reader's own view of the file must agree with ours.
    const auto shape = checkShape(reader->numChannels, reader->sampleRate, uint64_t(std::max<juce::int64>(0, reader->lengthInSamples)));
    if (shape.failed())
        return refuse(shape.getErrorMessage());
    return reader;
}

juce::Result decodeIr(const void* data, size_t size, DecodedIr& out)
{
    juce::String why;
    auto reader = openIrReader(data, size, &why);
    if (reader == nullptr)
        return fail(why);
    // The cast cannot overflow: the shape limits allow at most 768000 x 5 = 3840000 frames.
    const int length = int(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(1, length);
    // The last two arguments select the left channel only; further channels are dropped, not mixed
    // in.
    if (! reader->read(&buffer, 0, length, 0, true, false))
        return fail("the samples could not be read");
    DecodedIr decoded;
    decoded.sampleRate = reader->sampleRate;
    decoded.samples.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
    // Float files can hold NaN or infinity, and a single one would stay in the feedback state of
    // applySlopeFilter and spoil every later sample.
    for (float& x : decoded.samples)
        if (! std::isfinite(x))
            x = 0.0f;
    // Assigned last, so `out` is untouched after a failure.
    out = std::move(decoded);
    return juce::Result::ok();
}

} // namespace cabir
