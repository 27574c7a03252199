/*
 * Exports the capture that is playing as a model file of its own. saveCapture drives the rest: it
 * takes the bytes from the replaceable source or from playingCapture, builds a suggested name in
 * the last used folder, and hands a write callback to a dialog. The write happens only when that
 * dialog answers, after saveCapture has returned, so the callback carries what it needs.
 * clockPosition stands apart and only turns an angle text into a clock position.
 */
#include "console/CaptureSaving.h"

#include "appkit/AboutContent.h"
#include "appkit/SettingsStore.h"
#include "appkit/TextHelpers.h"
#include "console/Console.h"
#include "console/ConsoleMenus.h"
#include "processor/AmpProcessor.h"
#include "processor/FileNames.h"
#include "processor/Product.h"
#include "modelfiles/Dodi.h"
#include "rigplayer/DeviceLibrary.h"

#include <cmath>
#include <memory>

namespace dunmere::face
{
// Every failure on the way (no pack, no valid selection, unreadable or undecodable bytes) ends in
// nullopt, so a caller never gets a partly filled capture.
std::optional<CaptureToSave> playingCapture (AmpProcessor& amp)
{
    auto& block = amp.getCapturedBlock();
    const auto pack = block.currentPack();
    const auto& player = block.rigPlayer();
    const int index = player.selectedCapture (0);
    const auto& files = player.rigStage().captures.captures;
    if (pack == nullptr || index < 0 || index >= (int) files.size())
        return std::nullopt;
    const auto fileName = juce::String::fromUTF8 (files[(size_t) index].file.c_str());
    const auto bytes = device::readPackFile (*pack, fileName);
    if (bytes.empty())
        return std::nullopt;
    CaptureToSave capture;
    // A packed container is saved as the plain model text it holds.
    if (corvanel::neural::isDodi (bytes.data(), bytes.size()))
    {
        const auto text = corvanel::neural::dodiToJson (bytes.data(), bytes.size(), 67108864);
        if (text.empty())
            return std::nullopt;
        capture.bytes.append (text.data(), text.size());
    }
    else
        capture.bytes.append (bytes.data(), bytes.size());
    // The pack's file name may be a relative path, which the plain File constructor would object
    // to. Folder and extension are dropped, so "amps/Clean 3.json" gives "Clean 3".
    capture.name = juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension();
    return capture;
}

// The function lives in a static and is returned by reference, so an assignment lasts until it is
// replaced or cleared.
std::function<std::optional<CaptureToSave> (AmpProcessor&)>& captureSource()
{
    static std::function<std::optional<CaptureToSave> (AmpProcessor&)> source;
    return source;
}

juce::File defaultCaptureFile (const juce::String& displayName, const juce::String& captureName, const juce::File& folder)
{
    // The name must stay one file inside the folder whatever the capture calls itself.
    auto name = safeFileName (displayName + "-ZozE2-" + corvanel::appkit::cleanFileName (captureName) + ".neural");
    if (name.isEmpty())
        name = "capture.neural";
    // An empty File from childInside means the name was not accepted, and the fixed name takes its
    // place.
    const auto file = childInside (folder, name);
    return file != juce::File() ? file : folder.getChildFile ("capture.neural");
}

// Half the range points at 12 o'clock and each 30 degrees is one hour. With range 300, "0" gives
// 7, "300" gives 5, and "150" gives fmod 0, which becomes 12. Since 0 is never a real position, it
// can stand for unknown. A minus sign makes the text unknown too.
double clockPosition (const juce::String& text, double range)
{
    if (text.isEmpty() || range <= 0.0 || ! text.containsOnly ("0123456789."))
        return 0.0;
    const double x = text.getDoubleValue();
    double position = std::fmod ((x - range / 2.0) / 30.0 + 12.0, 12.0);
    if (position <= 0.0)
        position += 12.0;
    return position;
}

void saveCapture (Console& c)
{
    auto& amp = c.getAmp();
    const auto capture = captureSource() ? captureSource() (amp) : playingCapture (amp);
    // The emptiness check matters beyond saving a dialog: replaceWithData with no bytes deletes
    // the target file.
    if (! capture || capture->bytes.isEmpty())
        return;
    auto& settings = amp.getSettingsStore();
    juce::File start (settings.get (corvanel::appkit::settingsKeys::captureFolder, {}).toString());
    // An unset, relative or vanished folder falls back to the user's documents.
    if (! juce::File::isAbsolutePath (start.getFullPathName()) || ! start.isDirectory())
        start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto suggested = defaultCaptureFile (displayNameOf (amp.getProduct().id), capture->name, start);

    // The bytes are copied into the callback because the dialog outlasts this call. The settings
    // are held by reference, so the store must outlive the dialog.
    auto write = [bytes = capture->bytes, &settings] (const juce::File& chosen) {
        if (chosen == juce::File())
            return;
        // The folder is remembered before writing, so it is kept even when the write fails.
        settings.set (corvanel::appkit::settingsKeys::captureFolder, chosen.getParentDirectory().getFullPathName());
        if (! chosen.replaceWithData (bytes.getData(), bytes.getSize()))
            corvanel::appkit::showNotSaved ("The capture could not be written to\n" + chosen.getFullPathName());
    };
    if (consoleDialogs().chooseSaveFile)
    {
        consoleDialogs().chooseSaveFile (suggested, std::move (write));
        return;
    }
    // The chooser must exist until its callback runs; the callback's own shared pointer keeps it
    // alive.
    auto chooser = std::make_shared<juce::FileChooser> ("Save the capture", suggested, "*.neural");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [chooser, write] (const juce::FileChooser& fc) { write (fc.getResult()); });
}
} // namespace dunmere::face
