/*
 * Converts tagged text to curses cells and back, and supplies drawing, placement, list, string and
 * file helpers. In markup_to_cells, read_prefix handles the start of the text, then a loop keeps a
 * running attribute set, changed by tags and added to the characters that follow, and collects the
 * cells in a CellBuffer. Text output goes through write_run, which clips to the window. C strings,
 * cell arrays and lists built here are heap blocks that the receiver frees; lists end in a null
 * pointer and cell arrays in a zero cell, which the length helpers depend on.
 */
#include "Markup.h"

#include "Widget.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace
{
// A repeat count or indent larger than any terminal line is a typing error;
// capping it keeps a bad text from allocating without bound.
constexpr int MAX_REPEAT = 4096;

// Growable cell string; on a failed allocation it stays failed and yields null.
struct CellBuffer
{
    // There is no destructor: on success the block passes to the caller, and on failure
    // markup_to_cells frees it.
    chtype *cells = nullptr;
    int length = 0;
    int capacity = 0;
    bool failed = false;

    void add(chtype cell)
    {
        if (failed)
            return;
        // Grows while two slots are still free: a buffer of 64 doubles when a cell is added at
        // length 62.
        if (length + 2 >= capacity) {
            int wanted = capacity ? capacity * 2 : 64;
            auto *grown = static_cast<chtype *>(realloc(cells, sizeof(chtype) * wanted));
            if (!grown) {
                failed = true;
                return;
            }
            cells = grown;
            capacity = wanted;
        }
        cells[length++] = cell;
    }
};

struct AcsCode
{
    const char *code;
    chtype (*cell)();
};

// In ncurses the ACS names look up a table that is filled when the terminal is set up. A function
// per entry delays that lookup until the cell is drawn; values stored in a static array would be
// read too early.
#define ACS_ENTRY(name, acs) { name, [] { return static_cast<chtype>(acs); } }
const AcsCode ACS_CODES[] = {
    ACS_ENTRY("UL", ACS_ULCORNER), ACS_ENTRY("UR", ACS_URCORNER), ACS_ENTRY("LL", ACS_LLCORNER),
    ACS_ENTRY("LR", ACS_LRCORNER), ACS_ENTRY("LT", ACS_LTEE),     ACS_ENTRY("RT", ACS_RTEE),
    ACS_ENTRY("TT", ACS_TTEE),     ACS_ENTRY("BT", ACS_BTEE),     ACS_ENTRY("HL", ACS_HLINE),
    ACS_ENTRY("VL", ACS_VLINE),    ACS_ENTRY("PL", ACS_PLUS),     ACS_ENTRY("DI", ACS_DIAMOND),
    ACS_ENTRY("CB", ACS_CKBOARD),  ACS_ENTRY("DG", ACS_DEGREE),   ACS_ENTRY("PM", ACS_PLMINUS),
    ACS_ENTRY("BU", ACS_BULLET),   ACS_ENTRY("S1", ACS_S1),       ACS_ENTRY("S9", ACS_S9),
    ACS_ENTRY("LA", ACS_LARROW),   ACS_ENTRY("RA", ACS_RARROW),   ACS_ENTRY("UA", ACS_UARROW),
    ACS_ENTRY("DA", ACS_DARROW),
};
#undef ACS_ENTRY

struct LetterAttribute
{
    char letter;
    chtype attribute;
};

const LetterAttribute LETTER_ATTRIBUTES[] = {
    {'B', A_BOLD}, {'D', A_DIM}, {'K', A_BLINK}, {'R', A_REVERSE}, {'S', A_STANDOUT}, {'U', A_UNDERLINE},
};

// Reads one attribute at text[*pos]: a letter or a pair number of one or two digits.
chtype read_attribute(const char *text, int *pos, int end)
{
    if (*pos >= end)
        return 0;
    char c = text[*pos];
    for (const auto &entry : LETTER_ATTRIBUTES) {
        if (entry.letter == c) {
            ++*pos;
            return entry.attribute;
        }
    }
    if (isdigit(static_cast<unsigned char>(c))) {
        int pair = c - '0';
        ++*pos;
        // At most two digits are taken: 12 selects pair 12, while in 123 the 3 is left for the
        // caller, which skips it.
        if (*pos < end && isdigit(static_cast<unsigned char>(text[*pos]))) {
            pair = pair * 10 + (text[*pos] - '0');
            ++*pos;
        }
        return COLOR_PAIR(pair);
    }
    // An unknown letter is still consumed, and the 0 changes nothing whether the caller sets or
    // clears with it.
    ++*pos;
    return 0;
}

// One "#" item of a tag; emits its line-drawing character once or n times.
void read_line_drawing(const char *text, int *pos, int end, chtype attributes, CellBuffer &out)
{
    if (*pos + 2 > end) {
        *pos = end;
        return;
    }
    char code[3] = {text[*pos], text[*pos + 1], 0};
    *pos += 2;
    long count = 1;
    if (*pos < end && text[*pos] == '(') {
        ++*pos;
        count = 0;
        while (*pos < end && text[*pos] != ')') {
            // The cap stops the sum from overflowing: the last step starts from 4096 at most, so
            // it ends at 40969 or less before being cut to 4096. Empty brackets give 0 and draw
            // nothing.
            if (isdigit(static_cast<unsigned char>(text[*pos])) && count <= MAX_REPEAT)
                count = count * 10 + (text[*pos] - '0');
            ++*pos;
        }
        if (*pos < end)
            ++*pos;
        count = std::min<long>(count, MAX_REPEAT);
    }
    for (const auto &entry : ACS_CODES) {
        if (strcmp(entry.code, code) == 0) {
            chtype cell = entry.cell() | attributes;
            for (long i = 0; i < count; ++i)
                out.add(cell);
            return;
        }
    }
}

// The position of the ">" closing a tag or prefix that starts at from, or -1.
int closing_bracket(const char *text, int from, int length)
{
    // from must not lie beyond length, since memchr would take a negative count as a huge one;
    // both callers check this before they call.
    const void *found = memchr(text + from, '>', length - from);
    return found ? static_cast<int>(static_cast<const char *>(found) - text) : -1;
}

// The one prefix allowed at the start of a text; returns where the text goes on.
int read_prefix(const char *text, int length, int *alignment, CellBuffer &out)
{
    if (length >= 3 && text[0] == '<' && text[2] == '>') {
        switch (text[1]) {
        case 'C': *alignment = CENTER; return 3;
        case 'R': *alignment = RIGHT; return 3;
        case 'L': *alignment = LEFT; return 3;
        default: break;
        }
    }
    if (length < 4 || text[0] != '<' || text[2] != '=' || (text[1] != 'I' && text[1] != 'B'))
        return 0;
    int close = closing_bracket(text, 3, length);
    if (close < 0)
        return 0;
    if (text[1] == 'I') {
        long count = 0;
        for (int i = 3; i < close; ++i) {
            // Spaces are added after this loop, so a bad digit leaves nothing behind in out. An
            // I=4 prefix gives four spaces.
            if (!isdigit(static_cast<unsigned char>(text[i])))
                return 0;
            if (count <= MAX_REPEAT)
                count = count * 10 + (text[i] - '0');
        }
        count = std::min<long>(count, MAX_REPEAT);
        for (long i = 0; i < count; ++i)
            out.add(' ');
    } else {
        for (int i = 0; i < 3; ++i)
            out.add(' ');
        // The cast to unsigned char keeps a byte above 127 from spreading sign bits into the
        // attributes.
        for (int i = 3; i < close; ++i)
            out.add(static_cast<unsigned char>(text[i]) | A_BOLD);
        out.add(' ');
    }
    return close + 1;
}
} // namespace

// Null text gives an empty array rather than null, so a null result means that memory ran out.
chtype *markup_to_cells(const char *text, int *length, int *alignment)
{
    int ignored_length, ignored_alignment;
    if (!length)
        length = &ignored_length;
    if (!alignment)
        alignment = &ignored_alignment;
    *length = 0;
    *alignment = LEFT;
    CellBuffer out;
    chtype attributes = 0;
    int size = text ? static_cast<int>(strlen(text)) : 0;
    int pos = size ? read_prefix(text, size, alignment, out) : 0;
    while (pos < size) {
        char c = text[pos];
        if (c == '<' && pos + 1 < size && strchr("/!#", text[pos + 1])) {
            int close = closing_bracket(text, pos + 1, size);
            // Without a closing bracket the text is no tag, and its first character is output as
            // it stands.
            if (close >= 0) {
                int item = pos + 1;
                // A tag can carry several items: /B/5#HL(10) turns on bold, adds colour pair 5 and
                // draws ten line cells with both.
                while (item < close) {
                    char kind = text[item++];
                    if (kind == '/')
                        attributes |= read_attribute(text, &item, close);
                    else if (kind == '!')
                        attributes &= ~read_attribute(text, &item, close);
                    else if (kind == '#')
                        read_line_drawing(text, &item, close, attributes, out);
                }
                pos = close + 1;
                continue;
            }
        }
        if (c == '\\' && pos + 1 < size && text[pos + 1] == '<') {
            out.add('<' | attributes);
            pos += 2;
            continue;
        }
        // Pads to the next multiple of 8 counted in cells already produced: 5 spaces from length
        // 3, a full 8 from length 8. The failed test ends the loop when length can no longer grow.
        if (c == '\t') {
            do
                out.add(' ');
            while (out.length % 8 != 0 && !out.failed);
        } else {
            out.add(static_cast<unsigned char>(c) | attributes);
        }
        ++pos;
    }
    int produced = out.length;
    // Two zeros, because an empty text has its first one replaced by the current attributes below
    // and still needs an end.
    out.add(0);
    out.add(0);
    if (out.failed) {
        free(out.cells);
        *length = 0;
        return nullptr;
    }
    if (produced == 0)
        out.cells[0] = attributes;
    *length = produced;
    return out.cells;
}

bool convert_markup_lines(const char *const *texts, int count, chtype ***cells, int **lengths,
                          int **alignments)
{
    *cells = static_cast<chtype **>(calloc(count + 1, sizeof(chtype *)));
    *lengths = static_cast<int *>(calloc(count + 1, sizeof(int)));
    *alignments = static_cast<int *>(calloc(count + 1, sizeof(int)));
    bool ok = *cells && *lengths && *alignments;
    // Stops at the first failure; calloc left later entries null, so the clean-up can run over the
    // whole count.
    for (int i = 0; ok && i < count; ++i)
        ok = ((*cells)[i] = markup_to_cells(texts ? texts[i] : nullptr, &(*lengths)[i], &(*alignments)[i]));
    if (!ok) {
        free_markup_lines(*cells, count, *lengths, *alignments);
        *cells = nullptr;
        *lengths = *alignments = nullptr;
    }
    return ok;
}

void free_markup_lines(chtype **cells, int count, int *lengths, int *alignments)
{
    free_cells_array(cells, count);
    free(cells);
    free(lengths);
    free(alignments);
}

std::string text_as_markup(const std::string &text)
{
    std::string markup;
    // Backslashes need no escape of their own: one that stands before an opening bracket comes out
    // doubled, and markup_to_cells reads that back as one backslash and the bracket.
    for (char c : text) {
        if (c == '<')
            markup += '\\';
        markup += c;
    }
    return markup;
}

int write_attribute_tags(char *buffer, int length, chtype from, chtype to)
{
    // Six letter tags of four characters take 24 bytes, which leaves 40 for two pair tags and the
    // terminator.
    char tags[64];
    int used = 0;
    for (const auto &entry : LETTER_ATTRIBUTES) {
        // From bold to underline the result is a tag clearing B followed by one setting U; what
        // stays the same produces none.
        bool was = from & entry.attribute, is = to & entry.attribute;
        if (was != is)
            used += snprintf(tags + used, sizeof tags - used, "<%c%c>", is ? '/' : '!', entry.letter);
    }
    int old_pair = PAIR_NUMBER(from), new_pair = PAIR_NUMBER(to);
    if (old_pair != new_pair) {
        // The old pair has to be cleared first, because markup_to_cells merges pair bits with OR:
        // pair 1 followed by pair 2 would otherwise read as 3.
        if (old_pair)
            used += snprintf(tags + used, sizeof tags - used, "<!%d>", old_pair);
        if (new_pair)
            used += snprintf(tags + used, sizeof tags - used, "</%d>", new_pair);
    }
    if (buffer && length > 0)
        snprintf(buffer, length, "%s", tags);
    return used;
}

char *cells_to_markup(const chtype *cells)
{
    if (!cells)
        return nullptr;
    // Measure first, then fill.
    size_t size = 1;
    chtype previous = 0;
    for (const chtype *c = cells; *c; ++c) {
        // The 2 covers the character and a possible backslash. Both passes must follow previous in
        // the same way, or the second could outgrow the block.
        size += write_attribute_tags(nullptr, 0, previous, *c & A_ATTRIBUTES) + 2;
        previous = *c & A_ATTRIBUTES;
    }
    char *text = static_cast<char *>(malloc(size));
    if (!text)
        return nullptr;
    size_t used = 0;
    previous = 0;
    for (const chtype *c = cells; *c; ++c) {
        used += write_attribute_tags(text + used, static_cast<int>(size - used), previous, *c & A_ATTRIBUTES);
        previous = *c & A_ATTRIBUTES;
        char ch = static_cast<char>(*c & A_CHARTEXT);
        if (ch == '<')
            text[used++] = '\\';
        text[used++] = ch;
    }
    text[used] = 0;
    return text;
}

void align_position(WINDOW *parent, int *x, int *y, int box_width, int box_height)
{
    int first_x = parent ? getbegx(parent) : -1, width = parent ? getmaxx(parent) : -1;
    int first_y = parent ? getbegy(parent) : -1, height = parent ? getmaxy(parent) : -1;
    // slack is the room left over. For a parent at column 10, 80 wide, and a box of 20, it is 60:
    // RIGHT gives 70, CENTER 40, and a plain 75 is pulled back to 70. A box larger than its parent
    // has slack 0 and starts at the parent's edge.
    auto place = [](int position, int first, int slack, int low, int high) {
        if (position == low)
            return first;
        if (position == high)
            return first + slack;
        if (position == CENTER)
            return first + slack / 2;
        return std::clamp(position, first, first + slack);
    };
    *x = place(*x, first_x, std::max(0, width - box_width), LEFT, RIGHT);
    *y = place(*y, first_y, std::max(0, height - box_height), TOP, BOTTOM);
}

int justify_offset(int available, int length, int alignment)
{
    if (length >= available)
        return 0;
    switch (alignment) {
    case LEFT: return 0;
    case RIGHT: return available - length;
    case CENTER: return (available - length) / 2;
    // A value that is none of the three is itself the offset.
    default: return alignment;
    }
}

int set_widget_dimension(int parent_size, int requested, int extra)
{
    if (requested == FULL || requested == 0)
        return parent_size;
    // For a parent of 80, -4 gives 76, and -100 would fall below 0, so it gives the full 80. A
    // request of 20 with extra 2 gives 22.
    if (requested < 0)
        return parent_size + requested >= 0 ? parent_size + requested : parent_size;
    return requested < parent_size ? requested + extra : parent_size;
}

int parse_position(const char *text)
{
    if (!text)
        return 0;
    const struct
    {
        const char *name;
        int value;
    } names[] = {{"TOP", TOP}, {"BOTTOM", BOTTOM}, {"LEFT", LEFT}, {"RIGHT", RIGHT}, {"CENTER", CENTER}};
    for (const auto &entry : names)
        if (strcmp(text, entry.name) == 0)
            return entry.value;
    // Base 0 lets strtol read 0x10 as 16 and 010 as 8; text without a number gives 0.
    return static_cast<int>(strtol(text, nullptr, 0));
}

void draw_box(WINDOW *window, chtype ul, chtype ur, chtype ll, chtype lr, chtype hz, chtype vt,
              chtype attribute)
{
    if (!window)
        return;
    int width = getmaxx(window), height = getmaxy(window);
    bool drawn = false;
    if (hz) {
        mvwhline(window, 0, 0, hz | attribute, width);
        mvwhline(window, height - 1, 0, hz | attribute, width);
        drawn = true;
    }
    if (vt) {
        mvwvline(window, 0, 0, vt | attribute, height);
        mvwvline(window, 0, width - 1, vt | attribute, height);
        drawn = true;
    }
    const struct
    {
        chtype cell;
        int x, y;
    } corners[] = {{ul, 0, 0}, {ur, width - 1, 0}, {ll, 0, height - 1}, {lr, width - 1, height - 1}};
    // Corners come after the lines, which run through the corner cells and would cover them.
    for (const auto &corner : corners) {
        if (corner.cell) {
            mvwaddch(window, corner.y, corner.x, corner.cell | attribute);
            drawn = true;
        }
    }
    if (drawn)
        wrefresh(window);
}

void draw_widget_frame(WINDOW *window, Widget *widget)
{
    draw_box(window, widget->ul_char, widget->ur_char, widget->ll_char, widget->lr_char, widget->hz_char,
             widget->vt_char, widget->box_attr);
}

void draw_shadow(WINDOW *shadow)
{
    if (!shadow)
        return;
    // The contents have not changed, so without touchwin the refresh would find nothing to repaint
    // after another window covered the shadow.
    touchwin(shadow);
    wrefresh(shadow);
}

namespace
{
template <typename Cell>
void write_run(WINDOW *window, int x, int y, const Cell *cells, chtype attribute, int direction, int start,
               int end)
{
    if (!window || !cells)
        return;
    // Clips at the window's edge: cells 0 to 12 at x = 15 in a window 20 wide leave room for 5, so
    // end becomes 5.
    int room = direction == HORIZONTAL ? getmaxx(window) - x : getmaxy(window) - y;
    end = std::min(end, start + room);
    if (direction == HORIZONTAL) {
        // Consecutive waddch calls let curses join the bytes of a multi-byte character.
        if (start < end && wmove(window, y, x) == ERR)
            return;
        for (int i = start; i < end; ++i)
            waddch(window, static_cast<chtype>(cells[i]) | attribute);
        return;
    }
    for (int i = start; i < end; ++i)
        if (wmove(window, y + i - start, x) != ERR)
            waddch(window, static_cast<chtype>(cells[i]) | attribute);
}
} // namespace

void write_cells(WINDOW *window, int x, int y, const chtype *cells, chtype attribute, int direction,
                 int start, int end)
{
    write_run(window, x, y, cells, attribute, direction, start, end);
}

void write_chars(WINDOW *window, int x, int y, const char *text, chtype attribute, int direction,
                 int start, int end)
{
    // Read as unsigned, bytes above 127 cannot turn into negative values that would set attribute
    // bits.
    write_run(window, x, y, reinterpret_cast<const unsigned char *>(text), attribute, direction, start, end);
}

void blank_line(WINDOW *window, int x, int y, int direction, int start, int end)
{
    if (start >= end)
        return;
    char *blanks = static_cast<char *>(malloc(end - start + 1));
    if (!blanks)
        return;
    memset(blanks, ' ', end - start);
    blanks[end - start] = 0;
    // start and end set just the length here: 2 and 6 blank four cells beginning at x, not at x +
    // 2.
    write_chars(window, x, y, blanks, 0, direction, 0, end - start);
    free(blanks);
}

void erase_window(WINDOW *window)
{
    if (!window)
        return;
    werase(window);
    wrefresh(window);
}

void delete_window(WINDOW *window)
{
    if (!window)
        return;
    // delwin does not clear the screen, so the text is wiped while the window still exists.
    erase_window(window);
    delwin(window);
}

void move_window(WINDOW *window, int dx, int dy)
{
    if (!window)
        return;
    // The contents are lost and nothing is refreshed, so the caller has to draw again at the new
    // place. Writing the origin needs a curses whose WINDOW members are visible.
    werase(window);
    window->_begx += dx;
    window->_begy += dy;
}

void draw_plain_box(WINDOW *window, chtype attribute)
{
    draw_box(window, ACS_ULCORNER, ACS_URCORNER, ACS_LLCORNER, ACS_LRCORNER, ACS_HLINE, ACS_VLINE, attribute);
}

void draw_line(WINDOW *window, int x1, int y1, int x2, int y2, chtype character)
{
    if (!window)
        return;
    int dx = x2 - x1, dy = y2 - y1;
    if (dy == 0) {
        mvwhline(window, y1, std::min(x1, x2), character, std::abs(dx) + 1);
    } else if (dx == 0) {
        mvwvline(window, std::min(y1, y2), x1, character, std::abs(dy) + 1);
    } else {
        int steps = std::max(std::abs(dx), std::abs(dy));
        // Both ends are drawn. From (0,0) to (6,3) there are 6 steps, and step 3 lands on x 3, y 3
        // * 3 / 6 = 1. steps cannot be 0 here, as dx and dy are both nonzero.
        for (int i = 0; i <= steps; ++i)
            mvwaddch(window, y1 + dy * i / steps, x1 + dx * i / steps, character);
    }
}

void ring_bell()
{
    beep();
    fflush(stdout);
}

void fill_chars(char *target, int count, char value)
{
    if (!target || count <= 0)
        return;
    // count includes the terminator: 5 gives four characters and a zero.
    memset(target, value, count - 1);
    target[count - 1] = 0;
}

void fill_cells(chtype *target, int count, chtype value)
{
    if (!target || count <= 0)
        return;
    std::fill(target, target + count - 1, value);
    target[count - 1] = 0;
}

char *copy_string(const char *text)
{
    return text ? strdup(text) : nullptr;
}

chtype *copy_cells(const chtype *cells)
{
    if (!cells)
        return nullptr;
    int length = cells_length(cells);
    auto *copy = static_cast<chtype *>(malloc(sizeof(chtype) * (length + 1)));
    if (copy)
        memcpy(copy, cells, sizeof(chtype) * (length + 1));
    return copy;
}

char **copy_string_list(char **list)
{
    if (!list)
        return nullptr;
    int count = list_length(list);
    auto **copy = static_cast<char **>(calloc(count + 1, sizeof(char *)));
    if (!copy)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        if (!(copy[i] = copy_string(list[i]))) {
            free_string_list(copy);
            return nullptr;
        }
    }
    return copy;
}

void free_string(char *text)
{
    free(text);
}

void free_cells(chtype *cells)
{
    free(cells);
}

void free_string_array(char **array, int count)
{
    if (!array)
        return;
    for (int i = count - 1; i >= 0; --i) {
        free(array[i]);
        array[i] = nullptr;
    }
}

void free_cells_array(chtype **array, int count)
{
    if (!array)
        return;
    for (int i = count - 1; i >= 0; --i) {
        free(array[i]);
        array[i] = nullptr;
    }
}

void free_string_list(char **list)
{
    if (!list)
        return;
    free_string_array(list, list_length(list));
    free(list);
}

void clear_cells_list(chtype **list)
{
    if (!list)
        return;
    for (chtype **cell = list; *cell; ++cell) {
        free(*cell);
        *cell = nullptr;
    }
}

void free_cells_list(chtype **list)
{
    clear_cells_list(list);
    free(list);
}

int cells_length(const chtype *cells)
{
    int length = 0;
    if (cells)
        while (cells[length])
            ++length;
    return length;
}

int list_length(char **list)
{
    int length = 0;
    if (list)
        while (list[length])
            ++length;
    return length;
}

char *cells_to_string(const chtype *cells)
{
    if (!cells)
        return nullptr;
    int length = cells_length(cells);
    char *text = static_cast<char *>(malloc(length + 1));
    if (text)
        cells_to_chars(text, cells, length);
    return text;
}

void cells_to_chars(char *text, const chtype *cells, int count)
{
    int i = 0;
    // text needs count + 1 bytes, as the terminator comes after up to count characters.
    for (; cells && i < count && cells[i]; ++i)
        text[i] = static_cast<char>(cells[i] & A_CHARTEXT);
    text[i] = 0;
}

int compare_string_cells(const char *text, const chtype *cells)
{
    char *plain = cells_to_string(cells);
    int result = strcmp(text ? text : "", plain ? plain : "");
    free(plain);
    return result;
}

char **split_string(const char *text, char separator)
{
    if (!text || !*text)
        return nullptr;
    // Empty parts are kept: a,,b gives a, an empty string and b.
    int parts = count_char(text, separator) + 1;
    auto **list = static_cast<char **>(calloc(parts + 1, sizeof(char *)));
    if (!list)
        return nullptr;
    const char *start = text;
    for (int i = 0; i < parts; ++i) {
        const char *stop = strchr(start, separator);
        size_t length = stop ? static_cast<size_t>(stop - start) : strlen(start);
        if (!(list[i] = strndup(start, length))) {
            free_string_list(list);
            return nullptr;
        }
        start = stop ? stop + 1 : start + length;
    }
    return list;
}

int count_char(const char *text, char character)
{
    int count = 0;
    for (; text && *text; ++text)
        count += *text == character;
    return count;
}

int add_to_list(char ***list, const char *text, int index, int capacity)
{
    // Room is needed for the entry and the null after it, and sizes are powers of two: index 0
    // needs 2, index 3 needs 5 and gets 8. If realloc fails, the unchanged capacity tells the
    // caller that nothing was added. With capacity 0, the list pointer must be null or a block
    // that realloc accepts.
    if (index + 2 > capacity) {
        int wanted = 1;
        while (wanted < index + 2)
            wanted *= 2;
        auto **grown = static_cast<char **>(realloc(*list, sizeof(char *) * wanted));
        if (!grown)
            return capacity;
        *list = grown;
        capacity = wanted;
    }
    (*list)[index] = copy_string(text);
    (*list)[index + 1] = nullptr;
    return capacity;
}

int read_file_lines(const char *path, char ***list)
{
    FILE *file = path ? fopen(path, "re") : nullptr;
    if (!file)
        return -1;
    char line[8192];
    int count = 0, capacity = 0;
    // A line that does not fit in 8191 bytes continues as the next entry.
    while (fgets(line, sizeof line, file)) {
        size_t length = strlen(line);
        if (length && line[length - 1] == '\n')
            line[length - 1] = 0;
        capacity = add_to_list(list, line, count, capacity);
        // A capacity still too small means that add_to_list failed, so reading ends with the lines
        // gathered so far.
        if (count + 2 > capacity)
            break;
        ++count;
    }
    fclose(file);
    return count;
}

int read_directory(const char *path, char ***list)
{
    DIR *dir = path ? opendir(path) : nullptr;
    if (!dir)
        return -1;
    int count = 0, capacity = 0;
    while (dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0)
            continue;
        capacity = add_to_list(list, entry->d_name, count, capacity);
        if (count + 2 > capacity)
            break;
        ++count;
    }
    closedir(dir);
    // readdir gives no particular order. The sort goes by byte value, so Z comes before a.
    sort_strings(*list, count);
    return count;
}

void sort_strings(char **list, int count)
{
    if (list && count > 1)
        std::sort(list, list + count, [](const char *a, const char *b) { return strcmp(a, b) < 0; });
}

int search_list(char **sorted, int count, const char *prefix)
{
    if (!sorted || !prefix)
        return -1;
    size_t length = strlen(prefix);
    // Scans from the front, so in a sorted list the first match is the smallest one; an empty
    // prefix matches the first entry.
    for (int i = 0; i < count; ++i)
        if (strncmp(sorted[i], prefix, length) == 0)
            return i;
    return -1;
}

void strip_string(int mode, char *text)
{
    if (!text)
        return;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Mode 0 strips the front, 1 the end and 2 both.
    if (mode == 1 || mode == 2) {
        size_t length = strlen(text);
        while (length && blank(text[length - 1]))
            text[--length] = 0;
    }
    if (mode == 0 || mode == 2) {
        size_t skip = 0;
        while (blank(text[skip]))
            ++skip;
        memmove(text, text + skip, strlen(text + skip) + 1);
    }
}

bool parse_file_link(const char *text, char *path)
{
    if (!text || strncmp(text, "<F=", 3) != 0)
        return false;
    int copied = 0;
    // path must hold 257 bytes, 256 characters and the terminator. A missing closing bracket is
    // accepted, and an empty name gives false.
    for (const char *c = text + 3; *c && *c != '>' && copied < 256; ++c)
        path[copied++] = *c;
    path[copied] = 0;
    return copied > 0;
}

char *base_name(const char *path)
{
    if (!path)
        return nullptr;
    const char *slash = strrchr(path, '/');
    return copy_string(slash ? slash + 1 : path);
}

char *dir_name(const char *path)
{
    if (!path)
        return nullptr;
    const char *slash = strrchr(path, '/');
    // The slash is kept: /usr/bin gives /usr/, and a name without a slash gives an empty string.
    return strndup(path, slash ? static_cast<size_t>(slash - path + 1) : 0);
}

int file_type_letter(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFBLK: return 'b';
    case S_IFCHR: return 'c';
    case S_IFDIR: return 'd';
    case S_IFREG: return '-';
    case S_IFLNK: return 'l';
    case S_IFSOCK: return '@';
    case S_IFIFO: return '&';
    default: return '?';
    }
}

int mode_string(char *text, unsigned mode)
{
    int letter = file_type_letter(mode);
    text[0] = static_cast<char>(letter);
    const char *rwx = "rwxrwxrwx";
    // 0400 is the owner's read bit, and shifting it right walks through the nine: 0754 gives
    // rwxr-xr--. text needs 11 bytes.
    for (int i = 0; i < 9; ++i)
        text[i + 1] = (mode & (0400u >> i)) ? rwx[i] : '-';
    // These three bits share the place of an execute letter: small when execute is set too,
    // capital when not, so 04755 gives rwsr-xr-x.
    if (mode & S_ISUID)
        text[3] = (mode & S_IXUSR) ? 's' : 'S';
    if (mode & S_ISGID)
        text[6] = (mode & S_IXGRP) ? 's' : 'S';
    if (mode & S_ISVTX)
        text[9] = (mode & S_IXOTH) ? 't' : 'T';
    text[10] = 0;
    return letter == '?' ? -1 : 0;
}

int digit_count(long n)
{
    // Negating as unsigned also works for the lowest long, whose positive value would not fit. The
    // sign is not counted: -120 gives 3, and 0 gives 1.
    unsigned long value = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

int floor_int(double value)
{
    // Rounds down below zero as well: -1.5 gives -2, where a bare cast gives -1.
    return static_cast<int>(std::floor(value));
}

int ceil_int(double value)
{
    return static_cast<int>(std::ceil(value));
}
