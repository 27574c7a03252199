#pragma once

// The cabinet documents (sections of `key = value` lines with option overlays) that drive
// cabinet synthesis, the guitar family record, and the checked reading of a cabinet
// definition against its family.

#include "cabir/Cab.h"
#include "cabir/CabCatalogue.h"
#include "cabir/CabSection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cabir
{

// A family record has the layout of the bass catalogue.
using CabFamily = CabCatalogue;
using BoxPreset = CabModel;

// The line reader: sections in document order; "#" starts a comment anywhere on a line.
CabSections readSections(std::string_view text);

// readSections, then every "option NAME:TARGET" section not left out laid over its target
// sections (all keys but `label`); option sections never reach the result.
CabSections readCabDocument(std::string_view text, const std::vector<std::string>& optionsLeftOut = {});

// The factory document of the kind (2 guitar, else bass), with every option applied; read once.
const CabSections& cabDocument(int kind);

// The guitar family record, built once.
const CabFamily& guitarFamily();

// 1 for a box preset of the bass family, else 2 for one of the guitar family, else 0.
int cabFamilyOf(std::string_view box);

// The cabinet of a definition whose box belongs to a family and whose microphone models
// (when set) are that family's; nothing otherwise.
std::optional<Cab> readFamilyCab(std::string_view text);

// The edit state of the bass cabinet panel.
struct PanelMic
{
    float x = 0, y = 0, distance = 0.05f, angle = 0;
    std::string model;

    bool operator==(const PanelMic&) const = default;
};

struct PanelCab
{
    int32_t box = -1; // index among the bass family's box presets
    PanelMic micA { -0.3f, 0.0f, 0.05f, 0.0f, "" };
    PanelMic micB { 0.4f, 0.0f, 0.25f, 0.0f, "u87" };
    float blend = 0.5f;
    float shift = 0.0f;
    float horn_db = 0.0f;
    int32_t speaker = -1; // index in the family's tone list
    int32_t room = -1;    // index in the family's room list
    Eq eq;

    bool operator==(const PanelCab&) const = default;
};

PanelCab panelCabOf(const std::optional<Cab>& cab);

} // namespace cabir
