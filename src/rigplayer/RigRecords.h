#pragma once

// The in-memory form of a rig pack's description, the keyword mappings every user of it shares,
// the default position of a control and the choice of the capture that matches control settings.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::rigplayer
{
enum class StageKind { Neural = 0, Ir = 1, Eq = 2, Other = 3 };
enum class ControlRole { Channel = 0, Gain = 1, Boost = 2, Topology = 3, Generic = 4 };
enum class EqType { LowShelf = 0, Bell = 1, HighShelf = 2, Tilt = 3 };
enum class ToneType { Clean = 0, Edge = 1, Crunch = 2, HighGain = 3, Modern = 4 };
enum class SlotKind { Pedal = 0, Amp = 1, Any = 2, Other = 3 };

StageKind stageKindOf (std::string_view text);
ControlRole controlRoleOf (std::string_view text);
std::optional<EqType> eqTypeOf (std::string_view text); // none for an unknown word
ToneType toneTypeOf (std::string_view text);            // trimmed, any case
SlotKind slotKindOf (std::string_view text);            // trimmed, any case

// Control name to the value text of one position.
using Settings = std::map<std::string, std::string>;

struct FilterBlock
{
    double hz = 0.0; // 0: no filter
    int dbPerOct = 0;
    std::string placement = "post";
};

struct StoredCleanMatch
{
    int lagSamples = 0;
    int polarity = 1; // -1 or 1
    std::vector<double> allpassHz; // at most two corners
};

struct CaptureFile
{
    std::string file; // model file name inside the pack
    Settings settings;
    double inputDb = 0.0;
    std::optional<int> lagSamples;
    std::optional<int> inputLagSamples;
    std::optional<int> polarity; // -1 or 1
    std::optional<int> epochs;
    std::optional<double> esr;
    std::optional<StoredCleanMatch> cleanMatch;
    double outputDb = 0.0;
};

struct RigControl
{
    std::string name;
    ControlRole role = ControlRole::Generic;
    std::vector<std::string> values; // never empty in a read rig
    std::vector<std::string> labels;
    int sweep = 0;
};

// The logarithmic grid of a measured response and the range of it that can be trusted.
struct ResponseFrame
{
    double fLo = 20.0;
    double fHi = 20000.0;
    int points = 0;
    double loHz = 0.0;
    double hiHz = 0.0;
    int loIndex = 0;
    int hiIndex = 0;
    double spanDb = 0.0;
    int levels = 0;
};

struct EqBand
{
    EqType type = EqType::Bell;
    double hz = 0.0;
    double q = 0.0;
    double gainDb = 0.0;
    double pivot = 0.5;
};

struct TonePosition
{
    std::string value;
    std::string label;
    double norm = 0.0;
    double levelDb = 0.0;
    std::vector<double> db;    // response on the control's grid
    std::vector<EqBand> bands; // fixed bands of a sections position
    double hz = 0.0;           // 0 unless an hz position
    double q = 0.0;
};

struct ToneSection
{
    EqType type = EqType::Bell;
    double hz = 0.0;
    double q = 0.0;
    std::array<double, 2> rangeDb {}; // gain at the low and the high end of the knob
    double pivot = 0.5;
    std::array<double, 2> hzAt {}; // 0: no change at that end
    std::array<double, 2> qAt {};
    std::string hzBy; // hz-positional tone control that supplies the frequency
};

struct ToneControl : ResponseFrame
{
    std::string name;
    int sweep = 0; // > 0: a knob of that many steps; else a stepped switch
    std::string placement = "post";
    std::string reference;
    Settings operatingPoint;
    std::string defaultValue;
    std::vector<TonePosition> positions;
    std::vector<ToneSection> sections;
};

struct BlendPosition
{
    std::string value;
    std::string label;
    double norm = 0.0;
    double dryDb = -120.0;
    double wetDb = 0.0;
};

struct BlendControl : ResponseFrame
{
    std::string name;
    int sweep = 0;
    std::string reference;
    std::string dryEnd;
    std::string law = "linear";
    bool gainsMeasured = false;
    int polarity = 1;
    std::string defaultValue;
    Settings operatingPoint;
    std::vector<double> dry;
    double dryLevelDb = 0.0;
    std::vector<BlendPosition> positions;
};

// The captures of a "neural" stage and the controls that select among them.
struct CaptureSet
{
    std::string name; // the gear model, else the rig's name
    std::string rigId;
    std::string slot;
    std::vector<RigControl> controls;
    std::vector<CaptureFile> captures; // file order

    // Each control's default position (a later control of the same name overwrites).
    Settings defaultSettings() const;
    // The first capture whose settings equal the given ones exactly; null when none.
    const CaptureFile* findCapture (const Settings& settings) const;
    // The capture to play after `control` moves to `value`: an exact match, else the best
    // scored capture holding that value. On success `settings` becomes the capture's settings;
    // when no capture holds the value, `settings` is left as it was and null is returned.
    const CaptureFile* chooseCapture (Settings& settings, const std::string& control, const std::string& value) const;
};

struct RigStage
{
    StageKind kind = StageKind::Other;
    std::string kindText;
    std::string slot;
    std::string make;
    std::string model;
    std::string gearType;
    int year = 0;
    std::string serialNumber;
    std::string designedIn;
    std::string madeIn;
    std::string gearUrl;
    std::string toneType;
    std::string voicing;
    std::string circuit;
    double inputDb = 0.0;
    double outputDb = 0.0;
    FilterBlock highPass;
    FilterBlock lowPass;
    CaptureSet captures;
    std::vector<ToneControl> tones;
    std::vector<BlendControl> blends;
    std::vector<std::string> irFiles;
    std::string eqModel;
    Settings eqDefaults;
    std::vector<std::string> eqHidden;
    bool toneOnly = false;
    bool showCurve = true;
};

struct RigDescription
{
    std::string rigId;
    std::string name;
    std::string modeledBy;
    std::string familyId;
    std::string picture;
    std::string url;
    std::vector<RigStage> stages; // file order
};

// Reads `rig.json` text. Never throws: a rejected or unreadable text gives an empty record and
// `accepted` false; invalid entries are dropped.
RigDescription parseRigDescription (std::string_view text, bool& accepted);

// Blank-trimmed text of 1 to 6 decimal digits as a number; -1 for anything else.
int smallIntOf (std::string_view text);

std::string defaultValueOf (const RigControl& control);

// The first stage whose kind is not Other; null when none.
const RigStage* firstActiveStage (const RigDescription& rig);

// True for a name a pack may use for one of its own files: relative, made of plain parts
// separated by '/', none of them empty, "." or "..", and no backslash, colon or control byte.
bool isPlainPackName (std::string_view name);
} // namespace corvanel::rigplayer
