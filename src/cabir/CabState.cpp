/*
 * Copies a cabinet record field by field into the state the synthesis reads, with no range checks
 * on the way.
 */
#include "cabir/CabState.h"

namespace cabir
{
namespace
{
// Values are matched by position, so their order must follow the members of MicChoice.
MicChoice micOf(const Mic& m) { return { m.on, m.model, m.x, m.y, m.distance, m.angle }; }
} // namespace

State stateOf(const Cab& c)
{
    State s;
    s.cabinet = c.box;
    s.enclosure = c.back;
    s.speaker = c.speaker;
    s.wall = c.wall;
    s.speakerVariant = c.cone;
    s.room = c.room;
    s.horn = c.horn;
    s.hornTrim = c.horn_db;
    s.micA = micOf(c.micA);
    s.micB = micOf(c.micB);
    s.blend = c.blend;
    s.alignEach = c.align;
    s.invertB = c.invert;
    s.timeOffsetMs = c.shift;
    s.eq.enabled = c.eq.on;
    s.eq.highpassHz = c.eq.high_pass;
    s.eq.lowpassHz = c.eq.low_pass;
    s.eq.highpassSlope = c.eq.high_pass_slope;
    s.eq.lowpassSlope = c.eq.low_pass_slope;
    // Bells keep their index, so bell i always feeds band i.
    for (size_t i = 0; i < 3; ++i)
        s.eq.bands[i] = { c.eq.bells[i].hz, c.eq.bells[i].db, c.eq.bells[i].q };
    return s;
}
} // namespace cabir
