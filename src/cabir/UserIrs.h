#pragma once

// The user's own impulse responses: the folder "IRs" in the product's user folder, the test
// that tells an IR file from other files, and the listing of the folder as a tree and a list.

#include <juce_core/juce_core.h>

#include <vector>

namespace cabir
{

// The user IR folder inside the product's user folder; created with its parents when missing
// (a failure is ignored).
juce::File userIrFolder(const juce::File& userFolder);

// An existing file with the extension wav, aif or aiff (any case), not hidden by a leading dot.
bool isIrFile(const juce::File& file);

struct IrNode
{
    juce::File file;
    bool isFolder = false;
    std::vector<IrNode> children; // folders first, then files; each in natural order
};

// The tree under the folder: every subfolder (even without IR files) and every IR file,
// hidden entries left out. Links are followed, but a folder is never entered twice on one path.
std::vector<IrNode> irTree(const juce::File& folder);

// The IR files of the tree, depth first in tree order.
std::vector<juce::File> irFiles(const juce::File& folder);

} // namespace cabir
