#pragma once

// Captures taken along one stepped control, ordered by step, and the pair of them (with a blend)
// that a control value plays. Neighbouring entries alternate between the two lanes, so that moving
// into the next interval reloads only one lane.

#include "rigplayer/RigRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::rigplayer
{
struct MorphEntry
{
    int captureIndex = -1;
    double step = 0.0;
};

struct MorphTable
{
    std::vector<MorphEntry> entries; // sorted by step
    int lower = -1;                  // table positions; -1 none
    int upper = -1;
    double weight = 0.0; // share of `upper`, 0..1
    double overshoot = 0.0;
    int lowerCapture = -1; // capture indices; -1 none
    int upperCapture = -1;
    double value = 0.0; // the control value the table was built for
};

// Where inside an interval the blend happens: centred on `pivot` (0..1 of the interval) over
// `width` (0 = a hard switch at the pivot, 1 = across the whole interval).
struct MorphShape
{
    double pivot = 0.5;
    double width = 1.0;
};

struct LanePair
{
    int captureA = -1;
    int captureB = -1;
    double blend = 0.0; // share of lane B
    double stepA = 0.0;
    double stepB = 0.0;
    uint64_t idA = 0; // 1 + capture index; 0 none
    uint64_t idB = 0;
};

MorphTable buildMorphTable (const CaptureSet& captures, const Settings& picks, const std::string& sweptControl,
                            double value, MorphShape shape, double overshootScale);

LanePair toLanePair (const MorphTable& table, const CaptureSet& captures);

// The value of `control` whose whole-number reading is closest to x (the first on a tie); values
// that are not whole numbers are skipped; empty when none is.
std::string closestValue (const RigControl& control, double x);

// The gain axis of a capture set: its first control of role Gain with at least two distinct
// whole-number values. The Gain knob runs from 0 to `maximum` (the control's sweep when set, else
// its largest value); `steps` are those values in ascending order, the points the knob snaps to
// and the breakpoints a boost moves along.
struct GainAxis
{
    std::string control;
    double maximum = 0.0;
    std::vector<double> steps;
};

std::optional<GainAxis> gainAxisOf (const CaptureSet& captures);

// The step nearest to x (the lower one on a tie); x itself when there are no steps.
double nearestAxisStep (const std::vector<double>& steps, double x);

// x moved `positions` breakpoints further along the table: past the last breakpoint the value
// stays at the last one and the positions left over are the excess; before the first it is
// extrapolated from the first two.
struct CarriedGain
{
    double value = 0.0;
    double excess = 0.0;
};

CarriedGain carryAlongBreakpoints (const std::vector<double>& breakpoints, double x, double positions);
} // namespace corvanel::rigplayer
