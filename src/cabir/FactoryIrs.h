#pragma once

// The fixed table of factory cabinet IR files and whether a row may be offered to the running
// product. The files lie under the factory data folder in "IRs/<category>/<file>".

#include <juce_core/juce_core.h>

#include <array>

namespace cabir
{

struct FactoryIrRow
{
    const char* category;
    const char* title;
    const char* file;
    bool forBass;
};

constexpr int factoryIrCount = 31;
constexpr int factoryIrFallback = 29; // "RED GIANT", the row used when another is missing
constexpr int bassProductKind = 1;

const std::array<FactoryIrRow, factoryIrCount>& factoryIrTable();

// Guitar products see the rows not marked for bass, the bass product only those marked.
bool isFactoryIrAvailable(int index, int productKind) noexcept;

// <factory folder>/IRs/<category>/<file> of a row; a default File for an index out of range.
juce::File factoryIrFile(const juce::File& factoryFolder, int index);

} // namespace cabir
