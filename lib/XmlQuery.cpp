/*
 * Evaluates one XPath expression on construction and keeps plain pointers to the nodes found, so
 * the document must outlive the object.
 */
#include "XmlQuery.h"

#include <libxml/xpathInternals.h>

XmlQuery::XmlQuery(xmlDoc *doc, const std::string &expression, const std::map<std::string, std::string> &variables)
    : context(xmlXPathNewContext(doc))
{
    if (!context)
        return;
    // Variables must be registered before the evaluation, which fails on an unknown one.
    for (const auto &variable : variables)
        xmlXPathRegisterVariable(context.get(), BAD_CAST variable.first.c_str(),
                                 xmlXPathNewCString(variable.second.c_str()));
    result.reset(xmlXPathEvalExpression(BAD_CAST expression.c_str(), context.get()));
    // An expression such as "count(//a)" yields a number without a node set, and selected stays
    // empty.
    if (!result || !result->nodesetval || result->nodesetval->nodeNr == 0 || !result->nodesetval->nodeTab)
        return;
    selected.assign(result->nodesetval->nodeTab, result->nodesetval->nodeTab + result->nodesetval->nodeNr);
}
