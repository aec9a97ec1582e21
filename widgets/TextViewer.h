#ifndef ZEM_WIDGET_TEXT_VIEWER_H
#define ZEM_WIDGET_TEXT_VIEWER_H

// A framed, scrolling view of a long text with a row of buttons, search,
// jump to a line and statistics.

#include "Widget.h"

struct TextViewer : Widget
{
    WINDOW *parent;
    WINDOW *window;
    WINDOW *shadow_window;
    chtype **button_cells;
    int *button_len;
    int *button_x;
    int button_count;
    int current_button;
    chtype highlight;
    chtype **line_cells;
    int *line_len;
    int *line_x;
    int line_count;
    int widest_line;
    long char_count;
    int box_height;
    int box_width;
    int view_width;
    int view_height;
    int current_top;
    int max_top;
    int left_char;
    int max_left_char;
    int vertical_bar;
    int vertical_thumb;
    int horizontal_bar;
    int horizontal_thumb;
    int interpret;
    int info_flag;
    ExitType exit;
    int shadow;
};

TextViewer *new_text_viewer(WidgetScreen *screen, int x, int y, int height, int width, const char *const *buttons,
                            int button_count, chtype highlight, int box, int shadow);
void set_text_viewer(TextViewer *viewer, const char *title, const char *const *lines, int count,
                     chtype highlight, int interpret, int info_flag, int box);
// A negative count takes every line up to the null entry.
int set_text_viewer_lines(TextViewer *viewer, const char *const *lines, int count, int interpret);
chtype **get_text_viewer_lines(TextViewer *viewer, int *count);
chtype **get_text_viewer_title(TextViewer *viewer);
void set_text_viewer_highlight(TextViewer *viewer, chtype highlight);
chtype get_text_viewer_highlight(TextViewer *viewer);
void set_text_viewer_box(TextViewer *viewer, int box);
int get_text_viewer_box(TextViewer *viewer);
void set_text_viewer_info_flag(TextViewer *viewer, int flag);
int get_text_viewer_info_flag(TextViewer *viewer);
void clean_text_viewer(TextViewer *viewer);
// The chosen button, -1 after ESC, KEY_RESIZE after a terminal resize.
int activate_text_viewer(TextViewer *viewer, const int *ignored);

#endif
