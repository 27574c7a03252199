/*
 * Checks a link and hands it to an opener program as a separate process. openLink() names the
 * usual program, and openLinkWith() refuses what isOpenableLink() rejects before it starts
 * anything. A detached thread then waits for the process, so the caller gets its answer at once.
 */
#include "appkit/LinkOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace corvanel::appkit
{
bool isOpenableLink (const juce::String& link)
{
    if (link.length() > 2048 || ! (link.startsWith ("https://") || link.startsWith ("http://")))
        return false;
    const auto afterScheme = link.fromFirstOccurrenceOf ("://", false, false);
    if (afterScheme.isEmpty() || afterScheme.startsWithChar ('/'))
        return false;
    for (auto p = link.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || juce::String ("#%&+,-./:=?@_~").containsChar (c);
        if (! plain)
            return false;
    }
    return true;
}

bool openLinkWith (const juce::String& program, const juce::String& link)
{
    if (! isOpenableLink (link) || program.isEmpty())
        return false;
    const std::string file = program.toStdString(), url = link.toStdString();
    // The pointers borrow from file and url, and posix_spawnp() needs the closing null entry.
    std::vector<char*> argv { const_cast<char*> (file.c_str()), const_cast<char*> (url.c_str()), nullptr };
    pid_t child = 0;
    if (posix_spawnp (&child, file.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Collects the opener when it ends, so that no finished process is left behind.
    std::thread ([child] {
        int status = 0;
        // A signal can interrupt the wait, which is then repeated.
        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

bool openLink (const juce::String& link) { return openLinkWith ("xdg-open", link); }
} // namespace corvanel::appkit
