/*
 * Orders, prints and checks version-release pairs. The ordering operators join both fields with a
 * dash, pass the result to compare_version_strings, and let the modifier decide only when the two
 * strings are identical. Equality skips that path and compares the fields themselves.
 */
#include "VersionRelease.h"

#include <cctype>
#include <cstring>

#include "InstallerException.h"

void VersionRelease::clear()
{
    version.clear();
    release.clear();
    modifier = none;
}

bool VersionRelease::empty() const
{
    if (version.empty() && release.empty())
        return true;
    if (!version.empty() && !release.empty())
        return false;
    // A half-filled pair, such as version "7" with no release, counts neither as empty nor as
    // filled. The modifier plays no part in this test.
    throw INSTALLER_EXCEPTION("empty", "VersionRelease object has version '" + version + "' and release '" +
                                           release + "' - impossible situation");
}

std::string VersionRelease::to_string() const
{
    const char *prefix = modifier == bigger ? "> " : modifier == smaller ? "< " : "";
    return prefix + version_release();
}

// Segment comparison in the manner of RPM, with its quirks kept: the run type
// follows the left side, an empty run loses either way, and when both strings
// are used up the left one counts as the lesser.
int VersionRelease::compare_version_strings(const char *a, const char *b)
{
    // The only way to get 0. "1.0" and "1-0" have equal segments but still differ, so they run
    // through the loop and give -1.
    if (std::strcmp(a, b) == 0)
        return 0;

    // Copies, because the loop writes zero bytes into the strings to end segments.
    std::string left(a), right(b);
    char *p = &left[0];
    char *q = &right[0];
    if (*p == '\0')
        return -1;
    if (*q == '\0')
        return 1;

    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };

    while (*p != '\0' && *q != '\0') {
        while (*p != '\0' && !alnum(*p))
            ++p;
        while (*q != '\0' && !alnum(*q))
            ++q;

        bool numeric = digit(*p);
        char *one = p, *two = q;
        if (numeric) {
            while (digit(*p))
                ++p;
            while (digit(*q))
                ++q;
        } else {
            while (alpha(*p))
                ++p;
            while (alpha(*q))
                ++q;
        }
        // "1.a" against "1.1" looks for letters and finds none on the right; "1.1" against "1.a"
        // looks for digits and finds none there. Both give -1.
        if (one == p || two == q)
            return -1;

        // The zero bytes let strlen and strcmp see one segment only; the saved characters go back
        // before the next round.
        char saved_left = *p, saved_right = *q;
        *p = '\0';
        *q = '\0';
        if (numeric) {
            while (*one == '0')
                ++one;
            while (*two == '0')
                ++two;
            // With leading zeros gone, the longer number is the greater, so numbers of any length
            // compare without overflow: "10" beats "9" by length, and "007" equals "7".
            size_t left_length = std::strlen(one), right_length = std::strlen(two);
            if (left_length > right_length)
                return 1;
            if (left_length < right_length)
                return -1;
        }
        int c = std::strcmp(one, two);
        if (c != 0)
            return c < 0 ? -1 : 1;
        *p = saved_left;
        *q = saved_right;
    }
    // What is left over decides: "1.2.1" against "1.2" still has ".1" on the left and gives 1.
    return *p == '\0' ? -1 : 1;
}

bool VersionRelease::operator<(const VersionRelease &other) const
{
    int c = compare_version_strings(version_release().c_str(), other.version_release().c_str());
    return c < 0 || (c == 0 && modifier == smaller);
}

bool VersionRelease::operator>(const VersionRelease &other) const
{
    int c = compare_version_strings(version_release().c_str(), other.version_release().c_str());
    // For the same text, a pair marked bigger is above a plain one, and a plain one is above a
    // pair marked smaller.
    return c > 0 || (c == 0 && (modifier == bigger || other.modifier == smaller));
}

bool VersionRelease::operator==(const VersionRelease &other) const
{
    return version == other.version && release == other.release && modifier == none && other.modifier == none;
}
