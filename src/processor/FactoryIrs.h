#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace dunmere
{
struct Product;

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

// The factory IR files shipped before under other names: each row's path under "IRs" as it was
// and as it is. States, presets and channels saved before still name the old files.
struct FactoryIrRename
{
    const char* from;
    const char* to;
};
const std::array<FactoryIrRename, factoryIrCount>& factoryIrRenames();

// The name a factory IR has now, for one of a renamed file: a path ending in "IRs/<category>/<file>",
// its file name, its base name or its title. Any other name comes back as it is.
juce::String renamedFactoryIrName (const juce::String& name);

// Whether a row may be offered to the running product kind (kind 1 is the bass product).
bool isFactoryIrAvailable (int index, int productKind) noexcept;

// The row's file inside the installed data folder: "IRs/<category>/<file>".
juce::File factoryIrFile (const juce::File& factoryFolder, int index);

// Available to the kind and present on disk.
bool factoryIrAvailable (const juce::File& factoryFolder, int index, int productKind);

// The row's bytes, shared and immutable; empty when the file is missing, unreadable or too large.
std::shared_ptr<const juce::MemoryBlock> loadFactoryIr (const juce::File& factoryFolder, int index);

// A factory row as the product sees it: the row's bytes (null when not read), the row's file
// name, and whether the row is offered (listed in the product's sets list, or that list is
// empty). All empty: no factory IR.
struct FactoryIrView
{
    std::shared_ptr<const juce::MemoryBlock> bytes;
    const char* file = nullptr;
    bool available = false;
    bool hasBytes() const noexcept { return bytes != nullptr && bytes->getSize() > 0; }
};

// Whether the row exists and is for the product's kind.
bool factoryRowFits (const Product&, int index) noexcept;

// The product's factory row: a negative index is row 0, one past the table the last row; a row
// of the other kind gives no IR; a listed row whose file could not be read gives its name
// without bytes (or the bytes read on demand since); a row the sets list leaves out plays the
// default row 29 instead. The rows of a factory folder are read once per process.
FactoryIrView loadFactoryIr (const Product&, int index);

// Reads a row that fits the product on demand, so that a file installed after the first read
// plays; true when the file exists.
bool factoryIrAvailable (const Product&, int index);

// Largest impulse-response file the program reads.
constexpr juce::int64 maxIrFileBytes = 64 * 1024 * 1024;
} // namespace dunmere
