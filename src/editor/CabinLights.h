#pragma once

#include "editor/CabinArt.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>

namespace dunmere::kestrine
{
enum class Light : int { plain = 0, dimmed = 1, lifted = 2 };
constexpr int lightCount = 3;
constexpr int cabinLayerCount = 13;

// A full set of cabin layers in one light, shared read-only once built.
struct CabinLight
{
    std::array<PlacedLayer, cabinLayerCount> layers;
    float scale = 2.0f;
};

struct CabinLayerSpec
{
    const char* name;
    LayerFrame frame;
};
// The layers in their fixed order, with the frames the loader is given.
const std::array<CabinLayerSpec, cabinLayerCount>& cabinLayerSpecs();
// "dashboard.webp" for the dashboard, otherwise the name with "_clean.webp".
std::string cabinLayerFile (const std::string& name);

float clampPictureScale (float scale);

// Builds a set from `files`; `cancelled`, when given, is asked between and during layers and a true answer
// gives up (the result is then incomplete and must be dropped).
std::shared_ptr<CabinLight> buildCabinLight (Light light, float scale, const worlds::Files& files,
                                             const std::function<bool()>& cancelled = {});
std::shared_ptr<CabinLight> buildCabinLight (Light light, float scale);

// The dimmed or lifted look of a layer whose rows cover design rows y0..y1.
void tintLayer (PlacedLayer& layer, Light light, float y0, float y1);

// Byte-wise fade of two images of one size; a is kept when the sizes differ.
juce::Image crossfadeImages (const juce::Image& a, const juce::Image& b, float t);
// The same into `out`, whose pixels are reused when it has the size and nothing else holds them.
void crossfadeInto (const juce::Image& a, const juce::Image& b, float t, juce::Image& out);
// The fade of two layers, over the union of their bounds when they differ; `spare` is an image
// of an earlier blend whose pixels may be reused.
PlacedLayer blendLayers (const PlacedLayer& a, const PlacedLayer& b, float t, float scale, juce::Image spare = {});
void blendLightSets (const CabinLight& base, const CabinLight& lifted, float t, CabinLight& out);

class LightSets;

// The blend of the lights for the lit and lift amounts (each 0..1), in two cached stages.
class CabinBlend
{
public:
    explicit CabinBlend (LightSets& sets) : sets (sets) {}

    // The set to paint, or none while the sets are still being built.
    const CabinLight* picture (float lit, float lift);
    void clear();

    int firstStageRuns = 0, secondStageRuns = 0;
    bool inUse() const { return first.step >= 0 || second.step >= 0; }

private:
    struct Record
    {
        CabinLight set;
        int step = -1;
        std::shared_ptr<const CabinLight> from, other;
    };
    LightSets& sets;
    Record first, second;
    std::shared_ptr<const CabinLight> held[3];
};
// The three lights of the cabin for one editor: built on a pool of one thread, shared with the
// other editors of the process through a cache of weak references, handed over on the message
// thread. Everything but the build itself runs on the message thread.
class LightSets
{
public:
    explicit LightSets (worlds::Files files = cabinFiles());
    ~LightSets();

    LightSets (const LightSets&) = delete;
    LightSets& operator= (const LightSets&) = delete;

    std::shared_ptr<const CabinLight> get (Light light, bool now);
    void ask (Light light);
    void setScale (float x);
    void keepOnly (std::initializer_list<Light> lights);

    float scale() const { return currentScale; }
    bool asked (Light light) const { return askedFlags[(std::size_t) light]; }
    const std::shared_ptr<const CabinLight>& slot (Light light) const { return slots[(std::size_t) light]; }
    int jobsQueued() const { return jobsStarted; }

    // The blend to paint for the lit and lift amounts (each 0..1), or none.
    const CabinLight* blended (float lit, float lift) { return blends.picture (lit, lift); }
    void clearBlends() { blends.clear(); }
    const CabinBlend& blendRecords() const { return blends; }

    std::function<void()> changed;

private:
    struct Job;
    void handle (Light light, float jobScale, std::shared_ptr<CabinLight> result);
    std::shared_ptr<const CabinLight> adopt (Light light, float scale);

    worlds::Files files;
    float currentScale = 2.0f;
    std::array<std::shared_ptr<const CabinLight>, lightCount> slots;
    std::array<bool, lightCount> askedFlags {};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    int jobsStarted = 0;
    CabinBlend blends { *this };
    juce::ThreadPool pool { 1 };
};

// What the cabin picture asks of its editor.
class CabinSource
{
public:
    virtual ~CabinSource() = default;
    virtual const CabinLight* cabinPicture() = 0;
    virtual void setPictureScale (float x) = 0;
};

// The picture scale after a report of x at `current`: snapped up to eighths, growing at once and
// shrinking only below 80 %; the current scale when nothing should change.
float nextPictureScale (float current, float x);

// Holds the picture back for three seconds from the first time the 3D view could stand in for
// it, then never again.
class WarmUpGate
{
public:
    // viewCanShow: the view exists, works, is on screen, draws through the graphics card and does
    // not ask for the picture.
    bool holdsBack (bool viewCanShow, double nowMs);

private:
    double since = -1.0;
    bool done = false;
};

// The cabin picture's side of the editor over its light sets: the lit and lift amounts are set by
// the live update, `ready` and `viewCanShow` by the editor.
class CabinLightSource : public CabinSource
{
public:
    CabinLightSource (LightSets& s, bool stillMode) : sets (s), still (stillMode) {}

    const CabinLight* cabinPicture() override;
    void setPictureScale (float x) override;

    float lit = 0.0f, lift = 0.0f;
    std::function<bool()> ready, viewCanShow;
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    LightSets& sets;
    bool still;
    WarmUpGate gate;
};

// Either developer variable of a still picture is present.
bool stillPictureMode();

} // namespace dunmere::kestrine
