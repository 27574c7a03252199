// The developer still and tour: a picture of the dashboard once it has settled, and a walk
// through lever positions that logs what the light sets hold. Developer builds only.
#include "editor/KestrineEditor.h"

#if QV_DEVELOPER_HOOKS
#include "editor/LiveUpdate.h"
#include "editor/ViewArt.h"
#include "face/ArtFiles.h"
#include "face/Picture.h"
#include "scene/KestrineDrive.h"

namespace dunmere::kestrine
{
void KestrineEditor::startDeveloperRun()
{
    if (const auto still = face::developerVariable ("KESTRINE_SNAPSHOT"); still.isNotEmpty())
        devRun.still = juce::File::isAbsolutePath (still) ? juce::File (still) : juce::File::getCurrentWorkingDirectory().getChildFile (still);
    if (const auto tour = face::developerVariable ("KESTRINE_TOUR"); tour.isNotEmpty())
    {
        const auto script = juce::File::isAbsolutePath (tour) ? juce::File (tour) : juce::File::getCurrentWorkingDirectory().getChildFile (tour);
        juce::StringArray lines;
        lines.addLines (script.loadFileAsString());
        for (const auto& line : lines)
            if (const auto step = line.trim(); step.isNotEmpty() && ! step.startsWithChar ('#'))
                devRun.steps.add (step);
        devRun.log = script.withFileExtension ("log");
        devRun.log.deleteFile();
    }
}

void KestrineEditor::developerFrame()
{
    // The still: the 45th refresh on which its path is a file's, not a folder's.
    if (devRun.still != juce::File() && ! devRun.stillAsked && ! devRun.still.isDirectory()
        && ++devRun.stillChecks == stillRefreshes)
    {
        devRun.stillAsked = true;
        devRun.still.getParentDirectory().createDirectory();
        // The scene's own first frame when the view draws through the graphics card; the
        // dashboard alone otherwise.
        if (windscreen != nullptr && windscreen->isShowingLive())
            windscreen->firstFrame (makeKestrineDrive (craftArt()), getWidth(), getHeight(),
                                    [safe = juce::Component::SafePointer<KestrineEditor> (this)] (juce::Image scene) {
                                        if (auto* editor = safe.getComponent())
                                            editor->writeStill (scene);
                                    });
        else
            writeStill ({});
    }

    // The tour: each step holds for a while, then logs the light sets and the memory.
    if (devRun.step < devRun.steps.size() && ++devRun.stepFrames >= tourStepRefreshes)
    {
        devRun.stepFrames = 0;
        tourStep (devRun.steps[devRun.step++]);
    }
}

void KestrineEditor::writeStill (const juce::Image& scene)
{
    juce::Image still (juce::Image::ARGB, std::max (1, getWidth()), std::max (1, getHeight()), true);
    {
        juce::Graphics g (still);
        if (scene.isValid())
            g.drawImage (scene, still.getBounds().toFloat());
        paintEntireComponent (g, false);
    }
    devRun.still.deleteFile();
    if (auto stream = devRun.still.createOutputStream())
        devRun.stillWritten = juce::PNGImageFormat().writeImageToStream (still, *stream);
}

void KestrineEditor::tourStep (const juce::String& step)
{
    // "park", "clean" and "dirty" move the lever; "size W H" resizes the editor; any other word
    // only names a pause.
    auto words = juce::StringArray::fromTokens (step, " ", "");
    const auto word = words[0].toLowerCase();
    const int position = word == "park" ? 0 : word == "clean" ? 1 : word == "dirty" ? 2 : -1;
    if (position >= 0 && channelLever != nullptr)
        channelLever->moveTo (juce::jmin (position, channelLever->positionCount() - 1), true);
    else if (word == "size" && words.size() >= 3)
        setSize (juce::jlimit (960, 2048, words[1].getIntValue()), juce::jlimit (540, 1153, words[2].getIntValue()));

    int held = 0;
    double megabytes = 0.0;
    for (int i = 0; i < lightCount; ++i)
        if (const auto& set = lightSets.slot ((Light) i))
        {
            ++held;
            megabytes += layerMegabytes (*set);
        }
    devRun.log.appendText (memoryLine (step, held, lightSets.scale(), megabytes, lightSets.blendRecords().inUse(),
                                       face::Console::residentMegabytes()),
                           false, false, nullptr);
}
} // namespace dunmere::kestrine
#endif
