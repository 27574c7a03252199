#pragma once

#include "scene/Drive.h"
#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"

#include <atomic>
#include <memory>
#include <string>

namespace dunmere::worlds
{
struct Files;
}

// The product's backdrop: the scene model flown once per frame and drawn by the GL renderer.
// The windscreen is its only caller on the GL thread; the editor writes the yoke, lamp and
// tuner inputs and reads the published values through the atomics, from the message thread.
namespace dunmere::kestrine
{
using Art = scene::KestrineGl::Art;

class KestrineDrive final : public brisel::Drive
{
public:
    KestrineDrive (Art&& art, const scene::KestrineView::Options& options);
    ~KestrineDrive() override;

    const char* name() const override { return "Kestrine"; }
    int modeCount() const override { return 2; }
    void setMode (int mode) override;
    void setModeFlag (bool) override {}
    void setSteer (float x) override { steer = x; }
    void setHalted (bool b) override { halted = b; }
    void setLevel (int) override {}
    void setSwitches (bool, bool) override {}
    void pulse (float peak, float second) override;
    void setExternalValue (double) override {}
    void setMonitoring (bool b) override { monitoring = b; }
    void advance (double dt) override;
    void snap (int mode, bool modeFlag) override;
    void reservedA() override {}
    void reservedB() override {}
    float speed() const override { return static_cast<float> (view.world.speed); }
    float cruiseSpeed() const override { return 0.034f; }
    EaseSeconds speedEaseSeconds() const override { return { 1.5 }; }
    int landscapeStyle() const override { return 0; }
    std::string extraText() const override { return {}; }
    bool glCreated() override { return renderer.build(); }
    std::string glError() const override { return renderer.errorText(); }
    // A flash of a scene no longer drawn lights nothing.
    void glClosing() override
    {
        renderer.release();
        flashOut.store (0.0f);
    }
    void render (int width, int height, float scale, unsigned int framebuffer, int x, int y) override;
    int footLevels() const override { return 0; }
    void setFoot (int) override {}
    float gpuMs() const override { return renderer.gpuMsAverage; }
    bool readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    int outputWidth() const override { return renderer.outputWidth(); }
    int outputHeight() const override { return renderer.outputHeight(); }
    int setLoad (int load) override;
    bool isReady() const override { return renderer.cabinEnabled && renderer.cabinReady(); }
    void setOverlay (bool overlay) override { renderer.cabinEnabled = overlay; }
    bool hitTest (float, float) override { return true; }

    // The scene and its renderer; GL thread only once the drive is handed to the windscreen.
    scene::KestrineView view;
    scene::KestrineGl renderer;

    // Written by the editor on its interface ticks.
    std::atomic<float> yokeInput { 0.0f };  // degrees, while dragging
    std::atomic<bool> yokeDragged { false };
    std::atomic<float> lampLevel { 0.0f };
    std::atomic<float> tunerCents { 0.0f }; // NaN: no note
    std::atomic<int> tunerNote { -1 };      // 0..11, -1: none
    std::atomic<bool> tunerOn { false };

    // Published after every frame step for the editor.
    std::atomic<float> flashOut { 0.0f };
    std::atomic<float> stormOut { 0.0f };
    std::atomic<float> autopilotOut { 0.0f };
    std::atomic<float> yokeOut { 0.0f };
    std::atomic<int> qualityOut { 0 };
    std::atomic<bool> lowestQualityTried { false }; // the governor's lowestTried

    int stormOn = 0;
    bool stillPending() const { return converge; }

private:
    void applyInputs();
    void publish (bool withQuality);

    float steer = 0;
    bool halted = false;
    bool monitoring = false;
    bool converge = false;
    bool yokeHeld = false;
    double lastYoke = 0;
};

// The environment switches of the renderer, read once per drive: an exact value only.
bool seaLodFineFrom (const char* value);
bool craftInterleavedFrom (const char* value);

std::unique_ptr<KestrineDrive> makeKestrineDrive (Art&& art);
// The bundle's picture, byte and text loaders over a reader of the product's art files (the
// editor's own loaders, with the lamp glow, are the product's).
Art artOf (worlds::Files files);
} // namespace dunmere::kestrine
