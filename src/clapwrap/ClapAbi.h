/*
 * Lets host and plug-in call each other through structs of function pointers whose memory layout
 * both sides share. The path runs from PluginEntry through get_factory to a PluginFactory, whose
 * create_plugin yields a Plugin; Plugin and Host then hand out further tables through
 * get_extension, looked up by string id. In processing, a Process brings audio buffers, transport
 * and two event lists, and the type in an EventHeader tells which event struct lies behind it.
 * Member order and width are the contract, so a moved or resized member breaks binaries built
 * against the old layout.
 */
#pragma once

// Our own declarations of the CLAP 1.x plug-in ABI: the entry, the plug-in factory, the
// plug-in and host objects, processing, events and the extensions this layer speaks.
// Plain C layouts (fixed-width integers, one-byte bool, pointers, fixed char arrays, natural
// alignment); the layout checks at the end pin them to the ABI.

#include <cstddef>
#include <cstdint>

namespace clapabi
{
using Id = std::uint32_t;
// Marks "no id", for instance an in_place_pair without a partner, so a real port or parameter must
// not use it.
inline constexpr Id invalidId = 0xFFFFFFFFu;
// These sizes fix member offsets: in ParamInfo, name starts at 16, module at 16 + 256 = 272 and
// min_value at 272 + 1024 = 1296. Text must fit with its terminating zero, which leaves 255 bytes
// for a name.
inline constexpr std::size_t nameSize = 256;
inline constexpr std::size_t pathSize = 1024;

// Twelve bytes aligned to four, so a pointer placed after it starts at offset 16, with four bytes
// of padding between.
struct Version
{
    std::uint32_t major, minor, revision;
};

// The ABI revision this layer was written against.
inline constexpr Version ourVersion { 1, 2, 2 };

// Only the major number counts: 1.0.0 passes whatever ourVersion says, 0.26.0 fails, and a higher
// major passes too.
constexpr bool isCompatible (const Version& v) { return v.major >= 1; }

// Declared ahead because the factory's function pointers name these types before their
// definitions; a pointer needs no complete type.
struct Host;
struct Plugin;
struct PluginDescriptor;

// Acts on the whole library, so its functions take no plug-in argument. A successful init has to
// come before get_factory, and deinit ends the use of what the factory gave out.
struct PluginEntry
{
    Version clap_version;
    bool (*init) (const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory) (const char* factory_id);
};

// Ids like this one are matched by their characters, not by address, since host and plug-in hold
// separate copies of the string.
inline constexpr const char* pluginFactoryId = "clap.plugin-factory";

// The table is passed back as the first argument, the C counterpart of a this pointer. Indices run
// from 0 to get_plugin_count - 1, and create_plugin takes the id from a descriptor. The host ends
// the life of the created Plugin through its destroy.
struct PluginFactory
{
    std::uint32_t (*get_plugin_count) (const PluginFactory* factory);
    const PluginDescriptor* (*get_plugin_descriptor) (const PluginFactory* factory, std::uint32_t index);
    const Plugin* (*create_plugin) (const PluginFactory* factory, const Host* host, const char* plugin_id);
};

// Holds pointers rather than text, so the strings and the features array must stay alive as long
// as the descriptor is in use.
struct PluginDescriptor
{
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
};

// host_data belongs to the host; a plug-in passes the Host pointer back with its calls and leaves
// the member alone. The request functions only ask: request_callback, for example, is answered
// later by a call of on_main_thread.
struct Host
{
    Version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension) (const Host* host, const char* extension_id);
    void (*request_restart) (const Host* host);
    void (*request_process) (const Host* host);
    void (*request_callback) (const Host* host);
};

//==============================================================================
// Events

inline constexpr std::uint16_t coreEventSpace = 0;

enum EventFlags : std::uint32_t
{
    eventIsLive = 1u << 0,
    eventDontRecord = 1u << 1,
};

// These numbers hold only for space_id coreEventSpace, so the space must be checked before the
// type. Several types share a struct: note on, off, choke and end use EventNote, and both gesture
// types use EventParamGesture.
enum EventType : std::uint16_t
{
    eventNoteOn = 0,
    eventNoteOff = 1,
    eventNoteChoke = 2,
    eventNoteEnd = 3,
    eventNoteExpression = 4,
    eventParamValue = 5,
    eventParamMod = 6,
    eventParamGestureBegin = 7,
    eventParamGestureEnd = 8,
    eventTransport = 9,
    eventMidi = 10,
    eventMidiSysex = 11,
    eventMidi2 = 12,
};

// First member of the event structs, so a pointer to it can be cast to the full event once space
// and type are known. The size allows an event to be copied or skipped without knowing its type.
struct EventHeader
{
    std::uint32_t size; // whole event, header included
    std::uint32_t time; // sample offset in the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

// A value of -1 in note_id, port_index, channel or key is a wildcard: key 60 with note_id -1
// addresses the notes on key 60 whatever their id.
struct EventNote
{
    EventHeader header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};

// The value is in the parameter's own range, min_value to max_value, not scaled to 0..1. The
// cookie is the pointer from ParamInfo handed back for quick lookup; it may be null, and then
// param_id has to find the parameter.
struct EventParamValue
{
    EventHeader header;
    Id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

struct EventParamGesture
{
    EventHeader header;
    Id param_id;
};

using BeatTime = std::int64_t;
using SecTime = std::int64_t;
// Times are fixed point with 31 fraction bits: 1.5 beats is stored as 1.5 * 2147483648 =
// 3221225472. Divide by the factor to get beats or seconds.
inline constexpr double beatTimeFactor = double (1LL << 31);
inline constexpr double secTimeFactor = double (1LL << 31);

// The first four bits tell which fields of EventTransport carry data; without transportHasTempo,
// for example, tempo must not be read as a real tempo.
enum TransportFlags : std::uint32_t
{
    transportHasTempo = 1u << 0,
    transportHasBeatsTimeline = 1u << 1,
    transportHasSecondsTimeline = 1u << 2,
    transportHasTimeSignature = 1u << 3,
    transportIsPlaying = 1u << 4,
    transportIsRecording = 1u << 5,
    transportIsLoopActive = 1u << 6,
    transportIsWithinPreRoll = 1u << 7,
};

// Reached in two ways: through Process::transport for the start of the block, and as an
// eventTransport in the input list for a change inside it.
struct EventTransport
{
    EventHeader header;
    std::uint32_t flags;
    BeatTime song_pos_beats;
    SecTime song_pos_seconds;
    double tempo;
    double tempo_inc;
    BeatTime loop_start_beats;
    BeatTime loop_end_beats;
    SecTime loop_start_seconds;
    SecTime loop_end_seconds;
    BeatTime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

struct EventMidi
{
    EventHeader header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

// The bytes lie outside the event. header.size covers the 40 bytes of the struct, while size
// counts the bytes at buffer, so copying the event alone copies just the pointer.
struct EventMidiSysex
{
    EventHeader header;
    std::uint16_t port_index;
    const std::uint8_t* buffer;
    std::uint32_t size;
};

// Valid indices are 0 to size - 1. Events come ordered by header.time, which lets a block be split
// at their offsets in one pass.
struct InputEvents
{
    void* ctx;
    std::uint32_t (*size) (const InputEvents* list);
    const EventHeader* (*get) (const InputEvents* list, std::uint32_t index);
};

// The list takes a copy, so the event may live on the caller's stack. A false result means it was
// not taken, for example for lack of memory.
struct OutputEvents
{
    void* ctx;
    bool (*try_push) (const OutputEvents* list, const EventHeader* event);
};

//==============================================================================
// Processing

struct AudioBuffer
{
    // One of the two sample formats is in use for a block; each is an array of channel_count
    // channel pointers.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // One bit per channel, lowest bit first: 0b10 hints that channel 1 holds one constant value
    // over the block.
    std::uint64_t constant_mask;
};

// frames_count stays within the limits given to activate, so buffers sized there for
// max_frames_count suffice.
struct Process
{
    std::int64_t steady_time; // -1 when unknown
    std::uint32_t frames_count;
    const EventTransport* transport; // null when free-running
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

using ProcessStatus = std::int32_t;
// The result tells the host whether to go on calling: continue keeps processing, tail relies on
// the tail extension, and sleep allows a pause until new events or input arrive.
inline constexpr ProcessStatus processError = 0;
inline constexpr ProcessStatus processContinue = 1;
inline constexpr ProcessStatus processContinueIfNotQuiet = 2;
inline constexpr ProcessStatus processTail = 3;
inline constexpr ProcessStatus processSleep = 4;

// Calls nest: init, activate, start_processing, process, stop_processing, deactivate, destroy.
// process belongs to the audio thread, whereas init, activate and destroy belong to the main
// thread. plugin_data is the plug-in's own pointer, from which the callbacks get back to their
// object.
struct Plugin
{
    const PluginDescriptor* desc;
    void* plugin_data;
    bool (*init) (const Plugin* plugin);
    void (*destroy) (const Plugin* plugin);
    bool (*activate) (const Plugin* plugin, double sample_rate, std::uint32_t min_frames_count, std::uint32_t max_frames_count);
    void (*deactivate) (const Plugin* plugin);
    bool (*start_processing) (const Plugin* plugin);
    void (*stop_processing) (const Plugin* plugin);
    void (*reset) (const Plugin* plugin);
    ProcessStatus (*process) (const Plugin* plugin, const Process* process);
    const void* (*get_extension) (const Plugin* plugin, const char* id);
    void (*on_main_thread) (const Plugin* plugin);
};

//==============================================================================
// Extensions

inline constexpr const char* extAudioPorts = "clap.audio-ports";
inline constexpr const char* extNotePorts = "clap.note-ports";
inline constexpr const char* extParams = "clap.params";
inline constexpr const char* extState = "clap.state";
inline constexpr const char* extLatency = "clap.latency";
inline constexpr const char* extTail = "clap.tail";
inline constexpr const char* extRender = "clap.render";
inline constexpr const char* extLog = "clap.log";
inline constexpr const char* extThreadCheck = "clap.thread-check";
inline constexpr const char* extGui = "clap.gui";
inline constexpr const char* windowApiX11 = "x11";

inline constexpr const char* portMono = "mono";
inline constexpr const char* portStereo = "stereo";

enum AudioPortFlags : std::uint32_t
{
    audioPortIsMain = 1u << 0,
    audioPortSupports64Bits = 1u << 1,
    audioPortPrefers64Bits = 1u << 2,
    audioPortRequiresCommonSampleSize = 1u << 3,
};

// The caller supplies the struct and get fills it in. in_place_pair names the port of the opposite
// direction that may share its buffer, or invalidId.
struct AudioPortInfo
{
    Id id;
    char name[nameSize];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    Id in_place_pair;
};

struct PluginAudioPorts
{
    std::uint32_t (*count) (const Plugin* plugin, bool is_input);
    bool (*get) (const Plugin* plugin, std::uint32_t index, bool is_input, AudioPortInfo* info);
};

// Bits, so supported_dialects can combine several, such as CLAP and MIDI as 1 | 2 = 3, while
// preferred_dialect holds a single one.
enum NoteDialect : std::uint32_t
{
    noteDialectClap = 1u << 0,
    noteDialectMidi = 1u << 1,
    noteDialectMidiMpe = 1u << 2,
    noteDialectMidi2 = 1u << 3,
};

struct NotePortInfo
{
    Id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[nameSize];
};

struct PluginNotePorts
{
    std::uint32_t (*count) (const Plugin* plugin, bool is_input);
    bool (*get) (const Plugin* plugin, std::uint32_t index, bool is_input, NotePortInfo* info);
};

// The jump from bit 5 to bit 15 is deliberate: the ABI gives the bits between to per-note
// automation and modulation.
enum ParamInfoFlags : std::uint32_t
{
    paramIsStepped = 1u << 0,
    paramIsPeriodic = 1u << 1,
    paramIsHidden = 1u << 2,
    paramIsReadonly = 1u << 3,
    paramIsBypass = 1u << 4,
    paramIsAutomatable = 1u << 5,
    paramRequiresProcess = 1u << 15,
};

struct ParamInfo
{
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[nameSize];
    char module[pathSize];
    double min_value;
    double max_value;
    double default_value;
};

// get_info goes by index, the other lookups by the stable Id, so the two must not be mixed. flush
// carries parameter events while no process call does, and must not run at the same time as
// process.
struct PluginParams
{
    std::uint32_t (*count) (const Plugin* plugin);
    bool (*get_info) (const Plugin* plugin, std::uint32_t param_index, ParamInfo* param_info);
    bool (*get_value) (const Plugin* plugin, Id param_id, double* out_value);
    bool (*value_to_text) (const Plugin* plugin, Id param_id, double value, char* out_buffer, std::uint32_t out_buffer_capacity);
    bool (*text_to_value) (const Plugin* plugin, Id param_id, const char* param_value_text, double* out_value);
    void (*flush) (const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

enum ParamRescanFlags : std::uint32_t
{
    paramRescanValues = 1u << 0,
    paramRescanText = 1u << 1,
    paramRescanInfo = 1u << 2,
    paramRescanAll = 1u << 3,
};

// For changes that start in the plug-in: rescan takes a combination of ParamRescanFlags, and
// request_flush asks the host for a flush or process call.
struct HostParams
{
    void (*rescan) (const Host* host, std::uint32_t flags);
    void (*clear) (const Host* host, Id param_id, std::uint32_t flags);
    void (*request_flush) (const Host* host);
};

// write returns the bytes taken, which may be fewer than size, or -1 on error; a caller loops
// until the whole buffer is through.
struct OStream
{
    void* ctx;
    std::int64_t (*write) (const OStream* stream, const void* buffer, std::uint64_t size);
};

// read may also deliver less than asked: 0 means the end of the stream and -1 an error, so a short
// read alone is not the end.
struct IStream
{
    void* ctx;
    std::int64_t (*read) (const IStream* stream, void* buffer, std::uint64_t size);
};

// The editor, embedded in a window of the host.
struct Window
{
    // Names the window system and thereby the union member to read: with windowApiX11 it is x11.
    const char* api;
    union
    {
        unsigned long x11;
        void* ptr;
    };
};

struct GuiResizeHints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// create comes before set_parent, and show after that; destroy ends the editor but not the
// plug-in. adjust_size only proposes a workable size near the given one, while set_size applies
// it.
struct PluginGui
{
    bool (*is_api_supported) (const Plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const Plugin* plugin, const char** api, bool* is_floating);
    bool (*create) (const Plugin* plugin, const char* api, bool is_floating);
    void (*destroy) (const Plugin* plugin);
    bool (*set_scale) (const Plugin* plugin, double scale);
    bool (*get_size) (const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize) (const Plugin* plugin);
    bool (*get_resize_hints) (const Plugin* plugin, GuiResizeHints* hints);
    bool (*adjust_size) (const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size) (const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent) (const Plugin* plugin, const Window* window);
    bool (*set_transient) (const Plugin* plugin, const Window* window);
    void (*suggest_title) (const Plugin* plugin, const char* title);
    bool (*show) (const Plugin* plugin);
    bool (*hide) (const Plugin* plugin);
};

// With was_destroyed true in closed, the host still answers with the editor's destroy.
struct HostGui
{
    void (*resize_hints_changed) (const Host* host);
    bool (*request_resize) (const Host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show) (const Host* host);
    bool (*request_hide) (const Host* host);
    void (*closed) (const Host* host, bool was_destroyed);
};

struct PluginState
{
    bool (*save) (const Plugin* plugin, const OStream* stream);
    bool (*load) (const Plugin* plugin, const IStream* stream);
};

struct HostState
{
    void (*mark_dirty) (const Host* host);
};

struct PluginLatency
{
    std::uint32_t (*get) (const Plugin* plugin);
};

struct HostLatency
{
    void (*changed) (const Host* host);
};

// Counted in samples, like the latency; values from INT32_MAX up mean an endless tail.
struct PluginTail
{
    std::uint32_t (*get) (const Plugin* plugin);
};

struct HostTail
{
    void (*changed) (const Host* host);
};

using RenderMode = std::int32_t;
inline constexpr RenderMode renderRealtime = 0;
inline constexpr RenderMode renderOffline = 1;

struct PluginRender
{
    bool (*has_hard_realtime_requirement) (const Plugin* plugin);
    bool (*set) (const Plugin* plugin, RenderMode mode);
};

using LogSeverity = std::int32_t;
inline constexpr LogSeverity logDebug = 0;
inline constexpr LogSeverity logInfo = 1;
inline constexpr LogSeverity logWarning = 2;
inline constexpr LogSeverity logError = 3;
inline constexpr LogSeverity logFatal = 4;
inline constexpr LogSeverity logHostMisbehaving = 5;
inline constexpr LogSeverity logPluginMisbehaving = 6;

struct HostLog
{
    void (*log) (const Host* host, LogSeverity severity, const char* msg);
};

// The host offers this so that a plug-in can check which thread a call came in on.
struct HostThreadCheck
{
    bool (*is_main_thread) (const Host* host);
    bool (*is_audio_thread) (const Host* host);
};

//==============================================================================
// Layout checks for x86-64 and other LP64 targets.

static_assert (sizeof (bool) == 1 && sizeof (void*) == 8, "the layouts below assume LP64 with one-byte bool");

// The sizes follow from the padding: PluginDescriptor is 12 + 4 bytes and nine pointers, 16 + 72 =
// 88.
static_assert (sizeof (Version) == 12);
static_assert (sizeof (PluginEntry) == 40 && offsetof (PluginEntry, init) == 16 && offsetof (PluginEntry, get_factory) == 32);
static_assert (sizeof (PluginFactory) == 24 && offsetof (PluginFactory, create_plugin) == 16);
static_assert (sizeof (PluginDescriptor) == 88 && offsetof (PluginDescriptor, id) == 16
               && offsetof (PluginDescriptor, version) == 64 && offsetof (PluginDescriptor, features) == 80);
static_assert (sizeof (Host) == 88 && offsetof (Host, host_data) == 16 && offsetof (Host, get_extension) == 56
               && offsetof (Host, request_callback) == 80);
static_assert (sizeof (Plugin) == 96 && offsetof (Plugin, init) == 16 && offsetof (Plugin, process) == 72
               && offsetof (Plugin, on_main_thread) == 88);

// In EventNote the key ends at 26, and the double is aligned up to 32. In EventParamValue the
// pointer moves from 20 to 24.
static_assert (sizeof (EventHeader) == 16 && offsetof (EventHeader, space_id) == 8 && offsetof (EventHeader, type) == 10
               && offsetof (EventHeader, flags) == 12);
static_assert (sizeof (EventNote) == 40 && offsetof (EventNote, port_index) == 20 && offsetof (EventNote, key) == 24
               && offsetof (EventNote, velocity) == 32);
static_assert (sizeof (EventParamValue) == 56 && offsetof (EventParamValue, param_id) == 16
               && offsetof (EventParamValue, cookie) == 24 && offsetof (EventParamValue, note_id) == 32
               && offsetof (EventParamValue, key) == 40 && offsetof (EventParamValue, value) == 48);
static_assert (sizeof (EventParamGesture) == 20 && offsetof (EventParamGesture, param_id) == 16);
static_assert (sizeof (EventTransport) == 104 && offsetof (EventTransport, song_pos_beats) == 24
               && offsetof (EventTransport, tempo) == 40 && offsetof (EventTransport, bar_start) == 88
               && offsetof (EventTransport, bar_number) == 96 && offsetof (EventTransport, tsig_denom) == 102);
static_assert (sizeof (EventMidi) == 24 && offsetof (EventMidi, data) == 18);
static_assert (sizeof (EventMidiSysex) == 40 && offsetof (EventMidiSysex, buffer) == 24 && offsetof (EventMidiSysex, size) == 32);
static_assert (sizeof (InputEvents) == 24 && sizeof (OutputEvents) == 16);

static_assert (sizeof (AudioBuffer) == 32 && offsetof (AudioBuffer, channel_count) == 16
               && offsetof (AudioBuffer, constant_mask) == 24);
static_assert (sizeof (Process) == 64 && offsetof (Process, frames_count) == 8 && offsetof (Process, transport) == 16
               && offsetof (Process, audio_inputs_count) == 40 && offsetof (Process, in_events) == 48
               && offsetof (Process, out_events) == 56);

// name ends at 4 + 256 = 260, where flags and channel_count follow up to 268; port_type is then
// aligned to 272. NotePortInfo has no eight-byte member, so it stays at 268.
static_assert (sizeof (AudioPortInfo) == 288 && offsetof (AudioPortInfo, name) == 4 && offsetof (AudioPortInfo, flags) == 260
               && offsetof (AudioPortInfo, port_type) == 272 && offsetof (AudioPortInfo, in_place_pair) == 280);
static_assert (sizeof (NotePortInfo) == 268 && offsetof (NotePortInfo, name) == 12);
static_assert (sizeof (ParamInfo) == 1320 && offsetof (ParamInfo, cookie) == 8 && offsetof (ParamInfo, name) == 16
               && offsetof (ParamInfo, module) == 272 && offsetof (ParamInfo, min_value) == 1296
               && offsetof (ParamInfo, default_value) == 1312);
static_assert (sizeof (PluginParams) == 48 && offsetof (PluginParams, flush) == 40);
static_assert (sizeof (HostParams) == 24 && sizeof (PluginState) == 16 && sizeof (OStream) == 16 && sizeof (IStream) == 16);
static_assert (sizeof (PluginRender) == 16 && sizeof (HostThreadCheck) == 16);
// Three bools take one byte of padding before the first ratio, giving 12. PluginGui has 15
// pointers, 120 bytes; set_parent, at index 10, sits at 80.
static_assert (sizeof (Window) == 16 && sizeof (GuiResizeHints) == 12 && sizeof (PluginGui) == 120
               && offsetof (PluginGui, set_parent) == 80 && offsetof (PluginGui, hide) == 112);
static_assert (sizeof (HostGui) == 40 && offsetof (HostGui, request_resize) == 8 && offsetof (HostGui, closed) == 32);
} // namespace clapabi
