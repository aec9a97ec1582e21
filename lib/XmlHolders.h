#ifndef ZEM_XML_HOLDERS_H
#define ZEM_XML_HOLDERS_H

#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

// Owners of the libxml2 objects a reader creates, so every early return and
// every exception releases them.
struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct XmlCharFree {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
struct XmlXPathContextFree {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct XmlXPathObjectFree {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};

using XmlDocHolder = std::unique_ptr<xmlDoc, XmlDocFree>;
using XmlCharHolder = std::unique_ptr<xmlChar, XmlCharFree>;
using XmlXPathContextHolder = std::unique_ptr<xmlXPathContext, XmlXPathContextFree>;
using XmlXPathObjectHolder = std::unique_ptr<xmlXPathObject, XmlXPathObjectFree>;

// Declared before a reader's document, so the parser is cleaned up after the
// document is freed.
struct XmlParserCleanup {
    XmlParserCleanup() = default;
    XmlParserCleanup(const XmlParserCleanup &) = delete;
    XmlParserCleanup &operator=(const XmlParserCleanup &) = delete;
    ~XmlParserCleanup() { xmlCleanupParser(); }
};

#endif
