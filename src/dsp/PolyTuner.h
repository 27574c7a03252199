#pragma once

#include "dsp/StringModelFit.h"
#include "dsp/TunerFilters.h"

#include <complex>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dsp
{
class TunerFifo;

struct Tuning
{
    const char* id;
    const char* label;
    int strings;
    int notes[7];
};

// The fixed tuning table, its size, and a row by id (nullptr when unknown).
const Tuning* tuningTable();
int tuningCount();
const Tuning* findTuning (std::string_view id);

struct PolyStringRecord
{
    enum State : std::uint8_t { none = 0, undecided = 1, measured = 2, farOff = 3 };
    enum Flag { sharedPartials = 0, humSeeded = 1, accepted = 2 };

    std::uint8_t state = none;
    std::uint8_t flags[3] = { 0, 0, 0 };
    float cents = 0.0f;       // 1200 log2(measured / target)
    float frequency = 0.0f;   // Hz
    float target = 0.0f;      // Hz
    float uncertainty = 0.0f; // cents
    float level = -200.0f;    // dB of the strongest low partial
};

struct PolyResult
{
    PolyStringRecord strings[6];
    std::int32_t stringCount = 6;
    bool exactlyOneAccepted = false;
    float windowMs = 0.0f;
    std::int32_t onsetCount = 0;
    double windowEndSeconds = 0.0;
};

// Reads all strings of a strummed chord at once. Works on a copy of the tuner input
// decimated to about 2400 Hz: detects pick onsets, measures mains hum, and after each onset
// analyses up to 4096 decimated samples in three passes (whole window, first half, second
// half) with a parametric fit of decaying partials. Work is spread over timer ticks by a
// budget. Timer thread only; buffers are sized in prepare().
class PolyTuner
{
public:
    static constexpr int ringSize = 16384;
    static constexpr int maxWindow = 4096;
    static constexpr int maxStrings = 6;
    static constexpr int maxPartials = 40;
    static constexpr double tickBudget = 2'000'000.0;

    PolyTuner();

    // Selects a tuning row and the A4 reference (440 when not positive); ends a running analysis.
    void configure (const Tuning& tuning, double reference);
    void setTuning();
    void prepare (double sessionRate);
    void reset();
    void update (const TunerFifo& fifo, double sessionRate, double floorDb);
    void pushSamples (const float* samples, int count);
    // Runs the analysis for one tick; true when an analysis finished and was published.
    bool analyse();

    const PolyResult& published() const { return result; }
    bool ranThisTick() const { return ran; }
    void clearRanFlag() { ran = false; }

    // Inspection.
    double decimatedRate() const { return decRate; }
    std::uint64_t decimatedCount() const { return count; }
    std::int32_t onsets() const { return onsetCount; }
    bool onsetWasSeen() const { return onsetSeen; }
    std::uint64_t lastOnsetAt() const { return onsetAt; }
    double humFundamental() const { return humF0; }
    std::uint32_t humHarmonicBits() const { return humBits; }
    bool analysisRunning() const { return running; }
    double work() const { return workSpent; }
    double target (int string) const { return targets[string]; }
    double analysisTopHz() const { return analysisTop; }

private:
    using Complex = std::complex<double>;

    struct Peak { double freq, amp; bool alive; };
    struct Explained { double freq; int flag; };
    struct StringSeed
    {
        int kind = 0;
        bool explainedByHum = false;
        double low = 0, high = 0;
        int partials = 0;
        double freq[maxPartials + 1] = {};
        bool direct = false; // fundamental taken from its own peak
    };
    struct Track
    {
        int string = -1;
        int partial = 0;
        bool humSeeded = false, aboveTop = false, alive = true;
        double omega = 0, beta = 0, priorOmega = 0, priorOmegaSd = 0, priorBeta = 0, priorBetaSd = 0;
        Complex amp { 0, 0 };
        double variance = 0;
        double lower = 0, upper = 0;
        double cost = 0, energy = 0;
    };
    struct Cluster { int first = 0, members = 0, binLo = 0, binHi = 0; double cost = 0; };
    struct StringDecision
    {
        int state = 0;
        double cents = 0, freq = 0, sd = 0, level = -200, decay = 0;
        bool shared = false;
    };
    struct PassResult { StringDecision s[maxStrings]; bool failed = false; };

    enum class Step { spectrum, fit, decide, store };

    // Engine.
    void onsetStep (double y, double highPower);
    void measureHum();
    bool startAnalysis();
    bool runStep();
    void endAnalysis() { running = false; }
    void combineAndPublish();
    double ringAt (std::uint64_t index) const { return ring[(size_t) (index % ringSize)]; }

    // Spectral and fitting core.
    void fft (Complex* data, int n);
    Complex twiddle (std::uint64_t index, int n) const;
    bool frontEnd (std::uint64_t start, int n);
    void seed();
    void predictRound();
    void buildClusters();
    void fitCluster (int cluster, int iterations);
    void checkUnexplainedHum();
    void decide (double limit);
    StringFit fitString (int string, int skipTrack, bool outliers) const;
    void computeBasis (const Track& t, int binLo, int bins, Complex* w, Complex* w1, Complex* wn, Complex* w1n);
    bool needsImage (const Track& t) const;
    double trackLevel (const Track& t) const;
    double residualPower (int binLo, int binHi);
    bool removalRaisesCost (int string);
    bool nearTrack (double hz, double tol, int skipString) const;
    bool isFrozenHum (double hz) const;
    bool nearMains (double hz) const;
    double trackHz (const Track& t) const;
    double trackSdHz (const Track& t) const;
    bool coincide (double f1, double sd1, double f2, double sd2) const;

    // Configuration.
    Tuning tuning;
    double reference = 440.0;
    double targets[maxStrings] = {};
    int order[maxStrings] = {};
    int stringCount = 6;
    double searchTop = 0, analysisTop = 0;
    double floorLevel = 0.001;
    double lastFloorDb = 0;
    bool floorSet = false;

    // Rate-derived.
    double lastRate = 0, sampleRate = 48000, decRate = 2400;
    int decimation = 20;
    TunerSection lowpass[4], highpass;
    std::int64_t onsetGuard = 0, windowMin = 0, reanalyseGap = 0, envelopeStep = 4;
    double attack8 = 0, attack50 = 0;

    // Buffers.
    std::vector<float> ring, readBuffer;
    std::vector<Complex> spectrum, scratch, twiddles;
    std::vector<std::complex<float>> fftWork;
    std::vector<double> mags, work1, work2;

    // Onset and envelope.
    std::uint64_t count = 0;
    int phase = 0;
    double highSum = 0;
    double env1 = 0, env2 = 0, lfPower = 0, lfPeak = 0;
    double history[15] = {};
    bool onsetSeen = false, peakReset = false;
    std::uint64_t onsetAt = 0, lastHumAt = 0;
    std::int32_t onsetCount = 0;

    // Hum.
    double humF0 = 0, frozenHumF0 = 0;
    std::uint32_t humBits = 0, frozenHumBits = 0;

    // FIFO.
    std::uint32_t cursor = 0;
    bool cursorPlaced = false;
    bool ran = false;

    // Analysis.
    bool running = false;
    std::uint64_t onsetOfAnalysis = 0, windowStart = 0, lastAnalysisAt = 0;
    std::int64_t windowLength = 0, lastAnalysedOnset = -1;
    int pass = 0, retries = 0, round = 0, clusterIndex = 0;
    bool retryRequested = false;
    Step step = Step::spectrum;
    double workSpent = 0;
    PassResult passes[3];
    bool sharedOnPass0[maxStrings] = {};
    std::vector<double> carried[maxStrings];

    // Segment.
    int segN = 0, fftN = 0;
    double segT = 1;
    double noisePower = 0, noiseMagnitude = 0, fitNoise = 0, maxPower = 0, ridge = 0;
    double amplitudeFloor = 0;
    bool unexplainedHum = false;
    std::vector<Peak> peaks;
    std::vector<Explained> explained;
    StringSeed seeds[maxStrings];
    std::vector<Track> tracks;
    std::vector<int> trackOrder;
    std::vector<Cluster> clusters;
    std::vector<Complex> target_, model_, basis;
    std::vector<Track> trackBackup;
    double stringLevel[maxStrings] = {};

    PolyResult result;
};
} // namespace dsp
