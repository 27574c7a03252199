/*
 * Turns saved state between a binary block and a ValueTree, judges whether a document fits this
 * program, and brings older documents up to the present form. Reading goes from readContainer
 * through the header and text checks to treeFromXml, which settles binary attributes before the
 * tree is built. embeddedIrsWithinLimits measures the impulse responses that importEmbeddedIrs
 * hands over and then removes, so it has to run first. The migrations edit the given tree in place
 * without undo, reaching each parameter tree through forEachState. Nothing is kept between calls.
 */
#include "processor/StateFormat.h"

#include "processor/FactoryIrs.h"
#include "processor/XmlText.h"

#include <cstring>

#include <juce_audio_processors/juce_audio_processors.h>

namespace dunmere::state
{
namespace
{
const juce::Identifier workspaceType { "Workspace" };
const juce::Identifier liveType { "Live" };
const juce::Identifier snapsType { "Snaps" };
const juce::Identifier embeddedType { "EmbeddedIRs" };
const juce::Identifier irType { "IR" };
const juce::Identifier paramType { "PARAM" };
// First four bytes, little endian, that copyXmlToBinary puts ahead of the text; readContainer
// refuses a block that starts otherwise.
constexpr juce::uint32 magic = 0x21324356;

// Calls fn for the tree itself and for matching trees at any depth, parent before children, so
// live and stored states are treated alike. A ValueTree is a handle to shared data, so property
// changes made by fn reach the caller's document. fn must not add or remove siblings of the state
// it is given, since the loop is walking them.
template <typename Fn>
void forEachState (juce::ValueTree tree, const juce::Identifier& stateType, Fn&& fn)
{
    if (! tree.isValid())
        return;
    if (tree.hasType (stateType))
        fn (tree);
    for (auto child : tree)
        forEachState (child, stateType, fn);
}

// First PARAM child with this id, or an invalid tree when there is none, so callers test isValid()
// before writing. The result shares data with the state, so setting its value edits the document.
juce::ValueTree paramChild (const juce::ValueTree& state, const juce::String& id)
{
    for (auto child : state)
        if (child.hasType (paramType) && child.getProperty ("id").toString() == id)
            return child;
    return {};
}

// The framework's length-prefixed encoding is "<byte count>.<six bits a character>". Its reader
// sizes the block from the count before it looks at the characters, so a count that the text
// cannot hold (or a negative one) is refused here, before any block is made.
bool encodingHoldsItsCount (const juce::String& encoded)
{
    const int dot = encoded.indexOfChar ('.');
    // A missing point gives -1 and is refused along with an empty count. Ten digits at most keep
    // the count and its product with 8 well inside 64 bits.
    if (dot < 1 || dot > 10 || ! encoded.substring (0, dot).containsOnly ("0123456789"))
        return false;
    const auto count = encoded.substring (0, dot).getLargeIntValue();
    const auto characters = (juce::int64) encoded.length() - dot - 1;
    // Rounds the bits up to whole six-bit characters. "3.abcd" needs (24 + 5) / 6 = 4 characters
    // and has 4, so it passes; "4.abcd" needs 6 and is refused. A zero count is refused too.
    return count > 0 && (count * 8 + 5) / 6 <= characters;
}

// Earlier builds wrote binary values as the attribute "base64:<name>", which the framework's
// tree reader decodes on its own terms; such an attribute becomes <name>="base64:<encoding>",
// the form written now, which is decoded only once it is known to hold together.
void binaryAttributesAsText (juce::XmlElement& element)
{
    // Names and values are gathered first, because removing an attribute shifts the indexes of
    // those after it.
    juce::StringArray names, values;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).startsWith ("base64:"))
        {
            names.add (element.getAttributeName (i));
            values.add (element.getAttributeValue (i));
        }
    for (int i = 0; i < names.size(); ++i)
    {
        element.removeAttribute (names[i]);
        const auto name = names[i].substring (7);
        // What follows the prefix may be empty or not a legal attribute name; such an attribute is
        // dropped with its value. An existing attribute of the same plain name is overwritten.
        if (juce::XmlElement::isValidXmlName (name))
            element.setAttribute (name, "base64:" + values[i]);
    }
    for (auto* child : element.getChildIterator())
        binaryAttributesAsText (*child);
}

// File name without its last extension: "a.b.wav" gives "a.b".
juce::String stemOf (const char* file) { return juce::String (file).upToLastOccurrenceOf (".", false, false); }
} // namespace

// An invalid tree yields no XML and so an empty block, which readContainer rejects as too short.
juce::MemoryBlock writeContainer (const juce::ValueTree& document)
{
    juce::MemoryBlock block;
    if (auto xml = document.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// On failure returns an invalid tree with the reason in `error`; on success `error` is left as it
// was, so the tree's validity is the result to test. The checks run from the header inwards, and
// nothing is parsed until they pass.
juce::ValueTree readContainer (const void* data, size_t size, juce::String& error, const Limits& limits)
{
    // Eight bytes are the header alone, magic and length, so a usable block has at least one more.
    // This also keeps size - 8 below from wrapping.
    if (data == nullptr || size <= 8)
    {
        error = "The state is too short to hold a document.";
        return {};
    }
    if (size > limits.maxBlockBytes)
    {
        error = "The state is larger than this program reads.";
        return {};
    }
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
    {
        error = "The state is not in this program's format.";
        return {};
    }
    const auto stated = juce::ByteOrder::littleEndianInt (bytes + 4);
    // With the top bit clear the length also fits an int, which the conversion to a string relies
    // on.
    if (stated == 0 || (stated & 0x80000000u) != 0)
    {
        error = "The state's length field is not valid.";
        return {};
    }
    // The stated length is not taken beyond the bytes present: 100 stated in a block of 58 gives
    // 50.
    auto length = std::min<size_t> (stated, size - 8);
    // The writer ends the text with a zero byte; the reader stops at it.
    if (const auto* end = static_cast<const char*> (std::memchr (bytes + 8, 0, length)))
        length = (size_t) (end - (bytes + 8));
    // Works on the raw bytes, before the string conversion and the parser get them.
    if (const auto check = checkXmlText (bytes + 8, length); check.failed())
    {
        error = "The state's document is not readable text: " + check.getErrorMessage();
        return {};
    }
    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length));
    if (xml == nullptr)
    {
        error = "The state's document does not parse.";
        return {};
    }
    auto tree = treeFromXml (*xml);
    if (! tree.isValid())
        error = "The state's document is empty.";
    return tree;
}

// Rewrites the caller's XML in place. The rewrite has to come before fromXml, which would
// otherwise decode "base64:" attributes itself, without the count check.
juce::ValueTree treeFromXml (juce::XmlElement& xml)
{
    binaryAttributesAsText (xml);
    return juce::ValueTree::fromXml (xml);
}

Accepted acceptedAs (const juce::ValueTree& document, const juce::Identifier& stateType)
{
    if (document.hasType (workspaceType))
    {
        // The live tree and every stored register must be parameter trees of this program: one
        // of another type would become the live tree and no later state would match it.
        const auto live = document.getChildWithName (liveType);
        // A missing Live element comes back as an invalid tree with no children, so it is refused
        // here as well.
        if (live.getNumChildren() == 0 || ! live.getChild (0).hasType (stateType))
            return Accepted::none;
        // An empty register is allowed, and a document without Snaps simply has none to check.
        for (const auto& snap : document.getChildWithName (snapsType))
            if (snap.getNumChildren() > 0 && ! snap.getChild (0).hasType (stateType))
                return Accepted::none;
        return Accepted::workspace;
    }
    if (document.hasType (stateType))
        return Accepted::plain;
    return Accepted::none;
}

// Only the exact text "bass" counts as bass; a document with no chain property is taken as guitar.
bool chainMatches (const juce::ValueTree& document, bool productIsBass)
{
    return (document.getProperty ("chain").toString() == "bass") == productIsBass;
}

juce::String inputModeName (int index)
{
    static const char* const names[] = { "left", "right", "both" };
    return index >= 0 && index < 3 ? names[index] : "";
}

// Index of the stored mode, or -1 when the property is missing or unknown, so a caller can tell
// that from "left", which is 0.
int inputModeOf (const juce::ValueTree& document)
{
    const auto text = document.getProperty ("input").toString();
    for (int i = 0; i < 3; ++i)
        if (text == inputModeName (i)) // exact: letter case matters
            return i;
    return -1;
}

void stampProductAndChain (juce::ValueTree& document, const juce::String& productName, bool productIsBass)
{
    document.setProperty ("product", productName, nullptr);
    document.setProperty ("chain", productIsBass ? "bass" : "guitar", nullptr);
}

// Removes exactly the two properties that stampProductAndChain sets.
void stripProductAndChain (juce::ValueTree& document)
{
    document.removeProperty ("product", nullptr);
    document.removeProperty ("chain", nullptr);
}

// An empty block stands for every failure: no data, an unknown form, or a count the text cannot
// hold. The import and the limit check both skip empty results, so they agree on which entries
// count.
juce::MemoryBlock embeddedIrBytes (const juce::ValueTree& irElement)
{
    const auto& value = irElement.getProperty ("data");
    if (const auto* block = value.getBinaryData())
        return *block;
    // The written form, "base64:" and the framework's length-prefixed encoding; an older
    // "base64:data" attribute arrives in it too (treeFromXml).
    const auto text = value.toString();
    juce::MemoryBlock decoded;
    // The order matters: the count is tested before fromBase64Encoding sizes its block from it.
    if (text.startsWith ("base64:") && encodingHoldsItsCount (text.substring (7))
        && decoded.fromBase64Encoding (text.substring (7)))
        return decoded;
    return {};
}

// Count and total run over all EmbeddedIRs elements together, so splitting the data among several
// does not raise the limits. Reaching a limit exactly is still accepted.
bool embeddedIrsWithinLimits (const juce::ValueTree& document, juce::String& error, const Limits& limits)
{
    int count = 0;
    size_t total = 0;
    for (const auto& child : document)
    {
        if (! child.hasType (embeddedType))
            continue;
        for (const auto& ir : child)
        {
            const auto bytes = embeddedIrBytes (ir);
            if (bytes.isEmpty())
                continue;
            ++count;
            total += bytes.getSize();
            if (count > limits.maxEmbeddedIrs)
            {
                error = "The state carries more impulse responses than this program takes from one state.";
                return false;
            }
            if (bytes.getSize() > limits.maxIrBytes || total > limits.maxEmbeddedBytes)
            {
                error = "The state's impulse responses are larger than this program takes.";
                return false;
            }
        }
    }
    return true;
}

void importEmbeddedIrs (juce::ValueTree& document, const std::function<void (const juce::MemoryBlock&)>& addToStore)
{
    // Goes backwards because removeChild shifts the children behind the removed one.
    for (int i = document.getNumChildren(); --i >= 0;)
    {
        auto child = document.getChild (i);
        if (! child.hasType (embeddedType))
            continue;
        for (const auto& ir : child)
            if (auto bytes = embeddedIrBytes (ir); ! bytes.isEmpty() && addToStore)
                addToStore (bytes);
        // The element goes even when addToStore is empty or entries did not decode, so the encoded
        // data does not stay in the tree.
        document.removeChild (i, nullptr);
    }
}

juce::ValueTree buildEmbeddedIrs (const juce::StringArray& names,
                                  const std::function<juce::MemoryBlock (const juce::String&)>& bytesOf)
{
    juce::ValueTree element (embeddedType);
    juce::StringArray seen;
    for (const auto& name : names)
    {
        if (name.isEmpty() || seen.contains (name))
            continue;
        // Noted before the lookup, so a name without bytes is not asked for twice.
        seen.add (name);
        auto bytes = bytesOf ? bytesOf (name) : juce::MemoryBlock();
        if (bytes.isEmpty())
            continue;
        // Held as text so that the XML has the single attribute data="base64:<encoding>"; a binary
        // value would be written as the attribute "base64:data".
        element.appendChild (juce::ValueTree (irType).setProperty ("data", "base64:" + bytes.toBase64Encoding(), nullptr),
                             nullptr);
    }
    // An invalid tree means there is nothing to embed; callers must check before appending it.
    return element.getNumChildren() > 0 ? element : juce::ValueTree();
}

juce::StringArray userIrNames (const juce::ValueTree& document, const juce::Identifier& stateType)
{
    juce::StringArray names;
    forEachState (document, stateType, [&] (juce::ValueTree state) {
        const auto name = state.getProperty ("cab_ir_user").toString();
        if (name.isNotEmpty())
            names.addIfNotAlreadyThere (name);
    });
    return names;
}

// Moves an old input offset into the parameters: with offset 6, a trim of 2 becomes -4 and a gate
// threshold of -40 becomes -46. Results are held to each range, so a trim of -20 stops at -24.
void migrateInputOffset (juce::ValueTree& tree, const juce::Identifier& stateType, const juce::String& offsetProperty)
{
    if (offsetProperty.isEmpty())
        return;
    const juce::Identifier property (offsetProperty);
    forEachState (tree, stateType, [&] (juce::ValueTree state) {
        if (! state.hasProperty (property))
            return;
        const int offset = state.getProperty (property);
        if (auto trim = paramChild (state, "in_trim"); trim.isValid())
            trim.setProperty ("value", juce::jlimit (-24.0, 24.0, (double) trim.getProperty ("value") - offset), nullptr);
        if (auto gate = paramChild (state, "gate_threshold"); gate.isValid())
            gate.setProperty ("value", juce::jlimit (-80.0, -10.0, (double) gate.getProperty ("value") - offset),
                              nullptr);
        // Removing the property keeps a second run from subtracting the offset again.
        state.removeProperty (property, nullptr);
    });
}

void followRenamedFactoryIrs (juce::ValueTree& tree, const juce::Identifier& stateType)
{
    forEachState (tree, stateType, [] (juce::ValueTree state) {
        // Only an origin in the factory folder ("IRs/<category>/<file>") says that the name is a
        // factory file's: a user's own file may be named like one.
        const auto from = state.getProperty ("cab_ir_from").toString();
        // The shown name is changed only together with the origin.
        if (const auto now = renamedFactoryIrName (from); now != from && from.contains ("IRs/"))
        {
            state.setProperty ("cab_ir_from", now, nullptr);
            if (state.hasProperty ("cab_ir_name"))
                state.setProperty ("cab_ir_name", renamedFactoryIrName (state.getProperty ("cab_ir_name").toString()), nullptr);
        }
    });
}

// Moves states from their old default cabinet to the fallback row. Renamed files are followed
// first, because the comparisons below use the table's present names. A state whose cab_opening
// already equals the fallback is not moved, so running this again is harmless.
void migrateCabinet (juce::ValueTree& tree, const juce::Identifier& stateType, const CabinetMigration& context)
{
    followRenamedFactoryIrs (tree, stateType);
    const auto& table = factoryIrTable();
    const auto& fallback = table[(size_t) factoryIrFallback];
    forEachState (tree, stateType, [&] (juce::ValueTree state) {
        int choice = 21; // "DARK MATTER", the default before the choice was stored
        if (state.hasProperty ("cab_opening"))
            choice = state.getProperty ("cab_opening");
        // The range test protects the table lookup, since the stored number can be anything.
        if (choice >= 0 && choice < factoryIrCount && choice != factoryIrFallback)
        {
            const auto& old = table[(size_t) choice];
            // The parameter moves only if it still holds the old choice, and does so whether or
            // not the impulse response can be replaced below.
            if (auto cab = paramChild (state, "cab_ir");
                cab.isValid() && juce::roundToInt ((double) cab.getProperty ("value")) == choice)
                cab.setProperty ("value", factoryIrFallback, nullptr);

            // Only a state that was playing the old default row as its impulse response moves to the
            // new one; a user's own impulse response or another factory choice is kept.
            if (context.hasFactoryFolder
                && renamedFactoryIrName (state.getProperty ("cab_ir_name").toString()) == stemOf (old.file))
            {
                const auto bytes = context.fallbackBytes ? context.fallbackBytes() : juce::MemoryBlock();
                // An empty name covers missing bytes, no store, and a store that gave no name. The
                // state then keeps its current impulse response, rather than naming one that is
                // not there.
                const auto name = bytes.isEmpty() || ! context.addToStore ? juce::String() : context.addToStore (bytes);
                if (name.isNotEmpty())
                {
                    state.setProperty ("cab_ir_user", name, nullptr);
                    state.setProperty ("cab_ir_name", stemOf (fallback.file), nullptr);
                    const auto from = state.getProperty ("cab_ir_from").toString();
                    if (from.isNotEmpty())
                        state.setProperty ("cab_ir_from", from.replace (old.file, fallback.file), nullptr);
                    // The cabinet name may also sit two levels below the state, as file name, stem
                    // or title. Each form is replaced by the same form of the fallback row.
                    for (auto child : state)
                        for (auto grandchild : child)
                        {
                            const auto cabinet = renamedFactoryIrName (grandchild.getProperty ("cabinet").toString());
                            if (cabinet == old.file)
                                grandchild.setProperty ("cabinet", fallback.file, nullptr);
                            else if (cabinet == stemOf (old.file))
                                grandchild.setProperty ("cabinet", stemOf (fallback.file), nullptr);
                            else if (cabinet == old.title)
                                grandchild.setProperty ("cabinet", fallback.title, nullptr);
                        }
                }
            }
        }
        // Set on every state, including those skipped above, so that a later load does not take a
        // missing value for the old default.
        state.setProperty ("cab_opening", factoryIrFallback, nullptr);
    });
}
} // namespace dunmere::state
