#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace dunmere
{
// The program's fixed table of factory cabinet impulse responses; the row index is the value of
// the built-in cabinet choice.
struct FactoryIrRow
{
    const char* category;
    const char* title;
    const char* file;
    bool forBass;
};

constexpr int factoryIrCount = 31;
constexpr int factoryIrFallback = 29; // "RED GIANT", the default choice

const std::array<FactoryIrRow, factoryIrCount>& factoryIrTable();

// Whether a row may be offered to the running product kind (kind 1 is the bass product).
bool isFactoryIrAvailable (int index, int productKind) noexcept;

// The row's file inside the installed data folder: "IRs/<category>/<file>".
juce::File factoryIrFile (const juce::File& factoryFolder, int index);

// Available to the kind and present on disk.
bool factoryIrAvailable (const juce::File& factoryFolder, int index, int productKind);

// The row's bytes, shared and immutable; empty when the file is missing, unreadable or too large.
std::shared_ptr<const juce::MemoryBlock> loadFactoryIr (const juce::File& factoryFolder, int index);

// Largest impulse-response file the program reads.
constexpr juce::int64 maxIrFileBytes = 64 * 1024 * 1024;
} // namespace dunmere
