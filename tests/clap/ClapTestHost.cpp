/*
 * Drives a CLAP plug-in from the host's side. The library is opened and its factory fetched, the
 * factory creates a plug-in bound to a host object, and the extension tables fetched after init
 * serve the later parameter, state and render calls. CLAP's interface is plain C function
 * pointers, so each table handed to the plug-in carries a pointer back to its C++ object, which
 * the captureless lambdas cast and use. That ties those objects to their address while the plug-in
 * can still reach them. Activation comes before processing starts, and teardown runs in the
 * opposite order.
 */
#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace claptest
{
using namespace clapabi;

void onAudioThread (const std::function<void()>& call)
{
    // Joining before returning lets the call capture locals by reference, and makes what it wrote
    // visible to the caller. Each call gets a new thread, so two calls in a row do not share
    // thread-local state.
    std::thread thread (call);
    thread.join();
}

//==============================================================================
Library::Library (const char* path)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
    // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
        return;
    }
    entry = static_cast<const PluginEntry*> (dlsym (handle, "clap_entry"));
    // The order matters: the version is checked before init is called. On failure entry goes back
    // to null, so the destructor skips deinit but still closes the handle, and factory stays null.
    if (entry == nullptr || ! isCompatible (entry->clap_version) || ! entry->init (path))
    {
        ADD_FAILURE() << "no usable clap_entry in " << path;
        entry = nullptr;
        return;
    }
    factory = static_cast<const PluginFactory*> (entry->get_factory (pluginFactoryId));
}

Library::~Library()
{
    // deinit is code inside the library, so it has to run before dlclose unmaps it.
    if (entry != nullptr)
        entry->deinit();
    if (handle != nullptr)
        dlclose (handle);
}

//==============================================================================
namespace
{
Host& owner (const clapabi::Host* h) { return *static_cast<Host*> (h->host_data); }

// The flags are or-ed together, so rescanFlags holds the union of all rescans so far, while
// rescans counts them.
const HostParams hostParams {
    [] (const clapabi::Host* h, std::uint32_t flags)
    {
        ++owner (h).rescans;
        owner (h).rescanFlags |= flags;
    },
    [] (const clapabi::Host*, Id, std::uint32_t) {},
    [] (const clapabi::Host* h) { ++owner (h).flushRequests; },
};
const HostLatency hostLatency { [] (const clapabi::Host* h) { ++owner (h).latencyChanges; } };
const HostState hostState { [] (const clapabi::Host* h) { ++owner (h).dirtyMarks; } };
const HostGui hostGui {
    [] (const clapabi::Host*) {},
    [] (const clapabi::Host* h, std::uint32_t w, std::uint32_t hgt)
    {
        auto& o = owner (h);
        // The size is stored before the count goes up, so a thread that waits for resizeRequests
        // to change then reads a size at least as new as that request.
        o.requestedWidth = w;
        o.requestedHeight = hgt;
        ++o.resizeRequests;
        return o.acceptResize.load();
    },
    [] (const clapabi::Host*) { return false; },
    [] (const clapabi::Host*) { return false; },
    [] (const clapabi::Host*, bool) {},
};
} // namespace

Host::Host()
{
    host.clap_version = ourVersion;
    host.host_data = this;
    host.name = "Quorvela test host";
    host.vendor = "Brannoch";
    host.url = "";
    host.version = "1.0.0";
    host.get_extension = [] (const clapabi::Host*, const char* id) -> const void*
    {
        // Compared by content, because the plug-in is a separate binary with its own copies of the
        // id strings. An unlisted id gets null, CLAP's answer for an unsupported extension.
        if (std::strcmp (id, extParams) == 0)
            return &hostParams;
        if (std::strcmp (id, extLatency) == 0)
            return &hostLatency;
        if (std::strcmp (id, extState) == 0)
            return &hostState;
        if (std::strcmp (id, extGui) == 0)
            return &hostGui;
        return nullptr;
    };
    // Requests are only counted. Nothing restarts the plug-in or calls it back, so a test that
    // expects this has to do it itself.
    host.request_restart = [] (const clapabi::Host* h) { ++owner (h).restartRequests; };
    host.request_process = [] (const clapabi::Host*) {};
    host.request_callback = [] (const clapabi::Host* h) { ++owner (h).callbackRequests; };
}

//==============================================================================
InputEvents::InputEvents()
{
    // Room for 1024 events up front, so adding up to that many does not reallocate the offsets.
    offsets.reserve (1024);
    list.ctx = this;
    list.size = [] (const clapabi::InputEvents* l) { return (std::uint32_t) static_cast<InputEvents*> (l->ctx)->offsets.size(); };
    list.get = [] (const clapabi::InputEvents* l, std::uint32_t i) -> const EventHeader*
    {
        auto* self = static_cast<InputEvents*> (l->ctx);
        if (i >= self->offsets.size())
            return nullptr;
        // The cast relies on 8-byte alignment: the storage is aligned to 8 and add rounds each
        // size up, so a 20-byte event puts the next one at offset 24.
        return reinterpret_cast<const EventHeader*> (self->storage.data() + self->offsets[i]);
    };
}

void InputEvents::addParam (Id id, double value, std::uint32_t time)
{
    EventParamValue e {};
    e.header = { sizeof (EventParamValue), time, coreEventSpace, eventParamValue, 0 };
    e.param_id = id;
    e.note_id = -1;
    // In CLAP, -1 in the note, port, channel and key fields is a wildcard, so the value addresses
    // the parameter as a whole and no single voice.
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    add (e);
}

void InputEvents::addMidi (std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint32_t time)
{
    EventMidi e {};
    e.header = { sizeof (EventMidi), time, coreEventSpace, eventMidi, 0 };
    e.data[0] = status;
    e.data[1] = d1;
    e.data[2] = d2;
    add (e);
}

void InputEvents::addNoteOn (std::int16_t key, double velocity, std::uint32_t time)
{
    EventNote e {};
    e.header = { sizeof (EventNote), time, coreEventSpace, eventNoteOn, 0 };
    e.note_id = -1;
    e.port_index = 0;
    e.channel = 0;
    e.key = key;
    e.velocity = velocity;
    add (e);
}

OutputEvents::OutputEvents()
{
    list.ctx = this;
    list.try_push = [] (const clapabi::OutputEvents* l, const EventHeader* e)
    {
        auto* self = static_cast<OutputEvents*> (l->ctx);
        // The null check has to come first, as e->size is read last. A test can lower capacity to
        // play a full queue: with 2, the third push is refused. It must not go above the 256
        // slots.
        if (e == nullptr || self->count >= self->capacity || e->size > sizeof (Slot))
            return false;
        std::memcpy (self->slots[self->count++].bytes, e, e->size);
        return true;
    };
}

std::vector<OutputEvents::Caught> OutputEvents::caught() const
{
    std::vector<Caught> result;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto* h = reinterpret_cast<const EventHeader*> (slots[i].bytes);
        if (h->type == eventParamValue)
        {
            const auto* v = reinterpret_cast<const EventParamValue*> (h);
            result.push_back ({ h->type, v->param_id, v->value });
        }
        else if (h->type == eventParamGestureBegin || h->type == eventParamGestureEnd)
            result.push_back ({ h->type, reinterpret_cast<const EventParamGesture*> (h)->param_id, 0.0 });
        else
            result.push_back ({ h->type, invalidId, 0.0 });
    }
    return result;
}

//==============================================================================
AudioIo::AudioIo (std::uint32_t frames)
{
    for (int c = 0; c < 2; ++c)
    {
        inData[(std::size_t) c].assign (frames, 0.0f);
        outData[(std::size_t) c].assign (frames, 0.0f);
        // Pointers are taken after assign has sized the vectors. Resizing inData or outData later
        // would leave them dangling.
        inPtrs[(std::size_t) c] = inData[(std::size_t) c].data();
        outPtrs[(std::size_t) c] = outData[(std::size_t) c].data();
    }
    // The null is the 64-bit channel array, so the plug-in is offered 32-bit samples only.
    inBuffer = { inPtrs.data(), nullptr, 2, 0, 0 };
    outBuffer = { outPtrs.data(), nullptr, 2, 0, 0 };
}

Process& AudioIo::process (std::uint32_t frames, const clapabi::InputEvents* ev, const clapabi::OutputEvents* outEv)
{
    // The one Process member is refilled and returned by reference, so a second call overwrites
    // what the first returned. frames must not exceed the size given to the constructor.
    proc = {};
    // -1 is CLAP's value for no steady time available.
    proc.steady_time = -1;
    proc.frames_count = frames;
    proc.audio_inputs = &inBuffer;
    proc.audio_outputs = &outBuffer;
    proc.audio_inputs_count = 1;
    proc.audio_outputs_count = 1;
    proc.in_events = ev;
    proc.out_events = outEv;
    return proc;
}

//==============================================================================
Plugin::Plugin (const Library& library, Host& host)
{
    if (library.factory == nullptr)
        return;
    const auto* desc = library.factory->get_plugin_descriptor (library.factory, 0);
    // The plug-in keeps working with this host pointer, so the Host has to outlive the Plugin,
    // which means declaring it first.
    plugin = library.factory->create_plugin (library.factory, &host.host, desc->id);
    if (plugin == nullptr || ! plugin->init (plugin))
    {
        ADD_FAILURE() << "the plug-in did not initialise";
        // A plug-in that was created but failed init still has to be destroyed. The null pointer
        // afterwards makes operator bool false and the destructor do nothing.
        if (plugin != nullptr)
            plugin->destroy (plugin);
        plugin = nullptr;
        return;
    }
    // Asked for only after init, as CLAP requires. An extension the plug-in lacks stays null, so
    // tests check the pointer before relying on it.
    auto ext = [this] (const char* id) { return plugin->get_extension (plugin, id); };
    audioPorts = static_cast<const PluginAudioPorts*> (ext (extAudioPorts));
    notePorts = static_cast<const PluginNotePorts*> (ext (extNotePorts));
    params = static_cast<const PluginParams*> (ext (extParams));
    state = static_cast<const PluginState*> (ext (extState));
    latency = static_cast<const PluginLatency*> (ext (extLatency));
    tail = static_cast<const PluginTail*> (ext (extTail));
    render = static_cast<const PluginRender*> (ext (extRender));
}

Plugin::~Plugin()
{
    if (plugin == nullptr)
        return;
    if (processing)
        stopProcessing();
    deactivate();
    plugin->destroy (plugin);
}

bool Plugin::activate (double rate, std::uint32_t maxFrames)
{
    active = plugin->activate (plugin, rate, 1, maxFrames);
    return active;
}

void Plugin::deactivate()
{
    // The flag makes a repeated call harmless, which lets the destructor call this whether or not
    // a test already has.
    if (active)
        plugin->deactivate (plugin);
    active = false;
}

bool Plugin::startProcessing()
{
    onAudioThread ([this] { processing = plugin->start_processing (plugin); });
    return processing;
}

void Plugin::stopProcessing()
{
    onAudioThread ([this] { plugin->stop_processing (plugin); });
    processing = false;
}

std::vector<ParamInfo> Plugin::paramInfos() const
{
    std::vector<ParamInfo> infos (params->count (plugin));
    for (std::uint32_t i = 0; i < infos.size(); ++i)
        EXPECT_TRUE (params->get_info (plugin, i, &infos[i]));
    return infos;
}

double Plugin::value (Id id) const
{
    // A value of -1 comes back if the plug-in fails the call without writing one.
    double v = -1.0;
    EXPECT_TRUE (params->get_value (plugin, id, &v)) << "parameter " << id;
    return v;
}

void Plugin::flush (const InputEvents& in, OutputEvents* out) const
{
    static OutputEvents discard;
    // The discard list is shared by all flushes without an output list. Without clearing, its 256
    // slots would fill up and later pushes would be refused.
    discard.clear();
    params->flush (plugin, &in.list, out != nullptr ? &out->list : &discard.list);
}

std::vector<std::uint8_t> Plugin::save() const
{
    std::vector<std::uint8_t> bytes;
    OStream stream { &bytes, [] (const OStream* s, const void* data, std::uint64_t size) -> std::int64_t
                     {
                         auto* out = static_cast<std::vector<std::uint8_t>*> (s->ctx);
                         // A short write each time, as a host may give.
                         const auto n = std::min<std::uint64_t> (size, 1000);
                         // A 2500-byte write is taken as 1000, 1000 and 500, so the state arrives
                         // whole only if the plug-in loops on the returned count.
                         out->insert (out->end(), static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + n);
                         return (std::int64_t) n;
                     } };
    EXPECT_TRUE (state->save (plugin, &stream));
    return bytes;
}

bool Plugin::load (const std::vector<std::uint8_t>& bytes) const
{
    struct Reader
    {
        const std::vector<std::uint8_t>& bytes;
        std::size_t pos = 0;
    } reader { bytes };
    IStream stream { &reader, [] (const IStream* s, void* data, std::uint64_t size) -> std::int64_t
                     {
                         auto* r = static_cast<Reader*> (s->ctx);
                         // A 1000-byte state is read as 777, then 223, then 0, which marks the end
                         // of the stream. The odd size makes reads split values at arbitrary
                         // places.
                         const auto n = std::min<std::uint64_t> ({ size, r->bytes.size() - r->pos, 777 });
                         if (n > 0)
                             std::memcpy (data, r->bytes.data() + r->pos, n);
                         r->pos += n;
                         return (std::int64_t) n;
                     } };
    // The result is returned rather than expected to be true, so a test can also feed bytes that
    // should be refused.
    return state->load (plugin, &stream);
}
} // namespace claptest
