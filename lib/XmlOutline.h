#ifndef ZEM_XML_OUTLINE_H
#define ZEM_XML_OUTLINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A description file read once into what its readers look at: the elements in
// document order with their names, parents, attributes and text, read by the
// same rules as XmlText (direct text children). Comments, processing
// instructions and the tree of libxml2 are not kept, so the outline costs
// about the bytes of the file.
class XmlOutline
{
public:
    using Index = std::uint32_t;
    static constexpr Index none = UINT32_MAX;

    enum class ReadResult { read, not_xml, declares_entities };
    // The file is read as the bytes on disk, never inflated. not_xml: it
    // cannot be opened or is not well-formed XML.
    ReadResult read(const std::string &path);

    // The document's address as libxml2 records it for the file.
    const std::string &url() const { return document_url; }
    // The number of elements; their indexes are 0 (the root) up to it, in
    // document order.
    Index size() const { return static_cast<Index>(elements.size()); }
    Index root() const { return elements.empty() ? none : 0; }
    Index parent(Index element) const { return elements[element].parent; }
    Index first_child(Index element) const;
    Index next_sibling(Index element) const;
    // One past the last element below it.
    Index subtree_end(Index element) const { return elements[element].end; }

    const std::string &name(Index element) const { return names[elements[element].name]; }
    bool is(Index element, const char *name) const;
    // No value when the element has no text at all.
    std::optional<std::string> text(Index element) const;
    std::string string(Index element) const;
    bool flag(Index element) const;
    // No value when the element has no such attribute.
    std::optional<std::string> attribute(Index element, const char *name) const;

private:
    struct Element {
        Index parent;
        Index end;
        std::uint32_t text;
        std::uint32_t name;
    };
    struct Attribute {
        Index element;
        std::uint32_t value;
        std::uint32_t name;
    };

    std::uint32_t name_id(const char *name, std::unordered_map<std::string, std::uint32_t> &known);
    std::uint32_t store(const std::string &text);
    const char *stored(std::uint32_t offset) const { return texts.c_str() + offset; }

    std::string document_url;
    std::vector<Element> elements;
    std::vector<Attribute> attributes;
    std::vector<std::string> names;
    // Every text, each ended by a zero byte (which XML text cannot hold).
    std::string texts;
};

// The numeric value XPath gives a text: blanks around an optional minus,
// digits with an optional fraction and exponent; anything else is not a
// number (NaN), which equals nothing.
double xpath_number(const std::string &text);

#endif
