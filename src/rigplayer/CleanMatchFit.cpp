#include "rigplayer/CleanMatchFit.h"

#include "modelfiles/NeuralStage.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvanel::rigplayer
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int probeBlock = 512;
} // namespace

const std::vector<double>& cleanMatchProbeFrequencies()
{
    static const std::vector<double> list { 30.0, 35.0, 41.2, 46.0, 55.0, 62.0, 73.4, 82.4,
                                            98.0, 110.0, 130.0, 150.0, 180.0, 220.0, 260.0 };
    return list;
}

void probeResponse(std::vector<std::complex<double>>& responses, neural::NeuralStage& stage,
                   const std::vector<double>& frequencies, double amplitude, double rate)
{
    responses.clear();
    if (frequencies.empty())
        return;
    if (!(rate > 0.0))
        rate = 48000.0;
    responses.reserve(frequencies.size());

    std::vector<float> block(probeBlock);
    const auto settle = static_cast<long>(std::lround(0.1 * rate));
    for (const double f : frequencies)
    {
        if (!(f > 0.0))
        {
            responses.emplace_back(0.0, 0.0);
            continue;
        }
        const double periods = std::max(1.0, std::ceil(0.15 * f));
        const long measured = std::max(1L, std::lround(periods * rate / f));
        const long total = settle + measured;
        const double w = 2.0 * pi * f / rate;

        double sinSum = 0.0, cosSum = 0.0;
        for (long start = 0; start < total; start += probeBlock)
        {
            const int n = static_cast<int>(std::min<long>(probeBlock, total - start));
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = static_cast<float>(amplitude * std::sin(w * (double) (start + i)));
            float* channel = block.data();
            if (!stage.process(&channel, 1, n, false))
                std::fill(block.begin(), block.begin() + n, 0.0f);
            for (int i = 0; i < n; ++i)
            {
                const long at = start + i;
                if (at < settle)
                    continue;
                const double y = block[(size_t) i];
                sinSum += y * std::sin(w * (double) at);
                cosSum += y * std::cos(w * (double) at);
            }
        }
        const double scale = amplitude != 0.0 ? 2.0 / (amplitude * (double) measured) : 0.0;
        responses.emplace_back(sinSum * scale, cosSum * scale);
    }
}

std::complex<double> CleanMatchObjective::allpass(double f, double corner, double rate)
{
    if (!(corner > 0.0))
        return { 1.0, 0.0 };
    const double t = std::tan(pi * f / rate) / std::tan(pi * corner / rate);
    const double d = 1.0 + t * t;
    return { (1.0 - t * t) / d, -2.0 * t / d };
}

CleanMatchObjective::CleanMatchObjective(const std::vector<double>& frequencies,
                                         const std::vector<std::complex<double>>& responses, double rate)
    : n(static_cast<int>(std::min(frequencies.size(), responses.size()))), fs(rate > 0.0 ? rate : 48000.0)
{
    double total = 0.0;
    for (int k = 0; k < n; ++k)
        total += std::abs(responses[(size_t) k]);
    usableFlag = n > 0 && total > n * 1e-9;
    freqs.assign(frequencies.begin(), frequencies.begin() + n);
    units.resize((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        const double m = std::abs(responses[(size_t) k]);
        units[(size_t) k] = m > total * 1e-9 ? responses[(size_t) k] / m : std::complex<double> {};
    }
}

double CleanMatchObjective::correlationOf(int lag, double f1, double f2) const
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double f = freqs[(size_t) k];
        const auto p = std::polar(1.0, -2.0 * pi * f * lag / fs) * allpass(f, f1, fs) * allpass(f, f2, fs);
        sum += (units[(size_t) k] * std::conj(p)).real();
    }
    return sum;
}

CleanMatchOutcome fitCleanMatch(const std::vector<double>& frequencies,
                                const std::vector<std::complex<double>>& responses, int initialLag, bool invertedHint,
                                double rate)
{
    const CleanMatchObjective objective(frequencies, responses, rate);
    if (!objective.usable())
        return {};
    const double fs = objective.fs;
    const int n = objective.n;

    initialLag = std::max(initialLag, 0);
    const double b0 = objective.correlationOf(initialLag, 0.0, 0.0);
    double best = std::abs(b0);
    int bestLag = initialLag;
    double best1 = 0.0, best2 = 0.0;

    const int maxLag = static_cast<int>(std::max(std::lround(fs * 0.005), initialLag + std::lround(fs * 0.00125)));

    constexpr int candidates = 41;
    const double top = std::min(0.45 * fs, 2000.0);
    const double base = std::pow(top / 10.0, 1.0 / 39.0);
    std::vector<double> corner(candidates, 0.0);
    for (int p = 0; p < 40; ++p)
        corner[(size_t) p + 1] = 10.0 * std::pow(base, p);

    // Products of every candidate pair's allpass responses at every probe, computed once.
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::complex<double>> pairResponse;
    {
        std::vector<std::complex<double>> single((size_t) candidates * n);
        for (int c = 0; c < candidates; ++c)
            for (int k = 0; k < n; ++k)
                single[(size_t) (c * n + k)] = CleanMatchObjective::allpass(objective.freqs[(size_t) k], corner[(size_t) c], fs);
        for (int a = 0; a < candidates; ++a)
            for (int b = a; b < candidates; ++b)
            {
                pairs.emplace_back(a, b);
                for (int k = 0; k < n; ++k)
                    pairResponse.push_back(std::conj(single[(size_t) (a * n + k)] * single[(size_t) (b * n + k)]));
            }
    }

    std::vector<std::complex<double>> shifted((size_t) n);
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        for (int k = 0; k < n; ++k)
            shifted[(size_t) k] = objective.units[(size_t) k]
                                  * std::polar(1.0, 2.0 * pi * objective.freqs[(size_t) k] * lag / fs);
        for (size_t p = 0; p < pairs.size(); ++p)
        {
            const auto* h = pairResponse.data() + p * (size_t) n;
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += (shifted[(size_t) k] * h[k]).real();
            if (std::abs(sum) > best)
            {
                best = std::abs(sum);
                bestLag = lag;
                best1 = corner[(size_t) pairs[p].first];
                best2 = corner[(size_t) pairs[p].second];
            }
        }
    }

    const double baseline = invertedHint ? -b0 : b0;

    const int lag0 = bestLag;
    const double c1 = best1, c2 = best2;
    for (int dl = -3; dl <= 3; ++dl)
    {
        const int lag = lag0 + dl;
        if (lag < 0 || lag > maxLag)
            continue;
        for (int l = -8; l <= 8; ++l)
        {
            if (c1 <= 0.0 && l != 0)
                continue;
            const double f1 = c1 > 0.0 ? c1 * std::pow(base, l / 8.0) : 0.0;
            for (int m = -8; m <= 8; ++m)
            {
                if (c2 <= 0.0 && m != 0)
                    continue;
                const double f2 = c2 > 0.0 ? c2 * std::pow(base, m / 8.0) : 0.0;
                const double score = std::abs(objective.correlationOf(lag, f1, f2));
                if (score > best)
                {
                    best = score;
                    bestLag = lag;
                    best1 = f1;
                    best2 = f2;
                }
            }
        }
    }

    if (best <= n * 1e-12 + baseline)
        return {};

    CleanMatchOutcome outcome;
    outcome.valid = true;
    outcome.match.lagSamples = bestLag;
    outcome.match.invert = objective.correlationOf(bestLag, best1, best2) < 0.0;
    const double lo = std::min(best1, best2), hi = std::max(best1, best2);
    outcome.match.allpassHz1 = lo > 0.0 ? lo : hi;
    outcome.match.allpassHz2 = lo > 0.0 ? hi : 0.0;
    outcome.match.sampleRate = fs;
    return outcome;
}

CleanMatches fitCleanMatches(const CaptureSet& rig, const ByteFetcher& fetchBytes, const AlignmentTable& alignment,
                             double levelOffsetDb, double rate)
{
    CleanMatches results;
    if (!fetchBytes)
        return results;
    AlignmentTable table = alignment;
    table.cleanMatches.clear();
    const double r = rate > 0.0 ? rate : 48000.0;

    std::set<std::string> seen;
    for (const auto& capture : rig.captures)
    {
        const std::string& name = capture.file;
        if (name.empty() || !seen.insert(name).second)
            continue;
        std::vector<uint8_t> bytes;
        try
        {
            bytes = fetchBytes(name);
        }
        catch (...)
        {
            continue;
        }
        if (bytes.empty())
            continue;

        neural::NeuralStage atRate;
        atRate.prepare(r, probeBlock, 1);
        if (!atRate.loadNow(bytes.data(), bytes.size(), 0.0f))
            continue;
        neural::NeuralStage* stage = &atRate;
        double fs = r;
        neural::NeuralStage atModelRate;
        const double own = atRate.modelSampleRate() > 0.0 ? atRate.modelSampleRate() : r;
        if (std::abs(own - r) > 0.5)
        {
            atModelRate.prepare(own, probeBlock, 1);
            if (!atModelRate.loadNow(bytes.data(), bytes.size(), 0.0f))
                continue;
            stage = &atModelRate;
            fs = own;
        }

        const double amplitude = 0.1 * std::pow(10.0, (levelOffsetDb + capture.inputDb) / 20.0);
        std::vector<std::complex<double>> responses;
        probeResponse(responses, *stage, cleanMatchProbeFrequencies(), amplitude, fs);
        if (responses.empty())
            continue;

        const auto inverted = table.inverted.find(name);
        const bool invertedHint = inverted != table.inverted.end() && inverted->second;
        const int initialLag = table.lagSamplesOf(name, fs, fs, 0, 0);
        const auto outcome = fitCleanMatch(cleanMatchProbeFrequencies(), responses, initialLag, invertedHint, fs);
        if (outcome.valid)
            results[name] = outcome.match;
    }
    return results;
}
} // namespace corvanel::rigplayer
