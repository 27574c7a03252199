#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace dunmere::state
{
// What one restored state may carry; anything beyond is refused whole, so the playing state stays.
struct Limits
{
    size_t maxBlockBytes = 512u * 1024u * 1024u;
    int maxEmbeddedIrs = 64;
    size_t maxIrBytes = 64u * 1024u * 1024u;
    size_t maxEmbeddedBytes = 256u * 1024u * 1024u;
};

// The framework's binary XML container around the document.
juce::MemoryBlock writeContainer (const juce::ValueTree& document);
// An invalid tree, with the reason, for anything that is not a readable container.
juce::ValueTree readContainer (const void* data, size_t size, juce::String& error, const Limits& = {});

// The tree of a parsed document from outside. Binary values (IR bytes) stay as their text
// "base64:<encoding>", in whichever attribute form they came, until `embeddedIrBytes` checks and
// decodes them.
juce::ValueTree treeFromXml (juce::XmlElement& xml);

enum class Accepted
{
    none,
    workspace, // a `Workspace` with a usable `Live` child
    plain      // an older plain parameter tree
};
Accepted acceptedAs (const juce::ValueTree& document, const juce::Identifier& stateType);

// A state without "chain" belongs to a guitar product.
bool chainMatches (const juce::ValueTree& document, bool productIsBass);
// 0, 1 or 2 for "left", "right", "both" (exact); -1 otherwise.
int inputModeOf (const juce::ValueTree& document);
juce::String inputModeName (int index);

void stampProductAndChain (juce::ValueTree& document, const juce::String& productName, bool productIsBass);
void stripProductAndChain (juce::ValueTree& document);

// Bytes of one embedded IR element; empty when it has none.
juce::MemoryBlock embeddedIrBytes (const juce::ValueTree& irElement);
// Refuses a document whose embedded IRs are too many or too large.
bool embeddedIrsWithinLimits (const juce::ValueTree& document, juce::String& error, const Limits& = {});
// Hands each embedded IR to the store, last `EmbeddedIRs` child first, and removes those children.
void importEmbeddedIrs (juce::ValueTree& document, const std::function<void (const juce::MemoryBlock&)>& addToStore);
// `EmbeddedIRs` with one `IR` per distinct name found by `bytesOf`; invalid when none was found.
juce::ValueTree buildEmbeddedIrs (const juce::StringArray& names,
                                  const std::function<juce::MemoryBlock (const juce::String&)>& bytesOf);
// Every non-empty "cab_ir_user" of every `state` element in the tree, each once.
juce::StringArray userIrNames (const juce::ValueTree& document, const juce::Identifier& stateType);

// Older states kept the input trim and gate threshold relative to a stored offset.
void migrateInputOffset (juce::ValueTree& tree, const juce::Identifier& stateType, const juce::String& offsetProperty);

struct CabinetMigration
{
    bool hasFactoryFolder = false;
    std::function<juce::MemoryBlock()> fallbackBytes;                       // bytes of the default factory row
    std::function<juce::String (const juce::MemoryBlock&)> addToStore;      // the stored IR's name, or empty
};
// States that name a factory IR file by an older name (its origin path under the factory
// folder) name it as it is now.
void followRenamedFactoryIrs (juce::ValueTree& tree, const juce::Identifier& stateType);
// Moves states saved with an older built-in cabinet choice to the current default row; first
// follows renamed factory IR files.
void migrateCabinet (juce::ValueTree& tree, const juce::Identifier& stateType, const CabinetMigration&);
} // namespace dunmere::state
