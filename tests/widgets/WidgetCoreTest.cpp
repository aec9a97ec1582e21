/*
 * Drives the widget library through a fake terminal and compares its state, its return values and
 * the drawn cells with fixed expectations. The fixture makes one 22 by 76 window with a widget
 * screen on it, and small factories add labels, button boxes and dialogs with preset arguments.
 * Registration order sets a widget's index, so the order of factory calls in a test decides what
 * its focus numbers mean. Keys and clicks are queued on the terminal first, then consumed by the
 * reader or an activation. The resize test stands apart from the fixture, because it needs a real
 * curses terminal whose read blocks.
 */
#include "ButtonBox.h"
#include "CursesTerminal.h"
#include "Dialog.h"
#include "Label.h"
#include "Markup.h"
#include "Widget.h"
#include "WidgetKeys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace
{
const char *const YES_NO[] = {"[ Yes ]", "[ No ]"};
const char *const THREE[] = {"[ Quit ]", "[ Next ]", "[ Configure ]"};

class WidgetCoreTest : public ::testing::Test
{
protected:
    // Declared first, so it exists before newwin runs and outlives the window and screen, which
    // are torn down in the destructor body.
    CursesTerminal terminal;
    // The origin at row 1, column 2 differs from the terminal's, so tests can tell window
    // coordinates from screen coordinates.
    WINDOW *window = newwin(22, 76, 1, 2);
    WidgetScreen *screen = new_widget_screen(window);

    ~WidgetCoreTest() override
    {
        // Widgets go first, while their screen still exists; the screen goes next, and the window
        // it was built on last.
        destroy_screen_widgets(screen);
        destroy_widget_screen(screen);
        delwin(window);
    }

    Label *label(const char *text = "text")
    {
        const char *lines[] = {text};
        return new_label(screen, LEFT, TOP, lines, 1, 0, 0);
    }

    // THREE holds three labels, so count must not exceed 3. A grid that is too small is allowed
    // here and gives null.
    ButtonBox *buttons(int count = 3, int rows = 1, int columns = 3)
    {
        return new_button_box(screen, LEFT, BOTTOM, 1, 76, nullptr, rows, columns, THREE, count, A_REVERSE, 1, 0);
    }

    Dialog *dialog(int separator = 1, int box = 1)
    {
        const char *message[] = {"short"};
        return new_dialog(screen, CENTER, CENTER, nullptr, message, 1, YES_NO, 2, A_REVERSE, separator, box, 0);
    }

    // The text drawn on a row of a window.
    static std::string row_text(WINDOW *win, int row)
    {
        // A_CHARTEXT strips the attributes, so highlighted and plain text compare equal. Reading
        // with mvwinch moves the window's cursor.
        std::string text;
        for (int x = 0; x < getmaxx(win); ++x)
            text += static_cast<char>(mvwinch(win, row, x) & A_CHARTEXT);
        return text;
    }
};
} // namespace

TEST_F(WidgetCoreTest, FreshScreenMarksItsFirstVisibleWidget)
{
    Label *a = label("a");
    ButtonBox *b = buttons();
    Dialog *c = dialog();
    refresh_widget_screen(screen);
    EXPECT_TRUE(a->has_focus);
    EXPECT_FALSE(b->has_focus);
    EXPECT_FALSE(c->has_focus);

    // With the label hidden, the button box is the first visible widget. The refresh must clear
    // the stale mark on the label and leave the box marked.
    a->visible = 0;
    c->has_focus = 0;
    b->has_focus = 1;
    refresh_widget_screen(screen);
    EXPECT_FALSE(a->has_focus);
    EXPECT_TRUE(b->has_focus);
}

TEST_F(WidgetCoreTest, UnregisteringRepairsTheFocusAndTheArray)
{
    Label *title = label();
    ButtonBox *first = buttons();
    Dialog *focused = dialog();
    ButtonBox *last = buttons();
    ASSERT_EQ(screen->count, 4);
    // Four widgets already have room for 8, while a single one gets 4 at the end of this test, so
    // growth happens no later than at the fourth.
    EXPECT_EQ(screen->capacity, 8);

    // Index 2 is the dialog. Removing it shifts the last box from 3 to 2, so the focus index keeps
    // its number but now means another widget.
    screen->focus_index = 2;
    destroy_widget(focused);
    EXPECT_EQ(screen->count, 3);
    EXPECT_EQ(last->index, 2);
    EXPECT_EQ(screen->focus_index, 2) << "the focus goes to the next focusable widget after index 1";

    // Removing index 0 moves the later widgets down by one. The focus index must drop from 2 to 1
    // to stay on the same box.
    destroy_widget(title);
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(screen->focus_index, 1) << "the focus stays on the same widget";
    EXPECT_EQ(screen->widgets[screen->focus_index], static_cast<Widget *>(last));

    // Emptying the screen also releases the array, so the pointer is null and the capacity 0. The
    // next registration has to start again at 4.
    destroy_widget(first);
    destroy_widget(last);
    EXPECT_EQ(screen->count, 0);
    EXPECT_EQ(screen->capacity, 0);
    EXPECT_EQ(screen->widgets, nullptr);
    label();
    EXPECT_EQ(screen->capacity, 4);
}

TEST_F(WidgetCoreTest, SwappingKeepsTheFocusOnItsWidget)
{
    Label *a = label();
    ButtonBox *b = buttons();
    Dialog *c = dialog();
    screen->focus_index = 1;
    // Raising swaps with the last place instead of shifting: a, b, c becomes a, c, b. The focus
    // index follows b from 1 to 2.
    raise_widget(WIDGET_BUTTON_BOX, b);
    EXPECT_EQ(screen->widgets[2], static_cast<Widget *>(b));
    EXPECT_EQ(c->index, 1);
    EXPECT_EQ(screen->focus_index, 2);
    // Lowering swaps with the first place, so a, c, b becomes b, c, a, and the label lands at
    // index 2.
    lower_widget(WIDGET_BUTTON_BOX, b);
    EXPECT_EQ(screen->widgets[0], static_cast<Widget *>(b));
    EXPECT_EQ(a->index, 2);
    EXPECT_EQ(screen->focus_index, 0);
    // Index 7 is out of range with three widgets, so the call must change nothing.
    swap_widgets(screen, 0, 7);
    EXPECT_EQ(screen->widgets[0], static_cast<Widget *>(b));
}

TEST_F(WidgetCoreTest, FocusOperationsSkipWidgetsThatTakeNoFocus)
{
    EXPECT_EQ(set_focus_next(screen), nullptr) << "an empty screen";
    EXPECT_EQ(set_focus_previous(screen), nullptr);
    EXPECT_EQ(set_focus_first(screen), nullptr);
    EXPECT_EQ(set_focus_last(screen), nullptr);
    EXPECT_EQ(get_focus_current(screen), nullptr);

    label();
    // The label at index 0 takes no focus, which leaves this box at index 1 as the only candidate
    // in both directions.
    ButtonBox *box = buttons();
    EXPECT_EQ(set_focus_next(screen), box) << "the only focusable widget comes back";
    // Entering a button box going forward selects its first button, and going backward its last.
    // That holds even when the focus returns to the same box, and the box's own key handling
    // relies on it.
    box->current_button = 2;
    EXPECT_EQ(set_focus_next(screen), box);
    EXPECT_EQ(box->current_button, 0);
    EXPECT_EQ(set_focus_previous(screen), box);
    EXPECT_EQ(box->current_button, 2);

    Dialog *question = dialog();
    EXPECT_EQ(set_focus_first(screen), box);
    EXPECT_EQ(set_focus_last(screen), question);
    EXPECT_EQ(set_focus_current(screen, box), box);
    EXPECT_EQ(screen->focus_index, 1);
}

TEST_F(WidgetCoreTest, ExitTypeRule)
{
    ButtonBox *box = buttons();
    struct Case
    {
        // The exit type before the call matters: key 0 resets it to early, whereas an ordinary
        // character leaves it as it was, as the two 'a' rows show.
        ExitType before;
        int key;
        ExitType after;
    } cases[] = {
        {EXIT_EARLY, 27, EXIT_ESCAPE},    {EXIT_EARLY, '\t', EXIT_NORMAL},    {EXIT_EARLY, ' ', EXIT_NORMAL},
        {EXIT_EARLY, KEY_ENTER, EXIT_NORMAL}, {EXIT_NORMAL, 0, EXIT_EARLY},   {EXIT_EARLY, 'a', EXIT_EARLY},
        {EXIT_ESCAPE, 'a', EXIT_ESCAPE},
    };
    for (const auto &c : cases) {
        ExitType kind = c.before;
        // The result goes both to the variable passed in and to the widget's own exit_type, so
        // both are compared.
        set_exit_type(box, &kind, c.key);
        EXPECT_EQ(kind, c.after) << c.key;
        EXPECT_EQ(box->exit_type, c.after) << c.key;
    }
}

TEST_F(WidgetCoreTest, TitlesWidenTheBoxAndSitOverTheFrame)
{
    Label *holder = label();
    set_widget_box_flag(holder, 1);
    // The longest line has 10 characters, and two frame columns make 12. The requested width of 4
    // is only a minimum. Centring 10 characters in the inner 10 columns gives offset 0.
    EXPECT_EQ(set_title(holder, "<C>first line\nsecond", 4), 12);
    EXPECT_EQ(holder->title_lines, 2);
    EXPECT_EQ(holder->title_x[0], 0);
    // The inner width is 18, so two characters are centred at (18 - 2) / 2 = 8.
    EXPECT_EQ(set_title(holder, "<C>ab\nx", 20), 20);
    EXPECT_EQ(holder->title_x[0], 8);
    // The title has 24 characters, yet the negative width stops it from widening the box: 18 plus
    // two frame columns gives 20.
    EXPECT_EQ(set_title(holder, "a very long title indeed", ~18), 20) << "a complemented width is kept";

    WINDOW *win = newwin(4, 20, 0, 0);
    // Offsets count from inside the frame. "top" gets (18 - 3) / 2 = 7 and is drawn at column 8;
    // "next" gets 18 - 4 = 14 and is drawn at column 15.
    set_title(holder, "<C>top\n<R>next", 20);
    draw_title(win, holder);
    EXPECT_EQ(row_text(win, 0), "        top         ");
    EXPECT_EQ(row_text(win, 1), "               next ");
    delwin(win);
    // Without a title the width passes through unchanged, and the earlier title lines are dropped.
    EXPECT_EQ(set_title(holder, nullptr, 7), 7);
    EXPECT_EQ(holder->title_lines, 0);
}

TEST_F(WidgetCoreTest, ColourPairsFollowTheColourOrder)
{
    init_color_pairs();
    // The table reads pairs up to 63, which exist only if the terminal offers at least 64.
    ASSERT_GE(COLOR_PAIRS, 64);
    struct Case
    {
        // The pair number is 8 * foreground + background + 1, counted by place in the library's
        // own order: white 0, red 1, yellow 3, blue 4, cyan 6, black 7. Yellow on blue is 8 * 3 +
        // 4 + 1 = 29.
        short pair, foreground, background;
    } cases[] = {{1, COLOR_WHITE, COLOR_WHITE},   {5, COLOR_WHITE, COLOR_BLUE},   {9, COLOR_RED, COLOR_WHITE},
                 {16, COLOR_RED, COLOR_BLACK},    {29, COLOR_YELLOW, COLOR_BLUE}, {33, COLOR_BLUE, COLOR_WHITE},
                 {57, COLOR_BLACK, COLOR_WHITE},  {63, COLOR_BLACK, COLOR_CYAN}};
    for (const auto &c : cases) {
        short foreground = -1, background = -1;
        pair_content(c.pair, &foreground, &background);
        EXPECT_EQ(foreground, c.foreground) << c.pair;
        EXPECT_EQ(background, c.background) << c.pair;
    }
}

TEST_F(WidgetCoreTest, KeyBindingsAndTheKeyReader)
{
    Label *reader = label();
    bind_key(WIDGET_LABEL, reader, 0, key_synonym, nullptr);
    EXPECT_EQ(reader->binding_count, 0) << "key 0 on a widget without bindings stores nothing";
    bind_key(WIDGET_DIALOG, reader, 'g', key_synonym, nullptr);
    EXPECT_FALSE(is_key_bound(WIDGET_LABEL, reader, 'g')) << "a wrong kind binds nothing";
    bind_key(WIDGET_LABEL, reader, 511, key_synonym, nullptr);
    EXPECT_EQ(reader->binding_count, 0);

    // A synonym changes what the reader returns, so 'g' arrives as KEY_HOME. The tab is bound to
    // an ordinary function and still comes back as a tab.
    bind_synonym(WIDGET_LABEL, reader, 'g', KEY_HOME);
    bind_key(WIDGET_LABEL, reader, '\t', [](int, Widget *, void *, int) { return 1; }, nullptr);
    // Sixteen keys go in and fifteen come out. Control characters turn into editing keys, such as
    // 1 into KEY_HOME, and the KEY_CLICKED between 'z' and 'y' is swallowed because that code is
    // kept for clicks the reader has resolved.
    terminal.push_keys({'g', '\t', 14, 127, 1, 2, 5, 6, 8, 16, '\n', '\r', 'z', KEY_CLICKED, 'y', KEY_DOWN});
    int expected[] = {KEY_HOME, '\t', '\t', KEY_BACKSPACE, KEY_HOME, KEY_LEFT, KEY_END, KEY_RIGHT,
                      KEY_BACKSPACE, KEY_BTAB, KEY_ENTER, KEY_ENTER, 'z', 'y', KEY_DOWN};
    for (int key : expected)
        EXPECT_EQ(read_key(reader), key);
    EXPECT_EQ(read_key(reader), -1) << "the end of input is a failed read";
    EXPECT_EQ(check_binding(WIDGET_LABEL, reader, '\t'), 1);
    unbind_key(WIDGET_LABEL, reader, '\t');
    EXPECT_FALSE(is_key_bound(WIDGET_LABEL, reader, '\t'));

    struct FlagCase
    {
        // The four keys sit on the edges of the flagged range: 257 and 511 set the flag, their
        // outer neighbours 256 and 512 do not.
        int key, flag;
    } flags[] = {{511, 1}, {256, 0}, {512, 0}, {257, 1}};
    for (const auto &c : flags) {
        terminal.push_keys({c.key});
        // Starting from -1 makes a reader that never writes the flag fail in both kinds of case.
        int flag = -1;
        EXPECT_EQ(read_key_flagged(reader, &flag), c.key);
        EXPECT_EQ(flag, c.flag) << c.key;
    }
}

TEST_F(WidgetCoreTest, ClicksGoToTheWidgetUnderThePointer)
{
    ButtonBox *row = buttons();
    Dialog *question = dialog();
    refresh_widget_screen(screen);
    screen->focus_index = 1;
    // The buttons of the row sit one line below the window's top, inside the frame. Those of the
    // dialog sit just above its bottom frame line.
    int row_y = getbegy(row->window) + 1, yes_x = getbegx(question->window) + question->button_x[0];
    int yes_y = getbegy(question->window) + question->box_height - 2;

    // While a widget grabs the mouse, a click elsewhere stays a plain KEY_MOUSE and does not move
    // the focus.
    mouse_grab_widget = question;
    terminal.push_click(getbegx(row->window) + 1, row_y);
    EXPECT_EQ(read_key(question), KEY_MOUSE) << "a click beside the grabbing dialog";
    EXPECT_EQ(screen->focus_index, 1);
    // The first label is followed by one blank column, so two past its length is the second column
    // of the "No" button.
    terminal.push_click(yes_x + question->button_len[0] + 2, yes_y);
    EXPECT_EQ(read_key(question), KEY_CLICKED);
    EXPECT_EQ(question->current_button, 1);
    mouse_grab_widget = nullptr;

    // The gaps between buttons are computed, so the position is searched for. The 'N' of "[ Next
    // ]" stands two columns after its bracket.
    int next_x = -1;
    for (int x = 0; x < getmaxx(row->window) && next_x < 0; ++x)
        if ((mvwinch(row->window, 1, x) & A_CHARTEXT) == 'N')
            next_x = getbegx(row->window) + x - 2;
    ASSERT_GE(next_x, 0);
    // With the grab released, the click goes to the box under the pointer although the dialog is
    // reading, and the focus moves there too.
    terminal.push_click(next_x, row_y);
    EXPECT_EQ(read_key(question), KEY_CLICKED);
    EXPECT_EQ(screen->focus_index, 0);
    EXPECT_EQ(row->current_button, 1);
    EXPECT_TRUE(row->has_focus);
    EXPECT_FALSE(question->has_focus);

    // The screen window starts at row 1, column 2, so the terminal's corner lies outside it.
    terminal.push_click(0, 0);
    EXPECT_EQ(read_key(row), KEY_MOUSE) << "a click outside every widget";
}

TEST_F(WidgetCoreTest, ButtonBoxesRefuseGridsTooSmallForTheirButtons)
{
    EXPECT_EQ(buttons(0), nullptr);
    EXPECT_EQ(buttons(3, 0, 3), nullptr);
    EXPECT_EQ(buttons(3, 1, 0), nullptr);
    EXPECT_EQ(buttons(3, 1, 2), nullptr);
    EXPECT_EQ(screen->count, 0);
    // Three buttons in two rows fill column 0 with buttons 0 and 1, and column 1 with button 2.
    ButtonBox *grid = buttons(3, 2, 2);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns, 2);
    // Down goes from 0 to 1. Right wants 1 + 2 = 3, which is past the end, so the focus leaves
    // forward and comes back to this lone box at button 0. Up leaves backward and returns at
    // button 2, which the space selects.
    int keys[] = {KEY_DOWN, KEY_RIGHT, KEY_UP, ' ', 0};
    EXPECT_EQ(activate_button_box(grid, keys), 2) << "buttons are numbered column by column";
}

TEST_F(WidgetCoreTest, DialogGeometry)
{
    Dialog *framed = dialog(1, 1);
    EXPECT_EQ(framed->box_width - 2, 14) << "[ Yes ] [ No ] fills 14 columns";
    // One message line, the separator, the button row and two frame lines make 5.
    EXPECT_EQ(framed->box_height, 1 + 4);
    const char *tiny[] = {"ab"};
    const char *ok[] = {"OK"};
    // Both texts are only two columns wide, so the inner width of 10 is the dialog's minimum.
    Dialog *small = new_dialog(screen, CENTER, CENTER, nullptr, tiny, 1, ok, 1, A_REVERSE, 0, 1, 0);
    EXPECT_EQ(small->box_width - 2, 10);
    EXPECT_EQ(new_dialog(screen, CENTER, CENTER, nullptr, tiny, 0, ok, 1, A_REVERSE, 0, 1, 0), nullptr);
    EXPECT_EQ(new_dialog(screen, CENTER, CENTER, nullptr, tiny, 1, ok, 0, A_REVERSE, 0, 1, 0), nullptr);
}

TEST_F(WidgetCoreTest, MovingPlacesTheBoxInTheScreenWindow)
{
    Dialog *question = dialog();
    // The third argument is zero here, so the position is absolute and aligned to the screen
    // window, whose corner is at column 2, row 1.
    question->functions->move(question, LEFT, TOP, 0, 1);
    EXPECT_EQ(getbegx(question->window), 2);
    EXPECT_EQ(getbegy(question->window), 1);
    // A relative move adds to the current place: column 2 + 3 = 5 and row 1 + 2 = 3.
    question->functions->move(question, 3, 2, 1, 0);
    EXPECT_EQ(getbegx(question->window), 5);
    EXPECT_EQ(getbegy(question->window), 3);
    question->functions->move(question, RIGHT, BOTTOM, 0, 0);
    EXPECT_EQ(getbegx(question->window), 2 + 76 - question->box_width);
    EXPECT_EQ(getbegy(question->window), 1 + 22 - question->box_height);
}

TEST_F(WidgetCoreTest, DialogActivationWithKeys)
{
    Dialog *question = dialog();
    struct Case
    {
        const char *name;
        // Each list ends with the key that ends the dialog, or runs dry. A leftover key would be
        // read by the next case.
        std::initializer_list<int> keys;
        int result;
        ExitType exit;
    } cases[] = {
        {"enter on the first", {KEY_ENTER}, 0, EXIT_NORMAL},
        {"right wraps", {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, ' '}, 1, EXIT_NORMAL},
        {"left wraps", {KEY_LEFT, KEY_ENTER}, 1, EXIT_NORMAL},
        {"tab never ends", {'\t', '\t', KEY_ENTER}, 0, EXIT_NORMAL},
        {"escape", {KEY_RIGHT, 27}, -1, EXIT_ESCAPE},
        {"keys run out", {KEY_RIGHT}, -1, EXIT_EARLY},
        {"a real key numbered like a click is no click", {KEY_CLICKED, KEY_RIGHT, KEY_ENTER}, 1, EXIT_NORMAL},
    };
    for (const auto &c : cases) {
        // The highlight stays where the last run left it, so each case has to start again from
        // button 0.
        question->current_button = 0;
        terminal.push_keys(c.keys);
        EXPECT_EQ(activate_dialog(question, nullptr), c.result) << c.name;
        EXPECT_EQ(question->exit_type, c.exit) << c.name;
    }
    question->current_button = 0;
    mouse_grab_widget = question;
    // Row 3 holds the buttons, after the frame, the single message line and the separator.
    terminal.push_click(getbegx(question->window) + question->button_x[1], getbegy(question->window) + 3);
    EXPECT_EQ(activate_dialog(question, nullptr), 1) << "a click on a button ends the dialog at once";
    mouse_grab_widget = nullptr;

    // Zero ends an action list. Neither of these keys selects a button, so the run ends without a
    // choice.
    int actions[] = {KEY_RIGHT, '\t', 0};
    EXPECT_EQ(activate_dialog(question, actions), -1) << "an action list that runs out";
    EXPECT_EQ(question->exit_type, EXIT_EARLY);
}

TEST_F(WidgetCoreTest, LabelsNeverGrowBeyondTheirLines)
{
    const char *three[] = {"one", "two", "three"};
    Label *text = new_label(screen, LEFT, TOP, three, 3, 0, 0);
    // Shrinking to one line lowers the limit for good: the later call with three lines still keeps
    // just one.
    set_label_message(text, three + 2, 1);
    int count = 0;
    chtype **cells = get_label_message(text, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(compare_string_cells("three", cells[0]), 0);
    set_label_message(text, three, 3);
    get_label_message(text, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(new_label(screen, LEFT, TOP, three, 0, 0, 0), nullptr);
    // Waiting for 'y' skips the 'x', while 0 accepts the next key whatever it is. The result is
    // cut to a signed char, so 0x1b4 becomes 0xb4, or -76.
    terminal.push_keys({'x', 'y', 0x1b4});
    EXPECT_EQ(wait_label(text, 'y'), 'y');
    EXPECT_EQ(wait_label(text, 0), static_cast<signed char>(0xb4));
}

namespace
{
// Runs in signal context, so it only sets the flag, which the reader looks at once its read has
// been interrupted.
void note_signal(int)
{
    resize_pending = 1;
}
} // namespace

TEST(KeyReaderResizeTest, AnInterruptedReadWithAPendingResizeGives410)
{
    // Nothing is written to the pipe, and its write end stays open until the end, so a read blocks
    // instead of meeting end of file.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *input = fdopen(fds[0], "r");
    FILE *output = fopen("/dev/null", "w");
    SCREEN *terminal = newterm("xterm", output, input);
    ASSERT_NE(terminal, nullptr);
    set_term(terminal);
    WidgetScreen *screen = new_widget_screen(stdscr);
    const char *lines[] = {"reader"};
    Label *reader = new_label(screen, LEFT, TOP, lines, 1, 0, 0);

    // A signal without restart interrupts the blocked read; it repeats in case
    // the first comes before the read has begun.
    struct sigaction action = {};
    action.sa_handler = note_signal;
    struct sigaction previous;
    sigaction(SIGALRM, &action, &previous);
    // The times are in microseconds: the first signal comes after 20 ms, and another every 20 ms.
    itimerval every{{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    int key = read_key(reader);
    // A zero time stops the timer. This must come before the old handler returns, because the
    // default action of SIGALRM ends the process.
    itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &previous, nullptr);

    EXPECT_EQ(key, KEY_RESIZE) << "the size of a standard output that is no terminal cannot be read";
    // The reader must also clear the flag, or the next interrupted read would report the same
    // resize again.
    EXPECT_EQ(resize_pending, 0);
    destroy_screen_widgets(screen);
    destroy_widget_screen(screen);
    endwin();
    delscreen(terminal);
    // Closing the stream closes fds[0] as well, which leaves only the write end to close by hand.
    fclose(input);
    fclose(output);
    close(fds[1]);
}
