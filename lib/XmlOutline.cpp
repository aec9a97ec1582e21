/*
 * Streams an XML file into flat arrays and answers questions about its elements from them.
 * Elements lie in document order and each knows where its subtree ends, so moving around is index
 * arithmetic without child lists. Names are shared through small ids, and texts are offsets into
 * one buffer. read must succeed before the lookups are used: they take indexes from it unchecked,
 * and after any other result there are no elements. xpath_number stands apart and works on a plain
 * string.
 */
#include "XmlOutline.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

#include <libxml/uri.h>
#include <libxml/xmlreader.h>

#include "SafeFile.h"
#include "XmlHolders.h"
#include "XmlText.h"

namespace {

struct XmlReaderFree {
    void operator()(xmlTextReader *reader) const { xmlFreeTextReader(reader); }
};
using XmlReaderHolder = std::unique_ptr<xmlTextReader, XmlReaderFree>;

// An element still open while the file is read, with the text gathered so far.
struct OpenElement {
    XmlOutline::Index index;
    // Set even by a text node that adds no bytes, so that text() can tell an empty text from none.
    bool has_text;
};

}

XmlOutline::Index XmlOutline::first_child(Index element) const
{
    // A first child lies right behind its parent. Take a root 0 with children 1 and 3, and 2 below
    // 1: the ends are 4, 3, 3, 4. Element 1 has child 2, as 2 < 3; element 2 has none, as 3 < 3
    // fails.
    return element + 1 < elements[element].end ? element + 1 : none;
}

XmlOutline::Index XmlOutline::next_sibling(Index element) const
{
    // The next sibling starts where this subtree ends, unless the parent's ends there too. In the
    // same example 1 leads to 3, while 2 also ends at 3, the end of its parent, and has no
    // sibling.
    Index next = elements[element].end;
    Index parent = elements[element].parent;
    Index limit = parent == none ? size() : elements[parent].end;
    return next < limit ? next : none;
}

bool XmlOutline::is(Index element, const char *name) const
{
    return names[elements[element].name] == name;
}

std::optional<std::string> XmlOutline::text(Index element) const
{
    std::uint32_t offset = elements[element].text;
    if (offset == none)
        return std::nullopt;
    return std::string(stored(offset));
}

std::string XmlOutline::string(Index element) const
{
    std::uint32_t offset = elements[element].text;
    return offset == none ? std::string() : std::string(stored(offset));
}

bool XmlOutline::flag(Index element) const
{
    // Only the exact text "true" counts; " true" or "1" is false.
    std::uint32_t offset = elements[element].text;
    return offset != none && std::strcmp(stored(offset), "true") == 0;
}

std::optional<std::string> XmlOutline::attribute(Index element, const char *name) const
{
    // Attributes are stored in element order.
    auto first = std::lower_bound(attributes.begin(), attributes.end(), element,
                                  [](const Attribute &attribute, Index wanted) { return attribute.element < wanted; });
    for (auto it = first; it != attributes.end() && it->element == element; ++it)
        if (names[it->name] == name)
            return std::string(stored(it->value));
    return std::nullopt;
}

std::uint32_t XmlOutline::name_id(const char *name, std::unordered_map<std::string, std::uint32_t> &known)
{
    // The id offered is the next free place in names and is used only if the name is new. Elements
    // and attributes share these ids.
    auto found = known.emplace(name, static_cast<std::uint32_t>(names.size()));
    if (found.second)
        names.emplace_back(name);
    return found.first->second;
}

std::uint32_t XmlOutline::store(const std::string &text)
{
    // An offset stays valid when the buffer moves as it grows; a pointer would not.
    std::uint32_t offset = static_cast<std::uint32_t>(texts.size());
    texts.append(text);
    texts.push_back('\0');
    return offset;
}

XmlOutline::ReadResult XmlOutline::read(const std::string &path)
{
    elements.clear();
    attributes.clear();
    names.clear();
    texts.clear();
    {
        XmlCharHolder url(xmlPathToURI(BAD_CAST path.c_str()));
        document_url = url ? reinterpret_cast<const char *>(url.get()) : path;
    }

    // Opened here: libxml2 opening the file by its name would inflate a
    // gzip or xz file, whatever its size once inflated.
    safe_file::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open())
        return ReadResult::not_xml;

    // Reserved only: untouched pages cost no memory, and no copy is made
    // while the outline grows to the size of the file.
    struct stat status;
    if (fstat(file.get(), &status) == 0 && status.st_size > 0) {
        texts.reserve(static_cast<std::size_t>(status.st_size));
        // A guess of one element for eight bytes; a denser file just makes the vector grow.
        elements.reserve(static_cast<std::size_t>(status.st_size) / 8);
    }

    // The same options as the tree parser of the other readers: no network,
    // no external entities, no substitution, no messages.
    XmlReaderHolder reader(xmlReaderForFd(file.get(), document_url.c_str(), nullptr,
                                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader)
        return ReadResult::not_xml;

    std::unordered_map<std::string, std::uint32_t> known_names;
    std::vector<OpenElement> open;
    // The text of each open element, by depth, so buffers are reused.
    std::vector<std::string> pending;
    // Ends the innermost open element. Everything added since it was opened lies below it, so the
    // current size is its end. Its text is stored only now because children can split it:
    // "<a>x<b/>y</a>" gives "xy" for a.
    auto close = [&]() {
        OpenElement &element = open.back();
        elements[element.index].end = size();
        if (element.has_text)
            elements[element.index].text = store(pending[open.size() - 1]);
        open.pop_back();
    };

    int status_code;
    // 1 means a node was read, 0 the end of the document, and a negative value an error.
    while ((status_code = xmlTextReaderRead(reader.get())) == 1) {
        int type = xmlTextReaderNodeType(reader.get());
        if (type == XML_READER_TYPE_ELEMENT) {
            xmlNode *node = xmlTextReaderCurrentNode(reader.get());
            // The document type lies before the root, so it is complete here
            // and no reference has been read yet.
            if (elements.empty() && declares_entities(node->doc))
                return ReadResult::declares_entities;
            Index index = size();
            Index parent = open.empty() ? none : open.back().index;
            // The end and the text stay none until close fills them in.
            elements.push_back(Element{parent, none, none, name_id(reinterpret_cast<const char *>(node->name), known_names)});
            for (xmlAttr *property = node->properties; property; property = property->next) {
                // Attributes in a namespace, such as xml:lang, are left out, so attribute() does
                // not find them.
                if (property->ns)
                    continue;
                XmlCharHolder value(xmlGetProp(node, property->name));
                if (!value)
                    continue;
                std::uint32_t name = name_id(reinterpret_cast<const char *>(property->name), known_names);
                // The index only grows from element to element, which keeps the attributes sorted
                // for the binary search in attribute().
                attributes.push_back(Attribute{index, store(reinterpret_cast<const char *>(value.get())), name});
            }
            open.push_back(OpenElement{index, false});
            if (pending.size() < open.size())
                pending.emplace_back();
            // The buffer may still hold the text of an earlier element at this depth.
            pending[open.size() - 1].clear();
            // The reader reports no end for "<a/>", so it is closed here; otherwise it would stay
            // open and take what follows as its children.
            if (xmlTextReaderIsEmptyElement(reader.get()))
                close();
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (!open.empty())
                close();
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                   type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
            if (open.empty())
                continue;
            // The string belongs to the reader and lasts only until it moves on, hence the copy.
            const xmlChar *value = xmlTextReaderConstValue(reader.get());
            if (value)
                pending[open.size() - 1].append(reinterpret_cast<const char *>(value));
            open.back().has_text = true;
        }
    }
    reader.reset();
    // An error halfway drops the elements already read, so callers never see part of a document.
    if (status_code != 0 || elements.empty() || !open.empty()) {
        elements.clear();
        return ReadResult::not_xml;
    }
    return ReadResult::read;
}

double xpath_number(const std::string &text)
{
    // Written out: libxml2's own conversion gives 0 for "not a number" until
    // its XPath module has been set up by some evaluation.
    const double not_a_number = std::nan("");
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char *cur = text.c_str();
    while (blank(*cur))
        ++cur;
    // Turns away an empty text, words and a leading plus sign: "+5" is not a number.
    if (*cur != '.' && !digit(*cur) && *cur != '-')
        return not_a_number;
    bool negative = *cur == '-';
    if (negative)
        ++cur;
    double value = 0;
    // Remembers digits before the point, so that "5." is accepted and "." is not.
    bool digits = false;
    for (; digit(*cur); ++cur) {
        value = value * 10 + (*cur - '0');
        digits = true;
    }
    if (*cur == '.') {
        ++cur;
        if (!digit(*cur) && !digits)
            return not_a_number;
        // Zeros right after the point count as places but not towards the twenty digits. For ".05"
        // there is one such zero, then fraction becomes 5 and places 2, which gives 5 / 100.
        int places = 0;
        for (; *cur == '0'; ++cur)
            ++places;
        // Digits past twenty significant ones change nothing a double holds.
        const int last = places + 20;
        double fraction = 0;
        for (; digit(*cur) && places < last; ++cur, ++places)
            fraction = fraction * 10 + (*cur - '0');
        value += fraction / std::pow(10.0, places);
        while (digit(*cur))
            ++cur;
    }
    int exponent = 0;
    bool negative_exponent = false;
    if (*cur == 'e' || *cur == 'E') {
        ++cur;
        if (*cur == '-' || *cur == '+')
            negative_exponent = *cur++ == '-';
        // The bound keeps the int from overflowing: the last step starts below 1000000 and so ends
        // at 9999999 at most. Further digits are read but ignored.
        for (; digit(*cur); ++cur)
            if (exponent < 1000000)
                exponent = exponent * 10 + (*cur - '0');
    }
    while (blank(*cur))
        ++cur;
    // Anything left makes the whole text not a number, as in "12 px" or "1 2".
    if (*cur != '\0')
        return not_a_number;
    if (negative)
        value = -value;
    // "-2.5e-1" arrives as -2.5 with exponent 1 and the negative mark, and gives -0.25.
    return value * std::pow(10.0, negative_exponent ? -exponent : exponent);
}
