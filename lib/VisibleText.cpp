/*
 * Makes foreign text fit to show, one character at a time. visible_text steps forward by the
 * lengths character_at reports and character_start looks back with them, so both agree on where a
 * character begins.
 */
#include "VisibleText.h"

#include <algorithm>
#include <cstdio>

#include "Markup.h"
#include "XmlText.h"

TextCharacter character_at(const std::string &text, std::size_t i)
{
    std::size_t length = 0;
    const int code = utf8_code_point(text, i, length);
    // A stray byte has length 1, so a walk over broken text still moves on. 0x9b is then escaped,
    // while 0xff passes through as it is.
    if (code < 0) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        return {1, byte, byte >= 0x80 && byte <= 0x9f};
    }
    const bool control = (code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7f && code <= 0x9f);
    return {length, static_cast<unsigned>(code), control};
}

std::size_t character_start(const std::string &text, std::size_t i)
{
    // For a two-byte character at 4, a cut at 5 looks back one byte, finds length 2 and returns 4.
    if (i >= text.size())
        return text.size();
    // A character has at most three bytes after its first.
    for (std::size_t back = 1; back <= 3 && back <= i; ++back)
        if (character_at(text, i - back).length > back)
            return i - back;
    return i;
}

std::string visible_text(const std::string &text)
{
    // Most texts are plain ASCII and come back as they are.
    auto plain = [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n'; };
    if (std::all_of(text.begin(), text.end(), plain))
        return text;
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const TextCharacter character = character_at(text, i);
        if (character.control) {
            // Control characters stop below 0xa0, so two digits always fit.
            char escape[8];
            // The code is printed, not the bytes: U+009B takes two bytes in UTF-8 but shows as
            // "\x9b".
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(character.code));
            shown += escape;
        } else {
            shown.append(text, i, character.length);
        }
        i += character.length;
    }
    return shown;
}

std::string visible_markup(const std::string &text)
{
    // Escaping comes first, so the markup step gets no control characters but TAB and line feed.
    return text_as_markup(visible_text(text));
}
