/*
 * Turns a GPU report into one time-stamped line of a product's log file. The report goes from the
 * product table through the label match and the text cleaning to the append, which trims an
 * overfull file first. A process-wide mutex and then an inter-process lock are held across the
 * size check, the trim and the write.
 */
#include "standalone/GpuLogWriter.h"

#include "appkit/DataFolder.h"
#include "processor/Product.h"

#include <mutex>

namespace dunmere::standalone
{
namespace
{
std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// Keeps the last lines within logKeptTail bytes; a failed trim leaves the file as it was.
void trimLog (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return;
    const auto size = (juce::int64) data.getSize();
    if (size <= logKeptTail)
        return;
    const auto* bytes = static_cast<const char*> (data.getData());
    // The size check above makes start at least 1, so reading the byte before it is valid. A size
    // of 200000 gives 68928; the loop then moves on to the next line start, or stays if a line
    // begins right there.
    auto start = size - logKeptTail;
    while (start < size && bytes[start - 1] != '\n')
        ++start;
    juce::TemporaryFile temp (file);
    {
        // The inner scope closes the stream before the temporary file replaces the log.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (bytes + start, (size_t) (size - start)))
            return;
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}
} // namespace

juce::String gpuLogLockName (const juce::File& file)
{
    // The path is lower-cased so that spellings differing only in case share one lock.
    return "corvanel.gpulog." + juce::String::toHexString (file.getFullPathName().toLowerCase().hashCode64());
}

juce::String cleanLogText (const juce::String& text)
{
    // The pair "\r\n" goes first; otherwise one such break would become two separators.
    auto t = text.trim().replace ("\r\n", "\n").replace ("\r", "\n").replace ("\t", " ");
    juce::StringArray lines;
    lines.addTokens (t, "\n", {});
    t = lines.joinIntoString (" / ").trim();
    if (t.length() > logTextLimit)
        t = t.substring (0, logTextLimit) + "...";
    return t;
}

bool appendLogLine (const juce::File& file, const juce::String& line)
{
    try
    {
        // Some platforms hold file locks per process, so threads need this mutex as well.
        const std::lock_guard<std::mutex> guard (logMutex());
        // The plug-ins and the program of the product write the same file.
        juce::InterProcessLock processLock (gpuLogLockName (file));
        const juce::InterProcessLock::ScopedLockType held (processLock);
        if (! held.isLocked())
            return false;

        // The newline is added after the cleaning, which would trim it off; trimLog relies on it
        // to find line starts.
        const auto entry = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "  " + cleanLogText (line) + "\n";
        const auto folder = file.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory())
            return false;
        // Counted in UTF-8 bytes, as the limit is. With a 100-byte entry, a file of 262044 bytes
        // is not trimmed, one of 262045 is.
        const auto entryBytes = (juce::int64) entry.getNumBytesAsUTF8();
        if (file.getSize() + entryBytes > logSizeLimit)
            trimLog (file);

        // Opening an existing file this way positions the stream at its end, so the write appends.
        juce::FileOutputStream out (file, 16384);
        if (! out.openedOk())
            return false;
        if (! out.write (entry.toRawUTF8(), (size_t) entryBytes))
            return false;
        out.flush();
        return ! out.getStatus().failed();
    }
    catch (...)
    {
        return false;
    }
}

void writeGpuLogTo (const juce::File& userDataBase, const juce::StringArray& displayNames, const juce::String& label,
                    const juce::String& glText, const juce::String& detail)
{
    try
    {
        for (const auto& name : displayNames)
        {
            // The two blanks keep a name from matching a longer one that starts with it: "Amp"
            // does not match "Amp Two". The first match ends the search.
            if (name.isEmpty() || ! (label == name || label.startsWith (name + "  ")))
                continue;
            const auto line = cleanLogText (label) + "  |  GL: " + (glText.isEmpty() ? juce::String ("no context") : cleanLogText (glText))
                              + "  |  " + cleanLogText (detail);
            appendLogLine (userDataBase.getChildFile ("Brannoch").getChildFile ("Amps").getChildFile (name).getChildFile ("gpu.log"), line);
            return;
        }
    }
    catch (...)
    {
    }
}

void writeGpuLog (const juce::String& label, const juce::String& glText, const juce::String& detail)
{
    try
    {
        juce::StringArray names;
        for (const auto& id : productTableIds())
            names.add (displayNameOf (id));
        writeGpuLogTo (corvanel::appkit::userApplicationDataFolder(), names, label, glText, detail);
    }
    catch (...)
    {
    }
}
} // namespace dunmere::standalone
