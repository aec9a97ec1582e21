/*
 * Checks how text is made fit to show: control characters become \x escapes, a cut is moved back
 * to the start of a UTF-8 character, and markup is shown as text. The special bytes are written as
 * escapes, so the tables do not depend on the encoding of the source.
 */
#include <gtest/gtest.h>

#include <string>

#include "VisibleText.h"

TEST(VisibleText, ControlCharactersAreShownAndEverythingElseStays)
{
    // A \x escape in a literal swallows every hex digit behind it, so "\x9B" "2J" is split in two.
    // The text with NUL gives its length, 4, or it would end after the "a".
    struct Case {
        const char *name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text", "ZEM Core 6.0-1 <b> & \\x", "ZEM Core 6.0-1 <b> & \\x"},
        {"tab and line feed", "a\tb\nc", "a\tb\nc"},
        {"carriage return and backspace", "ok\rALL FINE\b", "ok\\x0dALL FINE\\x08"},
        {"escape sequence", "\x1b[2J", "\\x1b[2J"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 controls", "\xC2\x9B" "2J \xC2\x80\xC2\x9F", "\\x9b2J \\x80\\x9f"},
        {"a lone C1 byte", "a\x9B" "2J", "a\\x9b2J"},
        {"UTF-8 whose bytes look like C1", "\xC5\x9B \xE2\x80\x9C\xF0\x9F\x93\xA6 \xC2\xA0",
         "\xC5\x9B \xE2\x80\x9C\xF0\x9F\x93\xA6 \xC2\xA0"},
        {"other bytes that are not UTF-8", "\xFF\xC3(", "\xFF\xC3("},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(visible_text(c.text), c.shown) << c.name;
        // A second pass must change nothing, which holds because backslashes are left alone.
        EXPECT_EQ(visible_text(c.shown), c.shown) << c.name << " shown again";
    }
}

TEST(VisibleText, CutsKeepCharactersWhole)
{
    // In "x" plus a four-byte character that one fills positions 1 to 4, so a cut at 4 moves back
    // to 1. A cut at 70 is limited to the length, 3.
    struct Case {
        const char *name;
        std::string text;
        std::size_t at;
        std::size_t start;
    } cases[] = {
        {"ASCII", "abc", 1, 1},
        {"the first byte of a character", "a\xc3\xa9", 1, 1},
        {"inside a two-byte character", "a\xc3\xa9", 2, 1},
        {"inside a three-byte character", "\xe4\xb8\x80", 2, 0},
        {"inside a four-byte character", "x\xf0\x9f\x93\xa6", 4, 1},
        {"the end", "a\xc3\xa9", 3, 3},
        {"past the end", "a\xc3\xa9", 70, 3},
        {"a stray continuation byte is a character of its own", "a\xa9\xa9", 2, 2},
        {"a sequence cut short is bytes of their own", "\xe4\xb8" "a", 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(character_start(c.text, c.at), c.start) << c.name;
}

TEST(VisibleText, MarkupShowsTheTextAsText)
{
    EXPECT_EQ(visible_markup("</9>red\r"), "\\</9>red\\x0d");
}
