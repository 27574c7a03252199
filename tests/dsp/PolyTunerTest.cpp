#include "dsp/PolyTuner.h"
#include "dsp/TunerFifo.h"

#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
using namespace dsp;
using namespace tunertest;

struct Rig
{
    double rate = 48000;
    std::unique_ptr<TunerFifo> fifo = std::make_unique<TunerFifo>();
    PolyTuner tuner;
    int publications = 0;

    explicit Rig (const char* tuningId, double r = 48000) : rate (r)
    {
        tuner.configure (*findTuning (tuningId), 440.0);
    }

    // Feeds the signal tick by tick (33 ms), as the processor's timer would.
    void play (const std::vector<float>& x)
    {
        const int tick = (int) std::lround (0.033 * rate);
        for (size_t at = 0; at < x.size(); at += (size_t) tick)
        {
            const int n = (int) std::min<size_t> ((size_t) tick, x.size() - at);
            fifo->write (x.data() + at, n);
            const auto before = tuner.published().windowEndSeconds;
            tuner.update (*fifo, rate, -60.0);
            if (tuner.published().windowEndSeconds != before)
                ++publications;
        }
    }
};

std::vector<float> quiet (double rate, double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    addNoise (x, 2e-4f, 99);
    return x;
}

void dump (const PolyTuner& t)
{
    const auto& r = t.published();
    for (int s = 0; s < r.stringCount; ++s)
        std::printf ("string %d state %d cents %.3f f %.3f target %.3f sd %.3f level %.1f flags %d%d%d\n", s, r.strings[s].state,
                     r.strings[s].cents, r.strings[s].frequency, r.strings[s].target, r.strings[s].uncertainty, r.strings[s].level,
                     r.strings[s].flags[0], r.strings[s].flags[1], r.strings[s].flags[2]);
}

TEST (PolyTuner, SinglePluckedString)
{
    Rig rig ("guitar");
    auto x = quiet (rig.rate, 3.0);
    Pluck p;
    p.f0 = midiToHz (45 + 0.04);
    p.inharmonicity = 1e-4;
    addPluck (x, rig.rate, p, (long) (0.5 * rig.rate));
    rig.play (x);
    dump (rig.tuner);
    std::printf ("onsets %d pubs %d work %.0f hum %.2f\n", rig.tuner.onsets(), rig.publications, rig.tuner.work(), rig.tuner.humFundamental());
}

TEST (PolyTuner, StrummedChord)
{
    Rig rig ("guitar");
    auto x = quiet (rig.rate, 3.5);
    const double detune[6] = { 8, -6, 3, -10, -14, 24 };
    const int notes[6] = { 40, 45, 50, 55, 59, 64 };
    for (int s = 0; s < 6; ++s)
    {
        Pluck p;
        p.f0 = midiToHz (notes[s] + detune[s] / 100.0);
        p.inharmonicity = 1e-4 * (s < 3 ? 1.0 : 0.3);
        p.amplitude = 0.15;
        p.phaseSeed = 0.1 + 0.37 * s;
        addPluck (x, rig.rate, p, (long) ((0.5 + 0.012 * s) * rig.rate));
    }
    rig.play (x);
    dump (rig.tuner);
    std::printf ("onsets %d pubs %d work %.0f\n", rig.tuner.onsets(), rig.publications, rig.tuner.work());
}
} // namespace
