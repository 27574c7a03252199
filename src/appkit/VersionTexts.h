#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::appkit
{
// Version texts and the answers of the release services. Nothing here throws; every failure is
// a result value.

struct Version
{
    int major = 0, minor = 0, patch = 0;
    bool isZero() const noexcept { return major == 0 && minor == 0 && patch == 0; }
};

// Lenient: "1.2.3-beta" is 1.2.3, "1.2" is 1.2.0; a part of seven digits makes it 0.0.0.
Version parseVersion (std::string_view text) noexcept;

// An optional 'v' or 'V', then three dot-separated parts of 1 to 6 digits, and nothing else.
bool isStrictVersion (std::string_view text) noexcept;

// Whether `candidate` is a usable version later than `current`.
bool isNewer (std::string_view current, std::string_view candidate) noexcept;

// The three numbers of parseVersion joined by dots.
std::string normalizedVersion (std::string_view text);

// Trimmed; a strict text loses its leading letter.
juce::String stripV (juce::String text);

struct JsonMember
{
    enum class Kind
    {
        text,
        integer,
        number,
        boolean,
        null
    };
    std::string key;
    Kind kind = Kind::null;
    std::string text;
    std::int64_t integer = 0;
    bool boolean = false;
};

// One JSON object of scalar members (at most 32, no repeated key). On failure `out` holds what
// was read so far.
bool readFlatObject (std::string_view bytes, std::vector<JsonMember>& out);

struct SiteAnswer
{
    bool valid = false;
    std::string latest;
    bool outdated = false;
    std::string url;
    std::string notes;
};

// The maker service's answer: {"schema": 1, "latest": "1.2.3", "outdated": false, "url"?, "notes"?}.
SiteAnswer readSiteAnswer (std::string_view body);

// Service-supplied notes made safe to show: at most 1000 code points, no controls, no
// direction overrides or invisible marks, trimmed.
std::string sanitizeNotes (std::string_view text);

struct ReleaseEntry
{
    std::string tag;
    bool eligible = false;
};

// The entry with the greatest strict version after `prefix`; the earliest of equals; -1 for none.
int pickRelease (const std::vector<ReleaseEntry>& entries, std::string_view prefix);

// RFC 3629 well-formed UTF-8.
bool isWellFormedUtf8 (std::string_view bytes) noexcept;
} // namespace corvanel::appkit
