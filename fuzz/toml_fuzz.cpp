// Any bytes: parseToml gives a table or a numbered error, and every table it accepts is
// written by writeToml into text that reads back to the same written text.
#include "cabir/Toml.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = cabir::parseToml(text);
    if (!parsed.ok())
    {
        if (parsed.error.code < 0 || parsed.error.code > 31 || parsed.error.line < 1 || parsed.error.column < 1)
            std::abort();
        return 0;
    }
    const auto written = cabir::writeToml(*parsed.table);
    if (!written)
        std::abort(); // the reader accepted what the writer refuses
    const auto again = cabir::parseToml(*written);
    if (!again.ok())
        std::abort();
    const auto rewritten = cabir::writeToml(*again.table);
    if (!rewritten || *rewritten != *written)
        std::abort();
    return 0;
}
