/*
 * Checks a single file name and resolves it inside a folder. safeFileName holds the naming rules,
 * childInside adds the check on the resulting path, and freeChild passes each candidate through
 * childInside. Apart from trimming, a name is refused, not repaired.
 */
#include "processor/FileNames.h"

namespace dunmere
{
namespace
{
bool isRefusedCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c);
}

bool isDeviceName (const juce::String& name)
{
    // Windows reserves these with any extension.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    // COM1 to COM9 and LPT1 to LPT9 are refused, also with an extension such as "com1.wav";
    // "COM10" has five characters and passes.
    return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT"))
           && stem.getLastCharacter() >= '1' && stem.getLastCharacter() <= '9';
}
} // namespace

juce::String safeFileName (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty() || trimmed.startsWithChar ('.') || trimmed.endsWithChar ('.')
        || trimmed.getNumBytesAsUTF8() > 255 || isDeviceName (trimmed))
        return {};
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
        if (isRefusedCharacter (*p))
            return {};
    return trimmed;
}

juce::File childInside (const juce::File& folder, const juce::String& fileName)
{
    const auto safe = safeFileName (fileName);
    if (safe.isEmpty() || folder == juce::File())
        return {};
    const auto child = folder.getChildFile (safe);
    if (child.getParentDirectory() != folder || ! child.isAChildOf (folder))
        return {};
    return child;
}

juce::File freeChild (const juce::File& folder, const juce::String& fileName)
{
    const auto first = childInside (folder, fileName);
    // A folder of that name counts as taken too.
    if (first == juce::File() || ! first.exists())
        return first;

    const auto name = first.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    // With "cab.wav" taken, the stem "cab" and rest ".wav" give "cab 2.wav", then "cab 3.wav".
    const auto stem = dot > 0 ? name.substring (0, dot) : name;
    const auto rest = dot > 0 ? name.substring (dot) : juce::String();
    for (int n = 2; n < 100000; ++n)
    {
        const auto candidate = childInside (folder, stem + " " + juce::String (n) + rest);
        // The added number can push a long name past 255 bytes; later numbers are no shorter, so
        // the search ends.
        if (candidate == juce::File())
            return {};
        if (! candidate.exists())
            return candidate;
    }
    return {};
}
} // namespace dunmere
