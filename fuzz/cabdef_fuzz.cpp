// Any bytes as a cabinet text: the section reader and the option overlay take every text, and
// every definition cabFromText accepts is written by cabToText into text that reads back and
// writes to the same text again.
#include "cabir/CabDocuments.h"
#include "cabir/CabText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    cabir::readSections(text);
    cabir::readCabDocument(text);
    cabir::readCabDocument(text, { "a", "hornless" });

    const auto cab = cabir::cabFromText(text);
    if (!cab)
        return 0;
    const auto written = cabir::cabToText(*cab);
    if (written.empty())
        return 0; // a field the writer cannot express
    const auto again = cabir::cabFromText(written);
    if (!again)
        std::abort(); // the reader refuses what the writer wrote
    if (cabir::cabToText(*again) != written)
        std::abort();
    return 0;
}
