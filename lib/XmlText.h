#ifndef ZEM_XML_TEXT_H
#define ZEM_XML_TEXT_H

#include <charconv>
#include <optional>
#include <string>

#include <libxml/tree.h>

// The rules by which every repository description is read: elements are
// matched by exact name, an element's text is that of its direct text
// children with entity references expanded.

bool is_element(const xmlNode *node, const char *name);
// No value when the element has no text at all.
std::optional<std::string> element_text(xmlDoc *doc, const xmlNode *node);
std::string element_string(xmlDoc *doc, const xmlNode *node);
// The value of a text that is a plain decimal number in the range of Number:
// digits with an optional sign, blanks around them; a text of blanks alone
// reads as 0. No value for anything strtol would cut short or wrap.
template <typename Number>
std::optional<Number> plain_decimal(const std::string &text)
{
    const char *blanks = " \t\r\n";
    std::string::size_type begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return Number(0);
    std::string::size_type end = text.find_last_not_of(blanks) + 1;
    if (text[begin] == '+' && begin + 1 < end && text[begin + 1] != '-')
        ++begin;
    Number value;
    auto [stop, error] = std::from_chars(text.data() + begin, text.data() + end, value);
    if (error != std::errc() || stop != text.data() + end)
        return std::nullopt;
    return value;
}
// True exactly for "true".
bool element_flag(xmlDoc *doc, const xmlNode *node);
// True when the document type declares entities (general or parameter). No
// description file needs them, and each reference expands to the whole
// entity again, so a small file could stand for any amount of text.
bool declares_entities(const xmlDoc *doc);

// Whether an XML document can hold the text as it is: well-formed UTF-8 of
// XML characters only. libxml2's own decoder takes a stray continuation byte
// for the start of a sequence, and its writer then saves other bytes.
bool is_xml_text(const std::string &text);
// The code point of the well-formed UTF-8 sequence at text[i], or -1; length gets its size.
int utf8_code_point(const std::string &text, std::size_t i, std::size_t &length);
// Bytes of the XML character at text[i] in well-formed UTF-8, 0 when there is none.
std::size_t xml_char_length(const std::string &text, std::size_t i);

#endif
