/*
 * Compares xpath_number with libxml2's own evaluation of number() over a list of texts. The
 * expected values are computed at run time, so the library itself is the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <libxml/xpathInternals.h>

#include "XmlHolders.h"
#include "XmlOutline.h"

namespace {

// What XPath's number() makes of the text.
double number_by_xpath(const std::string &text)
{
    // The context is made for a document, so the smallest one is parsed; 4 is the length of
    // "<a/>".
    XmlDocHolder doc(xmlReadMemory("<a/>", 4, nullptr, nullptr, 0));
    XmlXPathContextHolder context(xmlXPathNewContext(doc.get()));
    // Passing the text as a variable avoids having to quote it inside the expression.
    xmlXPathRegisterVariable(context.get(), BAD_CAST "t", xmlXPathNewCString(text.c_str()));
    XmlXPathObjectHolder result(xmlXPathEvalExpression(BAD_CAST "number($t)", context.get()));
    return result->floatval;
}

TEST(XmlOutline, NumbersAsXPathReadsThem)
{
    // The ids of the description files are matched by this value.
    const char *texts[] = {"220",  " 220 ", "0220.0", "\t7\r\n", "-3",  "-",   "",     "22x",  "+5",
                           "1 2",  "1.",    ".",      ".5",     "5e1", "5E+1", "2.5e-1", "e5", "-e5",
                           "0x10", "1e",    "0.000000000000000000000000001", "123456789012345678901234567890"};
    for (const char *text : texts) {
        double expected = number_by_xpath(text);
        double got = xpath_number(text);
        // NaN is unequal even to itself, so texts that are no number need a check of their own.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << "'" << text << "' gave " << got;
        else
            EXPECT_EQ(got, expected) << "'" << text << "'";
    }
}

}
