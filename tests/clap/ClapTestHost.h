#pragma once

// A small CLAP host for the tests: loads a .clap with dlopen, offers the host extensions the
// layer asks for (counting what the plug-in tells it) and drives one plug-in object.

#include "clapwrap/ClapAbi.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace claptest
{
// Runs the call on a thread of its own, as a host's audio thread would.
void onAudioThread (const std::function<void()>& call);

class Library
{
public:
    explicit Library (const char* path);
    ~Library();

    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    const clapabi::PluginEntry* entry = nullptr;
    const clapabi::PluginFactory* factory = nullptr; // after a successful init

private:
    void* handle = nullptr;
};

#ifdef QV_CLAP_PLUGIN
// The built product plug-in, loaded once for the whole test program.
inline const Library& product()
{
    static Library library (QV_CLAP_PLUGIN);
    return library;
}
#endif

// The host object and what the plug-in told it.
class Host
{
public:
    Host();

    clapabi::Host host {};
    std::atomic<int> restartRequests { 0 }, callbackRequests { 0 }, flushRequests { 0 };
    std::atomic<int> latencyChanges { 0 }, rescans { 0 }, dirtyMarks { 0 };
    std::atomic<std::uint32_t> rescanFlags { 0 };
    // The editor's resize requests (they may come from any thread) and whether they are taken.
    std::atomic<bool> acceptResize { true };
    std::atomic<int> resizeRequests { 0 };
    std::atomic<std::uint32_t> requestedWidth { 0 }, requestedHeight { 0 };
};

// Input events built before the call, output events caught into fixed storage, so that the
// lists themselves allocate nothing while the plug-in runs.
class InputEvents
{
public:
    InputEvents();
    void clear()
    {
        offsets.clear();
        next = 0;
    }

    template <typename Event>
    void add (const Event& e)
    {
        std::memcpy (storage.data() + next, &e, sizeof (Event));
        offsets.push_back (next);
        next += (sizeof (Event) + 7) & ~std::size_t { 7 };
    }

    void addParam (clapabi::Id id, double value, std::uint32_t time = 0);
    void addMidi (std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint32_t time);
    void addNoteOn (std::int16_t key, double velocity, std::uint32_t time);

    clapabi::InputEvents list {};

private:
    alignas (8) std::array<std::byte, 1 << 16> storage {};
    std::vector<std::size_t> offsets;
    std::size_t next = 0;
};

class OutputEvents
{
public:
    OutputEvents();
    void clear() { count = 0; }

    struct Caught
    {
        std::uint16_t type;
        clapabi::Id paramId;
        double value;
    };
    std::vector<Caught> caught() const;

    clapabi::OutputEvents list {};
    std::size_t capacity = 256;

private:
    struct alignas (8) Slot
    {
        std::byte bytes[64];
    };
    std::array<Slot, 256> slots {};
    std::size_t count = 0;
};

// Stereo in, stereo out, at most the block size it was made for.
class AudioIo
{
public:
    explicit AudioIo (std::uint32_t frames);

    float* in (int channel) { return inData[(std::size_t) channel].data(); }
    float* out (int channel) { return outData[(std::size_t) channel].data(); }
    clapabi::Process& process (std::uint32_t frames, const clapabi::InputEvents* ev, const clapabi::OutputEvents* outEv);

    std::array<std::vector<float>, 2> inData, outData;

private:
    std::array<float*, 2> inPtrs {}, outPtrs {};
    clapabi::AudioBuffer inBuffer {}, outBuffer {};
    clapabi::Process proc {};
};

class Plugin
{
public:
    Plugin (const Library& library, Host& host);
    ~Plugin();

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    explicit operator bool() const { return plugin != nullptr; }

    const clapabi::Plugin* plugin = nullptr;
    const clapabi::PluginAudioPorts* audioPorts = nullptr;
    const clapabi::PluginNotePorts* notePorts = nullptr;
    const clapabi::PluginParams* params = nullptr;
    const clapabi::PluginState* state = nullptr;
    const clapabi::PluginLatency* latency = nullptr;
    const clapabi::PluginTail* tail = nullptr;
    const clapabi::PluginRender* render = nullptr;

    bool activate (double rate, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing(); // on an audio thread
    void stopProcessing();  // on an audio thread
    clapabi::ProcessStatus process (const clapabi::Process& p) { return plugin->process (plugin, &p); }

    std::vector<clapabi::ParamInfo> paramInfos() const;
    double value (clapabi::Id id) const;
    void flush (const InputEvents& in, OutputEvents* out = nullptr) const;

    std::vector<std::uint8_t> save() const;
    bool load (const std::vector<std::uint8_t>& bytes) const;

    bool active = false, processing = false;
};
} // namespace claptest
