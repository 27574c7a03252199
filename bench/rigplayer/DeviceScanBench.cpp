// A device library build over 200 rig packs (half folders, half packages) and 200 bare captures.
// Each capture is a 4 MiB sparse file whose header alone names it, so a scan that read whole
// files would show here at once.

#include "rigplayer/DeviceLibrary.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace
{
using namespace dunmere::device;
using json = nlohmann::json;

// Manifest of rig i. Four neighbouring rigs share a family, so 200 rigs make 50 families: i = 4 to
// 7 all give family-1.
std::string rigText (int i)
{
    json rig = { { "format", "dunrig" }, { "schema", 2 }, { "rig_id", "rig-" + std::to_string (i) },
                 { "family_id", "family-" + std::to_string (i / 4) }, { "name", "Rig " + std::to_string (i) } };
    // Eleven gain steps times two channels give 22 entries, from clean0.dodi to lead10.dodi. The
    // fixture writes only the manifest, so these names have no file behind them.
    json files = json::array();
    for (int g = 0; g <= 10; ++g)
        for (const char* channel : { "clean", "lead" })
            files.push_back ({ { "file", std::string (channel) + std::to_string (g) + ".dodi" },
                               { "settings", { { "channel", channel }, { "gain", std::to_string (g) } } },
                               { "lag_samples", g }, { "input_db", -3.5 } });
    rig["chain"] = { { { "kind", "neural" }, { "slot", "amp" }, { "tone_type", "crunch" },
                       { "controls", { { { "name", "channel" }, { "values", { "clean", "lead" } } },
                                       { { "name", "gain" }, { "role", "gain" }, { "sweep", 10 },
                                         { "values", { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" } } } } },
                       { "files", files },
                       { "tone", { { { "name", "treble" }, { "sweep", 10 }, { "reference", "5" },
                                     { "sections", { { { "type", "high_shelf" }, { "hz", 2500 }, { "q", 0.7 }, { "range_db", { -9, 9 } } } } } } } } } };
    return rig.dump (2);
}

std::string captureHeader (int i)
{
    const json tags = { { "gear_model", "Capture " + std::to_string (i) }, { "alias", "Take " + std::to_string (i % 7) },
                        { "slot", "amp" }, { "tone_type", "clean" }, { "device", "bench" } };
    const auto text = tags.dump();
    // The explicit length of 8 is needed because the literal holds zero bytes; without it the
    // string would end at the first one.
    std::string bytes ("DODI\x02\x00\x00\x00", 8);
    // Length of the JSON, low byte first: 300 characters would be written as 0x2c, 0x01. Two bytes
    // limit the text to 65535 characters.
    bytes += static_cast<char> (text.size() & 0xff);
    bytes += static_cast<char> (text.size() >> 8);
    return bytes + text;
}

// Writes the scan's input to disk on construction and removes it on destruction. Only the Devices
// folder is created; the Factory path is named but gets no folder.
struct ScanFolders
{
    // Must stay declared before folders, whose initialiser derives its paths from root.
    // createTempFile only picks an unused name and creates nothing.
    juce::File root = juce::File::createTempFile ("devicescan");
    DeviceFolders folders { root.getChildFile ("Factory"), {}, root.getChildFile ("Devices") };

    ScanFolders()
    {
        folders.devices.createDirectory();
        for (int i = 0; i < 200; ++i)
        {
            const auto text = rigText (i);
            // Even numbers become plain folders, odd ones zip packages holding the same kind of
            // manifest.
            if (i % 2 == 0)
            {
                const auto rigJson = folders.devices.getChildFile ("Folder " + juce::String (i)).getChildFile ("rig.json");
                // create also makes the missing parent folder.
                rigJson.create();
                rigJson.replaceWithText (text);
            }
            else
            {
                juce::ZipFile::Builder builder;
                // The builder takes ownership of the stream, so the raw new does not leak.
                builder.addEntry (new juce::MemoryInputStream (text.data(), text.size(), true), 6, "rig.json", juce::Time());
                juce::FileOutputStream out (folders.devices.getChildFile ("Package " + juce::String (i) + ".dunrig.zip"));
                builder.writeToStream (out, nullptr);
            }
            const auto capture = folders.devices.getChildFile ("Capture " + juce::String (i) + ".dodi");
            const auto header = captureHeader (i);
            capture.replaceWithData (header.data(), header.size());
            // Growing the file to 4 MiB keeps the header in place and makes the rest read as
            // zeros, with no need to write them.
            std::filesystem::resize_file (capture.getFullPathName().toStdString(), 4u << 20);
        }
    }

    ~ScanFolders() { root.deleteRecursively(); }
};

void BM_DeviceLibraryScan (benchmark::State& state)
{
    // Static because the benchmark library may call this function several times while it settles
    // the iteration count; the files are made once and deleted at program exit.
    static const ScanFolders scan;
    size_t packs = 0;
    for (auto _ : state)
    {
        const auto library = buildDeviceLibrary (scan.folders, SlotKind::Any);
        packs = library.packs.size();
        benchmark::DoNotOptimize (library.packs.data());
    }
    // 200 rigs plus 200 captures. Without this check a scan that missed some would merely look
    // faster.
    if (packs != 400)
        state.SkipWithError ("the scan did not find all 400 devices");
    state.counters["devices"] = static_cast<double> (packs);
}
BENCHMARK (BM_DeviceLibraryScan)->Unit (benchmark::kMillisecond);
} // namespace
