/*
 * Builds a list of named TOML inputs, each paired with the exact text the writer must return for
 * it. The reader's tests parse the input, write it and compare, then do the same with the written
 * text, which must come out unchanged. The names and the order of the cases also decide the names
 * of the seed files on disk.
 */
#pragma once

// Valid documents and the text the writer makes of them; also the seeds of the fuzz corpus.

#include <string>
#include <vector>

// The expected text must itself be valid and already in the writer's form, because it is parsed
// and written a second time.
struct TomlValidCase
{
    std::string name;
    std::string text;
    std::string written;
};

// Append new cases at the end: a seed file is named after the place and name of its case, the
// third one being 03-one-key.toml. A case inserted earlier renames all files after it.
inline std::vector<TomlValidCase> tomlValidCases()
{
    // One part plus 15 more gives 16, the deepest header the reader accepts; 17 parts are refused.
    std::string deepHeader = "[t";
    for (int i = 1; i < 16; ++i)
        deepHeader += ".t";
    deepHeader += "]";

    // The writer gives each parent a header of its own, so one line in the input becomes 16: [t],
    // [t.t] and so on.
    std::string deepWritten;
    std::string path = "t";
    for (int i = 0; i < 16; ++i)
    {
        // The blank line separates headers, so there is none before the first.
        if (i > 0)
        {
            deepWritten += "\n";
            path += ".t";
        }
        deepWritten += "[" + path + "]\n";
    }

    // Numbers lose a plus sign and underscores but keep their fraction digits: +1.50 becomes 1.50,
    // and -0.000 keeps its sign while the integer -0 becomes 0. A string with a line feed is
    // written in multi-line form, except inside an array, where it stays escaped. Dotted keys turn
    // into headers. A table's plain keys come first and its subtables follow it directly, so [a],
    // [b], [a.c] is written as [a], [a.c], [b].
    return {
        { "empty", "", "" },
        { "blank lines and comments", "# only a comment\n\n   \t\n# another\r\n", "" },
        { "one key", "a = 1", "a = 1\n" },
        { "comments, blanks and carriage returns", "a=1 # one\r\n\tb = \"x\"\t\r\n", "a = 1\nb = \"x\"\n" },
        { "numbers",
          "a = -0\nb = +7\nc = 1_000\nd = -0.000\ne = +1.50\nf = -9223372036854775808\n"
          "g = 9223372036854775807\nh = 9007199254740.992\ni = 0.000000001\nj = 1_0.0_1\n",
          "a = 0\nb = 7\nc = 1000\nd = -0.000\ne = 1.50\nf = -9223372036854775808\n"
          "g = 9223372036854775807\nh = 9007199254740.992\ni = 0.000000001\nj = 10.01\n" },
        { "booleans", "t = true\nf = false", "t = true\nf = false\n" },
        { "strings and escapes",
          "a = \"tab\there\"\nb = \"\\u00e9\\U0001F600\"\nc = \"\\u0001\\u007f\"\n"
          "d = \"\\b\\f\\n\\r\\t\\\"\\\\\"\ne = \"\"\nf = \"\xC3\xA9\"\n",
          "a = \"tab\there\"\nb = \"\xC3\xA9\xF0\x9F\x98\x80\"\nc = \"\\u0001\\u007F\"\n"
          "d = \"\"\"\n\\b\\f\n\\r\t\"\\\\\"\"\"\ne = \"\"\nf = \"\xC3\xA9\"\n" },
        { "multi-line strings",
          "a = \"\"\"\nline1\r\nline2\"\"\"\nb = \"\"\"x\"\"\"\"\"\nc = \"\"\"one \\\n   \n   two\"\"\"\n"
          "d = \"\"\"a\n\"b\"\"\"\"\"\ne = \"\"\"\"\"\"\n",
          "a = \"\"\"\nline1\nline2\"\"\"\nb = \"x\\\"\\\"\"\nc = \"one two\"\n"
          "d = \"\"\"\na\n\"b\\\"\\\"\"\"\"\ne = \"\"\n" },
        { "arrays",
          "a = [\n  1, # one\n  2,\n]\nb = []\nc = [\"x\\ny\", \"z\"]\nd = [ 0.5 , 1.25 ]\ne = [true,false,]\n",
          "a = [1, 2]\nb = []\nc = [\"x\\ny\", \"z\"]\nd = [0.5, 1.25]\ne = [true, false]\n" },
        { "inline tables",
          "a = {b = 1, c.d = \"x\",  e = {}}\nf = {}\ng = { h = [1, 2] }\n",
          "a = { b = 1, c = { d = \"x\" }, e = {} }\nf = {}\ng = { h = [1, 2] }\n" },
        { "arrays of inline tables",
          "a = [{b = 1}, {b = 2},]\nc = { d = [ {e = 1} ] }\n",
          "a = [\n    { b = 1 },\n    { b = 2 },\n]\nc = { d = [{ e = 1 }] }\n" },
        { "arrays of sections",
          "[[s]]\nn = 1\n[[s]]\nn = 2\n[[s.in]]\nm = 3\n",
          "[[s]]\nn = 1\n\n[[s]]\nn = 2\n\n[[s.in]]\nm = 3\n" },
        { "quoted keys",
          "\"a.b\" = 1\n\"\" = 2\n\"a b\" = 3\n\"\\u00e9\" = 4\n[\"x y\".z]\nw = 5\n",
          "\"a.b\" = 1\n\"\" = 2\n\"a b\" = 3\n\"\xC3\xA9\" = 4\n\n[\"x y\"]\n\n[\"x y\".z]\nw = 5\n" },
        { "dotted keys and blanks around dots",
          "a . b = 1\na.\"c\" . d = 2\n[s]\nx.y = 3\n",
          "[a]\nb = 1\n\n[a.c]\nd = 2\n\n[s]\n\n[s.x]\ny = 3\n" },
        { "sections in written order",
          "[a]\nx = 1\n[b]\ny = 2\n[a.c]\nz = 3\n[ b . d ]  # comment\n",
          "[a]\nx = 1\n\n[a.c]\nz = 3\n\n[b]\ny = 2\n\n[b.d]\n" },
        { "a deeper header before its parent", "[x.y]\nv = 1\n[x]\nw = 2\n", "[x]\nw = 2\n\n[x.y]\nv = 1\n" },
        { "header of 16 parts", deepHeader + "\n", deepWritten },
        { "cabinet definition",
          "name = \"Factory \xC2\xB7 Crunch\"\r\ncabir = 1\r\nbox = \"4x12-closed\"\r\nback = \"closed\"\r\n"
          "horn = false\r\nhorn_db = -6\r\nblend = 0.350\r\n\r\n[mic.a]\r\non = true\r\nmodel = \"sm57\"\r\n"
          "x = -0.075\r\ny = 0.000\r\ndistance = 0.025\r\nangle = 15.0\r\n\r\n[mic.b]\r\non = false\r\n",
          "name = \"Factory \xC2\xB7 Crunch\"\ncabir = 1\nbox = \"4x12-closed\"\nback = \"closed\"\n"
          "horn = false\nhorn_db = -6\nblend = 0.350\n\n[mic]\n\n[mic.a]\non = true\nmodel = \"sm57\"\n"
          "x = -0.075\ny = 0.000\ndistance = 0.025\nangle = 15.0\n\n[mic.b]\non = false\n" },
    };
}
