#pragma once

// The user's cabinet: a box with its back, speaker and cone, the horn, two microphones with
// their blend and an optional EQ. Cabinet definition text maps to and from it (CabText.h);
// the synthesiser turns it into an impulse response.

#include <array>
#include <cstdint>
#include <string>

namespace cabir
{

struct Mic
{
    bool on = false;
    std::string model;
    double x = 0.0, y = 0.0; // offsets as fractions of the cone radius
    double distance = 0.05;  // metres from the cap plane
    double angle = 0.0;      // axis tilt, degrees

    bool operator==(const Mic&) const = default;
};

struct Bell
{
    double hz = 1000.0, db = 0.0, q = 1.0;

    bool operator==(const Bell&) const = default;
};

struct Eq
{
    bool on = false;
    double high_pass = 0.0; // Hz, 0 = off
    double low_pass = 0.0;  // Hz, 0 = off
    int32_t high_pass_slope = 12;
    int32_t low_pass_slope = 12;
    std::array<Bell, 3> bells { Bell { 250.0, 0.0, 1.0 }, Bell { 800.0, 0.0, 1.0 }, Bell { 3500.0, 0.0, 1.0 } };

    // Doubles compare exactly, so a NaN always differs.
    bool operator==(const Eq&) const = default;
};

struct Cab
{
    std::string box;
    int32_t back = -1; // -1 own, 0 closed, 1 ported, 2 open, 3 half
    std::string speaker;
    bool wall = false;
    std::string cone;
    std::string room;
    bool horn = true;
    double horn_db = 0.0;
    Mic micA { true, "", -0.3, 0.0, 0.05, 0.0 };
    Mic micB { false, "u87", 0.4, 0.0, 0.25, 0.0 };
    double blend = 0.5;
    bool align = true;
    bool invert = false;
    double shift = 0.0; // ms
    Eq eq;

    bool operator==(const Cab&) const = default;
};

} // namespace cabir
