#ifndef ZEM_VISIBLE_TEXT_H
#define ZEM_VISIBLE_TEXT_H

#include <cstddef>
#include <string>

// Text that is not the program's own (names, descriptions, versions, file
// names, what servers and scripts say) on its way to a terminal, a log or a
// screen: the control characters that move the cursor or begin a terminal
// sequence are shown as "\x" and two hex digits instead. They are the C0
// controls but TAB and line feed, DEL and the C1 controls U+0080 to U+009F,
// also as a lone byte 0x80 to 0x9F that is no part of UTF-8, which a
// terminal of 8-bit characters acts on. The program's own texts hold none.
std::string visible_text(const std::string &text);

// The character at text[i]: its bytes (a byte that is no part of UTF-8
// counts as one), its code and whether visible_text shows it escaped.
struct TextCharacter {
    std::size_t length;
    unsigned code;
    bool control;
};
TextCharacter character_at(const std::string &text, std::size_t i);

// Where a cut at byte i keeps every character whole: the first byte of the
// character that holds byte i, as character_at reads the text; the end for
// an i past it.
std::size_t character_start(const std::string &text, std::size_t i);

// The markup of a widget that shows the text as visible_text does.
std::string visible_markup(const std::string &text);

#endif
