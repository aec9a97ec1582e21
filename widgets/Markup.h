#ifndef ZEM_WIDGET_MARKUP_H
#define ZEM_WIDGET_MARKUP_H

// Markup text, placement and drawing shared by every widget kind, and the
// small string, list and file helpers of the toolkit.

#include "WidgetCurses.h"

#include <cstddef>
#include <string>

struct Widget;

// Positions and sizes; any other position is a column or row number.
constexpr int LEFT = 9000;
constexpr int RIGHT = 9001;
constexpr int CENTER = 9002;
constexpr int TOP = 9003;
constexpr int BOTTOM = 9004;
constexpr int HORIZONTAL = 9005;
constexpr int FULL = 9007;

// Markup to cells; the caller frees the result with free_cells. Null with
// length 0 when memory runs out.
chtype *markup_to_cells(const char *text, int *length, int *alignment);
// The markup that shows the text as it is: no "<" of it opens a tag or a prefix.
std::string text_as_markup(const std::string &text);
int write_attribute_tags(char *buffer, int length, chtype from, chtype to);
char *cells_to_markup(const chtype *cells);

// Converts count markup texts (a null text is an empty line) into cell strings,
// lengths and alignments, each array of count + 1 entries; false when memory
// runs out, with nothing left allocated.
bool convert_markup_lines(const char *const *texts, int count, chtype ***cells, int **lengths,
                          int **alignments);
// Frees what convert_markup_lines gave; any pointer may be null.
void free_markup_lines(chtype **cells, int count, int *lengths, int *alignments);

void align_position(WINDOW *parent, int *x, int *y, int box_width, int box_height);
int justify_offset(int available, int length, int alignment);
int set_widget_dimension(int parent_size, int requested, int extra);
int parse_position(const char *text);

void draw_box(WINDOW *window, chtype ul, chtype ur, chtype ll, chtype lr, chtype hz, chtype vt,
              chtype attribute);
void draw_widget_frame(WINDOW *window, Widget *widget);
void draw_shadow(WINDOW *shadow);
void write_cells(WINDOW *window, int x, int y, const chtype *cells, chtype attribute, int direction,
                 int start, int end);
void write_chars(WINDOW *window, int x, int y, const char *text, chtype attribute, int direction,
                 int start, int end);
void blank_line(WINDOW *window, int x, int y, int direction, int start, int end);
void erase_window(WINDOW *window);
void delete_window(WINDOW *window);
void move_window(WINDOW *window, int dx, int dy);
void draw_plain_box(WINDOW *window, chtype attribute);
void draw_line(WINDOW *window, int x1, int y1, int x2, int y2, chtype character);

void ring_bell();

void fill_chars(char *target, int count, char value);
void fill_cells(chtype *target, int count, chtype value);
char *copy_string(const char *text);
chtype *copy_cells(const chtype *cells);
char **copy_string_list(char **list);
void free_string(char *text);
void free_cells(chtype *cells);
void free_string_array(char **array, int count);
void free_cells_array(chtype **array, int count);
void free_string_list(char **list);
void free_cells_list(chtype **list);
void clear_cells_list(chtype **list);
int cells_length(const chtype *cells);
int list_length(char **list);
char *cells_to_string(const chtype *cells);
void cells_to_chars(char *text, const chtype *cells, int count);
int compare_string_cells(const char *text, const chtype *cells);
char **split_string(const char *text, char separator);
int count_char(const char *text, char character);
int add_to_list(char ***list, const char *text, int index, int capacity);
int read_file_lines(const char *path, char ***list);
int read_directory(const char *path, char ***list);
void sort_strings(char **list, int count);
int search_list(char **sorted, int count, const char *prefix);
void strip_string(int mode, char *text);
bool parse_file_link(const char *text, char *path);
char *base_name(const char *path);
char *dir_name(const char *path);
int file_type_letter(unsigned mode);
int mode_string(char *text, unsigned mode);
int digit_count(long n);
int floor_int(double value);
int ceil_int(double value);

#endif
