/*
 * Reads elements out of libxml2 trees and judges whether raw bytes are well-formed UTF-8 that XML
 * may hold. The element readers build on one another: element_flag compares the result of
 * element_string, which puts an empty string where element_text has no value. The text checks do
 * the same, is_xml_text stepping through a string by the lengths that xml_char_length gets from
 * the strict decoder. No state is kept between calls.
 */
#include "XmlText.h"


#include <libxml/chvalid.h>
#include <libxml/hash.h>

#include "XmlHolders.h"

bool declares_entities(const xmlDoc *doc)
{
    // Only the internal subset is looked at; a null document counts as declaring nothing.
    const xmlDtd *subset = doc ? doc->intSubset : nullptr;
    if (!subset)
        return false;
    for (void *table : {subset->entities, subset->pentities})
        if (table && xmlHashSize(static_cast<xmlHashTablePtr>(table)) > 0)
            return true;
    return false;
}

bool is_element(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

std::optional<std::string> element_text(xmlDoc *doc, const xmlNode *node)
{
    // libxml2 allocates the string and leaves it to the caller, hence the holder; the result is
    // copied out before the holder goes.
    XmlCharHolder text(xmlNodeListGetString(doc, node->children, 1));
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(text.get()));
}

std::string element_string(xmlDoc *doc, const xmlNode *node)
{
    return element_text(doc, node).value_or(std::string());
}

bool element_flag(xmlDoc *doc, const xmlNode *node)
{
    return element_string(doc, node) == "true";
}

namespace {

// The code point of the well-formed UTF-8 sequence at text, or -1; length
// gets its size.
int utf8_code_point(const unsigned char *text, size_t left, size_t &length)
{
    // Read before left is looked at, so the caller must pass at least one byte.
    unsigned char lead = text[0];
    int value;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
    } else {
        // Continuation bytes (0x80 to 0xbf), the leads 0xc0 and 0xc1, which could only start
        // overlong forms, and anything above 0xf4.
        return -1;
    }
    if (left < length)
        return -1;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xc0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: c3 a9 gives 0x03, then 0x03 << 6 | 0x29 = 0xe9.
        value = (value << 6) | (text[i] & 0x3f);
    }
    // Indexed by length, the smallest value that needs so many bytes: e0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    static const int shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < shortest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return -1;
    return value;
}

}

int utf8_code_point(const std::string &text, std::size_t i, std::size_t &length)
{
    return utf8_code_point(reinterpret_cast<const unsigned char *>(text.data()) + i, text.size() - i, length);
}

std::size_t xml_char_length(const std::string &text, std::size_t i)
{
    size_t length = 0;
    int c = utf8_code_point(text, i, length);
    // A well-formed character that XML forbids, such as 0x01, also gives 0, just like a broken
    // sequence.
    return c < 0 || !xmlIsCharQ(c) ? 0 : length;
}

bool is_xml_text(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = xml_char_length(text, i);
        // Leaving here also keeps the loop finite, since a length of 0 would never move i on.
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
