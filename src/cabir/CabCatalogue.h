#pragma once

// Catalogues of drawable cabinet models (bass and guitar share the record type)
// and the active-catalogue switch used by the cabinet sketch and store.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cabir
{

// One cabinet model as the picker and sketch draw it; metres, origin at the front's centre, y up.
struct CabModel
{
    std::string name;           // model id and name of its definition section family
    int32_t family = 0;         // 0 classic, 1 round, 2 plain, 3 neo, 4 light
    float width_m = 0, height_m = 0;
    std::vector<std::pair<float, float>> speakers;
    float speaker_radius_m = 0;
    int32_t has_horn = 0;
    float horn_x = 0, horn_y = 0;
    bool has_port = false;
    float port_x = 0, port_y = 0;
    std::string default_mic;
    int32_t extra_flag = 0;
    std::string extra_text;
};

struct CabCatalogue
{
    std::vector<CabModel> models;
    std::vector<std::vector<std::string>> layout;
    std::vector<std::string> mic_ids;
    std::vector<std::string> mic_labels;
    std::vector<std::string> closed_models;
    std::vector<std::string> open_models;
    std::vector<std::string> tone_ids;
    std::vector<std::string> tone_labels;
    std::vector<std::string> half_models;
    std::vector<int32_t> back_order;
    bool back_flag = false;
    std::string default_cone;
    std::pair<float, float> spare_numbers { 0, 0 };
    std::vector<std::string> room_list;
    std::vector<std::string> spare_list;
    std::pair<float, float> red_thresholds_db { 0, 0 }; // pit, comb
    std::string title;
    std::string help_text;
    bool help_flag = false;
};

// The 28 bass cabinet models, built once and kept for the program's life.
const CabCatalogue& bassCatalogue();

// The catalogue the sketch and store currently look models up in (bass at first).
// Message thread only.
const CabCatalogue*& activeCatalogueSlot();
const CabCatalogue& activeCatalogue();

// Alignment code of a model's default enclosure over the active catalogue:
// 0 closed, 1 ported, 2 open back, 3 half-open back.
int32_t defaultAlignment (const std::string& name);

} // namespace cabir
