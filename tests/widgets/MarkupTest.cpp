/*
 * Checks how markup text becomes curses cells, how ordinary text is escaped so that it passes
 * through that conversion unchanged, and the helpers for placement, lists, files and command line
 * options. The markup tests send their text through convert, which copies the result into a Cells
 * value, and compare it with cells put together by plain, join and repeat. Tests that use line
 * drawing or windows start a CursesTerminal first.
 */
#include "CursesTerminal.h"
#include "Markup.h"
#include "TempDir.h"
#include "WidgetParameters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct Cells
{
    std::vector<chtype> cells;
    int length;
    int alignment;
};

// Copies beyond length, so that tests can also look at the cell that closes the text. The array
// from markup_to_cells belongs to the caller and is freed here once it has been copied.
Cells convert(const char *text)
{
    // No text has a length of -1, so a length that the conversion failed to set would show up in
    // the comparison.
    Cells out{{}, -1, -1};
    chtype *cells = markup_to_cells(text, &out.length, &out.alignment);
    for (int i = 0; i < out.length + 2; ++i)
        out.cells.push_back(cells[i]);
    free_cells(cells);
    return out;
}

// Masks off the attributes and colours, so this alone cannot tell plain text from coloured text.
std::string chars(const Cells &converted)
{
    std::string text;
    for (int i = 0; i < converted.length; ++i)
        text += static_cast<char>(converted.cells[i] & A_CHARTEXT);
    return text;
}

// Cells of the text, each with one attribute.
std::vector<chtype> plain(const std::string &text, chtype attribute = 0)
{
    std::vector<chtype> cells;
    // The unsigned type matters for bytes above 127: as a negative char they would be widened with
    // ones and fill the attribute bits.
    for (unsigned char c : text)
        cells.push_back(c | attribute);
    return cells;
}

// Puts runs with different attributes together into the one row of cells that a case expects.
std::vector<chtype> join(std::initializer_list<std::vector<chtype>> parts)
{
    std::vector<chtype> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<chtype> repeat(chtype cell, int count)
{
    return std::vector<chtype>(count, cell);
}

// The expected cells leave out the closing zero, which the test checks separately. The name only
// labels a failure.
struct MarkupCase
{
    const char *name;
    const char *text;
    std::vector<chtype> cells;
    int alignment;
};

// The line-drawing cells depend on the terminal, so the cases are built once curses runs.
std::vector<MarkupCase> markup_cases()
{
    // An opening "</" turns attributes on and "<!" turns them off, for the text that follows.
    // Switching pair 5 off leaves the underline on, since only the colour bits are cleared. A tab
    // fills up to the next multiple of eight, so it gives 7 blanks after one character and 8 after
    // eight. Prefixes such as <C> count only at the very start, and an unclosed tag stays as text.
    return {
        {"plain text", "Hello", plain("Hello"), LEFT},
        {"centre prefix", "<C>Hello", plain("Hello"), CENTER},
        {"right prefix", "<R>ab", plain("ab"), RIGHT},
        {"left prefix", "<L>ab", plain("ab"), LEFT},
        {"prefix later is text", "Hello<C>", plain("Hello<C>"), LEFT},
        {"indent prefix", "<I=3>x", join({plain("   "), plain("x")}), LEFT},
        {"bullet prefix", "<B=*>item", join({plain("   "), plain("*", A_BOLD), plain(" item")}), LEFT},
        {"bold and pair on, then off", "</B/29>a<!B!29>b", join({plain("a", A_BOLD | COLOR_PAIR(29)), plain("b")}),
         LEFT},
        {"pair off clears only its bits", "</5/U>a<!5>b", join({plain("a", COLOR_PAIR(5) | A_UNDERLINE),
                                                                  plain("b", A_UNDERLINE)}),
         LEFT},
        {"every attribute letter", "</D/K/R/S>x", plain("x", A_DIM | A_BLINK | A_REVERSE | A_STANDOUT), LEFT},
        {"unknown attribute sets nothing", "</Z>x", plain("x"), LEFT},
        {"tab after one character", "a\tb", join({plain("a"), repeat(' ', 7), plain("b")}), LEFT},
        {"tab after eight characters", "abcdefgh\tb", join({plain("abcdefgh"), repeat(' ', 8), plain("b")}), LEFT},
        {"tab blanks carry no attribute", "</B>a\tb", join({plain("a", A_BOLD), repeat(' ', 7), plain("b", A_BOLD)}),
         LEFT},
        {"repeated line drawing", "<#HL(3)>", repeat(ACS_HLINE, 3), LEFT},
        {"line drawing with attributes", "</9><#LT>x", join({{ACS_LTEE | COLOR_PAIR(9)}, plain("x", COLOR_PAIR(9))}),
         LEFT},
        {"unknown line code gives nothing", "a<#ZZ>b", plain("ab"), LEFT},
        {"escaped bracket is no tag", "\\</B>x", plain("</B>x"), LEFT},
        {"backslash before other text stays", "a\\b", plain("a\\b"), LEFT},
        {"plain brackets are text", "a<b>c", plain("a<b>c"), LEFT},
        {"unclosed tag is text", "a</B", plain("a</B"), LEFT},
        {"unclosed indent is text", "<I=5", plain("<I=5"), LEFT},
        {"several items in one tag", "<#UL#HL#UR>", {ACS_ULCORNER, ACS_HLINE, ACS_URCORNER}, LEFT},
    };
}
} // namespace

TEST(MarkupTest, ConvertsTextToCells)
{
    // Has to exist before markup_cases is called, because the ACS values are read while the table
    // is built.
    CursesTerminal terminal;
    for (const auto &c : markup_cases()) {
        Cells converted = convert(c.text);
        std::vector<chtype> cells(converted.cells.begin(), converted.cells.begin() + converted.length);
        EXPECT_EQ(cells, c.cells) << c.name;
        EXPECT_EQ(converted.length, static_cast<int>(c.cells.size())) << c.name;
        EXPECT_EQ(converted.alignment, c.alignment) << c.name;
        EXPECT_EQ(converted.cells[converted.length], 0u) << c.name;
    }
}

// Escaped and then converted, a text must come back character by character, left aligned and
// without attributes. The samples hold what could be taken for markup, including a lone bracket, a
// backslash ahead of a bracket and one at the very end.
TEST(MarkupTest, TextAsMarkupShowsEveryCharacterPlain)
{
    const char *texts[] = {"Control Center <beta> </9>red<!9>", "<C>not centred", "<I=4>no indent", "<#HL(3)>",
                           "a\\<b", "ends with \\", "<", "http://host/<b>/"};
    for (const char *text : texts) {
        Cells converted = convert(text_as_markup(text).c_str());
        EXPECT_EQ(chars(converted), text);
        EXPECT_EQ(converted.alignment, LEFT) << text;
        // Compares whole cells, because chars would hide an attribute that a tag had switched on.
        EXPECT_EQ(std::vector<chtype>(converted.cells.begin(), converted.cells.begin() + converted.length),
                  plain(text))
            << text;
    }
}

// With no text to carry them, the attributes end up in cell 0, where the closing zero would
// otherwise stand. Empty and null texts both give a zero there.
TEST(MarkupTest, TagsAloneGiveTheirAttributesInTheFirstCell)
{
    Cells converted = convert("</16>");
    EXPECT_EQ(converted.length, 0);
    EXPECT_EQ(converted.cells[0], COLOR_PAIR(16));
    for (const char *empty : {"", static_cast<const char *>(nullptr)}) {
        converted = convert(empty);
        EXPECT_EQ(converted.length, 0);
        EXPECT_EQ(converted.cells[0], 0u);
        EXPECT_EQ(converted.alignment, LEFT);
    }
}

// The number has twenty digits and does not fit into 64 bits. It is cut to 4096 cells, and the
// second text adds its x to that.
TEST(MarkupTest, HugeRepeatCountsAreCapped)
{
    CursesTerminal terminal;
    EXPECT_EQ(convert("<#HL(99999999999999999999)>").length, 4096);
    EXPECT_EQ(convert("<I=99999999999999999999>x").length, 4097);
}

TEST(MarkupTest, MultiByteCharactersGiveOneCellPerByte)
{
    // The accented letter takes two bytes in UTF-8, so the text has 2 + 1 + 2 = 5 cells.
    Cells converted = convert("\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(converted.length, 5);
    EXPECT_EQ(chars(converted), "\xc3\xa9t\xc3\xa9");
}

TEST(MarkupTest, PlacementRules)
{
    struct JustifyCase
    {
        // Centring halves the free space, (10 - 4) / 2 = 3, and right alignment takes the whole of
        // it, 6. Text longer than the space starts at 0. An alignment that is a plain number, here
        // 2, is itself the offset.
        int available, length, alignment, offset;
    } justify[] = {{10, 4, CENTER, 3}, {10, 12, RIGHT, 0}, {10, 4, RIGHT, 6}, {10, 4, LEFT, 0}, {10, 4, 2, 2}};
    for (const auto &c : justify)
        EXPECT_EQ(justify_offset(c.available, c.length, c.alignment), c.offset)
            << c.available << " " << c.length << " " << c.alignment;

    struct DimensionCase
    {
        // FULL and 0 take the whole parent, and a negative size is taken off it: 80 - 10 = 70. A
        // positive size grows by extra, 20 + 2 = 22. A result above the parent's size, or below
        // zero as with -90, becomes 80.
        int parent, requested, extra, size;
    } dimensions[] = {{80, FULL, 2, 80}, {80, 0, 2, 80}, {80, -10, 2, 70}, {80, -90, 2, 80},
                      {80, 20, 2, 22},   {80, 80, 2, 80}, {80, 100, 2, 80}};
    for (const auto &c : dimensions)
        EXPECT_EQ(set_widget_dimension(c.parent, c.requested, c.extra), c.size) << c.requested;

    struct PositionCase
    {
        // Names count only in capitals. Other text is read as a number, hexadecimal included, and
        // what cannot be read gives 0, as null does.
        const char *text;
        int value;
    } positions[] = {{"TOP", TOP},   {"BOTTOM", BOTTOM}, {"LEFT", LEFT}, {"RIGHT", RIGHT},
                     {"CENTER", CENTER}, {"right", 0},   {"0x10", 16},   {nullptr, 0}};
    for (const auto &c : positions)
        EXPECT_EQ(parse_position(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(MarkupTest, AlignsBoxesInTheirParent)
{
    CursesTerminal terminal;
    WINDOW *parent = newwin(10, 40, 5, 20);
    struct AlignCase
    {
        // Positions are screen coordinates, and the parent covers columns 20 to 59 and rows 5 to
        // 14. RIGHT gives 20 + 40 - 10 = 50 and BOTTOM 5 + 10 - 4 = 11. Plain numbers are kept
        // when the box fits there, as with 30 and 7, and otherwise moved to the nearest edge. A
        // box wider than the parent starts at its left edge.
        int x, y, width, height, want_x, want_y;
    } cases[] = {
        {LEFT, TOP, 10, 4, 20, 5},      {RIGHT, BOTTOM, 10, 4, 50, 11}, {CENTER, CENTER, 10, 4, 35, 8},
        {0, 100, 10, 4, 20, 11},        {30, 7, 10, 4, 30, 7},          {RIGHT, CENTER, 60, 4, 20, 8},
    };
    for (const auto &c : cases) {
        // The call overwrites both values, so copies are passed and the messages can still show
        // the request.
        int x = c.x, y = c.y;
        align_position(parent, &x, &y, c.width, c.height);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(y, c.want_y) << c.x << "," << c.y;
    }
    delwin(parent);
}

TEST(MarkupTest, ListAndFileHelpers)
{
    // Two separators in a row give an empty part between them. An empty text gives no list at all,
    // not a list with one empty part.
    char **parts = split_string("a\n\nb", '\n');
    ASSERT_EQ(list_length(parts), 3);
    EXPECT_STREQ(parts[1], "");
    free_string_list(parts);
    EXPECT_EQ(split_string("", '\n'), nullptr);

    char path[300];
    EXPECT_TRUE(parse_file_link("<F=/tmp/x.txt>", path));
    EXPECT_STREQ(path, "/tmp/x.txt");
    EXPECT_FALSE(parse_file_link("<F=>", path));
    EXPECT_FALSE(parse_file_link("plain", path));

    char **lines = nullptr;
    EXPECT_EQ(read_file_lines("/nonexistent/file", &lines), -1);
    TempDir dir;
    // The last line is longer than one piece can be, so it comes back as two, 8191 + 809 = 9000.
    // That makes five entries from four lines.
    std::string file = dir.write("lines.txt", "one\n\ntwo\n" + std::string(9000, 'x') + "\n");
    ASSERT_EQ(read_file_lines(file.c_str(), &lines), 5);
    EXPECT_STREQ(lines[0], "one");
    EXPECT_STREQ(lines[1], "");
    EXPECT_EQ(std::string(lines[3]), std::string(8191, 'x'));
    EXPECT_EQ(std::string(lines[4]), std::string(809, 'x'));
    // The list is closed by a null pointer that is not part of the count.
    EXPECT_EQ(lines[5], nullptr);
    free_string_list(lines);
    // The sign is not counted, and zero still has one digit.
    EXPECT_EQ(digit_count(-12345), 5);
    EXPECT_EQ(digit_count(0), 1);
    // Rounds down towards minus infinity, where a plain cast to int would give -1.
    EXPECT_EQ(floor_int(-1.5), -2);
    EXPECT_EQ(ceil_int(1.2), 2);
}

TEST(WidgetParametersTest, ReadsTheToolkitOptions)
{
    const char *args[] = {"prog", "-N", "-S", "-X", "RIGHT", "-Y", "7", "-H", "FULL", "-W", "30", "-t", "Hello"};
    WidgetParameters parameters;
    // A letter followed by a colon takes the next argument as its value. The box is on unless -N
    // is given, and the shadow is off unless -S is.
    parse_parameters(&parameters, 13, const_cast<char **>(args), "NSX:Y:H:W:t:q");
    EXPECT_EQ(parameters.box, 0);
    EXPECT_EQ(parameters.shadow, 1);
    EXPECT_EQ(parameters.x, RIGHT);
    EXPECT_EQ(parameters.y, 7);
    EXPECT_EQ(parameters.height, FULL);
    EXPECT_EQ(parameters.width, 30);
    EXPECT_STREQ(get_parameter(&parameters, 't'), "Hello");
    // An option that is allowed but not given is reported as null.
    EXPECT_EQ(get_parameter(&parameters, 'q'), nullptr);

    const char *plain[] = {"prog"};
    // Uses the same structure again to show that parsing starts from the defaults: the box is back
    // on and x is CENTER, with nothing left of the first call.
    parse_parameters(&parameters, 1, const_cast<char **>(plain), "NS");
    EXPECT_EQ(parameters.box, 1);
    EXPECT_EQ(parameters.x, CENTER);
}

// The parser ends the program, so EXPECT_EXIT runs it in a child process and matches what that
// writes to standard error. The usage text lists the allowed options with what was parsed before
// the unknown one: -S is set, -t has its value and -N is not set.
TEST(WidgetParametersTest, AnUnknownOptionPrintsTheUsage)
{
    const char *args[] = {"prog", "-S", "-t", "x", "-z"};
    WidgetParameters parameters;
    EXPECT_EXIT(parse_parameters(&parameters, 5, const_cast<char **>(args), "NSt:"), ::testing::ExitedWithCode(1),
                "^Usage: prog \\[options\\]\n\nOptions:\n  -N \\(not set\\)\n  -S \\(set\\)\n  -t \\(x\\)\n$");
}
