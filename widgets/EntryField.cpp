/*
 * Edits a single line of text in a window that may be narrower than the text. Keys enter through
 * inject_slot and go to handle_key, which moves the cursor, changes the text or ends the input;
 * keys it does not know go to char_callback, normally insert_char. The edit position is the sum of
 * left_char, the first visible character, and screen_col, the cursor column, so code that changes
 * one must keep the other in step. The text stays in a buffer sized once at creation, and
 * draw_field paints the visible part of it.
 */
#include "EntryField.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
// Shared by every entry field of the process.
char *paste_buffer = nullptr;

EntryField *as_entry(Widget *widget)
{
    return static_cast<EntryField *>(widget);
}

int text_length(EntryField *entry)
{
    return static_cast<int>(strlen(entry->text));
}

// Paints the whole field with the filler first, so cells freed by a deletion do not keep old
// characters, then writes the visible slice of the text over it.
void draw_field(EntryField *entry)
{
    WINDOW *window = entry->field_window;
    for (int column = 0; column < entry->field_width; ++column)
        mvwaddch(window, 0, column, entry->filler);
    bool hidden = is_hidden_display(entry->display_type);
    int length = text_length(entry);
    for (int p = entry->left_char; p < length && p - entry->left_char < entry->field_width; ++p) {
        // The cast keeps a character above 127 from turning negative, which would set attribute
        // bits in the cell.
        chtype cell = hidden ? entry->hidden_char
                             : (static_cast<unsigned char>(entry->text[p]) | entry->field_attr);
        mvwaddch(window, 0, p - entry->left_char, cell);
    }
    wmove(window, 0, entry->screen_col);
    wrefresh(window);
}

void draw_slot(Widget *widget, int box)
{
    EntryField *entry = as_entry(widget);
    draw_shadow(entry->shadow_window);
    if (box)
        draw_widget_frame(entry->window, entry);
    draw_title(entry->window, entry);
    wrefresh(entry->window);
    // An entry without a label has no label window.
    if (entry->label_window) {
        write_cells(entry->label_window, 0, 0, entry->label_cells, 0, HORIZONTAL, 0, entry->label_len);
        wrefresh(entry->label_window);
    }
    draw_field(entry);
}

int mouse_slot(Widget *, int, int, mmask_t)
{
    // A click only moves the focus to the entry.
    return KEY_MOUSE;
}

void erase_slot(Widget *widget)
{
    EntryField *entry = as_entry(widget);
    WINDOW *windows[] = {entry->label_window, entry->field_window, entry->window, entry->shadow_window};
    erase_widget_windows(widget, windows, 4);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    EntryField *entry = as_entry(widget);
    WINDOW *windows[] = {entry->window, entry->label_window, entry->field_window, entry->shadow_window};
    move_widget_windows(widget, entry->window, windows, 4, x, y, relative, refresh, entry->box_width,
                        entry->box_height);
}

// While there is room to type, the cursor goes behind the last character; a full text that reaches
// the field width puts it on the last one. With a width of 10 and a maximum of 20, 12 characters
// give left_char 3 and screen_col 9, which is position 12. With a maximum of 12, the same text
// gives left_char 2 and position 11.
void move_to_end(EntryField *entry)
{
    int n = text_length(entry), width = entry->field_width;
    if (n < width) {
        entry->left_char = 0;
        entry->screen_col = n;
    } else if (n < entry->max) {
        entry->left_char = n - (width - 1);
        entry->screen_col = width - 1;
    } else {
        entry->left_char = n - width;
        entry->screen_col = width - 1;
    }
}

// Default char_callback. It rings the bell and changes nothing when the display type refuses the
// key or the text is full.
void insert_char(EntryField *entry, int key)
{
    int c = filter_display_char(entry->display_type, key);
    int n = text_length(entry);
    if (c < 0 || n >= entry->max) {
        ring_bell();
        return;
    }
    int p = entry->left_char + entry->screen_col;
    // The n - p + 1 bytes include the terminator, so the text stays closed after the shift.
    memmove(entry->text + p + 1, entry->text + p, n - p + 1);
    entry->text[p] = static_cast<char>(c);
    // The cursor follows the new character. In the last column the text scrolls instead, except
    // when this character fills the entry, as nothing more can be typed behind it.
    if (entry->screen_col < entry->field_width - 1)
        ++entry->screen_col;
    else if (n + 1 < entry->max)
        ++entry->left_char;
    draw_field(entry);
}

// Closes the gap, terminator included: for position 1 in "abcd", strlen of "bcd" is 3, so "cd" and
// its terminator move down. The position must be below the text length.
void erase_at(EntryField *entry, int position)
{
    memmove(entry->text + position, entry->text + position + 1, strlen(entry->text + position));
}

// Callers check that the edit position is above 0; otherwise left_char would become negative here.
void cursor_left(EntryField *entry)
{
    if (entry->screen_col == 0)
        --entry->left_char;
    else
        --entry->screen_col;
}

// Cases that break have changed the text or the cursor and share the redraw at the end. Cases that
// return either changed nothing, have finished, or leave the drawing to the function they call.
void handle_key(EntryField *entry, int key, bool *finished)
{
    int p = entry->left_char + entry->screen_col, n = text_length(entry);
    bool view_only = entry->display_type == DISPLAY_VIEWONLY;
    switch (key) {
    case '\t':
    case KEY_ENTER:
        // A text that is too short keeps the entry open.
        if (n < entry->min) {
            ring_bell();
            return;
        }
        set_exit_type(entry, &entry->exit, key);
        // The result is the entry's own buffer, not a copy. An empty text accepted with a minimum
        // of 0 is still a non-null result.
        entry->result.text = entry->text;
        *finished = true;
        return;
    // Escape leaves result.text null, which tells the caller that nothing was accepted.
    case 27:
        set_exit_type(entry, &entry->exit, key);
        *finished = true;
        return;
    case KEY_LEFT:
        if (p == 0)
            ring_bell();
        else
            cursor_left(entry);
        break;
    case KEY_RIGHT:
        // The cursor may stand one place behind the last character, but no further.
        if (p >= n)
            ring_bell();
        else if (entry->screen_col == entry->field_width - 1)
            ++entry->left_char;
        else
            ++entry->screen_col;
        break;
    case KEY_HOME:
        entry->left_char = entry->screen_col = 0;
        break;
    case KEY_END: move_to_end(entry); break;
    case KEY_BACKSPACE:
        if (view_only || p == 0 || n == 0) {
            ring_bell();
            return;
        }
        // The deletion uses the position taken before the cursor moves, so this order has to match
        // p - 1.
        erase_at(entry, p - 1);
        cursor_left(entry);
        break;
    case KEY_DC:
        if (view_only || p >= n) {
            ring_bell();
            return;
        }
        erase_at(entry, p);
        break;
    case KEY_UP:
    case KEY_DOWN: ring_bell(); return;
    case 20: // ^T
        // Two characters are needed from the cursor on; without this check the swap could pull the
        // terminator into the text.
        if (p >= n - 1) {
            ring_bell();
            return;
        }
        std::swap(entry->text[p], entry->text[p + 1]);
        break;
    case 21: // ^U
        if (n > 0)
            clean_entry(entry);
        return;
    case 24: // ^X
    // Cut and copy share this path, and the copy is taken before the cut clears the text. Either
    // one replaces what the buffer held for all entries.
    case 25: // ^Y
        if (n == 0) {
            ring_bell();
            return;
        }
        free(paste_buffer);
        paste_buffer = copy_string(entry->text);
        if (key == 24)
            clean_entry(entry);
        return;
    case 22: // ^V
        if (!paste_buffer || !*paste_buffer) {
            ring_bell();
            return;
        }
        // Pasting replaces the whole text rather than inserting at the cursor, and cuts the value
        // to this entry's maximum.
        set_entry_value(entry, paste_buffer);
        break;
    case 12: redraw_screen_of(entry); return;
    // A replacement callback must do its own drawing, since no redraw follows it here.
    default: entry->char_callback(entry, key); return;
    }
    draw_field(entry);
}

int inject_slot(Widget *widget, int key)
{
    EntryField *entry = as_entry(widget);
    // Cleared for each key, so a result accepted earlier is not reported again.
    entry->result.text = nullptr;
    draw_field(entry);
    if (!begin_injection(entry, &entry->exit, key)) {
        draw_field(entry);
        return 0;
    }
    bool finished = false;
    handle_key(entry, key, &finished);
    if (!finished)
        continue_injection(entry, &entry->exit, key);
    return entry->result.text != nullptr;
}

void focus_slot(Widget *widget)
{
    EntryField *entry = as_entry(widget);
    wbkgd(entry->field_window, COLOR_PAIR(5));
    curs_set(1);
    draw_field(entry);
}

void unfocus_slot(Widget *widget)
{
    EntryField *entry = as_entry(widget);
    wbkgd(entry->field_window, COLOR_PAIR(57));
    curs_set(0);
    draw_slot(entry, entry->box);
}

void destroy_slot(Widget *widget)
{
    EntryField *entry = as_entry(widget);
    clean_title(entry);
    free_cells(entry->label_cells);
    free(entry->text);
    WINDOW *windows[] = {entry->label_window, entry->field_window, entry->shadow_window, entry->window};
    delete_widget_windows(windows, 4);
    clean_bindings(WIDGET_ENTRY_FIELD, entry);
    unregister_widget(WIDGET_ENTRY_FIELD, entry);
}

// The label window is null for an entry without a label, hence the test.
void bg_slot(Widget *widget, chtype attribute)
{
    EntryField *entry = as_entry(widget);
    for (WINDOW *window : {entry->window, entry->field_window, entry->label_window})
        if (window)
            wbkgd(window, attribute);
}

const WidgetFunctions ENTRY_FIELD_FUNCTIONS = {
    WIDGET_ENTRY_FIELD,    RESULT_TEXT,           draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         focus_slot,
    unfocus_slot,          widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};

// The names are matched exactly, including case, by display_type_of_name.
const struct
{
    const char *name;
    int type;
} DISPLAY_NAMES[] = {
    {"CHAR", DISPLAY_CHAR},       {"HCHAR", DISPLAY_HCHAR},       {"INT", DISPLAY_INT},
    {"HINT", DISPLAY_HINT},       {"UCHAR", DISPLAY_UCHAR},       {"LCHAR", DISPLAY_LCHAR},
    {"UHCHAR", DISPLAY_UHCHAR},   {"LHCHAR", DISPLAY_LHCHAR},     {"MIXED", DISPLAY_MIXED},
    {"HMIXED", DISPLAY_HMIXED},   {"UMIXED", DISPLAY_UMIXED},     {"LMIXED", DISPLAY_LMIXED},
    {"UHMIXED", DISPLAY_UHMIXED}, {"LHMIXED", DISPLAY_LHMIXED},   {"VIEWONLY", DISPLAY_VIEWONLY},
};
} // namespace

EntryField *new_entry_field(WidgetScreen *screen, int x, int y, const char *title, const char *label,
                            chtype field_attr, chtype filler, int display_type, int field_width, int min, int max,
                            int box, int shadow)
{
    if (!screen || !screen->window || max < 0)
        return nullptr;
    // Several members, such as label_len when there is no label, are read below without being set
    // here, so this relies on new_widget returning zeroed memory.
    auto *entry = static_cast<EntryField *>(new_widget(sizeof(EntryField), &ENTRY_FIELD_FUNCTIONS));
    if (!entry)
        return nullptr;
    set_widget_box_flag(entry, box);
    entry->parent = screen->window;
    int screen_width = getmaxx(screen->window), screen_height = getmaxy(screen->window);
    int border = entry->border_size;
    if (label && !(entry->label_cells = markup_to_cells(label, &entry->label_len, nullptr))) {
        destroy_widget(entry);
        return nullptr;
    }
    entry->field_width = set_widget_dimension(screen_width, field_width, 0);
    // A title wider than the content widens the box, and half of the extra goes to the left. With
    // a field of 20, a border of 1 and a label of 6, width is 28; if the title needs 34, half is
    // 3, the label starts at x + 4 and the field at x + 10.
    int width = entry->field_width + 2 * border + entry->label_len;
    int widened = set_title(entry, title, width);
    int half = (widened - width) / 2;
    entry->box_width = std::min(widened, screen_width);
    entry->box_height = std::min(2 * border + 1 + entry->title_lines, screen_height);
    // A screen narrower than the box takes its loss from the field: 24 columns with a label of 6
    // and a border of 1 leave 16 cells.
    entry->field_width = std::min(entry->field_width, entry->box_width - entry->label_len - 2 * border);
    align_position(screen->window, &x, &y, entry->box_width, entry->box_height);
    // Room for max characters and the terminator, with two bytes to spare.
    entry->text_size = max + 3;
    entry->text = static_cast<char *>(calloc(entry->text_size, 1));
    // With no cells left for the field or no buffer, the window stays null, then so does
    // field_window, and the check below ends the creation.
    if (entry->field_width > 0 && entry->text)
        entry->window = subwin(screen->window, entry->box_height, entry->box_width, y, x);
    int row = y + entry->title_lines + border;
    if (entry->window)
        entry->field_window = subwin(entry->window, 1, entry->field_width, row, x + entry->label_len + half + border);
    if (entry->window && entry->label_len > 0)
        entry->label_window = subwin(entry->window, 1, entry->label_len, row, x + half + border);
    if (shadow)
        entry->shadow_window = subwin(screen->window, entry->box_height, entry->box_width, y + 1, x + 1);
    if (!entry->field_window || (entry->label_len > 0 && !entry->label_window) || (shadow && !entry->shadow_window)) {
        destroy_widget(entry);
        return nullptr;
    }
    keypad(entry->window, TRUE);
    keypad(entry->field_window, TRUE);
    entry->input_window = entry->field_window;
    entry->data = nullptr;
    entry->field_attr = field_attr;
    entry->filler = filler;
    // Hidden types show the filler until set_entry_hidden_char changes it; a later
    // set_entry_filler does not touch it.
    entry->hidden_char = filler;
    entry->display_type = display_type;
    entry->min = min;
    entry->max = max;
    entry->shadow = shadow;
    entry->accepts_focus = 1;
    entry->exit = EXIT_NEVER_ACTIVATED;
    entry->char_callback = insert_char;
    register_widget(screen, WIDGET_ENTRY_FIELD, entry);
    return entry;
}

// Returns a pointer into the entry, or null if nothing was accepted. Later edits change the text
// behind it, and it dies with the entry.
char *activate_entry_field(EntryField *entry, const int *actions)
{
    draw_slot(entry, entry->box);
    return run_activation(entry, &entry->exit, actions, false) ? entry->result.text : nullptr;
}

void set_entry(EntryField *entry, const char *value, int min, int max)
{
    set_entry_value(entry, value);
    entry->min = min;
    // The buffer was made for the maximum given at creation.
    entry->max = std::min(max, entry->text_size - 3);
}

// The buffer is zeroed and larger than max, so the text is terminated even when strncpy stops at
// the limit. The value must not be the entry's own text, which the memset clears first. Nothing is
// drawn here, unlike in clean_entry.
void set_entry_value(EntryField *entry, const char *value)
{
    memset(entry->text, 0, entry->text_size);
    if (value)
        strncpy(entry->text, value, entry->max);
    move_to_end(entry);
}

char *get_entry_value(EntryField *entry)
{
    return entry->text;
}

int get_entry_max(EntryField *entry)
{
    return entry->max;
}

void set_entry_min(EntryField *entry, int min)
{
    entry->min = min;
}

int get_entry_min(EntryField *entry)
{
    return entry->min;
}

void set_entry_filler(EntryField *entry, chtype filler)
{
    entry->filler = filler;
}

chtype get_entry_filler(EntryField *entry)
{
    return entry->filler;
}

void set_entry_hidden_char(EntryField *entry, chtype hidden)
{
    entry->hidden_char = hidden;
}

chtype get_entry_hidden_char(EntryField *entry)
{
    return entry->hidden_char;
}

void set_entry_box(EntryField *entry, int box)
{
    set_widget_box_flag(entry, box);
}

int get_entry_box(EntryField *entry)
{
    return entry->box;
}

// The background changes at once, while field_attr applies to characters at the next draw.
void set_entry_highlight(EntryField *entry, chtype attribute, int cursor)
{
    wbkgd(entry->field_window, attribute);
    entry->field_attr = attribute;
    curs_set(cursor ? 1 : 0);
}

// Null restores the default insertion.
void set_entry_callback(EntryField *entry, EntryCallback callback)
{
    entry->char_callback = callback ? callback : insert_char;
}

void clean_entry(EntryField *entry)
{
    memset(entry->text, 0, entry->text_size);
    entry->screen_col = entry->left_char = 0;
    draw_field(entry);
}

// An unknown or null name gives 0, which is not a DisplayType value.
int display_type_of_name(const char *name)
{
    for (const auto &entry : DISPLAY_NAMES)
        if (name && strcmp(name, entry.name) == 0)
            return entry.type;
    return 0;
}

bool is_hidden_display(int display_type)
{
    switch (display_type) {
    case DISPLAY_HCHAR:
    case DISPLAY_HINT:
    case DISPLAY_HMIXED:
    case DISPLAY_UHCHAR:
    case DISPLAY_LHCHAR:
    case DISPLAY_UHMIXED:
    case DISPLAY_LHMIXED: return true;
    default: return false;
    }
}

int filter_display_char(int display_type, int key)
{
    // Curses function key codes lie above 255 and are refused here. The range check also keeps the
    // key within what isdigit, toupper and tolower accept.
    if (key < 0 || key > 255 || display_type == DISPLAY_VIEWONLY)
        return -1;
    bool digit = isdigit(key);
    switch (display_type) {
    case DISPLAY_INT:
    case DISPLAY_HINT:
        if (!digit)
            return -1;
        break;
    case DISPLAY_CHAR:
    case DISPLAY_UCHAR:
    case DISPLAY_LCHAR:
    case DISPLAY_UHCHAR:
    case DISPLAY_LHCHAR:
        if (digit)
            return -1;
        break;
    default: break;
    }
    // The case is changed only after the key has passed the digit rules. Types without a case rule
    // return the key as typed.
    switch (display_type) {
    case DISPLAY_UCHAR:
    case DISPLAY_UHCHAR:
    case DISPLAY_UMIXED:
    case DISPLAY_UHMIXED: return toupper(key);
    case DISPLAY_LCHAR:
    case DISPLAY_LHCHAR:
    case DISPLAY_LMIXED:
    case DISPLAY_LHMIXED: return tolower(key);
    default: return key;
    }
}
