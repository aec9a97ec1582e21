#include "XmlText.h"

#include <cstdlib>

#include "XmlHolders.h"

bool is_element(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

std::optional<std::string> element_text(xmlDoc *doc, const xmlNode *node)
{
    XmlCharHolder text(xmlNodeListGetString(doc, node->children, 1));
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(text.get()));
}

std::string element_string(xmlDoc *doc, const xmlNode *node)
{
    return element_text(doc, node).value_or(std::string());
}

int element_int(xmlDoc *doc, const xmlNode *node)
{
    return static_cast<int>(std::strtol(element_string(doc, node).c_str(), nullptr, 10));
}

bool element_flag(xmlDoc *doc, const xmlNode *node)
{
    return element_string(doc, node) == "true";
}

std::optional<std::string> attribute_text(const xmlNode *node, const char *name)
{
    XmlCharHolder value(xmlGetProp(node, BAD_CAST name));
    if (!value)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(value.get()));
}
