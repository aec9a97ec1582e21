/*
 * Drives the input widgets of a curses toolkit with keys and checks the returned value, the way
 * the widget was left and its scroll position. The fixture sets up a terminal, a window and a
 * widget screen, and the tests place their widgets on that screen. Keys reach a widget either as
 * an array closed by 0 or, when the array is null, from the terminal, where the test has pushed
 * them beforehand. Widgets keep their state between activations, so many steps build on the one
 * before.
 */
#include "CursesTerminal.h"
#include "EntryField.h"
#include "FloatSlider.h"
#include "IntScale.h"
#include "Markup.h"
#include "RadioList.h"
#include "SelectionList.h"
#include "TempDir.h"
#include "TextViewer.h"
#include "Widget.h"
#include "WidgetKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class InputWidgetsTest : public ::testing::Test
{
protected:
    // Members are set up in the order of their declaration, so the terminal has to stay ahead of
    // the window, and the window ahead of the screen built on it.
    CursesTerminal terminal;
    WINDOW *window = newwin(22, 76, 1, 2);
    WidgetScreen *screen = new_widget_screen(window);

    // Works from the inside out: the widgets go before their screen, and the screen before the
    // window it was made for. The terminal is a member and is destroyed after this body, so curses
    // is still there for these calls.
    ~InputWidgetsTest() override
    {
        destroy_screen_widgets(screen);
        destroy_widget_screen(screen);
        delwin(window);
    }

    // Counts from 0, so the number in a name is also the index of the item: Item 29 is the last of
    // thirty.
    static std::vector<std::string> numbered(int count, const std::string &prefix = "Item ")
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back(prefix + std::to_string(i));
        return names;
    }

    // The list points into the strings it is given and owns nothing. It can be used only while
    // those strings live and stay unchanged.
    static std::vector<const char *> pointers(const std::vector<std::string> &texts)
    {
        std::vector<const char *> list;
        for (const auto &text : texts)
            list.push_back(text.c_str());
        return list;
    }

    // The two extra rows are for the box, so rows is the number of items in view: the default of
    // 10 gives a view_size of 10.
    RadioList *radio(const std::vector<const char *> &items, int rows = 10, int width = 30)
    {
        return new_radio_list(screen, LEFT, TOP, RIGHT, rows + 2, width, nullptr, items.data(),
                              static_cast<int>(items.size()), '*', 0, A_REVERSE, 1, 0);
    }

    SelectionList *selection(const std::vector<const char *> &items, int rows = 10)
    {
        // The position in this array is the number of the choice, so 0 is the unmarked item and 1
        // the marked one.
        const char *choices[] = {"[ ] ", "[x] "};
        return new_selection_list(screen, LEFT, TOP, RIGHT, rows + 2, 30, nullptr, items.data(),
                                  static_cast<int>(items.size()), choices, 2, A_REVERSE, 1, 0);
    }

    // The maximum comes before the minimum here, while new_entry_field takes them the other way
    // round. A call such as entry(DISPLAY_MIXED, 10, 12) means ten columns and at most twelve
    // characters.
    EntryField *entry(int type = DISPLAY_MIXED, int width = 40, int max = 4095, int min = 0)
    {
        return new_entry_field(screen, LEFT, TOP, nullptr, "Label: ", 0, '.', type, width, min, max, 0, 0);
    }
};
} // namespace

TEST_F(InputWidgetsTest, SliderBoundsAndValues)
{
    // Starts at -1 with bounds 0 and 3, so the start itself has to be moved into the range.
    FloatSlider *slider = new_float_slider(screen, CENTER, CENTER, nullptr, nullptr, ' ' | A_REVERSE, 56, -1, 0, 3,
                                           0.5, 1, 2, 0, 0);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(get_float_slider_value(slider), 0) << "the start is not below the low bound";
    set_float_slider_value(slider, 5);
    EXPECT_EQ(get_float_slider_value(slider), 3);
    // The bounds are given the wrong way round and are swapped to 2 and 10. The value 3 lies
    // between them and stays.
    set_float_slider_bounds(slider, 10, 2);
    EXPECT_EQ(get_float_slider_low(slider), 2);
    EXPECT_EQ(get_float_slider_high(slider), 10);
    EXPECT_EQ(get_float_slider_value(slider), 3);
    // Equal bounds leave a range of zero, and the slider must still draw itself, take keys and
    // accept its value.
    set_float_slider(slider, 0, 0, 0, 0);
    int actions[] = {KEY_UP, KEY_END, '\t', 0};
    EXPECT_EQ(activate_float_slider(slider, actions), 0) << "no bar and no value between equal bounds";
    set_float_slider_digits(slider, -3);
    EXPECT_EQ(get_float_slider_digits(slider), 0);
    set_float_slider(slider, 0, 1, 0.5, 0);
    // Far less than the gap between 0.5 and the next double, so adding it gives 0.5 again. The key
    // must be handled all the same and the value accepted.
    slider->increment = 1e-20;
    int tiny[] = {KEY_UP, KEY_ENTER, 0};
    EXPECT_EQ(activate_float_slider(slider, tiny), 0.5) << "a step too small to change the value";
}

// The scale runs from 0 to 60 in steps of 1 and starts at 42. The cursor keeps its place between
// activations, so each key array continues where the last one stopped.
TEST_F(InputWidgetsTest, ScaleDigitEditing)
{
    IntScale *scale = new_int_scale(screen, CENTER, CENTER, nullptr, nullptr, 0, 3, 42, 0, 60, 1, 10, 0, 0);
    ASSERT_NE(scale, nullptr);
    // KEY_LEFT puts the cursor on the 2, and the 7 replaces that digit.
    int type_seven[] = {KEY_LEFT, '7', KEY_ENTER, 0};
    EXPECT_EQ(activate_int_scale(scale, type_seven), 47);
    // The cursor is still on the last digit, so one more KEY_LEFT reaches the 4. Both edits are
    // refused and 47 stays.
    int on_the_four[] = {KEY_LEFT, '9', KEY_BACKSPACE, '\t', 0};
    EXPECT_EQ(activate_int_scale(scale, on_the_four), 47) << "97 is above 60; nothing is left of the 4";
    // Deleting the 4 leaves 7, and KEY_UP then adds one step after the cursor has moved right,
    // which gives 8.
    int delete_four[] = {KEY_DC, KEY_RIGHT, KEY_RIGHT, KEY_UP, '\t', 0};
    EXPECT_EQ(activate_int_scale(scale, delete_four), 8);
    scale->edit_position = 0;
    // KEY_UP cannot pass the high bound reached by KEY_END. The final 1 shows that '0' went to the
    // low bound, after which '+' added a step. Escape returns -1 but does not take the changes
    // back.
    int keys[] = {KEY_END, KEY_UP, 'd', 'D', '0', '+', 27, 0};
    EXPECT_EQ(activate_int_scale(scale, keys), -1);
    EXPECT_EQ(get_int_scale_value(scale), 1);
}

// The filter returns the character to store, changed to upper or lower case where the type asks
// for it, or -1 for a key that the type refuses. A key code beyond one byte, such as 0x17f, is
// refused even by the mixed type. Type names are matched in capitals only, and an unknown or null
// name gives 0.
TEST_F(InputWidgetsTest, EntryDisplayTypes)
{
    struct Case
    {
        int type;
        int key;
        int result;
    } cases[] = {
        {DISPLAY_INT, 'a', -1},      {DISPLAY_INT, '5', '5'},    {DISPLAY_HINT, 'x', -1},
        {DISPLAY_CHAR, '5', -1},     {DISPLAY_CHAR, 'a', 'a'},   {DISPLAY_UCHAR, 'a', 'A'},
        {DISPLAY_LCHAR, 'A', 'a'},   {DISPLAY_UHCHAR, '1', -1},  {DISPLAY_UMIXED, 'a', 'A'},
        {DISPLAY_LHMIXED, 'Q', 'q'}, {DISPLAY_MIXED, '1', '1'},  {DISPLAY_VIEWONLY, 'a', -1},
        {DISPLAY_MIXED, 0x17f, -1},  {DISPLAY_HMIXED, '#', '#'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filter_display_char(c.type, c.key), c.result) << c.type << " " << c.key;
    EXPECT_EQ(display_type_of_name("HMIXED"), DISPLAY_HMIXED);
    EXPECT_EQ(display_type_of_name("VIEWONLY"), DISPLAY_VIEWONLY);
    EXPECT_EQ(display_type_of_name("mixed"), 0);
    EXPECT_EQ(display_type_of_name(nullptr), 0);
    EXPECT_TRUE(is_hidden_display(DISPLAY_UHMIXED));
    EXPECT_FALSE(is_hidden_display(DISPLAY_UMIXED));
}

TEST_F(InputWidgetsTest, EntryScrollingAndLimits)
{
    EntryField *field = entry(DISPLAY_MIXED, 10, 12);
    ASSERT_NE(field, nullptr);
    set_entry_value(field, "abcdefghijklmnop");
    EXPECT_STREQ(get_entry_value(field), "abcdefghijkl") << "at most the maximum is kept";
    // Twelve characters do not fit into ten columns, so the first two are scrolled out. Column 9
    // then shows index 2 + 9 = 11, the last character.
    EXPECT_EQ(field->left_char, 2) << "a full text ends with the cursor on its last character";
    EXPECT_EQ(field->screen_col, 9);

    set_entry_value(field, "abcdefghij");
    // Puts the cursor by hand on the j, index 9 in the last column, so that the next character has
    // to scroll the view. X goes in before the j, which moves to index 10, shown at 1 + 9.
    field->left_char = 0;
    field->screen_col = 9;
    int insert[] = {'X', KEY_ENTER, 0};
    EXPECT_STREQ(activate_entry_field(field, insert), "abcdefghiXj");
    EXPECT_EQ(field->left_char, 1) << "typing in the last column scrolls the view";
    EXPECT_EQ(field->screen_col, 9);

    set_entry(field, "", 3, 5000);
    EXPECT_EQ(get_entry_max(field), 12) << "the maximum never grows beyond the buffer";
    // The refused tab leaves ab in the field and the keys then run out, hence the early exit. The
    // next array only has to add c to reach the minimum of 3.
    int too_short[] = {'a', 'b', '\t', 0};
    EXPECT_EQ(activate_entry_field(field, too_short), nullptr) << "shorter than the minimum";
    EXPECT_EQ(field->exit_type, EXIT_EARLY);
    int long_enough[] = {'c', '\t', 0};
    EXPECT_STREQ(activate_entry_field(field, long_enough), "abc");
    int escape[] = {'d', 27, 0};
    EXPECT_EQ(activate_entry_field(field, escape), nullptr);
    EXPECT_EQ(field->exit_type, EXIT_ESCAPE);
}

TEST_F(InputWidgetsTest, RadioListScrolling)
{
    auto names = numbered(30);
    auto items = pointers(names);
    RadioList *list = radio(items);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->list.view_size, 10);
    EXPECT_EQ(list->list.max_top, 20);
    // With a single widget on the screen, going back from it arrives at the same list. Focus that
    // arrives backwards places the list on its last item, 29, shown as row 9 below top item 20.
    screen->focus_index = 0;
    EXPECT_EQ(set_focus_previous(screen), list);
    EXPECT_EQ(list->list.current_item, 29);
    EXPECT_EQ(list->list.current_top, 20);
    EXPECT_EQ(list->list.current_high, 9);

    set_radio_current_item(list, 0);
    // A page is one row less than the view, so one line stays visible: from item 29 with top 20,
    // KEY_PPAGE goes to item 20 with top 11.
    int keys[] = {KEY_END, KEY_PPAGE, ' ', '\t', 0};
    EXPECT_EQ(activate_radio_list(list, keys), 20);
    EXPECT_EQ(list->list.current_top, 11);
    // G goes to the end, g back to the start, and the page down moves by nine to item 9. The null
    // array makes the list read these keys from the terminal.
    terminal.push_keys({'G', 'g', KEY_NPAGE, ' ', '\t'});
    EXPECT_EQ(activate_radio_list(list, nullptr), 9) << "keys read through the synonyms";
    EXPECT_EQ(list->list.current_top, 9);

    EXPECT_EQ(list->list.max_left_char, 0);
    int right[] = {KEY_RIGHT, '\t', 0};
    activate_radio_list(list, right);
    EXPECT_EQ(list->list.left_char, 0) << "an item that fits cannot scroll";

    refresh_widget_screen(screen);
    // Row 0 is the line of the box, so row 1 shows the item at current_top.
    EXPECT_EQ(list->functions->handle_mouse(list, 5, 1, 0), KEY_CLICKED);
    EXPECT_EQ(get_radio_selected_item(list), list->list.current_top) << "a click on the first row";
}

TEST_F(InputWidgetsTest, EmptyAndShrunkenLists)
{
    RadioList *empty = radio({});
    ASSERT_NE(empty, nullptr);
    // Each key that moves or selects has to cope with there being no current item.
    int keys[] = {KEY_DOWN, KEY_UP, KEY_END, KEY_NPAGE, KEY_PPAGE, KEY_RIGHT, ' ', '\t', 0};
    EXPECT_EQ(activate_radio_list(empty, keys), -1) << "an empty list has no choice";
    refresh_widget_screen(screen);

    auto names = numbered(20);
    auto items = pointers(names);
    SelectionList *list = selection(items);
    set_selection_current_item(list, 18);
    auto fewer = pointers(numbered(3, "New "));
    set_selection_items(list, fewer.data(), 3);
    EXPECT_EQ(list->list.current_item, 2);
    EXPECT_EQ(list->list.current_top, 0);
    refresh_widget_screen(screen);

    RadioList *shrinking = radio(items);
    set_radio_current_item(shrinking, 19);
    set_radio_items(shrinking, fewer.data(), 3);
    // A radio list goes back to its first item when the current one is gone, while the selection
    // list above stays on its new last item.
    EXPECT_EQ(get_radio_current_item(shrinking), 0);
    EXPECT_EQ(get_radio_selected_item(shrinking), 0);
    set_radio_selected_item(shrinking, 9);
    EXPECT_EQ(get_radio_selected_item(shrinking), 0) << "no selection behind the last item";
}

TEST_F(InputWidgetsTest, SelectionChoicesAndLocks)
{
    auto names = numbered(4);
    auto items = pointers(names);
    SelectionList *list = selection(items);
    ASSERT_NE(list, nullptr);
    // Choice 7 is beyond the two there are and becomes the last one, 1.
    set_selection_choice(list, 1, 7);
    EXPECT_EQ(get_selection_choice(list, 1), 1);
    // An index past the end changes nothing here, whereas the getter below falls back to item 3
    // and finds it still 0.
    set_selection_choice(list, 9, 1);
    EXPECT_EQ(get_selection_choice(list, 9), 0) << "the getter takes the last item";
    // Locks item 2, so the blank typed on it has no effect.
    set_selection_mode(list, 2, 1);
    // Item 0 goes from 0 to 1, item 1 from 1 back to 0, and item 2 is locked. On item 3 KEY_ENTER
    // changes the choice just as a blank does, so it is the tab that accepts the list.
    int keys[] = {' ', KEY_DOWN, ' ', KEY_DOWN, ' ', KEY_DOWN, KEY_ENTER, KEY_DOWN, '\t', 0};
    EXPECT_EQ(activate_selection_list(list, keys), 1);
    EXPECT_EQ(get_selection_choice(list, 0), 1);
    EXPECT_EQ(get_selection_choice(list, 1), 0);
    EXPECT_EQ(get_selection_choice(list, 2), 0) << "a locked item keeps its choice";
    EXPECT_EQ(get_selection_choice(list, 3), 1);
    // The three results differ: 1 for an accepted list, 0 when the keys run out and -1 for escape.
    int run_out[] = {KEY_UP, 0};
    EXPECT_EQ(activate_selection_list(list, run_out), 0);
    int escape[] = {27, 0};
    EXPECT_EQ(activate_selection_list(list, escape), -1);
    const char *none[] = {"x"};
    // A list without choices has nothing to show beside its items and is not created.
    EXPECT_EQ(new_selection_list(screen, LEFT, TOP, RIGHT, 5, 10, nullptr, none, 1, none, 0, 0, 1, 0), nullptr);
}

TEST_F(InputWidgetsTest, ViewerGeometryAndLinks)
{
    TextViewer *viewer = new_text_viewer(screen, CENTER, CENTER, 14, 40, nullptr, 0, A_REVERSE, 1, 0);
    ASSERT_NE(viewer, nullptr);
    auto lines = numbered(25, "Line ");
    auto texts = pointers(lines);
    set_text_viewer(viewer, "<C>Title", texts.data(), 25, A_REVERSE, 1, 0, 1);
    EXPECT_EQ(viewer->view_height, 10);
    // One more than 25 - 10 = 15, so the view can be scrolled one row past the end of the text.
    EXPECT_EQ(viewer->max_top, 16);
    EXPECT_EQ(viewer->max_left_char, 0);

    TempDir dir;
    std::string file = dir.write("included.txt", "first\n\tsecond\nthird\n");
    std::string link = "<F=" + file + ">";
    // A count of -1 takes the lines up to the null pointer, so "after" is left out. The first link
    // is replaced by the three lines of the file and the second by an error line, which makes 1 +
    // 3 + 1 = 5.
    const char *with_links[] = {"before", link.c_str(), "<F=/nonexistent/file>", nullptr, "after"};
    EXPECT_EQ(set_text_viewer_lines(viewer, with_links, -1, 1), 5);
    EXPECT_EQ(compare_string_cells("        second", viewer->line_cells[2]), 0) << "file lines are plain text";
    EXPECT_EQ(compare_string_cells("Link Failed: Could not open the file /nonexistent/file", viewer->line_cells[4]),
              0);
    EXPECT_EQ(viewer->line_cells[4][0] & A_COLOR, static_cast<chtype>(COLOR_PAIR(16)));
    // The terms are before, first, second and third; the tab ahead of second has become eight
    // blanks, hence 14.
    EXPECT_EQ(viewer->char_count, 6 + 5 + 14 + 5) << "the failed link is not counted";

    // Control characters are shown in caret form, so the byte 1 takes two cells.
    const char *plain[] = {"a\x01z"};
    set_text_viewer_lines(viewer, plain, 1, 0);
    EXPECT_EQ(compare_string_cells("a^Az", viewer->line_cells[0]), 0);

    clean_text_viewer(viewer);
    EXPECT_EQ(viewer->line_count, 0);
    // Scrolling, paging and the other keys must all be harmless with no lines, and escape at the
    // end gives the -1.
    terminal.push_keys({KEY_DOWN, KEY_NPAGE, 'G', 'L', 's', 'x', KEY_CLICKED, 27});
    EXPECT_EQ(activate_text_viewer(viewer, nullptr), -1) << "an empty viewer takes every key";
}
