/*
 * Parses the shared cabinet file on the first call and keeps the result.
 */
#pragma once

// The synthesis tests' own small definition document (tests/data/cabir/synth).

#include "cabir/CabDocuments.h"

#include <fstream>
#include <sstream>
#include <string>

namespace cabir::testing
{

inline const CabSections& fixtureSections()
{
    // Initialised once, even with several threads. Later calls return the same object, so a
    // renderer's caches stay valid between them.
    static const CabSections sections = []
    {
        std::ifstream file (std::string (QV_TEST_DATA_DIR) + "/cabir/synth/fixture-cabinets.txt");
        std::stringstream text;
        text << file.rdbuf();
        return readSections (text.str());
    }();
    return sections;
}

} // namespace cabir::testing
