/*
 * Gives a test its own folder under the system's temporary directory; both writers create missing
 * parent folders and return the file they wrote.
 */
#pragma once

#include <juce_core/juce_core.h>

// A fresh folder for one test, removed with everything in it.
struct TempFolder
{
    juce::File root = juce::File::createTempFile ("qv");
    TempFolder() { root.createDirectory(); }
    ~TempFolder() { root.deleteRecursively(); }
    // A copy would name the same folder, and whichever object died first would delete it under the
    // other.
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File file (const juce::String& path, const void* data, size_t size) const
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (data, size);
        return f;
    }
    juce::File text (const juce::String& path, const juce::String& content) const
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
        return f;
    }
};
