// Each deliverable's editor: the product's dashboard, installed into the processor's editor hook
// when the program or plug-in is loaded.
#include "editor/KestrineEditor.h"

namespace
{
const bool editorInstalled = [] {
    dunmere::kestrine::installEditor();
    return true;
}();
} // namespace
