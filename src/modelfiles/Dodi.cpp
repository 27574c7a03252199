#include "modelfiles/Dodi.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace corvanel::neural
{
namespace
{
using nlohmann::json;

uint32_t u32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct Header
{
    int version = 0;
    int elementSize = 4;
    bool planes = false;
    size_t tagLength = 0;
    size_t length = 0; // H: where the description length field starts
};

bool parseHeader(const uint8_t* b, size_t size, Header& h)
{
    if (b == nullptr || size < 8 || std::memcmp(b, "DODI", 4) != 0)
        return false;
    h.version = b[4];
    if ((h.version != 1 && h.version != 2) || b[5] != 0 || b[6] > 1)
        return false;
    h.elementSize = b[6] == 0 ? 4 : 2;
    h.planes = (b[7] & 1) != 0;
    if (h.version == 1)
    {
        h.length = 8;
        return true;
    }
    if (size < 10)
        return false;
    h.tagLength = u16At(b + 8);
    if (size < h.tagLength + 10)
        return false;
    h.length = 10 + h.tagLength;
    return true;
}

float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ff;
    uint32_t bits;
    if (exponent == 31)
        bits = sign | 0x7f800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        uint32_t e = 112;
        while ((mantissa & 0x200) == 0)
        {
            mantissa <<= 1;
            --e;
        }
        // The leading bit 9 becomes the implicit one; keep the 9 bits below it.
        bits = sign | (e << 23) | ((mantissa & 0x1ff) << 14);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Decodes `count` elements starting at element `first` of the weight section into out.
// Returns false when a value is not finite.
bool decode(const uint8_t* data, uint64_t total, const Header& h, uint64_t first, uint64_t count, float* out)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint64_t j = first + i;
        uint32_t bits = 0;
        if (h.elementSize == 4)
        {
            uint8_t bytes[4];
            for (int k = 0; k < 4; ++k)
                bytes[k] = h.planes ? data[k * total + j] : data[j * 4 + k];
            bits = u32At(bytes);
        }
        else
        {
            const uint8_t lo = h.planes ? data[j] : data[j * 2];
            const uint8_t hi = h.planes ? data[total + j] : data[j * 2 + 1];
            const float f = halfToFloat(uint16_t(lo | hi << 8));
            std::memcpy(&bits, &f, 4);
        }
        if ((bits & 0x7f800000u) == 0x7f800000u)
            return false;
        std::memcpy(out + i, &bits, 4);
    }
    return true;
}

bool integerIndex(const json& value, uint64_t& index, bool& negative)
{
    if (value.is_number_unsigned())
    {
        index = value.get<uint64_t>();
        negative = false;
        return true;
    }
    if (value.is_number_integer())
    {
        const int64_t v = value.get<int64_t>();
        negative = v < 0;
        index = negative ? 0 : uint64_t(v);
        return true;
    }
    return false;
}

// Visits every integer "weights" member; the visitor returns false to stop the walk.
template <typename Visit>
bool walkReferences(json& value, Visit&& visit)
{
    if (value.is_object())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (it.key() == "weights" && it.value().is_number_integer())
            {
                if (!visit(it.value()))
                    return false;
            }
            else if (!walkReferences(it.value(), visit))
                return false;
        }
    }
    else if (value.is_array())
    {
        for (auto& element : value)
            if (!walkReferences(element, visit))
                return false;
    }
    return true;
}

json parseStrict(const char* text, size_t size)
{
    return json::parse(text, text + size, nullptr, true, false);
}

std::string floatText(double value)
{
    // "%f" style without the process locale: six decimals, '.' always.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}
} // namespace

bool jsonDepthWithin(const char* text, size_t size, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

bool isDodi(const void* bytes, size_t size)
{
    return bytes != nullptr && size > 3 && std::memcmp(bytes, "DODI", 4) == 0;
}

DodiContents readDodi(const void* bytes, size_t size, uint64_t maxWeights)
{
    DodiContents result;
    const auto* b = static_cast<const uint8_t*>(bytes);
    Header h;
    if (!parseHeader(b, size, h))
        return result;

    size_t pos = h.length;
    if (size - pos < 4)
        return result;
    const uint64_t J = u32At(b + pos);
    pos += 4;
    if (J > size - pos)
        return result;
    const char* text = reinterpret_cast<const char*>(b + pos);
    pos += J;

    if (size - pos < 4)
        return result;
    const uint64_t N = u32At(b + pos);
    pos += 4;
    if ((size - pos) / 4 < N)
        return result;
    const uint8_t* counts = b + pos;
    pos += 4 * N;

    const uint64_t R = size - pos;
    if (R % uint64_t(h.elementSize) != 0)
        return result;
    const uint64_t W = R / uint64_t(h.elementSize);
    if (W > maxWeights)
        return result;
    std::vector<uint64_t> elementCounts(N);
    uint64_t S = 0;
    for (uint64_t i = 0; i < N; ++i)
    {
        const uint64_t c = u32At(counts + 4 * i);
        if (c > W - S)
            return result;
        S += c;
        elementCounts[i] = c;
    }
    if (S != W)
        return result;
    if (!jsonDepthWithin(text, J, kMaxJsonDepth))
        return result;

    try
    {
        json description = parseStrict(text, J);
        uint64_t referenced = 0;
        const bool referencesOk = walkReferences(description, [&](json& value) {
            uint64_t index = 0;
            bool negative = false;
            integerIndex(value, index, negative);
            if (negative || index >= N)
                return false;
            referenced += elementCounts[index];
            return referenced <= maxWeights;
        });
        if (!referencesOk)
            return result;

        result.arrays.resize(N);
        uint64_t first = 0;
        for (uint64_t i = 0; i < N; ++i)
        {
            result.arrays[i].resize(elementCounts[i]);
            if (!decode(b + pos, W, h, first, elementCounts[i], result.arrays[i].data()))
            {
                result.arrays.clear();
                return result;
            }
            first += elementCounts[i];
        }
        result.description = std::move(description);
        result.ok = true;
    }
    catch (const std::exception&)
    {
        result.arrays.clear();
        result.ok = false;
    }
    return result;
}

std::vector<char> dodiToJson(const void* bytes, size_t size, uint64_t limit)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    Header h;
    if (!parseHeader(b, size, h))
        return {};
    const uint64_t L = size - h.length;
    if (L > limit + 4096 || L < 4)
        return {};
    size_t pos = h.length;
    const uint64_t J = u32At(b + pos);
    pos += 4;
    if (J > L - 4)
        return {};
    const char* text = reinterpret_cast<const char*>(b + pos);
    pos += J;
    if (size - pos < 4)
        return {};
    const uint64_t N = u32At(b + pos);
    pos += 4;
    const uint64_t F = size - pos;
    if (F / 4 < N)
        return {};
    std::vector<uint64_t> counts(N);
    uint64_t S = 0;
    for (uint64_t i = 0; i < N; ++i)
    {
        counts[i] = u32At(b + pos + 4 * i);
        if (counts[i] > std::numeric_limits<uint64_t>::max() - S)
            return {};
        S += counts[i];
    }
    const uint64_t dataBytes = F - 4 * N;
    if (dataBytes % uint64_t(h.elementSize) != 0 || dataBytes / uint64_t(h.elementSize) != S)
        return {};
    const uint8_t* data = b + pos + 4 * N;

    try
    {
        std::vector<std::vector<float>> arrays(N);
        uint64_t first = 0;
        for (uint64_t i = 0; i < N; ++i)
        {
            arrays[i].resize(counts[i]);
            if (!decode(data, S, h, first, counts[i], arrays[i].data()))
                return {};
            first += counts[i];
        }
        if (!jsonDepthWithin(text, J, kMaxJsonDepth))
            return {};
        json description = parseStrict(text, J);

        // Every element takes at least two characters of text ("0,"), so a running count of
        // the elements put back stops a small file that repeats one large array from building
        // an enormous value before the final size check.
        uint64_t budget = 0;
        const bool ok = walkReferences(description, [&](json& value) {
            uint64_t index = 0;
            bool negative = false;
            integerIndex(value, index, negative);
            if (negative || index >= N)
                return false;
            budget += arrays[index].size();
            if (budget > limit / 2 + 1)
                return false;
            value = json(arrays[index]);
            return true;
        });
        if (!ok)
            return {};
        const std::string out = description.dump(-1, ' ', false);
        if (out.size() > limit)
            return {};
        return std::vector<char>(out.begin(), out.end());
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::map<std::string, std::string> dodiHeaderTags(const void* bytes, size_t size)
{
    std::map<std::string, std::string> tags;
    const auto* b = static_cast<const uint8_t*>(bytes);
    Header h;
    if (!parseHeader(b, size, h) || h.version != 2 || h.tagLength == 0 || size < h.tagLength + 10)
        return tags;
    const char* text = reinterpret_cast<const char*>(b + 10);
    if (!jsonDepthWithin(text, h.tagLength, kMaxJsonDepth))
        return tags;
    try
    {
        const json parsed = parseStrict(text, h.tagLength);
        if (!parsed.is_object())
            return tags;
        for (auto it = parsed.begin(); it != parsed.end(); ++it)
        {
            const json& v = it.value();
            if (v.is_string())
                tags[it.key()] = v.get<std::string>();
            else if (v.is_boolean())
                tags[it.key()] = v.get<bool>() ? "true" : "false";
            else if (v.is_number_unsigned())
                tags[it.key()] = std::to_string(v.get<uint64_t>());
            else if (v.is_number_integer())
                tags[it.key()] = std::to_string(v.get<int64_t>());
            else if (v.is_number_float())
                tags[it.key()] = floatText(v.get<double>());
            else
                tags[it.key()] = v.dump(-1, ' ', false);
        }
    }
    catch (const std::exception&)
    {
        tags.clear();
    }
    return tags;
}
} // namespace corvanel::neural
