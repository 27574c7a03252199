#pragma once

#include "scene/CabinLayers.h"
#include "scene/CraftPass.h"
#include "scene/GlProgram.h"
#include "scene/SceneFrame.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The OpenGL renderer of the scene behind the dashboard. Lives on the GL thread: built once a
// context exists, renders one frame per call into the caller's framebuffer, released before
// the context goes away. A failed build or frame leaves its reason in errorText().
namespace scene
{
class KestrineGl
{
public:
    using Picture = LayerPicture; // RGBA8

    // The art loaders the renderer is given; any of them may be empty.
    struct Art
    {
        std::function<bool (const std::string& name, Picture& out)> picture;
        std::function<std::vector<std::uint8_t> (const std::string& path)> bytes;
        std::function<std::string (const std::string& path)> text;
        std::function<bool()> pending;
        std::function<void()> reserved;
        // The wheel lamp's glow (premultiplied) from the lamp's straight-alpha picture.
        std::function<Picture (const Picture& lamp)> glow;
    };

    struct ColourTarget
    {
        unsigned texture = 0, framebuffer = 0;
    };

    using CraftCamera = scene::CraftCamera;

    static constexpr int programCount = 5;
    enum ProgramIndex { scenePass = 0, resolvePass, glassPass, craftPass, cabinPass };
    static constexpr int cabinLayerCount = 13;
    // A still frame waits at most this long in all for its cabin layers.
    static constexpr double stillLayerWaitSeconds = 3.0;

    explicit KestrineGl (KestrineView& view);
    ~KestrineGl();

    KestrineGl (const KestrineGl&) = delete;
    KestrineGl& operator= (const KestrineGl&) = delete;

    bool build();
    void release();
    // Draws one frame and copies it into target at (x, y); answers whether a frame was drawn.
    bool renderFrame (int width, int height, unsigned target, int x, int y, bool converge);

    const std::string& errorText() const { return error; }
    const GlProgram& program (int index) const { return programs[static_cast<std::size_t> (index)]; }
    unsigned outputFramebuffer() const { return outputFbo; }
    int outputWidth() const { return outputComplete ? outputW : 0; }
    int outputHeight() const { return outputComplete ? outputH : 0; }
    bool timingAvailable() const { return timingOn; }
    int maxSamples() const { return maxSampleCount; }
    // The current cabin layer set holds all its layers and none failed.
    bool cabinReady() const { return ! layerFailed && currentLayers.arrived == cabinLayerCount; }
    bool layerWorkerRunning() const { return worker.joinable(); }
    float requestedLayerScale() const { return requestedScale; }
    float currentLayerScale() const { return currentLayers.scale; }
    bool layerRequestPending() const { return requestPending; }
    int pendingLayerCount() const { return pendingLayers.arrived; }
    bool layerLoadingDeferred() const { return deferred; }
    bool cabinLayerFailed() const { return layerFailed; }
    unsigned cabinLayerTexture (int index) const { return currentLayers.textures[static_cast<std::size_t> (index)]; }
    const CabinLayerLayout& cabinLayout (int index) const { return layouts[static_cast<std::size_t> (index)]; }
    // Layers uploaded so far; a frame adds at most one.
    int cabinUploads() const { return uploadCount; }
    // The GL thread's time in the last layer upload (the calls, not the GPU's work).
    double lastLayerUploadMs() const { return lastUploadMs; }
    int wheelLampState() const { return lampState; }
    int sceneWidth() const { return sceneW; }
    int sceneHeight() const { return sceneH; }
    const ColourTarget& historyTarget() const { return history[static_cast<std::size_t> (historyIndex)]; }
    const ColourTarget& sceneTarget() const { return sceneColour; }
    const CraftGpu& craftModels() const { return craftGpu; }
    // The craft pass's own target (colour and depth) and the rectangle it drew last.
    unsigned craftFramebuffer() const { return craftFbo; }
    std::optional<CraftBox> craftBoxDrawn() const { return craftBoxValid ? std::optional<CraftBox> (craftBox) : std::nullopt; }

    Art art;
    SceneWindow sceneWindow;
    bool cabinEnabled = true;
    bool seaLodFine = false;
    bool craftInterleaved = false;
    int loadMultiplier = 1; // 1..9
    float cut = 0.02f;
    float lampLevel = 0;
    // Layer pictures go to the GPU through a pixel-unpack buffer instead of directly; the
    // worker's start sets it from the developer setting KESTRINE_LAYER_UPLOAD ("pbo").
    bool layerUploadThroughBuffer = false;
    float gpuMsLast = -1, gpuMsAverage = -1;
    std::int64_t frameCounter = 0;

    // A time-elapsed result in milliseconds, or -1 when it cannot be one: no GPU time is longer
    // than the wall time from the query's start to its result being there.
    static float gpuFigureMs (std::uint64_t nanoseconds, double wallMs);
    // Whether a GL renderer's name is a rasteriser running on the CPU, whose time queries say
    // nothing the frame time does not (and some add up every worker thread's time).
    static bool rendersOnTheCpu (const char* rendererName);

    // Called, when set, at the start of a frame ("frame") and after each pass ("craft",
    // "scene", "resolve", "glass", "cabin"), on the GL thread: a place to put GPU timestamps.
    std::function<void (const char* pass)> passMark;

private:
    struct CabinLayerSet
    {
        float scale = 0;
        std::array<unsigned, cabinLayerCount> textures {};
        std::array<bool, cabinLayerCount> present {};
        int arrived = 0;
    };
    struct LayerJob
    {
        float scale;
        int generation;
    };
    using LayerResult = CabinLayerResult;

    void resetGlState();
    void buildStaticTextures();
    void drawScene (int W, int H, const SkyFrame& sky, const SceneLights& lights, bool still, int historyCount);
    bool ensureSceneTargets (int w, int h);
    bool makeColourTarget (ColourTarget& target, int w, int h);
    void deleteColourTarget (ColourTarget& target);
    void pollGpuTimer();
    void uploadCorridor();
    void mark (const char* pass)
    {
        if (passMark)
            passMark (pass);
    }

    // Craft and cabin passes plug in here.
    bool craftModelsLoaded() const { return craftGpu.anyLoaded(); }
    void buildCraft();
    void releaseCraft (bool contextCurrent);
    void ensureCraftTargets (int w, int h);
    void drawCraft (const CraftCamera& camera, const SceneLights& lights);
    void requestLayers (int outputWidth);
    // Takes a prepared layer if one is ready, waiting up to the given time for it.
    bool collectLayer (double waitSeconds);
    void loadWheelLamp();
    void drawCabin (int W, int H);
    unsigned uploadLayer (const std::uint8_t* pixels, int width, int height, bool mipmapped);
    void recordLayerLayout (const LayerResult& result);

    void layerWorkerStart();
    void layerWorkerStop();
    void layerWorkerRun();
    LayerResult prepareLayer (int index, const LayerJob& job);
    void releaseLayerSet (CabinLayerSet& set, bool contextCurrent);

    void setUniform (GlProgram& p, std::string_view name, float v);
    void setUniform (GlProgram& p, std::string_view name, float a, float b);
    void setUniform (GlProgram& p, std::string_view name, float a, float b, float c);
    void setUniform (GlProgram& p, std::string_view name, float a, float b, float c, float d);
    void setUniform3 (GlProgram& p, std::string_view name, const double* v);
    void setSampler (GlProgram& p, std::string_view name, int unit);
    void setCamera (GlProgram& p, const FrameParams& f);

    KestrineView& view;
    std::string error;
    std::array<GlProgram, programCount> programs;

    unsigned vertexArray = 0, vertexBuffer = 0;
    int maxSampleCount = 1;
    unsigned noise2 = 0, noise3 = 0, gloryLut = 0, corridor = 0;
    std::int64_t corridorStamp = -1;

    unsigned outputFbo = 0, outputColour = 0;
    int outputW = 0, outputH = 0;
    bool outputComplete = false;

    ColourTarget sceneColour;
    std::array<ColourTarget, 2> history;
    int historyIndex = 0;
    std::array<ColourTarget, 2> loadTargets;
    int loadW = 0, loadH = 0;
    ColourTarget craftHistory;
    int sceneW = 0, sceneH = 0, craftW = 0, craftH = 0;
    bool craftsPresent = false;
    int craftSamples = 1;
    std::array<int, 4> craftBox {};
    bool craftBoxValid = false, craftHistoryValid = false;
    unsigned craftFbo = 0, craftColour = 0, craftDepth = 0;
    unsigned craftMsFbo = 0, craftMsColour = 0, craftMsDepth = 0;
    CraftGpu craftGpu;
    unsigned lampTexture = 0;
    int lampState = 0;

    std::array<unsigned, 4> queries {};
    std::array<double, 4> queryStarts {}; // steady-clock ms of each query's start
    int implausibleFigures = 0;
    bool timingOn = false, queryActive = false;
    int queryHead = 0, queriesInFlight = 0;

    // Cabin layers: requested on the GL thread, prepared on the worker.
    CabinLayerSet currentLayers, pendingLayers;
    float requestedScale = 0;
    bool requestPending = false, layerFailed = false, workerStarted = false, deferred = false;
    float displayScale = 1.0f;
    int uploadCount = 0;
    double lastUploadMs = 0;
    std::array<CabinLayerLayout, cabinLayerCount> layouts {};
    SceneBand band;
    bool bandRecorded = false;
    double lampHalfWidth = 0, lampHalfHeight = 0;
    LayerPicture workPicture; // the worker's alone
    int generation = 0;
    std::mutex layerMutex;
    std::condition_variable layerWake;
    std::deque<LayerJob> layerQueue;
    LayerResult layerSlot;
    bool resultReady = false, stopWorker = false;
    std::thread worker;
};
} // namespace scene
