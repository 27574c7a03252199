#include "rigplayer/CleanMatchFit.h"

#include "RigFixture.h"
#include "modelfiles/NeuralStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace corvanel::rigplayer;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Taps of a capture that is a whole-sample delay, a polarity and a first-order allpass with the
// given corner (0 = none), as the clean-match fit models it.
std::vector<float> delayAllpassTaps(int delay, bool invert, double cornerHz, double rate = 48000.0)
{
    std::vector<float> taps((size_t) delay + 4096, 0.0f);
    const float sign = invert ? -1.0f : 1.0f;
    if (!(cornerHz > 0.0))
    {
        taps.resize((size_t) delay + 1);
        taps.back() = sign;
        return taps;
    }
    const double t = std::tan(pi * cornerHz / rate);
    const double a = (t - 1.0) / (t + 1.0);
    taps[(size_t) delay] = sign * (float) a;
    double tail = 1.0 - a * a;
    for (size_t n = (size_t) delay + 1; n < taps.size(); ++n, tail *= -a)
        taps[n] = sign * (float) tail;
    return taps;
}

// Corner p of the fit's own coarse grid. A corner off the grid trades against the lag (over the
// probe band a high corner is nearly a delay), so only corners on it come back exactly.
double gridCorner(int p) { return 10.0 * std::pow(std::pow(200.0, 1.0 / 39.0), p); }

CaptureFile captureNamed(std::string file)
{
    CaptureFile c;
    c.file = std::move(file);
    return c;
}

} // namespace

TEST(CleanMatches, FitsEachCaptureOfARigBackToItsDelayPolarityAndAllpass)
{
    std::map<std::string, std::string> files {
        { "allpass.nam", rigtest::linearModel(delayAllpassTaps(40, true, gridCorner(20))) },
        { "twoCorners.nam", rigtest::linearModel([] {
              // Two allpasses in series: the second's taps convolved with the first's.
              const auto a = delayAllpassTaps(0, false, gridCorner(12)), b = delayAllpassTaps(12, false, gridCorner(26));
              std::vector<float> c(a.size() + b.size() - 1, 0.0f);
              for (size_t i = 0; i < a.size(); ++i)
                  if (a[i] != 0.0f)
                      for (size_t j = 0; j < b.size() && i + j < 5000; ++j)
                          c[i + j] += a[i] * b[j];
              c.resize(5000);
              return c;
          }()) },
        { "plain.nam", rigtest::linearModel(delayAllpassTaps(25, false, 0.0)) },
        { "known.nam", rigtest::linearModel(delayAllpassTaps(60, true, 0.0)) },
        { "broken.nam", "{ not a model" },
    };
    CaptureSet rig;
    for (const char* name : { "allpass.nam", "twoCorners.nam", "plain.nam", "known.nam", "broken.nam", "missing.nam", "",
                              "plain.nam" })
        rig.captures.push_back(captureNamed(name));
    rig.captures[2].inputDb = -12.0; // only the probe level moves; a linear capture answers alike

    int fetches = 0;
    const ByteFetcher fetch = [&](const std::string& name) {
        ++fetches;
        const auto it = files.find(name);
        return it == files.end() ? std::vector<uint8_t> {} : std::vector<uint8_t>(it->second.begin(), it->second.end());
    };

    AlignmentTable table;
    table.lagRate = 48000.0;
    // Already known: lag and polarity line up, so there is nothing to fit.
    table.lags["known.nam"] = 60 + rigtest::stageLatencyAt48k();
    table.inverted["known.nam"] = true;
    // A stored match must not seed the fit: seeded with the true lag it would refuse to improve.
    table.cleanMatches["plain.nam"] = CleanMatch { 25 + rigtest::stageLatencyAt48k(), false, 0.0, 0.0, 48000.0 };

    const auto results = fitCleanMatches(rig, fetch, table, 3.0, 48000.0);
    EXPECT_EQ(fetches, 6); // every distinct named capture once
    ASSERT_EQ(results.size(), 3u);

    struct Expected
    {
        const char* name;
        int lag;
        bool invert;
        double hz1, hz2;
    };
    const int latency = rigtest::stageLatencyAt48k();
    // One step of the fine corner search: (2000 / 10)^(1/39) to the power 1/8.
    const double cornerStep = std::pow(std::pow(200.0, 1.0 / 39.0), 1.0 / 8.0);
    for (const Expected& e : { Expected { "allpass.nam", 40, true, gridCorner(20), 0.0 },
                               Expected { "twoCorners.nam", 12, false, gridCorner(12), gridCorner(26) },
                               Expected { "plain.nam", 25, false, 0.0, 0.0 } })
    {
        SCOPED_TRACE(e.name);
        const auto it = results.find(e.name);
        ASSERT_NE(it, results.end());
        const CleanMatch& m = it->second;
        EXPECT_EQ(m.lagSamples, e.lag + latency);
        EXPECT_EQ(m.invert, e.invert);
        EXPECT_EQ(m.sampleRate, 48000.0);
        for (const auto& [fitted, truth] : { std::pair { m.allpassHz1, e.hz1 }, std::pair { m.allpassHz2, e.hz2 } })
            if (truth == 0.0)
                EXPECT_EQ(fitted, 0.0);
            else
            {
                EXPECT_GT(fitted, truth / cornerStep);
                EXPECT_LT(fitted, truth * cornerStep);
            }
    }

    EXPECT_TRUE(fitCleanMatches(rig, ByteFetcher {}, table, 0.0, 48000.0).empty());
}
