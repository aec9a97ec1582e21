/*
 * Shows lines of text in a scrolling box above a row of buttons and returns the button chosen.
 * set_text_viewer_lines sizes and fills three parallel arrays of cells, lengths and columns,
 * expanding links to files into their lines, and then derives the scroll limits that drawing and
 * keys rely on. activate_text_viewer reads keys and passes them to viewer_key, which scrolls,
 * searches, opens popups or ends the activation; draw_viewer repaints the whole window from the
 * current position. The search pattern and its direction are shared by the viewers, so a search
 * can be repeated in another one.
 */
#include "TextViewer.h"

#include "EntryField.h"
#include "IntScale.h"
#include "Label.h"
#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Kept between activations for every viewer.
char *search_pattern = nullptr;
// Direction of the last '/' or '?'; 'n' repeats it and 'N' goes the other way without changing it.
bool search_down = true;

TextViewer *as_viewer(Widget *widget)
{
    return static_cast<TextViewer *>(widget);
}

// Buttons sit just above the bottom frame line: row 18 in a box 20 high. The closing refresh also
// shows what draw_viewer has painted, and leaves the cursor on the current button.
void draw_buttons(TextViewer *viewer)
{
    int row = viewer->box_height - 2;
    for (int i = 0; i < viewer->button_count; ++i) {
        chtype attribute = i == viewer->current_button ? viewer->highlight : 0;
        write_cells(viewer->window, viewer->button_x[i], row, viewer->button_cells[i], attribute, HORIZONTAL, 0,
                    viewer->button_len[i]);
    }
    if (viewer->current_button >= 0 && viewer->current_button < viewer->button_count)
        wmove(viewer->window, row, viewer->button_x[viewer->current_button]);
    wrefresh(viewer->window);
}

// Draws length cells of a bar with its thumb, going right or down from (x, y).
void draw_bar(WINDOW *window, int x, int y, int length, int thumb_at, int thumb, bool across)
{
    for (int i = 0; i < length; ++i) {
        bool in_thumb = i >= thumb_at && i < thumb_at + thumb;
        chtype cell = in_thumb ? (COLOR_PAIR(2) | ' ') : (ACS_CKBOARD | COLOR_PAIR(5));
        mvwaddch(window, across ? y : y + i, across ? x + i : x, cell);
    }
}

// Repaints from an erased window in a fixed order: text, frame, title, separator, bars, buttons.
// The vertical bar lies on the right frame column, so it has to come after the frame.
void draw_viewer(TextViewer *viewer)
{
    WINDOW *window = viewer->window;
    werase(window);
    // At the bottom scroll position the view is not full: stop at the last line.
    int shown = std::min(viewer->view_height, viewer->line_count - viewer->current_top);
    for (int i = 0; i < shown; ++i) {
        int line = viewer->current_top + i;
        // Columns start at 1, inside the frame. With line_x 0 and left_char 5, column is -4, so 5
        // cells are skipped and drawing starts at column 1; in a view 78 wide a long line then
        // ends before cell 83.
        int column = viewer->line_x[line] - viewer->left_char + 1, start = 0;
        if (column < 1) {
            start = 1 - column;
            column = 1;
        }
        int end = std::min(viewer->line_len[line], start + viewer->view_width - (column - 1));
        write_cells(window, column, viewer->title_lines + i, viewer->line_cells[line], 0, HORIZONTAL, start, end);
    }
    if (viewer->box)
        draw_box(window, viewer->ul_char, viewer->ur_char, viewer->ll_char, viewer->lr_char, viewer->hz_char,
                 viewer->vt_char, viewer->box_attr);
    draw_title(window, viewer);
    if (viewer->button_count > 0) {
        int row = viewer->box_height - 3;
        mvwhline(window, row, 1, viewer->hz_char | viewer->box_attr, viewer->view_width);
        mvwaddch(window, row, 0, ACS_LTEE | viewer->box_attr);
        mvwaddch(window, row, viewer->box_width - 1, ACS_RTEE | viewer->box_attr);
    }
    if (viewer->vertical_bar && viewer->line_count > 0)
        draw_bar(window, viewer->view_width + 1, 1, viewer->view_height,
                 viewer->view_height * viewer->current_top / viewer->line_count, viewer->vertical_thumb, false);
    if (viewer->horizontal_bar && viewer->widest_line > 0)
        draw_bar(window, 1, viewer->view_height + 1, viewer->view_width,
                 (viewer->view_width - 2) * viewer->left_char / viewer->widest_line, viewer->horizontal_thumb, true);
    draw_buttons(viewer);
}

void draw_slot(Widget *widget, int)
{
    TextViewer *viewer = as_viewer(widget);
    draw_shadow(viewer->shadow_window);
    draw_viewer(viewer);
}

// Clicks count on the button row alone. A hit makes that button current and returns KEY_CLICKED,
// which the activation loop treats as Enter; KEY_MOUSE is ignored there.
int mouse_slot(Widget *widget, int x, int y, mmask_t)
{
    TextViewer *viewer = as_viewer(widget);
    if (y != viewer->box_height - 2)
        return KEY_MOUSE;
    for (int i = 0; i < viewer->button_count; ++i) {
        if (x >= viewer->button_x[i] && x <= viewer->button_x[i] + viewer->button_len[i]) {
            viewer->current_button = i;
            draw_buttons(viewer);
            return KEY_CLICKED;
        }
    }
    return KEY_MOUSE;
}

void erase_slot(Widget *widget)
{
    TextViewer *viewer = as_viewer(widget);
    WINDOW *windows[] = {viewer->window, viewer->shadow_window};
    erase_widget_windows(widget, windows, 2);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    TextViewer *viewer = as_viewer(widget);
    WINDOW *windows[] = {viewer->window, viewer->shadow_window};
    move_widget_windows(widget, viewer->window, windows, 2, x, y, relative, refresh, viewer->view_width + 2,
                        viewer->box_height);
}

// Takes no keys: activate_text_viewer reads them itself and hands them to viewer_key.
int inject_slot(Widget *, int)
{
    return 0;
}

void no_focus(Widget *) {}

// The cells are freed while line_count still tells how many there are; pointers and count are then
// cleared together, so that later drawing finds no lines.
void free_lines(TextViewer *viewer)
{
    free_cells_array(viewer->line_cells, viewer->line_count);
    free(viewer->line_cells);
    free(viewer->line_len);
    free(viewer->line_x);
    viewer->line_cells = nullptr;
    viewer->line_len = viewer->line_x = nullptr;
    viewer->line_count = 0;
}

void destroy_slot(Widget *widget)
{
    TextViewer *viewer = as_viewer(widget);
    clean_title(viewer);
    free_lines(viewer);
    free_markup_lines(viewer->button_cells, viewer->button_count, viewer->button_len, viewer->button_x);
    WINDOW *windows[] = {viewer->shadow_window, viewer->window};
    delete_widget_windows(windows, 2);
    clean_bindings(WIDGET_TEXT_VIEWER, viewer);
    unregister_widget(WIDGET_TEXT_VIEWER, viewer);
}

void bg_slot(Widget *widget, chtype attribute)
{
    wbkgd(as_viewer(widget)->window, attribute);
}

const WidgetFunctions TEXT_VIEWER_FUNCTIONS = {
    WIDGET_TEXT_VIEWER,    RESULT_NONE,           draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         no_focus,
    no_focus,              widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};

// A plain line: tabs to blanks, control bytes as their caret form.
chtype *plain_cells(const char *text, int *length)
{
    std::string expanded;
    for (const char *c = text ? text : ""; *c; ++c) {
        // isprint needs a value in the unsigned char range; a negative char would be undefined
        // behaviour.
        unsigned char byte = static_cast<unsigned char>(*c);
        // Pads to the next multiple of 8: after 3 characters a tab becomes 5 blanks, after 8 it
        // becomes 8.
        if (byte == '\t')
            expanded.append(8 - expanded.size() % 8, ' ');
        else if (isprint(byte))
            expanded += static_cast<char>(byte);
        else
            expanded += unctrl(byte);
    }
    auto *cells = static_cast<chtype *>(calloc(expanded.size() + 2, sizeof(chtype)));
    if (!cells)
        return nullptr;
    // The cast keeps bytes above 127 from being sign-extended into the attribute bits of a chtype.
    for (size_t i = 0; i < expanded.size(); ++i)
        cells[i] = static_cast<unsigned char>(expanded[i]);
    *length = static_cast<int>(expanded.size());
    return cells;
}

// Reads the whole file just to count it, so that the arrays can be sized before fill_line reads it
// again. A negative count means it could not be read.
int file_line_count(const char *path)
{
    char **lines = nullptr;
    int count = read_file_lines(path, &lines);
    free_string_list(lines);
    return count;
}

// Fills slot i on; returns the slot after the last one filled.
int fill_line(TextViewer *viewer, int slot, int room, const char *text, int interpret)
{
    char path[300];
    if (interpret && text && parse_file_link(text, path)) {
        char **file = nullptr;
        int count = read_file_lines(path, &file);
        if (count >= 0) {
            // The room check matters when the file has grown since it was counted: the surplus
            // lines are dropped instead of running past the arrays. line_x stays 0 for these
            // lines, from calloc.
            for (int i = 0; i < count && slot < room; ++i, ++slot) {
                viewer->line_cells[slot] = plain_cells(file[i], &viewer->line_len[slot]);
                viewer->char_count += viewer->line_len[slot];
            }
            free_string_list(file);
            return slot;
        }
        // A link that cannot be read takes one slot for this message, which is left out of
        // char_count.
        std::string failed = std::string("<C></16>Link Failed: Could not open the file ") + path;
        int alignment = LEFT;
        viewer->line_cells[slot] = markup_to_cells(failed.c_str(), &viewer->line_len[slot], &alignment);
        viewer->line_x[slot] = justify_offset(viewer->view_width, viewer->line_len[slot], alignment);
        return slot + 1;
    }
    if (interpret) {
        int alignment = LEFT;
        viewer->line_cells[slot] = markup_to_cells(text, &viewer->line_len[slot], &alignment);
        viewer->line_x[slot] = justify_offset(viewer->view_width, viewer->line_len[slot], alignment);
    } else {
        viewer->line_cells[slot] = plain_cells(text, &viewer->line_len[slot]);
    }
    viewer->char_count += viewer->line_len[slot];
    return slot + 1;
}

void reset_scrolling(TextViewer *viewer)
{
    viewer->current_top = viewer->left_char = 0;
    viewer->max_top = viewer->max_left_char = 0;
    viewer->widest_line = 0;
    viewer->char_count = 0;
    viewer->vertical_bar = viewer->horizontal_bar = 0;
}

void compute_scrolling(TextViewer *viewer)
{
    viewer->widest_line = 0;
    for (int i = 0; i < viewer->line_count; ++i)
        viewer->widest_line = std::max(viewer->widest_line, viewer->line_len[i]);
    viewer->horizontal_bar = viewer->widest_line > viewer->view_width;
    // With a widest line of 120 in a view of 78 columns the limit is 120 - 78 + 1 = 43.
    viewer->max_left_char = viewer->horizontal_bar ? viewer->widest_line - viewer->view_width + 1 : 0;
    viewer->vertical_bar = viewer->line_count >= viewer->view_height + 1;
    viewer->max_top = viewer->vertical_bar ? viewer->line_count - viewer->view_height + 1 : 0;
    // The thumb covers the visible share of the bar, 20 * 20 / 100 = 4 cells, and at least 1,
    // since 20 * 20 / 1000 rounds down to 0.
    viewer->vertical_thumb =
        viewer->line_count > 0 ? std::max(1, viewer->view_height * viewer->view_height / viewer->line_count) : 1;
    viewer->horizontal_thumb =
        viewer->widest_line > 0 ? std::max(1, viewer->view_width * viewer->view_width / viewer->widest_line) : 1;
}

// A popup of message lines in the middle of the screen; one key closes it.
void show_popup(TextViewer *viewer, const char *const *lines, int count)
{
    Label *popup = new_label(viewer->screen, CENTER, CENTER, lines, count, 1, 0);
    if (popup) {
        activate_label(popup, nullptr);
        wait_label(popup, 0);
        destroy_widget(popup);
    }
    // The popup leaves a hole in the viewer.
    draw_viewer(viewer);
}

void show_message(TextViewer *viewer, const std::string &line)
{
    const char *lines[] = {line.c_str()};
    show_popup(viewer, lines, 1);
}

// Compares characters with their attributes masked off, so bold or coloured text matches too; case
// matters. match_end is the column after the match: "lo" in "hello" starts at 3 and gives 5.
bool line_contains(const chtype *cells, int length, const char *pattern, int *match_end)
{
    int size = static_cast<int>(strlen(pattern));
    for (int start = 0; start + size <= length; ++start) {
        int i = 0;
        while (i < size && static_cast<char>(cells[start + i] & A_CHARTEXT) == pattern[i])
            ++i;
        if (i == size) {
            *match_end = start + size;
            return true;
        }
    }
    return false;
}

bool search(TextViewer *viewer, const char *pattern, bool down)
{
    if (!pattern || !*pattern)
        return false;
    int step = down ? 1 : -1;
    // Starts next to the top line, so repeating a search moves on, and stops at either end without
    // wrapping around.
    for (int line = viewer->current_top + step; line >= 0 && line < viewer->line_count; line += step) {
        int match_end = 0;
        if (line_contains(viewer->line_cells[line], viewer->line_len[line], pattern, &match_end)) {
            // A match near the end cannot become the top line, so the view stops at max_top. An
            // upward match lies above the current top and needs no limit.
            viewer->current_top = down ? std::min(line, viewer->max_top) : line;
            // A match that ends beyond the unscrolled view sends the view to its right limit, not
            // to the match itself.
            viewer->left_char = match_end < viewer->view_width ? 0 : viewer->max_left_char;
            return true;
        }
    }
    return false;
}

// Both callers check search_pattern for null first; the message below could not be built from a
// null pointer.
void search_and_report(TextViewer *viewer, bool down)
{
    if (search(viewer, search_pattern, down))
        draw_viewer(viewer);
    else
        show_message(viewer, std::string("</U/5>Pattern '") + search_pattern + "' not found.<!U!5>");
}

void ask_pattern(TextViewer *viewer, bool down)
{
    search_down = down;
    EntryField *entry = new_entry_field(viewer->screen, CENTER, CENTER, nullptr,
                                        down ? "</5>Search Down: <!5>" : "</5>Search Up  : <!5>",
                                        A_BOLD | COLOR_PAIR(5), '.' | A_BOLD | COLOR_PAIR(5), DISPLAY_MIXED, 10, 0,
                                        256, 1, 0);
    if (!entry) {
        ring_bell();
        return;
    }
    if (search_pattern)
        set_entry_value(entry, search_pattern);
    char *typed = activate_entry_field(entry, nullptr);
    // The old pattern has served to prefill the field and can go now. The typed text is copied
    // before the field is destroyed; with no text the pattern becomes null and nothing is
    // searched.
    free(search_pattern);
    search_pattern = typed ? copy_string(typed) : nullptr;
    destroy_widget(entry);
    draw_viewer(viewer);
    if (search_pattern)
        search_and_report(viewer, down);
}

void jump_to_line(TextViewer *viewer)
{
    IntScale *scale = new_int_scale(viewer->screen, CENTER, CENTER, "<C>Jump To Line", "</5>Line :", A_BOLD,
                                    digit_count(viewer->line_count) + 1, viewer->current_top + 1, 0,
                                    viewer->max_top + 1, 1, 10, 1, 1);
    if (!scale) {
        ring_bell();
        return;
    }
    int line = activate_int_scale(scale, nullptr);
    if (scale->exit_type != EXIT_ESCAPE && line >= 0)
        viewer->current_top = std::max(line - 1, 0);
    destroy_widget(scale);
    draw_viewer(viewer);
}

// char_count adds up the converted cells, so a tab in a plain line counts as the blanks it became.
void show_statistics(TextViewer *viewer)
{
    char characters[80], lines[80];
    snprintf(characters, sizeof characters, "</5/R>Character Count:<!R> %-4ld     <!5>", viewer->char_count);
    snprintf(lines, sizeof lines, "</5/R>Line Count     :<!R> %-4d     <!5>", viewer->line_count);
    const char *text[] = {"</5>      </U>File Statistics<!U>     <!5>",
                          "</5>                          <!5>",
                          characters,
                          lines,
                          "</5>                          <!5>",
                          "<C></5>Press Any Key To Continue.<!5>"};
    show_popup(viewer, text, 6);
}

void next_button(TextViewer *viewer, int step)
{
    // Adding button_count keeps a step back from going negative: with 3 buttons, (0 - 1 + 3) % 3 =
    // 2, where -1 % 3 would be -1.
    if (viewer->button_count > 1)
        viewer->current_button = (viewer->current_button + step + viewer->button_count) % viewer->button_count;
    draw_buttons(viewer);
}

// Moves the top line within its bounds, or rings when it cannot.
void scroll_to(TextViewer *viewer, int top)
{
    if (top < 0 || top > viewer->max_top || top == viewer->current_top)
        ring_bell();
    else
        viewer->current_top = top;
}

// Handles one key of an activation; true when the activation ends.
bool viewer_key(TextViewer *viewer, int key)
{
    // Cases that break reach the shared redraw at the end. Those that return false have drawn for
    // themselves or left the view unchanged.
    switch (key) {
    case ' ':
    case KEY_ENTER:
    case 27: set_exit_type(viewer, &viewer->exit, key); return true;
    case '\t': next_button(viewer, 1); return false;
    case KEY_BTAB: next_button(viewer, -1); return false;
    case KEY_UP:
    case KEY_DOWN:
        // When the text fits there is nothing to scroll, so the arrows move between buttons
        // instead.
        if (viewer->view_height >= viewer->line_count) {
            next_button(viewer, key == KEY_UP ? 1 : -1);
            return false;
        }
        scroll_to(viewer, viewer->current_top + (key == KEY_UP ? -1 : 1));
        break;
    case KEY_LEFT:
    case KEY_RIGHT: {
        if (viewer->widest_line <= viewer->view_width) {
            next_button(viewer, key == KEY_RIGHT ? 1 : -1);
            return false;
        }
        int wanted = viewer->left_char + (key == KEY_LEFT ? -1 : 1);
        if (wanted < 0 || wanted > viewer->max_left_char)
            ring_bell();
        else
            viewer->left_char = wanted;
        break;
    }
    case KEY_HOME: viewer->left_char = 0; break;
    case KEY_END: viewer->left_char = viewer->max_left_char; break;
    case KEY_PPAGE:
        if (viewer->current_top == 0)
            ring_bell();
        else
            viewer->current_top = std::max(0, viewer->current_top - (viewer->view_height - 1));
        break;
    case KEY_NPAGE:
        if (viewer->current_top >= viewer->max_top)
            ring_bell();
        else if (viewer->current_top + viewer->view_height < viewer->max_top)
            viewer->current_top += viewer->view_height - 1;
        else
            viewer->current_top = viewer->max_top;
        break;
    case 'g':
    case '1':
    case '<': viewer->current_top = 0; break;
    case 'G':
    case '>': viewer->current_top = viewer->max_top; break;
    case 'L': {
        // Halfway between the top line and the end: from 20 in 100 lines to 60. A target at or
        // past max_top rings instead.
        int half = (viewer->current_top + viewer->line_count) / 2;
        if (half < viewer->max_top)
            viewer->current_top = half;
        else
            ring_bell();
        break;
    }
    case 'l': viewer->current_top /= 2; break;
    case '/':
    case '?': ask_pattern(viewer, key == '/'); return false;
    case 'n':
    case 'N':
        if (!search_pattern)
            show_message(viewer, "</5>There is no pattern in the buffer.<!5>");
        else
            search_and_report(viewer, key == 'n' ? search_down : !search_down);
        return false;
    case ':': jump_to_line(viewer); return false;
    case 'i':
    case 's':
    case 'S': show_statistics(viewer); return false;
    case 12: redraw_screen_of(viewer); return false;
    default: ring_bell(); return false;
    }
    draw_viewer(viewer);
    return false;
}
} // namespace

TextViewer *new_text_viewer(WidgetScreen *screen, int x, int y, int height, int width, const char *const *buttons,
                            int button_count, chtype highlight, int box, int shadow)
{
    if (!screen || !screen->window || button_count < 0)
        return nullptr;
    auto *viewer = static_cast<TextViewer *>(new_widget(sizeof(TextViewer), &TEXT_VIEWER_FUNCTIONS));
    if (!viewer)
        return nullptr;
    set_widget_box_flag(viewer, box);
    viewer->parent = screen->window;
    viewer->box_height = set_widget_dimension(getmaxy(screen->window), height, 0);
    viewer->box_width = set_widget_dimension(getmaxx(screen->window), width, 0);
    viewer->view_width = viewer->box_width - 2;
    // Three rows go to the separator, the buttons and the bottom frame line; set_text_viewer takes
    // off the title lines as well.
    viewer->view_height = viewer->box_height - 3;
    viewer->button_count = button_count;
    if (!convert_markup_lines(buttons, button_count, &viewer->button_cells, &viewer->button_len,
                              &viewer->button_x)) {
        destroy_widget(viewer);
        return nullptr;
    }
    int total = 0;
    for (int i = 0; i < button_count; ++i)
        total += viewer->button_len[i] + 1;
    // Spreads the buttons evenly: in a box 40 wide, labels of 2 and 6 cells total 10 with their
    // extra columns, so the gap is 30 / 3 = 10 and they start at 11 and 23. The + 1 also avoids
    // dividing by zero without buttons.
    int gap = (viewer->box_width - total) / (button_count + 1);
    int start = gap + 1;
    for (int i = 0; i < button_count; ++i) {
        viewer->button_x[i] = start;
        start += viewer->button_len[i] + gap;
    }
    align_position(screen->window, &x, &y, viewer->box_width, viewer->box_height);
    if (!create_widget_windows(viewer, &viewer->window, &viewer->shadow_window, shadow, viewer->box_height,
                               viewer->box_width, y, x, 1)) {
        destroy_widget(viewer);
        return nullptr;
    }
    viewer->highlight = highlight;
    viewer->info_flag = 1;
    viewer->shadow = shadow;
    viewer->exit = EXIT_NEVER_ACTIVATED;
    // The codes 2 and 6 are Ctrl-B and Ctrl-F.
    const int synonyms[][2] = {{2, KEY_PPAGE}, {'b', KEY_PPAGE}, {'B', KEY_PPAGE}, {6, KEY_NPAGE},
                               {'f', KEY_NPAGE}, {'F', KEY_NPAGE}, {'|', KEY_HOME}, {'$', KEY_END}};
    for (const auto &synonym : synonyms)
        bind_synonym(WIDGET_TEXT_VIEWER, viewer, synonym[0], synonym[1]);
    register_widget(screen, WIDGET_TEXT_VIEWER, viewer);
    return viewer;
}

void set_text_viewer(TextViewer *viewer, const char *title, const char *const *lines, int count,
                     chtype highlight, int interpret, int info_flag, int box)
{
    // The viewer keeps its width whatever the title.
    set_title(viewer, title, ~(viewer->box_width - 2));
    // title_lines is known once set_title has run, and the height must be right before
    // set_text_viewer_lines computes the scroll limits from it. A box of 20 with one title line
    // leaves 16 rows.
    viewer->view_height = viewer->box_height - viewer->title_lines - 3;
    viewer->highlight = highlight;
    viewer->interpret = interpret;
    viewer->info_flag = info_flag;
    set_text_viewer_box(viewer, box);
    set_text_viewer_lines(viewer, lines, count, interpret);
}

int set_text_viewer_lines(TextViewer *viewer, const char *const *lines, int count, int interpret)
{
    // A negative count asks for the lines to be counted up to a terminating null pointer.
    if (count < 0) {
        count = 0;
        while (lines && lines[count])
            ++count;
    }
    int total = count;
    if (interpret) {
        // A link takes as many slots as its file has lines: two plain lines and a link to a file
        // of 50 make 52. An empty file takes none, an unreadable one takes one for its message.
        total = 0;
        char path[300];
        for (int i = 0; i < count && lines && lines[i]; ++i) {
            int file_lines = parse_file_link(lines[i], path) ? file_line_count(path) : -1;
            total += file_lines >= 0 ? file_lines : 1;
        }
    }
    // Must come before the filling, since it frees the old arrays and resets char_count, which
    // fill_line adds to. It draws the emptied viewer; the new lines appear with the next draw.
    clean_text_viewer(viewer);
    viewer->interpret = interpret;
    viewer->line_cells = static_cast<chtype **>(calloc(total + 1, sizeof(chtype *)));
    viewer->line_len = static_cast<int *>(calloc(total + 1, sizeof(int)));
    viewer->line_x = static_cast<int *>(calloc(total + 1, sizeof(int)));
    if (!viewer->line_cells || !viewer->line_len || !viewer->line_x) {
        free_lines(viewer);
        return 0;
    }
    viewer->line_count = total;
    int slot = 0;
    for (int i = 0; slot < total && i < count; ++i)
        slot = fill_line(viewer, slot, total, lines ? lines[i] : nullptr, interpret);
    // A file that has become shorter since it was counted leaves slots over; they are filled with
    // empty lines.
    for (; slot < total; ++slot)
        viewer->line_cells[slot] = plain_cells("", &viewer->line_len[slot]);
    compute_scrolling(viewer);
    return viewer->line_count;
}

chtype **get_text_viewer_lines(TextViewer *viewer, int *count)
{
    if (count)
        *count = viewer->line_count;
    // The viewer's own array, which the next clean_text_viewer frees.
    return viewer->line_cells;
}

chtype **get_text_viewer_title(TextViewer *viewer)
{
    return viewer->title_cells;
}

void set_text_viewer_highlight(TextViewer *viewer, chtype highlight)
{
    viewer->highlight = highlight;
}

chtype get_text_viewer_highlight(TextViewer *viewer)
{
    return viewer->highlight;
}

void set_text_viewer_box(TextViewer *viewer, int box)
{
    set_widget_box_flag(viewer, box);
}

int get_text_viewer_box(TextViewer *viewer)
{
    return viewer->box;
}

void set_text_viewer_info_flag(TextViewer *viewer, int flag)
{
    viewer->info_flag = flag;
}

int get_text_viewer_info_flag(TextViewer *viewer)
{
    return viewer->info_flag;
}

// The scroll position has to return to 0 before the redraw, which subtracts current_top from the
// line count.
void clean_text_viewer(TextViewer *viewer)
{
    free_lines(viewer);
    reset_scrolling(viewer);
    draw_viewer(viewer);
}

int activate_text_viewer(TextViewer *viewer, const int *)
{
    draw_slot(viewer, viewer->box);
    for (;;) {
        int flag = 0;
        int key = read_key_flagged(viewer, &flag);
        if (key == -1) {
            // A signal merely interrupted the read, so it is tried again; another error ends the
            // activation.
            if (errno == EINTR)
                continue;
            set_exit_type(viewer, &viewer->exit, 0);
            return -1;
        }
        // Ends the activation without setting viewer->exit; the return value alone tells the
        // caller.
        if (key == KEY_RESIZE)
            return KEY_RESIZE;
        if (key == KEY_MOUSE)
            continue;
        // mouse_slot has already made the clicked button current, so the click can end the
        // activation as Enter does.
        if (key == KEY_CLICKED)
            key = KEY_ENTER;
        if (check_binding(WIDGET_TEXT_VIEWER, viewer, key))
            continue;
        if (viewer_key(viewer, key))
            return viewer->exit == EXIT_NORMAL ? viewer->current_button : -1;
    }
}
