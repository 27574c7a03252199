/*
 * Screens raw bytes before XML parsing, with the encoding tests first and then a plain search for
 * processing instructions past an optional byte order mark, white space and declaration.
 */
#include "processor/XmlText.h"

#include <string_view>

namespace dunmere
{
juce::Result checkXmlText (const void* data, size_t size)
{
    const std::string_view text (static_cast<const char*> (data), size);
    if (text.find ('\0') != std::string_view::npos)
        return juce::Result::fail ("The text holds a NUL byte.");
    // The size test comes first, so that the cast to int cannot change the length.
    if (size > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text.data(), (int) size))
        return juce::Result::fail ("The text is not UTF-8.");

    auto rest = text;
    if (rest.substr (0, 3) == "\xef\xbb\xbf")
        rest.remove_prefix (3);
    // For text of white space alone the search gives npos, and the minimum then removes just what
    // is there.
    rest.remove_prefix (std::min (rest.size(), rest.find_first_not_of (" \t\r\n")));
    if (rest.substr (0, 2) == "<?")
    {
        const auto end = rest.find ("?>");
        if (end == std::string_view::npos)
            return juce::Result::fail ("The XML declaration is not closed.");
        rest.remove_prefix (end + 2);
    }
    // A plain text search, so "<?" inside a comment or CDATA section is refused too.
    if (rest.find ("<?") != std::string_view::npos)
        return juce::Result::fail ("The text holds a processing instruction.");
    return juce::Result::ok();
}
} // namespace dunmere
