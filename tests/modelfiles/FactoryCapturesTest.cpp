// The factory captures (the Clean and Dirty rigs, one capture per step of their Gain controls),
// loaded and played by our own loader: they must reproduce the fitted models' output, and behave
// like the reference amplifier they were fitted to (near-linear when the Clean rig is played
// softly at low gain, clipping harder along the Dirty rig's steps).

#include "AudioThreadGuard.h"
#include "modelfiles/ModelLoading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
const std::string factoryDir = std::string (QV_TEST_DATA_DIR) + "/../../data/factory/";

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

const nlohmann::json& expected()
{
    static const auto doc = nlohmann::json::parse (readFile (std::string (QV_TEST_DATA_DIR) + "/modelfiles/factory-captures.json"));
    return doc;
}

std::unique_ptr<neural::DSP> loadCapture (const std::string& setting)
{
    const auto bytes = readFile (factoryDir + expected()["captures"][setting]["file"].get<std::string>());
    EXPECT_FALSE (bytes.empty()) << setting;
    std::unique_ptr<neural::DSP> models[2];
    corvanel::neural::ModelSummary summary;
    EXPECT_EQ (corvanel::neural::loadModels (bytes.data(), bytes.size(), 1, models, summary), 1) << setting;
    return std::move (models[0]);
}

constexpr int maxBlock = 512;
// The Dirty rig's most saturated steps are the hardest to fit.
constexpr double maxDirtyEsr = 0.04;

// Plays the block of x that starts at `at` (at most `block` frames) into y.
void playBlock (neural::DSP& model, const std::vector<float>& x, std::vector<float>& y, size_t at, int block)
{
    const int n = int (std::min (x.size() - at, size_t (block)));
    float* in = const_cast<float*> (x.data() + at);
    float* out = y.data() + at;
    model.process (&in, &out, n);
}

// Plays a whole signal through the model in blocks of `block` frames.
std::vector<float> play (neural::DSP& model, const std::vector<float>& x, int block = maxBlock)
{
    std::vector<float> y (x.size());
    for (size_t at = 0; at < x.size(); at += size_t (block))
        playBlock (model, x, y, at, block);
    return y;
}

struct SineFigures
{
    double gainDb, thd;
};

// Gain of the fundamental and total harmonic distortion (harmonics 2 to 10) of a 200 Hz sine at
// `levelDb` peak, measured over one second after half a second of settling.
SineFigures sineFigures (neural::DSP& model, double levelDb)
{
    const double amplitude = std::pow (10.0, levelDb / 20), w = 2 * std::numbers::pi * 200.0 / 48000.0;
    std::vector<float> x (72000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float (amplitude * std::sin (w * double (i)));
    const auto y = play (model, x);
    double harmonics[11] {};
    for (int h = 1; h <= 10; ++h)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < 48000; ++i)
            sum += double (y[24000 + i]) * std::polar (1.0, -w * h * double (i));
        harmonics[h] = 2 * std::abs (sum) / 48000;
    }
    double rest = 0;
    for (int h = 2; h <= 10; ++h)
        rest += harmonics[h] * harmonics[h];
    return { 20 * std::log10 (harmonics[1] / amplitude), std::sqrt (rest) / harmonics[1] };
}

// A few seconds of plucked strings (Karplus-Strong) at a moderate playing level.
std::vector<float> pluckedStrings()
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1, 1);
    std::vector<float> x (96000, 0.0f);
    const int periods[] = { 218, 145, 109, 97 }; // about 220, 330, 440 and 495 Hz
    for (int note = 0; note < 4; ++note)
    {
        const int p = periods[note];
        std::vector<float> line (static_cast<size_t> (p));
        for (auto& v : line)
            v = noise (rng);
        float previous = 0;
        for (size_t i = size_t (note) * 24000, k = 0; i < x.size(); ++i, ++k)
        {
            float& slot = line[k % size_t (p)];
            const float out = slot;
            slot = 0.996f * 0.5f * (out + previous);
            previous = out;
            x[i] += 0.15f * out;
        }
    }
    return x;
}

double crestFactor (const std::vector<float>& y)
{
    double peak = 0, power = 0;
    for (float v : y)
    {
        peak = std::max (peak, double (std::abs (v)));
        power += double (v) * v;
    }
    return peak / std::sqrt (power / double (y.size()));
}
} // namespace

// The committed files hold the fitted float weights exactly, so our loader must give the
// samples the fitting script computed, whatever the block cut.
TEST (FactoryCaptures, ReproduceTheFittedModelsOutput)
{
    const auto& doc = expected();
    std::vector<float> input (size_t (doc["leading_zeros"].get<int>()), 0.0f);
    const auto probe = doc["input"].get<std::vector<float>>();
    input.insert (input.end(), probe.begin(), probe.end());

    ASSERT_EQ (doc["captures"].size(), 8u) << "three Clean steps and five Dirty ones";
    for (const auto& [setting, capture] : doc["captures"].items())
    {
        SCOPED_TRACE (setting);
        auto model = loadCapture (setting);
        ASSERT_NE (model, nullptr);
        model->reset (48000.0, maxBlock);
        const auto y = play (*model, input, 160);
        const auto want = capture["output"].get<std::vector<float>>();
        ASSERT_EQ (want.size(), probe.size());
        double worst = 0, peak = 0;
        for (size_t i = 0; i < want.size(); ++i)
        {
            const float got = y[input.size() - want.size() + i];
            ASSERT_TRUE (std::isfinite (got)) << i;
            worst = std::max (worst, double (std::abs (got - want[i])));
            peak = std::max (peak, double (std::abs (want[i])));
        }
        EXPECT_GT (peak, 0.01);
        EXPECT_LT (worst, 1e-4 + 1e-4 * peak);
    }
}

// Sine figures of each capture against those of the reference amplifier at the same levels: a
// fitted capture is not exact, but it must keep the reference's gain and the size of its
// distortion; along a rig's steps the distortion grows, and the ends have the character of the
// setting.
TEST (FactoryCaptures, FollowTheReferenceAmplifiersHarmonics)
{
    // rig -> (step, figures at -30 dBFS, where the saturated steps still differ)
    std::map<std::string, std::vector<std::pair<int, SineFigures>>> soft;
    for (const auto& [setting, capture] : expected()["captures"].items())
    {
        SCOPED_TRACE (setting);
        auto model = loadCapture (setting);
        ASSERT_NE (model, nullptr);
        model->reset (48000.0, maxBlock);
        std::vector<SineFigures> got;
        for (const auto& reference : capture["reference_sine"])
        {
            const double level = reference["level_db"].get<double>();
            const auto f = sineFigures (*model, level);
            EXPECT_NEAR (f.gainDb, reference["gain_db"].get<double>(), 4.0) << level;
            const double want = reference["thd"].get<double>();
            EXPECT_GT (f.thd, 0.5 * want - 0.005) << level;
            EXPECT_LT (f.thd, 2.0 * want + 0.005) << level;
            got.push_back (f);
        }
        ASSERT_EQ (got.size(), 2u); // -30 and -10 dBFS
        soft[capture["rig"].get<std::string>()].push_back ({ capture["step"].get<int>(), got[0] });
        if (setting == "clean-g00")
        {
            EXPECT_LT (got[0].thd, 0.01);                   // near-linear when played softly
            EXPECT_GT (got[1].gainDb, got[0].gainDb - 3.0); // and hardly compressing when hard
        }
        if (setting == "dirty-g20")
        {
            EXPECT_GT (got[1].thd, 0.3);                    // saturated
            EXPECT_LT (got[1].gainDb, got[0].gainDb - 8.0); // and compressing
        }
    }
    ASSERT_EQ (soft.size(), 2u);
    for (auto& [rig, steps] : soft)
    {
        SCOPED_TRACE (rig);
        std::sort (steps.begin(), steps.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 1; i < steps.size(); ++i)
            EXPECT_GT (steps[i].second.thd, steps[i - 1].second.thd) << "step " << steps[i].first;
    }
}

// Every capture's held-out error, as the fitting script measured and the rig description records it.
TEST (FactoryCaptures, HeldOutErrorsAreSmallAndRecordedInTheRigs)
{
    for (const auto& [setting, capture] : expected()["captures"].items())
    {
        SCOPED_TRACE (setting);
        const double esr = capture["validation_esr"].get<double>();
        EXPECT_LT (esr, capture["rig"] == "clean" ? 0.01 : maxDirtyEsr);
        const auto file = capture["file"].get<std::string>();
        const auto rig = nlohmann::json::parse (readFile (factoryDir + file.substr (0, file.find ('/')) + "/rig.json"));
        bool found = false;
        for (const auto& entry : rig["chain"][0]["files"])
            if (file.ends_with ("/" + entry["file"].get<std::string>()))
            {
                found = true;
                EXPECT_EQ (entry["esr"].get<double>(), esr);
                EXPECT_EQ (entry["settings"]["Gain"].get<std::string>(), std::to_string (capture["step"].get<int>()));
            }
        EXPECT_TRUE (found);
    }
}

// Plucked strings through the ends of both rigs: finite, bounded, audible; the saturated one
// squashes the peaks.
TEST (FactoryCaptures, PlayGuitarLikeSignal)
{
    const auto x = pluckedStrings();
    double crest[2] {};
    int which = 0;
    for (const char* setting : { "clean-g00", "dirty-g20" })
    {
        SCOPED_TRACE (setting);
        auto model = loadCapture (setting);
        ASSERT_NE (model, nullptr);
        model->reset (48000.0, maxBlock);
        std::vector<float> y (x.size());
        QV_EXPECT_REALTIME_SAFE (playBlock (*model, x, y, 0, maxBlock));
        for (size_t at = maxBlock; at < x.size(); at += maxBlock)
            playBlock (*model, x, y, at, maxBlock);
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 1.5f);
        crest[which++] = crestFactor (y);
        EXPECT_GT (*std::max_element (y.begin(), y.end()), 0.02f);
    }
    EXPECT_LT (crest[1], 0.75 * crest[0]);
}
