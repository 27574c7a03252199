/*
 * Turns the lags, polarities and clean matches of a rig's captures into one table, then answers
 * from it how far a capture has to move. buildAlignment collects the maps in a first pass and
 * settles afterwards which lags to use; the lookups leave the table unchanged. alignmentDelayOf
 * works apart from the table and compares model latencies in seconds, because the models may run
 * at different rates.
 */
#include "rigplayer/CaptureAlignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel::rigplayer
{
namespace
{
// Rounds to the nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). NaN becomes 0
// and values beyond the range stop at its ends, since converting them directly would be undefined
// behaviour.
int32_t heldToInt32 (double v)
{
    constexpr double hi = std::numeric_limits<int32_t>::max();
    constexpr double lo = std::numeric_limits<int32_t>::min();
    if (std::isnan (v))
        return 0;
    const double r = std::round (v);
    if (r >= hi)
        return std::numeric_limits<int32_t>::max();
    if (r <= lo)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t> (r);
}

template <typename Map>
const typename Map::mapped_type* find (const Map& map, const std::string& key)
{
    const auto it = map.find (key);
    return it != map.end() ? &it->second : nullptr;
}
} // namespace

AlignmentTable buildAlignment (const std::vector<CaptureFile>& captures)
{
    AlignmentTable table;
    table.valid = true;
    // Both stay true until a named capture lacks the value; unnamed captures are skipped before
    // they can count.
    bool allHaveLag = true, allHaveInputLag = true;
    for (const auto& capture : captures)
    {
        const auto& name = capture.file;
        if (name.empty())
            continue;
        if (table.reference.empty())
            table.reference = name;
        if (capture.inputLagSamples)
            table.inputLags[name] = *capture.inputLagSamples;
        if (capture.polarity == -1)
            table.inverted[name] = true;
        if (const auto& m = capture.cleanMatch)
        {
            // A clean match is taken as a whole or not at all: one bad corner, lag or polarity
            // drops it.
            const bool cornersOk = m->allpassHz.size() <= 2
                                   && std::all_of (m->allpassHz.begin(), m->allpassHz.end(),
                                                   [] (double hz) { return std::isfinite (hz) && hz >= 1.0; });
            if (m->lagSamples >= 0 && m->lagSamples <= 48000 && (m->polarity == -1 || m->polarity == 1) && cornersOk)
            {
                CleanMatch match;
                match.lagSamples = m->lagSamples;
                match.invert = m->polarity == -1;
                match.allpassHz1 = m->allpassHz.size() > 0 ? m->allpassHz[0] : 0.0;
                match.allpassHz2 = m->allpassHz.size() > 1 ? m->allpassHz[1] : 0.0;
                table.cleanMatches[name] = match;
            }
        }
        allHaveLag = allHaveLag && capture.lagSamples.has_value();
        allHaveInputLag = allHaveInputLag && capture.inputLagSamples.has_value();
    }

    if (allHaveLag)
    {
        for (const auto& capture : captures)
            if (! capture.file.empty())
                table.lags[capture.file] = *capture.lagSamples;
    }
    else if (allHaveInputLag && ! table.reference.empty())
    {
        table.lagsFromInputLags = true;
        // Lags become relative to the reference: input lags of 100 for it and 130 for another
        // capture give 0 and 30. The lookup cannot throw, as the reference is named and so has an
        // input lag in this branch.
        const int64_t base = table.inputLags.at (table.reference);
        for (const auto& [name, inputLag] : table.inputLags)
        {
            const int64_t d = static_cast<int64_t> (inputLag) - base;
            if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
            {
                // One difference out of range discards the lags already written, so no partial set
                // remains.
                table.lags.clear();
                break;
            }
            table.lags[name] = static_cast<int32_t> (d);
        }
    }

    if (table.lags.empty() && table.inputLags.empty() && table.inverted.empty() && table.cleanMatches.empty())
        return {};
    return table;
}

int32_t AlignmentTable::lagSamplesOf (const std::string& name, double rate, double fallbackRate, int32_t extraLag,
                                      int32_t extraSamples) const
{
    // Example without a clean match: lag 46, extraLag 2, extraSamples 5, a lag rate of 48000 and a
    // rate of 96000 give (5 + 48) * 2 = 106.
    double h = 0.0;
    if (const auto* input = find (inputLags, name))
        h = *input;
    else
        h = static_cast<double> (find (lags, name) ? *find (lags, name) : 0) + extraLag;

    const double l = lagRate > 0.0 ? lagRate : fallbackRate;
    const double m = (l > 0.0 && rate > 0.0) ? rate / l : 1.0;

    const auto* match = find (cleanMatches, name);
    if (match == nullptr)
        return heldToInt32 ((extraSamples + h) * m);

    // A measured match is scaled from its own rate, while extraSamples keeps the table's ratio m.
    double scale = m;
    if (match->sampleRate > 0.0)
        scale = rate > 0.0 ? rate / match->sampleRate : 1.0;
    return heldToInt32 (match->lagSamples * scale + extraSamples * m);
}

int32_t AlignmentTable::extraAlignmentOf (const std::string& name) const
{
    const auto* own = find (lags, name);
    if (own == nullptr)
        return 0;
    // Lags of 10 and 25 give 15 for the first capture and 0 for the second. The distance between
    // two extreme lags can exceed 32 bits, hence the wider type and the cap.
    int64_t largest = *own;
    for (const auto& [key, lag] : lags)
        largest = std::max<int64_t> (largest, lag);
    return static_cast<int32_t> (std::min<int64_t> (largest - *own, std::numeric_limits<int32_t>::max()));
}

double alignmentDelayOf (const ModelLatencies& latencies, const std::string& name, double processingRate,
                         const ModelRateOf& modelRate)
{
    const auto own = latencies.find (name);
    if (own == latencies.end() || processingRate <= 0.0)
        return 0.0;
    // Latencies of 48 and 24 samples at 48000 are 1 ms and 0.5 ms; at a processing rate of 96000
    // the second capture is delayed by 48 samples.
    const auto seconds = [&] (const std::string& capture, double samples) {
        double r = modelRate ? modelRate (capture) : 0.0;
        // Written as a negation so that a NaN rate also falls back to the processing rate.
        if (! (r > 0.0))
            r = processingRate;
        return samples / r;
    };
    double largest = seconds (own->first, own->second);
    for (const auto& [capture, latency] : latencies)
        largest = std::max (largest, seconds (capture, latency));
    return (largest - seconds (own->first, own->second)) * processingRate;
}
} // namespace corvanel::rigplayer
