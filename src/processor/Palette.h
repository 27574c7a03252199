#pragma once

#include <array>
#include <cstdint>

// The interface's shared colours, opaque 32-bit ARGB. The interface folders give them their
// names and roles; here they are kept in definition order.
namespace dunmere::palette
{
// The colour with its alpha replaced (0..1), rounded as the framework rounds alpha.
constexpr std::uint32_t withAlpha (std::uint32_t argb, float alpha)
{
    const float clamped = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    const auto a = (std::uint32_t) (clamped * 255.0f + 0.5f);
    return (a << 24) | (argb & 0x00ffffffu);
}

constexpr std::array<std::uint32_t, 34> entries {
    0xFF9778FF, 0xFFB9A6FF, 0xFFFF8A3D, 0xFF5FC97A, 0xFFECE9F6, 0xFFECE9F6,
    withAlpha (0xFFC9B8F5, 0.85f), withAlpha (0xFFC9B8F5, 0.45f),
    0xFFAC93FF, 0xFFC9B8F5, 0xFFEFE4C9, 0xFF120A05, 0xFFFFC08A, 0xFF7F93B5,
    0xFF08080D, 0xFF111119, 0xFF15151F, 0xFF050509,
    withAlpha (0xFF9778FF, 0.12f), withAlpha (0xFF9778FF, 0.24f),
    0xFFECE9F6, 0xFFA6A2BD, 0xFF6F6B86, 0xFF1B1620, 0xFF120E17, 0xFF181420, 0xFF111019, 0xFF443A7D,
    0xFF5FC97A, 0xFF4FAE6A, 0xFFE9C94C, 0xFFFF4646,
    withAlpha (0xFFFF8A3D, 0.8f),
    0xFF15110E,
};

// Entry n of the table, counted from 1 as the interface refers to them.
constexpr std::uint32_t entry (int n) { return entries[(size_t) (n - 1)]; }

constexpr std::array<std::uint32_t, 8> accents { 0xFFFF8A3D, 0xFF4FC3F7, 0xFFF06292, 0xFF81C784,
                                                 0xFFB9A6FF, 0xFFFFD54F, 0xFFE57373, 0xFF4DB6AC };

constexpr std::array<std::uint32_t, 5> secondList { 0xFF5EC8FF, 0xFF62D2A2, 0xFFB388FF, 0xFFF06292, 0xFF4DD0E1 };
} // namespace dunmere::palette
