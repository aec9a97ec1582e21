/*
 * Matches a line against a fixed set of product names, reads the three-part version behind the
 * name and maps it to code 20 or 25. One position runs through the reading helpers, which move it
 * past what they took. The code stays 0 when a step fails or the version has no mapping.
 */
#include "ServerReleaseLine.h"

#include <cctype>
#include <cstdlib>

namespace {

// A line must begin with one of these exactly, the final space included.
const char *const product_prefixes[] = {
    "Brannock Server Bare Metal ",
    "Brannock Calderra Server ",
    "Brannock Cloud Server ",
};

// Skips white space, then reads a decimal number.
bool read_number(const std::string &text, std::string::size_type &pos, unsigned int &number)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
        return false;
    // Set only once a digit is there, so a failed read leaves the caller's number as it was.
    number = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        number = number * 10 + static_cast<unsigned int>(text[pos++] - '0');
    return true;
}

bool read_char(const std::string &text, std::string::size_type &pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// Release 5.0.0 tells the two generations apart by the build number in
// parentheses.
int code_of_build(const std::string &line, std::string::size_type pos)
{
    std::string::size_type open = line.find('(', pos);
    if (open == std::string::npos)
        return 0;
    std::string::size_type start = open + 1;
    std::string::size_type close = line.find(')', start);
    std::string build = line.substr(start, close == std::string::npos ? std::string::npos : close - start);
    if (build.empty() || build.size() > 255)
        return 0;
    // 1000 gives 25, 999 gives 20.
    return std::strtol(build.c_str(), nullptr, 10) > 999 ? 25 : 20;
}

}

ServerReleaseLine::ServerReleaseLine(const std::string &line) : code(0), major(0), minor(0), patch(0)
{
    std::string::size_type pos = std::string::npos;
    for (const char *prefix : product_prefixes)
        if (line.compare(0, std::string(prefix).size(), prefix) == 0) {
            pos = std::string(prefix).size();
            break;
        }
    if (pos == std::string::npos)
        return;

    // The space after the patch number is required: a line that ends in "6.0.0" keeps code 0.
    if (!read_number(line, pos, major) || !read_char(line, pos, '.') || !read_number(line, pos, minor) ||
        !read_char(line, pos, '.') || !read_number(line, pos, patch) || !read_char(line, pos, ' '))
        return;

    // 5.5.0 gives 25 at once, 5.0.0 needs its build number, and another 5.x such as 5.1.0 keeps 0.
    if (major <= 4)
        code = 20;
    else if (major >= 6)
        code = 25;
    else if (minor == 5 && patch == 0)
        code = 25;
    else if (minor == 0 && patch == 0)
        code = code_of_build(line, pos);
}
