/*
 * Holds the state of a text input and the rules for what may be typed into it. The display type
 * decides which characters are taken, whether their case is changed and whether they are shown,
 * and the two functions that answer this work without an entry. The caller creates an entry, may
 * set its value and limits, and then activates it to get the text.
 */
#ifndef ZEM_WIDGET_ENTRY_FIELD_H
#define ZEM_WIDGET_ENTRY_FIELD_H

// A one-line text input with a label, scrolling over a text longer than the field.

#include "Widget.h"

// Values start at 1, which leaves 0 for a name that is not known.
enum DisplayType {
    DISPLAY_CHAR = 1,
    DISPLAY_HCHAR = 2,
    DISPLAY_INT = 3,
    DISPLAY_HINT = 4,
    DISPLAY_MIXED = 5,
    DISPLAY_HMIXED = 6,
    DISPLAY_UCHAR = 7,
    DISPLAY_LCHAR = 8,
    DISPLAY_UHCHAR = 9,
    DISPLAY_LHCHAR = 10,
    DISPLAY_UMIXED = 11,
    DISPLAY_LMIXED = 12,
    DISPLAY_UHMIXED = 13,
    DISPLAY_LHMIXED = 14,
    DISPLAY_VIEWONLY = 15,
};

struct EntryField;
typedef void (*EntryCallback)(EntryField *entry, int key);

struct EntryField : Widget
{
    WINDOW *parent;
    WINDOW *window;
    WINDOW *shadow_window;
    WINDOW *label_window;
    WINDOW *field_window;
    chtype *label_cells;
    int label_len;
    chtype field_attr;
    int field_width;
    char *text;
    int text_size;
    // Cursor column within the field. Added to left_char, the index of the first visible
    // character, it gives the edit position in text.
    int screen_col;
    int left_char;
    int min;
    int max;
    int box_width;
    int box_height;
    ExitType exit;
    int display_type;
    int shadow;
    chtype filler;
    chtype hidden_char;
    // Receives the keys that the entry does not handle itself.
    EntryCallback char_callback;
};

EntryField *new_entry_field(WidgetScreen *screen, int x, int y, const char *title, const char *label,
                            chtype field_attr, chtype filler, int display_type, int field_width, int min, int max,
                            int box, int shadow);
char *activate_entry_field(EntryField *entry, const int *actions);
void set_entry(EntryField *entry, const char *value, int min, int max);
void set_entry_value(EntryField *entry, const char *value);
// The pointer leads to the entry's own buffer and must not be freed by the caller.
char *get_entry_value(EntryField *entry);
int get_entry_max(EntryField *entry);
void set_entry_min(EntryField *entry, int min);
int get_entry_min(EntryField *entry);
void set_entry_filler(EntryField *entry, chtype filler);
chtype get_entry_filler(EntryField *entry);
void set_entry_hidden_char(EntryField *entry, chtype hidden);
chtype get_entry_hidden_char(EntryField *entry);
void set_entry_box(EntryField *entry, int box);
int get_entry_box(EntryField *entry);
void set_entry_highlight(EntryField *entry, chtype attribute, int cursor);
void set_entry_callback(EntryField *entry, EntryCallback callback);
void clean_entry(EntryField *entry);

int display_type_of_name(const char *name);
bool is_hidden_display(int display_type);
// The character to insert for a typed key, or -1 when the type refuses it.
int filter_display_char(int display_type, int key);

#endif
