// The markup parser: any text converts, and cells that markup can express
// write back to markup that converts to the same cells.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Markup.h"

namespace {

// Line drawing has no character to write back, and markup has no way to
// write a backslash before a tag, a tab cell (a bullet may hold one) or a
// pair above 99 (two pairs turned on together OR their numbers).
bool writable_as_markup(const chtype *cells, int length)
{
    for (int i = 0; i < length; ++i)
        if ((cells[i] & A_ALTCHARSET) || (cells[i] & A_CHARTEXT) == '\\' ||
            (cells[i] & A_CHARTEXT) == '\t' || PAIR_NUMBER(cells[i]) > 99)
            return false;
    return true;
}

void check_round_trip(const std::string &line)
{
    int length = -1, alignment = -1;
    chtype *cells = markup_to_cells(line.c_str(), &length, &alignment);
    FUZZ_CHECK(cells, "no cells for the line");
    FUZZ_CHECK(length >= 0, "negative length");
    FUZZ_CHECK(alignment == LEFT || alignment == RIGHT || alignment == CENTER, "unknown alignment");
    FUZZ_CHECK(cells[length] == 0 || length == 0, "cells not terminated at their length");
    if (length > 0 && writable_as_markup(cells, length)) {
        char *markup = cells_to_markup(cells);
        FUZZ_CHECK(markup, "no markup for the cells");
        int again_length = -1;
        chtype *again = markup_to_cells(markup, &again_length, nullptr);
        FUZZ_CHECK(again_length == length, "markup of the cells converts to another length: " + std::string(markup));
        for (int i = 0; i < length; ++i)
            FUZZ_CHECK(again[i] == cells[i], "markup of the cells converts to other cells: " + std::string(markup));
        free_cells(again);
        free_string(markup);
    }
    free_cells(cells);

    std::vector<char> path(257);
    parse_file_link(line.c_str(), path.data());
    parse_position(line.c_str());
    std::vector<char> stripped(line.c_str(), line.c_str() + line.size() + 1);
    strip_string(2, stripped.data());
    free_string(base_name(line.c_str()));
    free_string(dir_name(line.c_str()));
    free_string_list(split_string(line.c_str(), ','));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Line drawing as on a terminal that has it; before the screen starts
    // curses leaves every such character 0.
    static bool drawing = [] {
        for (int c = 0; c < 128; ++c)
            acs_map[c] = static_cast<chtype>(c) | A_ALTCHARSET;
        return true;
    }();
    (void)drawing;
    // Markup arrives as C strings, one line each.
    std::vector<std::string> lines = split_input(input_text(data, size), '\n');
    std::vector<const char *> texts;
    for (std::string &line : lines) {
        line = line.c_str();
        texts.push_back(line.c_str());
    }
    chtype **cells = nullptr;
    int *lengths = nullptr, *alignments = nullptr;
    int count = static_cast<int>(texts.size());
    FUZZ_CHECK(convert_markup_lines(texts.data(), count, &cells, &lengths, &alignments), "the lines do not convert");
    free_markup_lines(cells, count, lengths, alignments);
    for (const std::string &line : lines)
        check_round_trip(line);
    return 0;
}
