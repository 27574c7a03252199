#pragma once

// The synthesis tests' definition document, read by a minimal line reader
// (sections in brackets, key = value lines, "#" comments).

#include "cabir/CabSection.h"

#include <fstream>
#include <sstream>
#include <string>

namespace cabir::testing
{

inline std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr (first, s.find_last_not_of (" \t\r") - first + 1);
}

inline CabSections readFixtureSections (const std::string& text)
{
    CabSections sections;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
    {
        line = trimmed (line.substr (0, line.find ('#')));
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            sections.push_back ({ trimmed (line.substr (1, line.size() - 2)), {} });
        else if (const auto eq = line.find ('='); eq != std::string::npos && ! sections.empty())
            sections.back().keys[trimmed (line.substr (0, eq))] = trimmed (line.substr (eq + 1));
    }
    return sections;
}

inline const CabSections& fixtureSections()
{
    static const CabSections sections = []
    {
        std::ifstream file (std::string (QV_TEST_DATA_DIR) + "/cabir/synth/fixture-cabinets.txt");
        std::stringstream text;
        text << file.rdbuf();
        return readFixtureSections (text.str());
    }();
    return sections;
}

} // namespace cabir::testing
