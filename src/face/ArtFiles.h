#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dunmere::worlds
{
// A set of art files read by relative, slash-separated names. Copies share only the captured
// resolvers; safe to call from any thread when the resolvers are.
struct Files
{
    struct Entry
    {
        std::string name;  // file name without any folder part, UTF-8
        bool isDirectory = false;
    };

    std::function<bool (const std::string& name, std::vector<std::uint8_t>& bytes)> read;
    std::function<bool (const std::string& name)> exists;
    std::function<std::vector<Entry> (const std::string& folder)> list;
};

using Resolver = std::function<juce::File (const std::string& name)>;

// The generic set over the local file system. A resolver that gives a default (empty) File
// means "no such file": nothing is read or listed for it.
Files juceFiles (Resolver fileOf, Resolver folderOf);

// True for a relative name that stays below the folder it is resolved in: no empty, absolute
// or drive name, no "." or ".." part, no backslash and no control character.
bool isConfinedName (const std::string& name);

// The file that `name` denotes inside `root`, or a default File when the name is not confined or
// the way there (below root) passes through a symbolic link.
juce::File confinedChild (const juce::File& root, const std::string& name);
} // namespace dunmere::worlds
