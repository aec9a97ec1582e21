// Version comparison over any two texts, against a plain model of the RPM
// segment order and of the modifier table, quirks included.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "InstallerException.h"
#include "VersionRelease.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Walks both texts run by run, a run being digits alone or letters alone, and returns at the first
// run that differs. The order is not symmetric, so swapping the arguments does not simply flip the
// sign: "1" against "a" and "a" against "1" both give -1.
int model_compare(const std::string &a, const std::string &b)
{
    if (a == b)
        return 0;
    if (a.empty())
        return -1;
    if (b.empty())
        return 1;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        while (i < a.size() && !is_digit(a[i]) && !is_letter(a[i]))
            ++i;
        while (j < b.size() && !is_digit(b[j]) && !is_letter(b[j]))
            ++j;
        // The left side alone decides the kind of run.
        bool numeric = i < a.size() && is_digit(a[i]);
        auto in_run = numeric ? is_digit : is_letter;
        size_t i_end = i, j_end = j;
        while (i_end < a.size() && in_run(a[i_end]))
            ++i_end;
        while (j_end < b.size() && in_run(b[j_end]))
            ++j_end;
        // No run of the left side's kind on the right, or no run left on the left side after its
        // separators, ends the comparison with the left as the smaller.
        if (i_end == i || j_end == j)
            return -1;
        std::string left = a.substr(i, i_end - i), right = b.substr(j, j_end - j);
        if (numeric) {
            // Leading zeros go first, so "010" becomes "10" and "000" becomes empty. The longer
            // rest is then the larger number, which orders numbers of any length without
            // converting them to an integer that could overflow.
            left.erase(0, left.find_first_not_of('0') == std::string::npos ? left.size() : left.find_first_not_of('0'));
            right.erase(0, right.find_first_not_of('0') == std::string::npos ? right.size()
                                                                             : right.find_first_not_of('0'));
            if (left.size() != right.size())
                return left.size() > right.size() ? 1 : -1;
        }
        // A run that has ended counts as 0, so a prefix sorts before the longer run: "ab" is less
        // than "abc".
        for (size_t k = 0; k < left.size() || k < right.size(); ++k) {
            int l = k < left.size() ? static_cast<unsigned char>(left[k]) : 0;
            int r = k < right.size() ? static_cast<unsigned char>(right[k]) : 0;
            if (l != r)
                return l < r ? -1 : 1;
        }
        i = i_end;
        j = j_end;
    }
    // Texts that differ only in ways the runs ignore still do not tie: "1.0" against "1.00"
    // reaches both ends and gives -1. "1.0." against "1.0" gives 1, because the last dot is still
    // unread.
    return i == a.size() ? -1 : 1;
}

// Cuts at the last dash, so "1.0-2-3" is version "1.0-2" with release "3". Without a dash the
// release stays empty.
VersionRelease version_from(const std::string &text, int modifier)
{
    VersionRelease value;
    std::string::size_type dash = text.rfind('-');
    value.version = dash == std::string::npos ? text : text.substr(0, dash);
    value.release = dash == std::string::npos ? std::string() : text.substr(dash + 1);
    value.modifier = modifier;
    return value;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the modifiers, so an input needs at least that one.
    if (size == 0)
        return 0;
    std::vector<std::string> parts = split_input(input_text(data + 1, size - 1), '\0');
    const std::string a = parts[0], b = parts.size() > 1 ? parts[1] : std::string();

    int c = VersionRelease::compare_version_strings(a.c_str(), b.c_str());
    FUZZ_CHECK(c == model_compare(a, b), "'" + a + "' against '" + b + "' gives " + std::to_string(c));

    // One byte yields two independent values from 0 to 2: byte 5 gives 5 % 3 = 2 on the left and 5
    // / 3 % 3 = 1 on the right.
    int left_modifier = data[0] % 3, right_modifier = data[0] / 3 % 3;
    VersionRelease left = version_from(a, left_modifier), right = version_from(b, right_modifier);
    // Called for its own sake, before half versions are turned away, so that printing is tried on
    // them too.
    left.to_string();
    try {
        left.empty();
        right.empty();
    } catch (const InstallerException &) {
        // Half a version: refused, as the readers refuse it.
        return 0;
    }
    int strings = VersionRelease::compare_version_strings((left.version + "-" + left.release).c_str(),
                                                          (right.version + "-" + right.release).c_str());
    // Modifiers count only when the strings tie. A left "smaller" makes it less; a left "bigger"
    // or a right "smaller" makes it greater, so "smaller" on both sides satisfies both operators
    // at once.
    bool less = strings < 0 || (strings == 0 && left_modifier == VersionRelease::smaller);
    bool greater = strings > 0 || (strings == 0 && (left_modifier == VersionRelease::bigger ||
                                                    right_modifier == VersionRelease::smaller));
    // Equality looks at the fields themselves and needs both modifiers to be 0, so two identical
    // versions with the same nonzero modifier are not equal.
    bool equal = left.version == right.version && left.release == right.release && left_modifier == 0 &&
                 right_modifier == 0;
    FUZZ_CHECK((left < right) == less && (left > right) == greater && (left == right) == equal,
               "the order of " + left.to_string() + " and " + right.to_string() + " breaks the modifier table");
    return 0;
}
