/*
 * Feeds checkXmlText complete and damaged documents by pointer and length, covering byte order
 * marks, UTF-8 sequences, processing instructions and embedded NULs.
 */
#include "processor/XmlText.h"

#include <gtest/gtest.h>

#include <string>

TEST(XmlText, OnlyTextTheReaderCanBeTrustedWithPasses)
{
    using namespace std::string_literals;
    // The s suffix keeps the trailing NUL in the string's length, so the checker receives nine
    // bytes; a plain literal would lose it.
    const std::pair<std::string, bool> cases[] = {
        { "<state a=\"1\"/>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<state/>", true },
        { "\xef\xbb\xbf  <?xml version=\"1.0\"?><state/>", true },
        { "<state name=\"Gr\xc3\xbcn\"/>", true },
        { "", true },
        { "<state/>\0"s, false },
        { "<state a=\"\xff\"/>", false },
        { "<state a=\"\xc3\"/>", false },
        { "<state><?x?>t</state>", false },
        { "<?xml version=\"1.0\"?><?second?><state/>", false },
        { "<?xml version=\"1.0\"", false },
    };
    for (const auto& [text, passes] : cases)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(dunmere::checkXmlText (text.data(), text.size()).wasOk(), passes);
    }
}
