// Each deliverable's editor: the console, installed into the processor's editor hook when the
// program or plug-in is loaded.
#include "console/EditorCreation.h"

namespace
{
const bool consoleInstalled = [] {
    dunmere::face::installConsoleEditor();
    return true;
}();
} // namespace
