// Any bytes as a release service's answer: the flat reader, the maker answer and the notes
// cleaner never fail loudly, and what they let through is what the rules allow.
#include "appkit/VersionTexts.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace corvanel::appkit;
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);

    std::vector<JsonMember> members;
    if (readFlatObject (bytes, members))
    {
        if (members.size() > 32)
            std::abort();
        for (const auto& m : members)
            if (! isWellFormedUtf8 (m.key) || (m.kind == JsonMember::Kind::text && ! isWellFormedUtf8 (m.text)))
                std::abort();
    }

    const auto answer = readSiteAnswer (bytes);
    if (answer.valid && (! isStrictVersion (answer.latest) || parseVersion (answer.latest).isZero()))
        std::abort();

    const auto notes = sanitizeNotes (bytes);
    if (! isWellFormedUtf8 (notes) || notes.size() > 4000)
        std::abort();

    (void) isNewer (bytes, bytes.substr (size / 2));
    (void) normalizedVersion (bytes);
    return 0;
}
