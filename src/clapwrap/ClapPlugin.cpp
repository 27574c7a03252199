/*
 * Presents a JUCE audio processor to a host through the CLAP C interface. The host calls function
 * pointers in a plug-in struct, which find their instance through plugin_data and forward to it.
 * init builds the processor, the parameter table and the port maps; activate prepares the buffers;
 * process then cuts blocks into pieces, applies events and renders. Changes made by the processor
 * travel back as atomic bits, which process or flush turns into output events and on_main_thread
 * into host notifications. Creation, state and editor calls cross to JUCE's message thread, and
 * the caller waits there for the result.
 */
#include "clapwrap/ClapPlugin.h"

#include "clapwrap/EmbeddedEditor.h"
#include "clapwrap/JuceMessageThread.h"
#include "clapwrap/ParamIds.h"

#include "processor/StateTaker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#ifndef QV_PLUGIN_VERSION
#define QV_PLUGIN_VERSION "0.0.0"
#endif

namespace clapwrap
{
namespace
{
using namespace clapabi;

// The null entry ends the list, since CLAP passes no count with it.
const char* const features[] = { "audio-effect", "distortion", "stereo", nullptr };

// Initialised by position, so the order of the entries must follow the struct. Instances point at
// this object, and it lives as long as the module.
const PluginDescriptor descriptor {
    ourVersion,
    "com.brannoch.quorvelaamp",
    "Quorvela Amp",
    "Brannoch",
    "",
    "",
    "",
    QV_PLUGIN_VERSION,
    "Guitar amplifier simulator",
    features,
};

// Hosts may announce huge maximum blocks; the processor is prepared for at most this many
// frames and longer blocks are cut into pieces of that size.
constexpr std::uint32_t maxPreparedFrames = 65536;
// Sizes the fixed channel arrays in process, renderPiece and the port maps. init refuses a
// processor with more channels in either direction, so those arrays can be indexed by processor
// channel without a further check.
constexpr int maxChannels = 32;
// MIDI bytes reserved per piece; events beyond it are dropped rather than allocated for.
constexpr int midiBytes = 64 * 1024;
// A state larger than this is refused rather than read on.
constexpr std::uint64_t maxStateBytes = std::uint64_t { 1 } << 30;

// Bits kept in Param::pending. Repeated changes of one kind merge into one bit, so a control moved
// fifty times between two blocks costs a single value event that carries the latest value.
enum PendingBits : std::uint32_t
{
    pendingValue = 1u << 0,
    pendingBegin = 1u << 1,
    pendingEnd = 1u << 2,
};

// Bits kept in mainThreadWork, set by audioProcessorChanged on whichever thread it runs and taken
// by onMainThread.
enum MainThreadWork : std::uint32_t
{
    workRescanInfo = 1u << 0,
    workMarkDirty = 1u << 1,
};

// Null when the host lacks the extension. The cast is unchecked, so Ext must be the struct that
// belongs to id. Callers also test the function pointer they need, as a host may leave one empty.
template <typename Ext>
const Ext* hostExtension (const Host* host, const char* id)
{
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;
    return static_cast<const Ext*> (host->get_extension (host, id));
}

// Copies into a fixed C buffer, cutting the text to fit and always ending it with a zero byte when
// there is room for one.
void copyText (char* dest, std::size_t capacity, const juce::String& text)
{
    // With no room, not even the terminator could be written.
    if (capacity == 0)
        return;
    text.copyToUTF8 (dest, capacity);
}

// The transport of the current block, as the processor's play head.
class TransportPlayHead final : public juce::AudioPlayHead
{
public:
    // Null means free-running; a malformed event leaves the transport as it was.
    void set (const EventTransport* t) noexcept
    {
        // The event is copied, not kept by pointer, because the host's event memory need not
        // outlive the process call. The size test comes first, so a header that announces less
        // than a whole transport is never read beyond its end.
        if (t == nullptr)
            has = false;
        else if (t->header.size >= sizeof (EventTransport))
        {
            transport = *t;
            has = true;
        }
    }

    // Called from activate; the rate is needed to turn the host's seconds into samples.
    void setSampleRate (double rate) noexcept { sampleRate = rate; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty result tells the processor that there is no transport, which differs from a
        // stopped one.
        if (! has)
            return {};

        // A field is filled in just when the host flagged it as valid, so the processor can tell
        // an unknown tempo or position from a real zero.
        PositionInfo info;
        const auto flags = transport.flags;
        if ((flags & transportHasTempo) != 0)
            info.setBpm (transport.tempo);
        if ((flags & transportHasBeatsTimeline) != 0)
        {
            // CLAP sends beat and second positions as fixed-point integers scaled by a factor. A
            // raw value of 4 * beatTimeFactor therefore becomes quarter-note position 4.0.
            info.setPpqPosition ((double) transport.song_pos_beats / beatTimeFactor);
            info.setPpqPositionOfLastBarStart ((double) transport.bar_start / beatTimeFactor);
            info.setBarCount (transport.bar_number);
            // Loop points are given in beats, so they are read under the beats flag, even though
            // the looping state below is reported without it.
            if ((flags & transportIsLoopActive) != 0)
                info.setLoopPoints (LoopPoints { (double) transport.loop_start_beats / beatTimeFactor,
                                                 (double) transport.loop_end_beats / beatTimeFactor });
        }
        if ((flags & transportHasSecondsTimeline) != 0)
        {
            // Samples are derived from the seconds: at a rate of 48000, 1.5 seconds gives sample
            // 72000. Rounding keeps a product such as 71999.9999 from falling to 71999.
            const auto seconds = (double) transport.song_pos_seconds / secTimeFactor;
            info.setTimeInSeconds (seconds);
            info.setTimeInSamples ((std::int64_t) std::llround (seconds * sampleRate));
        }
        // A numerator or denominator of zero is left out, since a processor may divide by it.
        if ((flags & transportHasTimeSignature) != 0 && transport.tsig_num > 0 && transport.tsig_denom > 0)
            info.setTimeSignature (TimeSignature { transport.tsig_num, transport.tsig_denom });
        info.setIsPlaying ((flags & transportIsPlaying) != 0);
        info.setIsRecording ((flags & transportIsRecording) != 0);
        info.setIsLooping ((flags & transportIsLoopActive) != 0);
        return info;
    }

private:
    EventTransport transport {};
    bool has = false;
    double sampleRate = 44100.0;
};

// One parameter as the host sees it. The atomic member makes the struct neither copyable nor
// movable, which is why buildParams allocates a fixed array instead of growing a vector.
struct Param
{
    juce::AudioProcessorParameter* param = nullptr;
    // Non-null whenever stepped is true; toHost and fromHost dereference it without a test on the
    // strength of that.
    juce::RangedAudioParameter* ranged = nullptr; // set for stepped parameters (choices, ints, switches)
    Id id = invalidId;
    bool stepped = false, bypass = false;
    // In host units: 0 to 1 for a continuous parameter, the range's own start and end for a
    // stepped one.
    double minValue = 0.0, maxValue = 1.0;
    std::atomic<std::uint32_t> pending { 0 }; // changes the host has not been told of yet

    // Stepped parameters are shown to the host in their own units (choice index, integer,
    // 0/1); continuous ones as the processor's normalised value, so that a host's automation
    // lane moves like the control does.
    double toHost (float normalised) const
    {
        // For a linear choice range of 0 to 4, a normalised 0.5 is reported as 2.
        return stepped ? (double) ranged->convertFrom0to1 (normalised) : (double) normalised;
    }

    // Inverse of toHost. Out-of-range values are pulled in first: with a range of 0 to 4, the
    // value 7 becomes 4 and so 1.0 normalised. Callers reject NaN beforehand, because a clamp
    // would let it through.
    float fromHost (double value) const
    {
        value = std::clamp (value, minValue, maxValue);
        return stepped ? ranged->convertTo0to1 ((float) value) : (float) value;
    }
};

// Which parameter changes come from the host right now, on this thread, so that the
// processor's notifications of them are not echoed back. In the static TLS block: a module the
// host loads gets its other thread-locals allocated on a thread's first use, which would be the
// audio thread's first parameter event.
thread_local const void* applyingHostChangesFor __attribute__ ((tls_model ("initial-exec"))) = nullptr;

// Marks this thread as applying host changes for one owner while in scope. The old value is put
// back rather than cleared, so scopes can nest, and the owner pointer keeps one instance's scope
// from silencing another instance on the same thread.
struct ScopedHostChanges
{
    explicit ScopedHostChanges (const void* owner) : previous (applyingHostChangesFor) { applyingHostChangesFor = owner; }
    ~ScopedHostChanges() { applyingHostChangesFor = previous; }
    const void* previous;
};

// Runs the call on JUCE's message thread and waits for it. The host's main thread is not that
// thread, and the processor is made, destroyed and given its state there, as its own timers and
// caches expect: a state saved elsewhere could be the cache of a moment ago, and one restored
// elsewhere would only be applied later.
template <typename Fn>
void onMessageThread (Fn&& fn)
{
    // The address of fn can be handed over because the call blocks until the function has run, so
    // the callable and whatever it captures by reference are still alive. A caller that holds the
    // message manager's lock from another thread would deadlock here.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* f) -> void*
        {
            (*static_cast<std::remove_reference_t<Fn>*> (f))();
            // Results travel through captured references, so the returned pointer carries nothing.
            return nullptr;
        },
        &fn);
}

// One plug-in instance. The constructor merely fills in the C struct; processor stays null until
// init succeeds, which is why the entry points test for it. The instance must stay at one address,
// as plugin_data and the processor's listener list both point to it.
class PluginInstance final : private juce::AudioProcessorListener
{
public:
    explicit PluginInstance (const Host* h) : host (h)
    {
        plugin.desc = &descriptor;
        plugin.plugin_data = this;
        plugin.init = [] (const Plugin* p) { return self (p) != nullptr && self (p)->init(); };
        plugin.destroy = [] (const Plugin* p)
        {
            // The instance owns itself on the host's behalf: createPlugin allocates it and this
            // call frees it. The Plugin struct lies inside, so the host's pointer is dead
            // afterwards.
            if (auto* s = self (p))
                delete s;
        };
        plugin.activate = [] (const Plugin* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
        { return self (p) != nullptr && self (p)->activate (rate, minFrames, maxFrames); };
        plugin.deactivate = [] (const Plugin* p)
        {
            if (auto* s = self (p))
                s->deactivate();
        };
        plugin.start_processing = [] (const Plugin* p) { return self (p) != nullptr && self (p)->startProcessing(); };
        plugin.stop_processing = [] (const Plugin* p)
        {
            // Cleared directly, with nothing else to undo. From here on markPending asks the host
            // for a flush, since no process call will carry the changes.
            if (auto* s = self (p))
                s->processing = false;
        };
        plugin.reset = [] (const Plugin* p)
        {
            // Reset is passed on just between activate and deactivate, when the processor has been
            // prepared. A non-null processor follows from active, because activate refuses to run
            // without one.
            if (auto* s = self (p); s != nullptr && s->active)
                s->processor->reset();
        };
        plugin.process = [] (const Plugin* p, const Process* pr) { return self (p) != nullptr ? self (p)->process (pr) : processError; };
        plugin.get_extension = [] (const Plugin* p, const char* id) { return self (p) != nullptr ? self (p)->extension (id) : nullptr; };
        plugin.on_main_thread = [] (const Plugin* p)
        {
            if (auto* s = self (p))
                s->onMainThread();
        };
    }

    ~PluginInstance() override
    {
        // Without a processor there was no successful init, so there is nothing to release or
        // detach; the members clean up after themselves.
        if (processor == nullptr)
            return;
        processing = false;
        // Resources are released before the processor goes, so it sees the same order as in a
        // normal shutdown even if the host skipped deactivate.
        if (active)
            deactivate();
        onMessageThread ([this]
        {
            // The editor was created from the processor and must go first. The listener and play
            // head are detached next, so the dying processor holds no pointer back into this
            // object.
            editor.reset();
            processor->removeListener (this);
            processor->setPlayHead (nullptr);
            processor.reset();
        });
    }

    const Plugin* object() const { return &plugin; }

private:
    // Gets the instance back from the C struct. It may not be initialised yet, so use this where
    // the callee checks for itself or where a mutable instance is needed.
    static PluginInstance* self (const Plugin* p)
    {
        return p != nullptr ? static_cast<PluginInstance*> (p->plugin_data) : nullptr;
    }

    // Like self, but null until init has built the processor. The extension callbacks go through
    // it, so they can use the processor, the parameters and the ports without testing again.
    static const PluginInstance* initialised (const Plugin* p)
    {
        auto* s = self (p);
        return s != nullptr && s->processor != nullptr ? s : nullptr;
    }

    //==============================================================================
    bool init()
    {
        // A repeated init succeeds without building a second processor.
        if (processor != nullptr)
            return true;

        // Asked for here and not in the constructor, because CLAP hosts answer extension queries
        // from init onwards. Each may be null, and every use tests for that.
        hostParams = hostExtension<HostParams> (host, extParams);
        hostLatency = hostExtension<HostLatency> (host, extLatency);
        hostState = hostExtension<HostState> (host, extState);
        hostGui = hostExtension<HostGui> (host, extGui);

        // JUCE and its message thread must be up before the next call, which waits for that thread
        // to build the processor.
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        messageThread = std::make_unique<JuceMessageThread>();
        // An undefined wrapper type is how the processor knows it runs as a CLAP plug-in.
        onMessageThread ([this] { processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Undefined); });
        if (processor == nullptr)
            return false;

        // Checked before buildPorts and process fill arrays of maxChannels entries.
        if (processor->getTotalNumInputChannels() > maxChannels || processor->getTotalNumOutputChannels() > maxChannels)
        {
            // The processor is destroyed on the thread that made it, and the null pointer left
            // behind marks the instance as not initialised.
            onMessageThread ([this] { processor.reset(); });
            return false;
        }

        // The listener is added last, once the parameter array exists. markPending checks an index
        // against numParams, which is set before the array is allocated, so an earlier
        // notification could reach a null array.
        processor->setPlayHead (&playHead);
        buildParams();
        buildPorts();
        reportedLatency = std::max (0, processor->getLatencySamples());
        processor->addListener (this);
        return true;
    }

    // Builds the parameter array in the processor's own order, so that a listener's parameter
    // index is also an index into params, and then a table sorted by id for the host's lookups.
    void buildParams()
    {
        const auto& all = processor->getParameters();
        numParams = all.size();
        params = std::make_unique<Param[]> ((std::size_t) numParams);

        std::vector<std::string> stringIds;
        for (int i = 0; i < numParams; ++i)
        {
            auto* p = all[i];
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            // A parameter without an ID of its own is named by its position, so the fourth one
            // gets the text "3". Its host id then depends on the parameter order.
            stringIds.push_back ((hosted != nullptr ? hosted->getParameterID() : juce::String (i)).toStdString());
        }
        // All the names are passed at once, and the result is read in the same order: ids[i]
        // belongs to parameter i.
        const auto ids = stableParamIds (stringIds);

        auto* bypass = processor->getBypassParameter();
        for (int i = 0; i < numParams; ++i)
        {
            auto& entry = params[(std::size_t) i];
            entry.param = all[i];
            entry.id = ids[(std::size_t) i];
            entry.bypass = all[i] == bypass;
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
            // AudioParameterInt is tested by type in addition to the discrete and boolean queries,
            // so that integer parameters are shown as stepped too.
            const auto whole = all[i]->isDiscrete() || all[i]->isBoolean()
                               || dynamic_cast<juce::AudioParameterInt*> (all[i]) != nullptr;
            // All three conditions are needed: the range supplies the conversions and limits, and
            // an interval of zero means that the values have no step. Otherwise the entry keeps
            // its defaults and is shown as continuous from 0 to 1.
            if (ranged != nullptr && whole && ranged->getNormalisableRange().interval > 0.0f)
            {
                entry.ranged = ranged;
                entry.stepped = true;
                entry.minValue = ranged->getNormalisableRange().start;
                entry.maxValue = ranged->getNormalisableRange().end;
            }
            byId.emplace_back (entry.id, i);
        }
        // find does a binary search over these pairs and needs them in order.
        std::sort (byId.begin(), byId.end());
    }

    // The smallest possible int as second element places the search before every pair with this
    // id. With pairs (5,1) and (9,0), id 9 finds params[0], while id 6 lands on (9,0), fails the
    // id test and gives null.
    Param* find (Id id) const
    {
        auto it = std::lower_bound (byId.begin(), byId.end(), std::pair<Id, int> { id, std::numeric_limits<int>::min() });
        return it != byId.end() && it->first == id ? &params[(std::size_t) it->second] : nullptr;
    }

    //==============================================================================
    // Audio ports are the processor's buses that carry channels.

    struct Port
    {
        // bus is the processor's own bus index. It can differ from the port's position in the
        // list, because buses without channels are skipped.
        int bus = 0, channels = 0;
    };

    // Lists the ports and maps each flat processor channel to a port and a channel within it.
    // Buses of two and one channels give ports 0, 0, 1 and indices 0, 1, 0, which process later
    // uses to find the host's pointers.
    void buildPorts()
    {
        for (bool isInput : { true, false })
        {
            auto& list = isInput ? inputPorts : outputPorts;
            auto* chanPort = isInput ? inChanPort : outChanPort;
            auto* chanIndex = isInput ? inChanIndex : outChanIndex;
            int channel = 0;
            for (int b = 0; b < processor->getBusCount (isInput); ++b)
            {
                const auto n = processor->getChannelCountOfBus (isInput, b);
                if (n <= 0)
                    continue;
                for (int c = 0; c < n && channel < maxChannels; ++c, ++channel)
                {
                    // The port is appended after this loop, so the current list size is already
                    // its index.
                    chanPort[channel] = (int) list.size();
                    chanIndex[channel] = c;
                }
                list.push_back ({ b, n });
            }
        }
    }

    std::uint32_t portCount (bool isInput) const { return (std::uint32_t) (isInput ? inputPorts : outputPorts).size(); }

    // The index serves as the port id too, and the in-place pair below relies on that.
    bool portInfo (std::uint32_t index, bool isInput, AudioPortInfo* info) const
    {
        const auto& list = isInput ? inputPorts : outputPorts;
        if (info == nullptr || index >= list.size())
            return false;
        const auto& port = list[index];
        *info = {};
        info->id = index;
        copyText (info->name, sizeof (info->name), processor->getBus (isInput, port.bus)->getName());
        info->flags = index == 0 ? audioPortIsMain : 0u;
        info->channel_count = (std::uint32_t) port.channels;
        // Null means that no standard type is claimed, for instance for six channels; the channel
        // count still describes the port.
        info->port_type = port.channels == 1 ? portMono : port.channels == 2 ? portStereo : nullptr;
        const auto& other = isInput ? outputPorts : inputPorts;
        // The first input and first output may share buffers when their channel counts match; 0 is
        // the id of the port on the other side. renderPiece skips the copy when it finds the two
        // pointers equal.
        info->in_place_pair = index == 0 && ! other.empty() && other[0].channels == port.channels ? 0u : invalidId;
        return true;
    }

    //==============================================================================
    bool activate (double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
    {
        // The finite test also rejects NaN, which the comparison with zero alone would let
        // through. An active instance must be deactivated before it can be prepared again.
        if (processor == nullptr || active || ! std::isfinite (rate) || rate <= 0.0 || maxFrames == 0 || minFrames > maxFrames)
            return false;

        sampleRate = rate;
        // A host that announces 100000 frames gets a processor prepared for 65536. process splits
        // by this number, so no piece exceeds what was prepared.
        preparedFrames = (int) std::min (maxFrames, maxPreparedFrames);
        playHead.setSampleRate (rate);
        // The scratch buffer stands in for channels the host gives no output memory for. It and
        // the MIDI storage are sized here so that process need not allocate.
        scratch.setSize (std::max ({ 1, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels() }),
                         preparedFrames);
        midi.ensureSize ((std::size_t) midiBytes);

        // Preparation finishes before active is set, as process and reset go by that flag.
        processor->setRateAndBufferSizeDetails (rate, preparedFrames);
        processor->prepareToPlay (rate, preparedFrames);
        active = true;

        // A latency change reported while the host was not listening is told now.
        const auto latency = std::max (0, processor->getLatencySamples());
        // Compared after prepareToPlay, since preparing may change the latency. If init saw 0 and
        // it is now 64, the host is told once; the next activation with 64 says nothing.
        if (latency != reportedLatency)
        {
            reportedLatency = latency;
            if (hostLatency != nullptr && hostLatency->changed != nullptr)
                hostLatency->changed (host);
        }
        return true;
    }

    void deactivate()
    {
        if (! active)
            return;
        // Both flags drop before the resources are released, so a later process call returns an
        // error instead of reaching an unprepared processor.
        processing = false;
        active = false;
        processor->releaseResources();
    }

    bool startProcessing()
    {
        if (! active)
            return false;
        processing = true;
        return true;
    }

    //==============================================================================
    ProcessStatus process (const Process* p)
    {
        if (p == nullptr || ! active || ! processing)
            return processError;

        // Denormal floats can make decaying signals very slow to compute; the previous mode
        // returns at the end of the call.
        juce::ScopedNoDenormals noDenormals;
        playHead.set (p->transport);

        const auto frames = p->frames_count;
        const int numIn = processor->getTotalNumInputChannels();
        const int numOut = processor->getTotalNumOutputChannels();
        const int numChannels = std::max (numIn, numOut);

        // Null entries are allowed and mean that the host gave no usable memory: such an input is
        // read as silence, such an output is rendered into scratch.
        float* hostIn[maxChannels] {};
        float* hostOut[maxChannels] {};
        for (int c = 0; c < numIn; ++c)
            hostIn[c] = hostChannel (p->audio_inputs, p->audio_inputs_count, inChanPort[c], inChanIndex[c]);
        for (int c = 0; c < numOut; ++c)
            hostOut[c] = hostChannel (p->audio_outputs, p->audio_outputs_count, outChanPort[c], outChanIndex[c]);

        const auto* in = p->in_events;
        const auto numEvents = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0u;
        const auto lastFrame = frames > 0 ? frames - 1 : 0u;
        // next is the first event not yet handled and pos the first frame not yet rendered. Both
        // run across the pieces, so each event is consumed once.
        std::uint32_t next = 0, pos = 0;

        // A block of 100 frames with a parameter change at frame 40 runs as two pieces. The first
        // stops at 40 and leaves the event unconsumed; the second starts at 40, applies it and
        // renders 40 to 100.
        do
        {
            auto end = std::min (frames, pos + (std::uint32_t) preparedFrames);
            midi.clear();
            for (; next < numEvents; ++next)
            {
                const auto* e = in->get (in, next);
                if (e == nullptr)
                    continue;
                // A time before this piece moves up to its start, and one past the block moves
                // back to the last frame, so badly stamped events still get a position inside the
                // piece.
                const auto t = std::clamp (e->time, pos, lastFrame);
                if (t >= end)
                    break;
                // The test t > pos is what ends the splitting: once the new piece begins at the
                // event's own time, the change is applied instead of cutting again into an empty
                // piece.
                if (isParamValue (*e) && t > pos)
                {
                    end = t; // the change starts a new piece, so it lands on its own sample
                    break;
                }
                // The processor sees a buffer that starts at pos, so event positions are counted
                // from there: time 50 in a piece from 40 becomes sample 10.
                handleEvent (*e, (int) (t - pos));
            }

            const auto n = (int) (end - pos);
            if (n > 0)
                renderPiece (hostIn, hostOut, numIn, numOut, numChannels, pos, n);
            pos = end;
        } while (pos < frames);

        clearUnusedOutputs (*p);
        pushPendingChanges (p->out_events);
        return processContinue;
    }

    // Finds the host's pointer for one processor channel. Null comes back for a missing port, for
    // a channel beyond what the host supplied, or when the port has no 32-bit data.
    static float* hostChannel (const AudioBuffer* buffers, std::uint32_t count, int port, int channel)
    {
        if (buffers == nullptr || port < 0 || (std::uint32_t) port >= count)
            return nullptr;
        const auto& b = buffers[port];
        if (b.data32 == nullptr || (std::uint32_t) channel >= b.channel_count)
            return nullptr;
        return b.data32[channel];
    }

    // Renders n frames in place, as JUCE's processBlock expects one set of channels for input and
    // output. With one input and two outputs, channel 0 receives the input and channel 1 starts
    // silent.
    void renderPiece (float* const* hostIn, float* const* hostOut, int numIn, int numOut, int numChannels,
                      std::uint32_t offset, int n)
    {
        float* channels[maxChannels] {};
        for (int c = 0; c < numChannels; ++c)
        {
            // offset applies to host memory alone; scratch is reused from its beginning for each
            // piece.
            auto* dest = c < numOut && hostOut[c] != nullptr ? hostOut[c] + offset : scratch.getWritePointer (c);
            const auto* src = c < numIn && hostIn[c] != nullptr ? hostIn[c] + offset : nullptr;
            // An output beyond the inputs, or one whose input is missing, is zeroed so that the
            // processor does not take the buffer's old contents for input. memmove is used below
            // because host buffers may overlap.
            if (src == nullptr)
                std::memset (dest, 0, sizeof (float) * (std::size_t) n);
            else if (src != dest)
                std::memmove (dest, src, sizeof (float) * (std::size_t) n);
            channels[c] = dest;
        }

        juce::AudioBuffer<float> view (channels, numChannels, n);
        // A suspended processor must not be called, so its output is silenced for this piece.
        if (processor->isSuspended())
            view.clear();
        else
            processor->processBlock (view, midi);
    }

    // Silences what renderPiece does not write: channels beyond a port's own count and ports the
    // processor does not have.
    void clearUnusedOutputs (const Process& p) const
    {
        if (p.audio_outputs == nullptr)
            return;
        for (std::uint32_t port = 0; port < p.audio_outputs_count; ++port)
        {
            auto& b = p.audio_outputs[port];
            // Cleared so that the host does not take a channel for constant because of a bit left
            // in the mask.
            b.constant_mask = 0;
            if (b.data32 == nullptr)
                continue;
            const auto used = port < outputPorts.size() ? (std::uint32_t) outputPorts[port].channels : 0u;
            for (auto c = used; c < b.channel_count; ++c)
                if (b.data32[c] != nullptr)
                    std::memset (b.data32[c], 0, sizeof (float) * p.frames_count);
        }
    }

    // The size is part of the test, so a true result means the header can be read as a full value
    // event.
    static bool isParamValue (const EventHeader& e)
    {
        return e.space_id == coreEventSpace && e.type == eventParamValue && e.size >= sizeof (EventParamValue);
    }

    void handleEvent (const EventHeader& e, int sample)
    {
        // Type numbers have meaning within their own event space, so the same number elsewhere is
        // another event.
        if (e.space_id != coreEventSpace)
            return;

        switch (e.type)
        {
            case eventParamValue:
                if (e.size >= sizeof (EventParamValue))
                    applyParamValue (reinterpret_cast<const EventParamValue&> (e));
                break;
            case eventMidi:
                if (e.size >= sizeof (EventMidi))
                {
                    const auto& m = reinterpret_cast<const EventMidi&> (e);
                    // Channel messages alone pass here. A first byte below 0x80 is no status byte,
                    // and 0xF0 upwards are system messages. The length depends on the status:
                    // 0xC0, a program change, takes two bytes, and 0x90 takes three.
                    if (m.data[0] >= 0x80 && m.data[0] < 0xF0)
                        addMidi (m.data, juce::MidiMessage::getMessageLengthFromFirstByte (m.data[0]), sample);
                }
                break;
            case eventMidiSysex:
                if (e.size >= sizeof (EventMidiSysex))
                {
                    const auto& m = reinterpret_cast<const EventMidiSysex&> (e);
                    // The upper bound keeps the size within the 16-bit length that is stored with
                    // each MIDI event, and makes the cast to int lossless.
                    if (m.buffer != nullptr && m.size > 0 && m.size < (std::uint32_t) midiBytes && m.buffer[0] == 0xF0)
                        addMidi (m.buffer, (int) m.size, sample);
                }
                break;
            case eventNoteOn:
            case eventNoteOff:
                if (e.size >= sizeof (EventNote))
                {
                    const auto& note = reinterpret_cast<const EventNote&> (e);
                    // A negative key is CLAP's wildcard and cannot be expressed as a MIDI note, so
                    // the event is dropped.
                    if (note.key < 0 || note.key > 127)
                        break;
                    // A wildcard or out-of-range channel falls back to the first one.
                    const auto channel = (std::uint8_t) (note.channel >= 0 && note.channel < 16 ? note.channel : 0);
                    const auto velocity = std::isfinite (note.velocity) ? std::clamp (note.velocity, 0.0, 1.0) : 0.0;
                    auto v = (int) std::lround (velocity * 127.0);
                    // MIDI reads a note-on with velocity 0 as a note-off. A quiet 0.001 rounds to
                    // 0 and is raised to 1 so that the note still sounds.
                    if (e.type == eventNoteOn)
                        v = std::max (1, v);
                    const std::uint8_t bytes[3] { (std::uint8_t) ((e.type == eventNoteOn ? 0x90 : 0x80) | channel),
                                                  (std::uint8_t) note.key, (std::uint8_t) v };
                    addMidi (bytes, 3, sample);
                }
                break;
            case eventTransport:
                // A transport event inside the block replaces the one given at its start, for the
                // piece about to be rendered.
                playHead.set (reinterpret_cast<const EventTransport*> (&e));
                break;
            default:
                break;
        }
    }

    void addMidi (const std::uint8_t* bytes, int size, int sample)
    {
        // Each stored event is its bytes plus a sample position and a length.
        constexpr int overhead = (int) (sizeof (std::int32_t) + sizeof (std::uint16_t));
        // An event that does not fit the reserve is left out, which keeps the buffer from growing
        // on the audio thread. A three-byte message takes nine bytes, so 7281 of them fit in one
        // piece.
        if (midi.data.size() + overhead + size <= midiBytes)
            midi.addEvent (bytes, size, sample);
    }

    void applyParamValue (const EventParamValue& e)
    {
        auto* p = find (e.param_id);
        // An unknown id or a value that is NaN or infinite changes nothing.
        if (p == nullptr || ! std::isfinite (e.value))
            return;
        const auto normalised = p->fromHost (e.value);
        // An equal value is skipped, so a host that repeats a value does not wake the listeners.
        if (p->param->getValue() == normalised)
            return;
        // The message sent below also reaches this object's own listener callback; the scope makes
        // markPending ignore it, so the host does not get its own change back.
        const ScopedHostChanges fromHost (this);
        p->param->setValue (normalised);
        // The processor's cached values and listeners follow the parameter only through this.
        p->param->sendValueChangedMessageToListeners (normalised);
    }

    // Exchanges parameter changes without audio. Events of other types are ignored here, and the
    // values are applied at once in list order, without regard to their times.
    void flush (const InputEvents* in, const OutputEvents* out)
    {
        if (processor == nullptr)
            return;
        if (in != nullptr && in->size != nullptr && in->get != nullptr)
        {
            const auto n = in->size (in);
            for (std::uint32_t i = 0; i < n; ++i)
                if (const auto* e = in->get (in, i); e != nullptr && isParamValue (*e))
                    applyParamValue (reinterpret_cast<const EventParamValue&> (*e));
        }
        pushPendingChanges (out);
    }

    // Tells the host of parameter changes the processor made itself.
    void pushPendingChanges (const OutputEvents* out)
    {
        if (out == nullptr || out->try_push == nullptr)
            return;
        for (int i = 0; i < numParams; ++i)
        {
            auto& p = params[(std::size_t) i];
            // The bits are taken before the value is read. A change that arrives after the
            // exchange sets its bit again and is sent next time, so the host ends up with the last
            // value.
            auto bits = p.pending.exchange (0);
            if (bits == 0)
                continue;

            // Returns true when there is nothing to send, so the chain below carries on; false
            // means that the host refused the event and its bit stays set.
            auto pushGesture = [&] (std::uint32_t bit, EventType type)
            {
                if ((bits & bit) == 0)
                    return true;
                const EventParamGesture g { { sizeof (EventParamGesture), 0, coreEventSpace, (std::uint16_t) type, 0 }, p.id };
                if (! out->try_push (out, &g.header))
                    return false;
                bits &= ~bit;
                return true;
            };
            auto pushValue = [&]
            {
                if ((bits & pendingValue) == 0)
                    return true;
                EventParamValue v {};
                v.header = { sizeof (EventParamValue), 0, coreEventSpace, eventParamValue, 0 };
                v.param_id = p.id;
                // Minus one is the wildcard for note, port, channel and key: the value applies to
                // the parameter as a whole.
                v.note_id = -1;
                v.port_index = v.channel = v.key = -1;
                v.value = p.toHost (p.param->getValue());
                if (! out->try_push (out, &v.header))
                    return false;
                bits &= ~pendingValue;
                return true;
            };

            // The order puts a value inside its gesture, and the chain stops at the first refusal.
            // If begin goes out but the value is refused, value and end are merged back with
            // fetch_or, which keeps bits set meanwhile by other threads.
            if (! (pushGesture (pendingBegin, eventParamGestureBegin) && pushValue() && pushGesture (pendingEnd, eventParamGestureEnd)))
                p.pending.fetch_or (bits); // the host's list is full: try again next time
        }
    }

    //==============================================================================
    // Notifications from the processor; they may come from any thread.

    void markPending (int index, std::uint32_t bit)
    {
        // Drops echoes of host changes applied on this thread for this instance. The index check
        // guards the array access that follows.
        if (applyingHostChangesFor == this || index < 0 || index >= numParams)
            return;
        // The bit is set before the flush is requested, so a flush that comes at once already
        // finds it. While processing, no request is made, because the next process call pushes the
        // changes.
        params[(std::size_t) index].pending.fetch_or (bit);
        if (! processing && hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush (host);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { markPending (index, pendingValue); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { markPending (index, pendingBegin); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { markPending (index, pendingEnd); }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A latency change reaches the host through a restart: it reads the latency again when
        // it reactivates the plug-in.
        if (details.latencyChanged && active && host != nullptr && host->request_restart != nullptr)
            host->request_restart (host);

        std::uint32_t work = 0;
        if (details.parameterInfoChanged)
            work |= workRescanInfo;
        if (details.nonParameterStateChanged)
            work |= workMarkDirty;
        if (work != 0)
        {
            // Stored before the callback is requested, so that onMainThread finds the work.
            // Several notifications before it runs merge into one round.
            mainThreadWork.fetch_or (work);
            if (host != nullptr && host->request_callback != nullptr)
                host->request_callback (host);
        }
    }

    void onMainThread()
    {
        // Taking the bits in one step means that work added while the host is being called stays
        // for the next callback.
        const auto work = mainThreadWork.exchange (0);
        if ((work & workRescanInfo) != 0 && hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (host, paramRescanText | paramRescanInfo);
        if ((work & workMarkDirty) != 0 && hostState != nullptr && hostState->mark_dirty != nullptr)
            hostState->mark_dirty (host);
    }

    //==============================================================================
    // State: the processor's own bytes, as they are.

    bool saveState (const OStream* stream) const
    {
        if (stream == nullptr || stream->write == nullptr)
            return false;
        juce::MemoryBlock block;
        // The bytes are collected on the message thread, but the host's stream is written on the
        // calling thread, since the wait is over by then.
        onMessageThread ([&] { processor->getStateInformation (block); });
        const auto* data = static_cast<const char*> (block.getData());
        std::uint64_t done = 0;
        while (done < block.getSize())
        {
            // A stream may accept part of the data: 1000 bytes may go out as 600 and then 400.
            // Zero or a negative result ends the save as failed, as the loop would otherwise make
            // no progress.
            const auto wrote = stream->write (stream, data + done, block.getSize() - done);
            if (wrote <= 0)
                return false;
            done += (std::uint64_t) wrote;
        }
        return true;
    }

    bool loadState (const IStream* stream)
    {
        if (stream == nullptr || stream->read == nullptr)
            return false;
        juce::MemoryBlock block;
        char chunk[16384];
        for (;;)
        {
            const auto got = stream->read (stream, chunk, sizeof (chunk));
            // The negative case is tested first, because the cast would turn it into a huge
            // number. The limit of 2 to the power of 30 also keeps the size within the int that
            // the processor takes.
            if (got < 0 || block.getSize() + (std::uint64_t) got > maxStateBytes)
                return false;
            if (got == 0)
                break;
            // Should the stream claim more bytes than the chunk holds, no more than the chunk is
            // copied.
            block.append (chunk, (std::size_t) std::min<std::int64_t> (got, (std::int64_t) sizeof (chunk)));
        }
        // An empty stream holds no state; a processor that can tell refused bytes says so, and
        // the host hears of the refusal (what plays stays as it was).
        if (block.isEmpty())
            return false;

        // Stays true for a processor without StateTaker, as setStateInformation reports no result.
        bool taken = true;
        // The scope is opened inside the call because its marker is thread-local: set on the
        // host's thread, it would not cover notifications raised on the message thread.
        onMessageThread ([&]
        {
            // The host asked for these values; it reads them back rather than being told each.
            const ScopedHostChanges fromHost (this);
            if (auto* taker = dynamic_cast<dunmere::StateTaker*> (processor.get()))
                taken = taker->takeState (block.getData(), (int) block.getSize());
            else
                processor->setStateInformation (block.getData(), (int) block.getSize());
        });
        if (! taken)
            return false;
        // The individual changes were suppressed, so this single request makes the host read the
        // values again.
        if (hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (host, paramRescanValues);
        return true;
    }

    //==============================================================================
    bool paramInfo (std::uint32_t index, ParamInfo* info) const
    {
        if (info == nullptr || index >= (std::uint32_t) numParams)
            return false;
        const auto& p = params[index];
        *info = {};
        info->id = p.id;
        info->flags = (p.param->isAutomatable() ? paramIsAutomatable : 0u) | (p.stepped ? paramIsStepped : 0u)
                      | (p.bypass ? paramIsBypass : 0u);
        // One byte is held back for the terminator. copyText still cuts by bytes, because a name
        // of that many characters can be longer in UTF-8.
        copyText (info->name, sizeof (info->name), p.param->getName ((int) sizeof (info->name) - 1));
        juce::StringArray groups;
        // The names of the groups around the parameter are joined into a path with slashes, which
        // CLAP hosts can show as a tree. A parameter outside any group gets an empty path.
        for (auto* g : processor->getParameterTree().getGroupsForParameter (p.param))
            groups.add (g->getName());
        copyText (info->module, sizeof (info->module), groups.joinIntoString ("/"));
        info->min_value = p.minValue;
        info->max_value = p.maxValue;
        // Converted like a live value, so it lies on the same scale as the minimum and maximum
        // above.
        info->default_value = p.toHost (p.param->getDefaultValue());
        return true;
    }

    bool valueToText (Id id, double value, char* out, std::uint32_t capacity) const
    {
        auto* p = find (id);
        // NaN and infinity are stopped here, since fromHost expects a finite value.
        if (p == nullptr || out == nullptr || capacity == 0 || ! std::isfinite (value))
            return false;
        auto text = p->param->getText (p->fromHost (value), (int) capacity);
        // The unit is added to the text, so "3.0" with the label "dB" reads "3.0 dB". copyText
        // cuts the result if it no longer fits.
        if (const auto label = p->param->getLabel(); label.isNotEmpty())
            text << " " << label;
        copyText (out, capacity, text);
        return true;
    }

    bool textToValue (Id id, const char* text, double* out) const
    {
        auto* p = find (id);
        if (p == nullptr || text == nullptr || out == nullptr)
            return false;
        // JUCE's strings read past a broken UTF-8 sequence, and "nan" reads as a number.
        const auto length = (int) std::strlen (text);
        if (! juce::CharPointer_UTF8::isValidString (text, length))
            return false;
        const auto normalised = p->param->getValueForText (juce::String::fromUTF8 (text, length));
        // Tested before the clamp, which would not reliably turn NaN into a number. A finite
        // result outside 0 to 1 is pulled to the nearest end.
        if (! std::isfinite (normalised))
            return false;
        *out = p->toHost (juce::jlimit (0.0f, 1.0f, normalised));
        return true;
    }

    //==============================================================================
    // The editor. Message thread.

    bool createEditor() const
    {
        // An editor that already exists is kept and counts as success; a processor without one
        // leaves the pointer null.
        if (editor == nullptr && processor->hasEditor())
        {
            EmbeddedEditor::ResizeRequest request;
            // The callback captures this, which holds because the editor is destroyed before the
            // instance is. Without the host's resize function the request stays empty.
            if (hostGui != nullptr && hostGui->request_resize != nullptr)
                request = [this] (std::uint32_t w, std::uint32_t h) { return hostGui->request_resize (host, w, h); };
            editor = EmbeddedEditor::create (*processor, guiScale, std::move (request));
        }
        return editor != nullptr;
    }

    // Runs the call on the editor on the message thread; false when there is no editor.
    template <typename Fn>
    bool withEditor (Fn&& fn) const
    {
        // fn and result are captured by reference, which works because onMessageThread returns
        // after the call has run. The editor pointer is tested over there, on the thread that
        // creates and destroys it.
        bool result = false;
        onMessageThread ([this, &fn, &result]
        {
            if (editor != nullptr)
                result = fn (*editor);
        });
        return result;
    }

    //==============================================================================
    const void* extension (const char* id) const
    {
        if (id == nullptr)
            return nullptr;

        // The tables are static and shared by all instances; every callback finds its own instance
        // through the plug-in pointer. The host may keep the returned pointers, so they must not
        // point to locals.
        static const PluginAudioPorts audioPorts {
            [] (const Plugin* p, bool isInput) { auto* s = initialised (p); return s != nullptr ? s->portCount (isInput) : 0u; },
            [] (const Plugin* p, std::uint32_t i, bool isInput, AudioPortInfo* info)
            { auto* s = initialised (p); return s != nullptr && s->portInfo (i, isInput, info); },
        };
        static const PluginNotePorts notePorts {
            [] (const Plugin* p, bool isInput)
            { auto* s = initialised (p); return s != nullptr && isInput && s->processor->acceptsMidi() ? 1u : 0u; },
            [] (const Plugin* p, std::uint32_t i, bool isInput, NotePortInfo* info)
            {
                auto* s = initialised (p);
                // The single note port exists just for a processor that accepts MIDI, matching the
                // count reported above.
                if (s == nullptr || ! isInput || i != 0 || info == nullptr || ! s->processor->acceptsMidi())
                    return false;
                *info = {};
                info->id = 0;
                info->supported_dialects = noteDialectClap | noteDialectMidi;
                info->preferred_dialect = noteDialectMidi;
                copyText (info->name, sizeof (info->name), "MIDI In");
                return true;
            },
        };
        static const PluginParams paramsExt {
            [] (const Plugin* p) { auto* s = initialised (p); return s != nullptr ? (std::uint32_t) s->numParams : 0u; },
            [] (const Plugin* p, std::uint32_t i, ParamInfo* info) { auto* s = initialised (p); return s != nullptr && s->paramInfo (i, info); },
            [] (const Plugin* p, Id id, double* value)
            {
                auto* s = initialised (p);
                auto* param = s != nullptr ? s->find (id) : nullptr;
                if (param == nullptr || value == nullptr)
                    return false;
                *value = param->toHost (param->param->getValue());
                return true;
            },
            [] (const Plugin* p, Id id, double value, char* out, std::uint32_t capacity)
            { auto* s = initialised (p); return s != nullptr && s->valueToText (id, value, out, capacity); },
            [] (const Plugin* p, Id id, const char* text, double* out)
            { auto* s = initialised (p); return s != nullptr && s->textToValue (id, text, out); },
            [] (const Plugin* p, const InputEvents* in, const OutputEvents* out)
            {
                // Goes through self because flush changes the instance; flush tests for the
                // processor itself.
                if (auto* s = self (p))
                    s->flush (in, out);
            },
        };
        static const PluginState state {
            [] (const Plugin* p, const OStream* stream) { auto* s = initialised (p); return s != nullptr && s->saveState (stream); },
            [] (const Plugin* p, const IStream* stream)
            {
                auto* s = self (p);
                return s != nullptr && s->processor != nullptr && s->loadState (stream);
            },
        };
        static const PluginLatency latency {
            [] (const Plugin* p)
            { auto* s = initialised (p); return s != nullptr ? (std::uint32_t) std::max (0, s->processor->getLatencySamples()) : 0u; },
        };
        static const PluginTail tail {
            [] (const Plugin* p)
            {
                auto* s = initialised (p);
                if (s == nullptr)
                    return 0u;
                // 2.5 seconds at 48000 gives 120000 samples. The result is capped at the largest
                // 32-bit signed value, which CLAP reads as an infinite tail, so an infinite length
                // in seconds ends up there.
                const auto samples = s->processor->getTailLengthSeconds() * s->sampleRate;
                constexpr double infinite = (double) std::numeric_limits<std::int32_t>::max();
                return std::isnan (samples) || samples <= 0.0 ? 0u : (std::uint32_t) std::min (std::ceil (samples), infinite);
            },
        };
        static const PluginRender render {
            [] (const Plugin*) { return false; },
            [] (const Plugin* p, RenderMode mode)
            {
                auto* s = initialised (p);
                // A mode outside the two known ones is refused and leaves the processor's setting
                // alone.
                if (s == nullptr || (mode != renderRealtime && mode != renderOffline))
                    return false;
                s->processor->setNonRealtime (mode == renderOffline);
                return true;
            },
        };

        // The editor, embedded in the host's X11 window; every call runs on JUCE's message thread.
        static const PluginGui gui {
            [] (const Plugin*, const char* api, bool floating) { return api != nullptr && std::strcmp (api, windowApiX11) == 0 && ! floating; },
            [] (const Plugin*, const char** api, bool* floating)
            {
                if (api == nullptr || floating == nullptr)
                    return false;
                *api = windowApiX11;
                *floating = false;
                return true;
            },
            [] (const Plugin* p, const char* api, bool floating)
            {
                auto* s = initialised (p);
                if (s == nullptr || api == nullptr || std::strcmp (api, windowApiX11) != 0 || floating)
                    return false;
                bool made = false;
                onMessageThread ([s, &made] { made = s->createEditor(); });
                return made;
            },
            [] (const Plugin* p)
            {
                // Destroys the editor but keeps the instance and guiScale, so a later create
                // starts at the same scale.
                if (auto* s = initialised (p))
                    onMessageThread ([s] { s->editor.reset(); });
            },
            [] (const Plugin* p, double scale)
            {
                auto* s = initialised (p);
                if (s == nullptr || ! EmbeddedEditor::acceptableScale (scale))
                    return false;
                onMessageThread ([s, scale]
                {
                    // Kept even when no editor exists yet, because a host may set the scale before
                    // creating one; createEditor passes it on.
                    s->guiScale = scale;
                    if (s->editor != nullptr)
                        s->editor->setHostScale (scale);
                });
                return true;
            },
            [] (const Plugin* p, std::uint32_t* w, std::uint32_t* h)
            {
                auto* s = initialised (p);
                if (s == nullptr || w == nullptr || h == nullptr)
                    return false;
                return s->withEditor ([w, h] (EmbeddedEditor& e) { e.size (*w, *h); return true; });
            },
            [] (const Plugin* p)
            {
                auto* s = initialised (p);
                return s != nullptr && s->withEditor ([] (EmbeddedEditor& e) { return e.resizable(); });
            },
            [] (const Plugin* p, GuiResizeHints* hints)
            {
                auto* s = initialised (p);
                if (s == nullptr || hints == nullptr)
                    return false;
                return s->withEditor ([hints] (EmbeddedEditor& e) { *hints = e.hints(); return true; });
            },
            [] (const Plugin* p, std::uint32_t* w, std::uint32_t* h)
            {
                auto* s = initialised (p);
                if (s == nullptr || w == nullptr || h == nullptr)
                    return false;
                // The host's proposed size is handed in by reference, so the editor can change it
                // in place.
                return s->withEditor ([w, h] (EmbeddedEditor& e) { return e.adjust (*w, *h); });
            },
            [] (const Plugin* p, std::uint32_t w, std::uint32_t h)
            {
                auto* s = initialised (p);
                return s != nullptr && s->withEditor ([w, h] (EmbeddedEditor& e) { return e.setHostSize (w, h); });
            },
            [] (const Plugin* p, const Window* window)
            {
                auto* s = initialised (p);
                if (s == nullptr || window == nullptr || window->api == nullptr || std::strcmp (window->api, windowApiX11) != 0)
                    return false;
                const auto parent = window->x11;
                // The parent is a window id that belongs to the host, passed by value to the
                // message thread.
                return s->withEditor ([parent] (EmbeddedEditor& e) { return e.embedInto (parent); });
            },
            // Only embedded editors: there is no window of our own to keep above another.
            [] (const Plugin*, const Window*) { return false; },
            [] (const Plugin*, const char*) {},
            [] (const Plugin* p)
            {
                auto* s = initialised (p);
                return s != nullptr && s->withEditor ([] (EmbeddedEditor& e) { e.setVisible (true); return true; });
            },
            [] (const Plugin* p)
            {
                auto* s = initialised (p);
                return s != nullptr && s->withEditor ([] (EmbeddedEditor& e) { e.setVisible (false); return true; });
            },
        };

        // A local list of names; the pointers in it lead to the static tables above. An unknown id
        // falls through to null, which tells the host that the extension is not supported.
        const std::pair<const char*, const void*> table[] {
            { extAudioPorts, &audioPorts }, { extNotePorts, &notePorts }, { extParams, &paramsExt }, { extState, &state },
            { extLatency, &latency },       { extTail, &tail },           { extRender, &render },       { extGui, &gui },
        };
        for (const auto& [name, ext] : table)
            if (std::strcmp (id, name) == 0)
                return ext;
        return nullptr;
    }

    //==============================================================================
    Plugin plugin {};
    // The host and its extension structs are borrowed: they belong to the host and are never freed
    // here.
    const Host* host = nullptr;
    const HostParams* hostParams = nullptr;
    const HostLatency* hostLatency = nullptr;
    const HostState* hostState = nullptr;
    const HostGui* hostGui = nullptr;

    // Members are destroyed in reverse order. JUCE's initialiser and the message thread are
    // declared before the processor and the editor, so both outlast them; keep this order when
    // adding members.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<JuceMessageThread> messageThread;
    TransportPlayHead playHead;
    std::unique_ptr<juce::AudioProcessor> processor;
    // Message thread only; the scale the host last gave is kept for the next editor.
    mutable std::unique_ptr<EmbeddedEditor> editor;
    mutable double guiScale = 0.0;

    // Its size is fixed at init, so the pointers returned by find stay valid for the life of the
    // instance.
    std::unique_ptr<Param[]> params;
    int numParams = 0;
    std::vector<std::pair<Id, int>> byId;

    std::vector<Port> inputPorts, outputPorts;
    // Flat processor channel to host port and to the channel inside that port, filled by
    // buildPorts.
    int inChanPort[maxChannels] {}, inChanIndex[maxChannels] {};
    int outChanPort[maxChannels] {}, outChanIndex[maxChannels] {};

    // Atomic because parameter and change notifications read them from whatever thread the
    // processor reports on. active covers activate to deactivate; processing is the narrower span
    // in which process may render.
    std::atomic<bool> active { false }, processing { false };
    double sampleRate = 44100.0;
    int preparedFrames = 0;
    // The latency the host was last told of or could read at init; activate compares against it.
    int reportedLatency = 0;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    std::atomic<std::uint32_t> mainThreadWork { 0 };
};
} // namespace

const PluginDescriptor& pluginDescriptor() { return descriptor; }

// Makes the instance without building the processor, which waits for the host's call to init. The
// host owns the result and ends it through destroy.
const Plugin* createPlugin (const Host* host)
{
    if (host == nullptr || ! isCompatible (host->clap_version))
        return nullptr;
    // The nothrow form gives null when memory runs out, so no exception from this allocation
    // crosses the C interface.
    auto* instance = new (std::nothrow) PluginInstance (host);
    return instance != nullptr ? instance->object() : nullptr;
}
} // namespace clapwrap
