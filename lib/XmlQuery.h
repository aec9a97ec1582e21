#ifndef ZEM_XML_QUERY_H
#define ZEM_XML_QUERY_H

#include <map>
#include <string>
#include <vector>

#include "XmlHolders.h"

// One XPath selection over a document; the context and the result live as
// long as the object. Values handed in as variables ($name in the expression)
// are compared as data and never change what the expression means.
class XmlQuery
{
public:
    XmlQuery(xmlDoc *doc, const std::string &expression,
             const std::map<std::string, std::string> &variables = {});

    // The selected nodes in document order; none when the expression selects
    // no node set or cannot be evaluated.
    const std::vector<xmlNode *> &nodes() const { return selected; }

private:
    XmlXPathContextHolder context;
    XmlXPathObjectHolder result;
    std::vector<xmlNode *> selected;
};

#endif
