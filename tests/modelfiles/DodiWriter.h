/*
 * Turns its public fields into the bytes of a container: header, tag block in version 2,
 * description, table of element counts, then the data of all arrays. Nothing is validated, so
 * tests can write files that the readers must refuse.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Writes packed model containers for tests.
struct DodiWriter
{
    int version = 1;
    int encoding = 0; // 0: 4-byte floats, 1: 2-byte floats (given as raw halves in `halves`)
    bool planes = false;
    // Written only in version 2, with a 16-bit length, so it must stay below 65536 bytes.
    std::string tags;
    std::string description;
    std::vector<std::vector<float>> arrays;
    std::vector<std::vector<uint16_t>> halves;

    // Low byte first: 258 becomes 2, 1, 0, 0.
    static void u32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out = { 'D', 'O', 'D', 'I', uint8_t(version), 0, uint8_t(encoding), uint8_t(planes ? 1 : 0) };
        if (version == 2)
        {
            out.push_back(uint8_t(tags.size()));
            out.push_back(uint8_t(tags.size() >> 8));
            out.insert(out.end(), tags.begin(), tags.end());
        }
        u32(out, uint32_t(description.size()));
        out.insert(out.end(), description.begin(), description.end());
        const size_t n = encoding == 0 ? arrays.size() : halves.size();
        u32(out, uint32_t(n));
        // Collects the data while the loop writes the counts, so that all counts come before the
        // first element.
        std::vector<uint32_t> elements;
        for (size_t i = 0; i < n; ++i)
        {
            const size_t count = encoding == 0 ? arrays[i].size() : halves[i].size();
            u32(out, uint32_t(count));
            for (size_t j = 0; j < count; ++j)
            {
                uint32_t bits = 0;
                // Copies the bit pattern, which keeps NaN and infinity as given.
                if (encoding == 0)
                    std::memcpy(&bits, &arrays[i][j], 4);
                else
                    bits = halves[i][j];
                elements.push_back(bits);
            }
        }
        const int size = encoding == 0 ? 4 : 2;
        if (planes)
        {
            // Halves 0x3c00 and 0xc000 give 00 00 3c c0 here, and 00 3c 00 c0 without planes.
            for (int k = 0; k < size; ++k)
                for (uint32_t e : elements)
                    out.push_back(uint8_t(e >> (8 * k)));
        }
        else
            for (uint32_t e : elements)
                for (int k = 0; k < size; ++k)
                    out.push_back(uint8_t(e >> (8 * k)));
        return out;
    }
};
