#pragma once

#include "TempFolder.h"

#include "processor/AmpProcessor.h"
#include "processor/DataFolders.h"

#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qvtest
{
// A one-layer WaveNet made at 48 kHz that passes its input through (an activation of slope 1).
inline std::string identityCapture()
{
    auto layer = nlohmann::json::parse (R"({"input_size":1,"condition_size":1,"channels":1,"head_size":1,
        "head_bias":false,"kernel_size":1,"dilations":[1],"activation":{"type":"LeakyReLU","negative_slope":1.0}})");
    const nlohmann::json model = { { "version", "0.5.4" }, { "architecture", "WaveNet" },
                                   { "config", { { "layers", { layer } }, { "head_scale", 1.0 } } },
                                   { "weights", { 1, 1, 0, 0, 0, 0, 1, 1 } }, { "sample_rate", 48000 } };
    return model.dump();
}

// A rig description of one amplifier stage: its capture files, switch controls and tone controls.
inline nlohmann::json rigOf (const std::string& name, const nlohmann::json& files,
                             const nlohmann::json& controls = nlohmann::json::array(),
                             const nlohmann::json& tones = nlohmann::json::array())
{
    nlohmann::json stage = { { "kind", "neural" }, { "slot", "amp" }, { "files", files } };
    if (! controls.empty())
        stage["controls"] = controls;
    if (! tones.empty())
        stage["tone"] = tones;
    return { { "format", "dunrig" }, { "name", name }, { "chain", nlohmann::json::array ({ stage }) } };
}

// A stepped tone control of two or more named positions that shape nothing.
inline nlohmann::json steppedTone (const std::string& name, const std::vector<std::string>& values)
{
    nlohmann::json positions = nlohmann::json::array();
    for (const auto& v : values)
        positions.push_back ({ { "value", v }, { "sections", nlohmann::json::array() } });
    return { { "name", name }, { "reference", values.front() }, { "default", values.front() }, { "positions", positions } };
}

// A factory folder of the product's devices in a temporary place; processors made while it lives
// find their devices there. Entries are listed in the product's sets list in the order added.
struct DeviceShelf
{
    TempFolder temp;
    juce::File factory = temp.root.getChildFile ("program").getChildFile ("Factory");
    juce::String productId;
    juce::StringArray sets;

    explicit DeviceShelf (juce::String product = "QuorvelaAmp") : productId (std::move (product))
    {
        factory.createDirectory();
        dunmere::overrideFactoryRoots (temp.root.getChildFile ("program"), temp.root.getChildFile ("share"));
    }
    ~DeviceShelf() { dunmere::overrideFactoryRoots ({}, {}); }
    DeviceShelf (const DeviceShelf&) = delete;
    DeviceShelf& operator= (const DeviceShelf&) = delete;

    // A bare capture file: a device of one capture, named after the file.
    void addCapture (const juce::String& name, const std::string& model)
    {
        factory.getChildFile (name + ".neural").replaceWithText (model);
        list (name + ".neural");
    }

    // A rig folder: its description and the files it names.
    void addRig (const juce::String& folder, const nlohmann::json& rig,
                 const std::vector<std::pair<juce::String, std::string>>& files)
    {
        const auto dir = factory.getChildFile (folder);
        dir.createDirectory();
        dir.getChildFile ("rig.json").replaceWithText (rig.dump());
        for (const auto& [name, text] : files)
            dir.getChildFile (name).replaceWithText (text);
        list (folder);
    }

private:
    void list (const juce::String& entry)
    {
        sets.add (entry);
        const auto file = factory.getChildFile ("sets").getChildFile (productId + ".txt");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (sets.joinIntoString ("\n"));
    }
};

// Runs blocks of silence (the player asks for its loads from the audio side), the processor's
// timer and the message loop until `done` holds; false after about 20 s.
template <typename Done>
bool tickUntil (dunmere::AmpProcessor& processor, Done done)
{
    const int block = std::max (1, processor.getBlockSize());
    juce::AudioBuffer<float> buffer (std::max (1, processor.getTotalNumInputChannels()), block);
    juce::MidiBuffer midi;
    for (int round = 0; round < 20000 && ! done(); ++round)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        processor.timerCallback();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (! done())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return done();
}

// Until the playing device's first capture has landed and its latency is reported.
inline bool captureLands (dunmere::AmpProcessor& processor)
{
    auto& block = processor.getCapturedBlock();
    if (! tickUntil (processor, [&] { return ! block.loadedName (0).empty(); }))
        return false;
    // A few more rounds: the audio side takes the model over, and the timer reports its delay.
    int rounds = 0;
    return tickUntil (processor, [&] { return ++rounds > 4; });
}

// Until the playing device's first capture has landed, loading in place of the timer and
// without its pool: nothing has reported the new latency yet.
// Without delivering messages, the processor's own timer cannot report the latency in between
// either, however slow the machine.
inline bool landsBeforeAnyReport (dunmere::AmpProcessor& processor, bool deliverMessages = true)
{
    auto& block = processor.getCapturedBlock();
    juce::AudioBuffer<float> buffer (std::max (1, processor.getTotalNumInputChannels()), std::max (1, processor.getBlockSize()));
    juce::MidiBuffer midi;
    for (int round = 0; round < 1000 && block.loadedName (0).empty(); ++round)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        block.serveLoads (nullptr);
        while (deliverMessages && juce::dispatchNextMessageOnSystemQueue (true)) // a load the pool took before
        {
        }
    }
    return ! block.loadedName (0).empty();
}
} // namespace qvtest
