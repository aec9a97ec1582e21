/*
 * Runs an installer's dialogue on a curses terminal. A screen is built in a centred window, driven
 * by one of two key loops, traverse_screen or activate_viewer, and its answer is stored in the
 * config, the distributives or their components. The loops return the pressed button, or -1 after
 * a resize, whereupon the caller builds the screen again. Other ways out are exceptions: one for
 * Back, one for a confirmed exit, one for a failed run. init must come before the screens; after
 * leave_full_screen, messages go to standard error instead.
 */
#include "ConsoleUIHelper.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

#include "BranchUpdates.h"
#include "ButtonBox.h"
#include "Component.h"
#include "ComponentDependenciesChecker.h"
#include "Config.h"
#include "Dialog.h"
#include "Distributive.h"
#include "EntryField.h"
#include "FloatSlider.h"
#include "InstallerException.h"
#include "Label.h"
#include "Logger.h"
#include "Markup.h"
#include "OSHelper.h"
#include "ProductRelease.h"
#include "RadioList.h"
#include "SelectionList.h"
#include "StopSignals.h"
#include "TextViewer.h"
#include "VisibleText.h"
#include "Widget.h"
#include "WidgetKeys.h"

namespace {

const chtype highlight = A_REVERSE | COLOR_PAIR(2);
// The work window every screen is built in; the largest window of all.
const int work_rows = 22;
const int work_columns = 76;
// Columns a line may fill before wrap_lines folds it for a viewer or fold_setting cuts it for the
// welcome label.
const int wrap_width = 73;
// Rows and columns of a label at the work window's third row and column,
// above the button row and inside the right frame line.
const int label_rows = 17;
// 76 - 3 = 73: two columns lie to the left of the label, the frame line and one blank, and one on
// the right holds the other frame line.
const int label_width = work_columns - 3;
// Columns of the version list's title inside its frame.
const int version_title_width = 64;
// The order fixes the numbers the callers compare with: 0 is Back, 1 is Next.
const char *const back_next[] = {"[ Back ]", "[ Next ]"};

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

void hold_log_echo(bool held)
{
    // Tested because leave_full_screen also comes here from the destructor, at a time when a
    // logger cannot be taken for granted.
    if (get_logger())
        get_logger()->hold_echo(held);
}

// Why a screen could not be built. newwin sets no errno, so a terminal too
// small for the work window is told by its size.
std::string screen_failure()
{
    if (LINES < work_rows || COLS < work_columns)
        return "the terminal is too small (" + std::to_string(COLS) + "x" + std::to_string(LINES) +
               "), the screens need at least " + std::to_string(work_columns) + "x" + std::to_string(work_rows);
    // errno tells something here because new_work_window sets it to 0 before it tries and
    // release_screen restores it after the teardown. If it is still 0, no call left a cause
    // behind.
    return errno ? strerror(errno) : "unknown cause";
}

std::vector<const char *> pointers(const std::vector<std::string> &texts)
{
    // The result points into texts, so the caller keeps that vector alive and unchanged for as
    // long as the pointers are in use.
    std::vector<const char *> list;
    for (const std::string &text : texts)
        list.push_back(text.c_str());
    return list;
}

// A line of the welcome screen cut into pieces that fit the label; a setting's
// value, which has no blanks to fold at, goes on indented like its first piece.
std::vector<std::string> fold_setting(const std::string &line)
{
    std::vector<std::string> pieces;
    // A line that begins with two blanks has an indent of 2 and 73 - 2 = 71 columns of room in
    // each piece. start skips the indent, which is put back in front of every piece. An empty line
    // still passes through the body once and gives one empty piece, so blank lines of the welcome
    // text survive.
    std::string::size_type indent = line.compare(0, 2, "  ") == 0 ? 2 : 0;
    std::string::size_type room = wrap_width - indent, start = indent;
    do {
        // The cut goes through character_start so that a character of several bytes is not split
        // between two pieces.
        std::string::size_type end = character_start(line, start + room);
        pieces.push_back(line.substr(0, indent) + line.substr(start, end - start));
        start = end;
    } while (start < line.size());
    return pieces;
}

std::string framed_title(const std::string &title)
{
    // Only the title is passed through visible_markup; the tags around it are meant to work as
    // markup. Callers therefore hand in plain text, not text already converted.
    return "<C><#RT></9>" + visible_markup(title) + "<!9><#LT>";
}

// The work window's top row and left column.
int window_top()
{
    // Both halves are whole numbers: a terminal of 24 lines gives 12 - 11 = 1, and one of 22 lines
    // gives 0. With fewer lines the row turns negative, the case screen_failure reports by size.
    return LINES / 2 - work_rows / 2;
}

int window_left()
{
    return COLS / 2 - work_columns / 2;
}

// The screen's widgets, record and window go, wiping what they drew. errno is
// kept for the caller's message.
void release_screen(WidgetScreen *screen, bool delete_window = true)
{
    if (!screen)
        return;
    int saved = errno;
    WINDOW *window = screen->window;
    // A copy is walked, so that the loop does not depend on the screen's own array while its
    // widgets are being destroyed.
    std::vector<Widget *> widgets(screen->widgets, screen->widgets + screen->count);
    for (Widget *widget : widgets)
        destroy_widget(widget);
    destroy_widget_screen(screen);
    if (delete_window)
        delwin(window);
    errno = saved;
}

void discard_screen(WidgetScreen *&screen)
{
    // Clearing the caller's pointer keeps a member from referring to a freed screen, so that a
    // later discard does nothing: release_screen returns at once on null.
    release_screen(screen);
    screen = nullptr;
}

WidgetScreen *new_work_window()
{
    // Cleared so that screen_failure does not report an error left over from some earlier,
    // unrelated call.
    errno = 0;
    WINDOW *window = newwin(work_rows, work_columns, window_top(), window_left());
    if (!window)
        return nullptr;
    wbkgd(window, COLOR_PAIR(57));
    box(window, ACS_VLINE, ACS_HLINE);
    WidgetScreen *screen = new_widget_screen(window);
    // Without a screen record nobody else would delete the window. Once the record exists,
    // release_screen finds the window through it and deletes both.
    if (!screen)
        delwin(window);
    return screen;
}

// The label of lines at the work window's third row; lines past its rows
// would run over the button row.
Label *new_work_label(WidgetScreen *screen, const std::vector<const char *> &lines)
{
    int count = std::min(static_cast<int>(lines.size()), label_rows);
    // The offsets land two cells inside the work window: on an 80x24 terminal the label begins at
    // column 40 - 36 = 4 and row 12 - 9 = 3, while window_left() is 2 and window_top() is 1.
    return new_label(screen, COLS / 2 - 36, LINES / 2 - 9, lines.data(), count, 0, 0);
}

// Runs a dialog of the screen with every click kept to it; the chosen
// button, -1 for ESC.
int run_dialog(Dialog *dialog, WidgetScreen *screen, int default_button)
{
    // A default outside the row of buttons is ignored and the dialog keeps its own starting
    // button.
    if (default_button >= 0 && default_button < dialog->button_count)
        dialog->current_button = default_button;
    set_background_markup(dialog, "</57>");
    dialog->functions->draw(dialog, 1);
    mouse_grab_widget = dialog;
    activate_dialog(dialog, nullptr);
    // Reset before the dialog is destroyed below, since the pointer would otherwise name a freed
    // widget and later clicks would be sent to it.
    mouse_grab_widget = nullptr;
    // The result lives in the dialog, so it is read out before destroy_widget. Any exit but a
    // normal one becomes -1, which cannot be mistaken for a button.
    int answer = dialog->exit_type == EXIT_NORMAL ? dialog->result.int_value : -1;
    destroy_widget(dialog);
    refresh_widget_screen(screen);
    return answer;
}

bool is_installed(const Component &component)
{
    return !component.installed_versions.empty();
}

void set_version_to_install(Distributive *distributive, const VersionRelease &version)
{
    distributive->set_version_to_install(version);
}

// Thrown by the key loops' input check to leave the finish screen.
struct FinishScreenLeft
{
};

// Sets the flag for as long as it lives.
class FlagUp
{
public:
    explicit FlagUp(bool &flag) : flag(flag) { flag = true; }
    ~FlagUp() { flag = false; }
    // A copy would lower the flag when it is destroyed, while the original is still meant to hold
    // it up.
    FlagUp(const FlagUp &) = delete;
    FlagUp &operator=(const FlagUp &) = delete;

private:
    bool &flag;
};

int display_width(const std::string &line, std::size_t from, std::size_t to)
{
    // Counts bytes, not characters, and takes a TAB as 8 columns wherever it stands: a TAB
    // followed by "ab" is 10 wide. A character of several bytes counts once for each byte, so
    // lines that hold such characters are folded earlier than plain ones.
    int width = 0;
    for (std::size_t i = from; i < to; ++i)
        width += line[i] == '\t' ? 8 : 1;
    return width;
}

// What a folded line's continuations begin with, and its width.
struct Indent
{
    std::string text;
    int width;
};

Indent continuation_indent(const std::string &line)
{
    // An empty line takes the second form, as line[0] of an empty std::string is the null
    // character. After a TAB the continuation is a TAB and two blanks, 8 + 2 = 10 columns in the
    // count of display_width.
    return line[0] == '\t' ? Indent{"\t  ", 10} : Indent{"  ", 2};
}

// A text cut at its line ends, which are dropped.
std::vector<std::string> cut_lines(const std::string &text)
{
    // The result has at least one line: an empty text gives one empty line, and "a" followed by a
    // line end gives "a" and an empty line.
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Lines folded so that none is wider than width columns, for a label, which
// cannot scroll: at the last blank after the piece's first word that lets the
// piece fit (the blank begins the next piece, after the indent), else cut at
// the width. The indent is the one of the viewer's folding.
std::vector<std::string> fold_lines(const std::vector<std::string> &lines, int width)
{
    // With width 10, "one two three four" becomes "one two", then "three" and "four" on lines of
    // their own, each with three blanks before it: two of the indent and the one at which the line
    // was cut. Continuations have only 10 - 2 = 8 columns of room, because the indent is added
    // after measuring.
    std::vector<std::string> folded;
    for (const std::string &line : lines) {
        if (display_width(line, 0, line.size()) <= width) {
            folded.push_back(line);
            continue;
        }
        const Indent indent = continuation_indent(line);
        std::size_t start = 0;
        for (;;) {
            int room = width - (start ? indent.width : 0);
            std::size_t end = start;
            while (end < line.size() && display_width(line, start, end + 1) <= room)
                ++end;
            // A piece ends where a character begins and holds at least one,
            // however narrow the room.
            end = character_start(line, end);
            // Without this step a character wider than the room would leave end at start, and the
            // loop would push empty pieces without ever advancing.
            if (end == start)
                end = start + character_at(line, start).length;
            const std::string lead = start ? indent.text : std::string();
            if (end >= line.size()) {
                folded.push_back(lead + line.substr(start));
                break;
            }
            // A continuation begins with the blank it was cut at. Looking for the first word past
            // that blank keeps it from being chosen as the next cut, which would yield a piece
            // without text and no progress.
            std::size_t word = line.find_first_not_of(' ', start);
            // The search includes the position end itself, so a word that fills the room exactly
            // is kept whole when a blank follows it.
            std::size_t cut = line.rfind(' ', end);
            if (cut == std::string::npos || word == std::string::npos || cut <= word)
                cut = end;
            folded.push_back(lead + line.substr(start, cut - start));
            start = cut;
        }
    }
    return folded;
}

}

// Touches no terminal. The screens come up in init, so an object destroyed before that has nothing
// to give back.
ConsoleUIHelper::ConsoleUIHelper()
    : main_screen(nullptr), work_screen(nullptr), shadow_screen(nullptr), progress_abort(false), progress_rows(0),
      progress_columns(0), full_screen_left(false), closing_text_written(false), finish_screen_up(false),
      resized_under_dialog(false)
{
}

ConsoleUIHelper::~ConsoleUIHelper()
{
    leave_full_screen();
}

void ConsoleUIHelper::leave_full_screen()
{
    // The teardown goes from the inside out: the bars, which refer to widgets of the work screen,
    // then the work window and its shadow, then the main screen, and last the widget mode itself.
    // A null main_screen marks that there is no full-screen mode, so a second call, such as the
    // destructor's after an error, stops at the check below.
    progress_bars.clear();
    if (!main_screen)
        return;
    ConsoleUIProgress::cancel_dialog = nullptr;
    discard_screen(work_screen);
    discard_screen(shadow_screen);
    // The main screen was made over stdscr, which curses owns, so its window is not deleted here.
    release_screen(main_screen, false);
    main_screen = nullptr;
    end_widget_mode();
    hold_log_echo(false);
    // From now on show_error and show_finished write to standard error rather than build a screen,
    // which would start the full-screen mode again.
    full_screen_left = true;
}

void ConsoleUIHelper::end_without_screens(const std::string &message)
{
    // Logged before the screens go, while the log's echo is still held, and then written by hand
    // below, so that the operator reads the message once on a restored terminal. The function does
    // not return: its exception ends the run as failed.
    log_line("[ERROR] " + message, 0);
    leave_full_screen();
    // Written once the terminal is back, so that ending the screens does not wipe it.
    std::cerr << "[ERROR] " << visible_text(message) << std::endl;
    throw UIFailedQuitException();
}

void ConsoleUIHelper::end_display(const std::string &told_first, const std::string &closing_text)
{
    // Only the first call writes; closing_text_written turns later ones into a mere check that the
    // screens are gone. told_first goes out as it is, and its line break follows even when it is
    // empty.
    leave_full_screen();
    // Written once the terminal is back, so that ending the screens does not wipe it.
    if (!closing_text_written)
        std::cerr << told_first << "\n" << visible_text(closing_text) << std::endl;
    closing_text_written = true;
}

void ConsoleUIHelper::check_input()
{
    // The finish screen is asked about first: by then the work is done, and a lost terminal or a
    // signal must not turn its outcome into a failure. The exception is caught in show_finished.
    // With no signal and the input still open, the function simply returns and the caller reads
    // again.
    if (finish_screen_up && (stop_signal() || input_ended()))
        throw FinishScreenLeft();
    // Input ended by a stop signal: the run stops with that signal's message.
    stop_if_signalled();
    if (input_ended())
        end_without_screens("The terminal gives no more input (end of file), " + program_name + " stops.");
}

void ConsoleUIHelper::init(Config *config, OSHelper *os_helper)
{
    UIHelper::init(config, os_helper);
    log_line("Initializing Console", 5);
    std::string title = "</B/29>" +
                        visible_markup(config->get_value("productname", true) + " installer " +
                                       config->get_value("version", true) + "-" + config->get_value("release", true)) +
                        "  (ESC leaves the setup)";
    // The first state can run again after Back; the terminal is set up once.
    if (main_screen)
        return;

    // Echoed lines would scroll the screens; the errors that must be seen are
    // written again once the terminal is restored.
    hold_log_echo(true);
    if (!begin_widget_mode()) {
        // Released here because main_screen is still null, so leave_full_screen would return
        // before it reached its own release and the log would stay silent on the terminal.
        hold_log_echo(false);
        throw INSTALLER_EXCEPTION("init", "Failed to start the full-screen mode on this terminal");
    }
    init_color_pairs();
    wbkgd(stdscr, COLOR_PAIR(29));
    main_screen = new_widget_screen(stdscr);
    const char *title_lines[] = {title.c_str()};
    // The title has to be added first and the help line second: restore_main_labels finds them as
    // widgets 0 and 1.
    new_label(main_screen, 0, 0, title_lines, 1, 0, 0);
    const char *help_lines[] = {
        "</B/29>ESC quit/cancel; ENTER default [< button >]; SPACE select/clear; TAB/BTAB change focus "};
    new_label(main_screen, LEFT, BOTTOM, help_lines, 1, 0, 0);
    refresh_widget_screen(main_screen);
    // ESC also begins the sequences that arrow and function keys send. The delay, in milliseconds,
    // is how long curses waits for the rest before it takes ESC as a key of its own.
    set_escdelay(100);

    mmask_t mask = mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED, nullptr);
    log_line("Initializing mouse: mousemask returned " + std::to_string(mask), 20);
    // mousemask returns the events it can report, and 0 means that none are available. That is
    // only logged, because the screens can be worked from the keyboard.
    if (mask == 0)
        log_line("Failed to initialise mouse", 0);

    const char *term = getenv("TERM");
    if (term) {
        log_line(std::string("Current terminal is ") + term, 20);
        struct stat status;
        if (!strstr(term, "xterm") && fstat(7, &status) == 0 && S_ISSOCK(status.st_mode))
            log_line("descriptor 7 is used", 0);
    }
}

// The frame.

WidgetScreen *ConsoleUIHelper::create_work_screen(const std::string &title, const char *const *buttons,
                                                  int button_count, int default_button)
{
    // The terminal's size is brought up to date first, because window_top and window_left compute
    // the position from LINES and COLS.
    follow_terminal();
    WidgetScreen *screen = new_work_window();
    if (!screen)
        return nullptr;
    std::string line = framed_title(title);
    const char *lines[] = {line.c_str()};
    Label *label = new_label(screen, CENTER, window_top(), lines, 1, 0, 0);
    // Placed below the window, the row is lowered onto its bottom frame line.
    ButtonBox *row = label ? new_button_box(screen, window_left(), 75, 1, 76, nullptr, 1, button_count, buttons,
                                            button_count, highlight, 1, 0)
                           : nullptr;
    // A label that failed leaves row null as well, so one test covers both. release_screen takes
    // down what was made so far and keeps errno for screen_failure.
    if (!row) {
        release_screen(screen);
        return nullptr;
    }
    set_background_markup(label, "</57>");
    set_button_box_current(row, default_button);
    set_background_markup(row, "</57>");
    // Widget 0 is the title and 1 the button row, so the focus starts on the default button.
    // Widgets the caller adds afterwards begin at index 2, which config_entry counts on.
    screen->focus_index = 1;
    return screen;
}

WidgetScreen *ConsoleUIHelper::create_viewer_screen(const std::string &title, const char *const *buttons,
                                                    int button_count, int default_button,
                                                    const std::vector<std::string> &lines)
{
    follow_terminal();
    WidgetScreen *screen = new_work_window();
    if (!screen)
        return nullptr;
    // This is the first widget of the screen, and activate_viewer relies on that when it takes
    // widgets[0]. The viewer brings its own title and buttons, so no separate label or button row
    // is made.
    TextViewer *viewer = new_text_viewer(screen, CENTER, CENTER, 0, 0, buttons, button_count, highlight, 1, 0);
    if (!viewer) {
        release_screen(screen);
        return nullptr;
    }
    std::vector<const char *> texts = pointers(lines);
    set_text_viewer(viewer, framed_title(title).c_str(), texts.data(), static_cast<int>(texts.size()), highlight, 1,
                    0, 1);
    set_background_markup(viewer, "</57>");
    if (default_button >= 0 && default_button < viewer->button_count)
        viewer->current_button = default_button;
    return screen;
}

int ConsoleUIHelper::traverse_screen(WidgetScreen *screen)
{
    // Key loop for screens with several widgets. It returns the number of the button pressed in
    // the button row, or -1 when the caller has to build the screen again, and also when nothing
    // can take the focus. The flag is cleared on entry, so that only a resize under a question
    // asked during this call counts.
    resized_under_dialog = false;
    refresh_widget_screen(screen);
    for (;;) {
        Widget *widget = get_focus_current(screen);
        if (!widget)
            return -1;
        widget->has_focus = 1;
        widget->functions->focus(widget);
        int key = read_key(widget);
        // A read without a key is harmless unless the input has ended or a stop signal has come;
        // check_input throws in those cases, and otherwise the loop reads again. A bare KEY_MOUSE
        // is passed over too, as a click on a widget arrives as KEY_CLICKED.
        if (key == -1)
            check_input();
        if (key == -1 || key == KEY_MOUSE)
            continue;
        if (key == KEY_RESIZE)
            return -1;
        if (key == KEY_CLICKED) {
            // The click has moved the focus to the widget it hit.
            widget = get_focus_current(screen);
            // A click thus does to the widget it hit what the space key would do there.
            key = ' ';
        }
        if (key == '\t') {
            switch_focus(set_focus_next(screen), widget);
            continue;
        }
        if (key == KEY_BTAB) {
            switch_focus(set_focus_previous(screen), widget);
            continue;
        }
        // The widget handles the key and its exit_type tells the outcome. A list or an entry field
        // may also end normally, so the kind is checked and only the button row closes the screen.
        // An ESC that is not confirmed leaves the loop running.
        widget->functions->inject(widget, key);
        if (widget->exit_type == EXIT_ESCAPE) {
            if (confirm_exit(screen))
                throw UIQuitException();
        } else if (widget->exit_type == EXIT_NORMAL && is_valid_kind(widget, WIDGET_BUTTON_BOX)) {
            return widget->result.int_value;
        }
        // Also a question asked by a list's callback.
        if (resized_under_dialog)
            return -1;
    }
}

int ConsoleUIHelper::activate_viewer(WidgetScreen *screen)
{
    // Counterpart of traverse_screen for a screen that is a single viewer. The viewer reads its
    // keys itself, so only the way it ended is examined here, with the same meaning: a button's
    // number, -1 for building again, and an exception for a confirmed exit.
    auto *viewer = static_cast<TextViewer *>(screen->widgets[0]);
    resized_under_dialog = false;
    for (;;) {
        // Clicks go to the viewer only while it is active; the grab is dropped before
        // confirm_exit, whose dialog sets its own.
        mouse_grab_widget = viewer;
        curs_set(1);
        int value = activate_text_viewer(viewer, nullptr);
        curs_set(0);
        mouse_grab_widget = nullptr;
        // Comes before the result is looked at, so that a viewer that stopped because the input
        // ended is not taken for one left by ESC or by a button.
        check_input();
        if (value == KEY_RESIZE)
            return -1;
        if (viewer->exit_type != EXIT_ESCAPE)
            return value;
        if (confirm_exit(screen))
            throw UIQuitException();
        if (resized_under_dialog)
            return -1;
    }
}

bool ConsoleUIHelper::confirm_exit(WidgetScreen *screen)
{
    const char *message[] = {"<C>     Exit now?     "};
    const char *buttons[] = {"[ Yes ]", "[ No ]"};
    // Only button 0, Yes, counts as a confirmation. The default is No, and both ESC and a dialog
    // that could not be built give -1, so neither ends the run.
    return show_centered_dialog(screen, message, 1, buttons, 2, "<C><#RT></33> Info <!33><#LT>", 1) == 0;
}

int ConsoleUIHelper::show_centered_dialog(WidgetScreen *screen, const char *const *lines, int line_count,
                                          const char *const *buttons, int button_count, const std::string &title,
                                          int default_button)
{
    Dialog *dialog = new_dialog(screen, CENTER, CENTER, title.c_str(), lines, line_count, buttons, button_count,
                                highlight, 1, 1, 1);
    if (!dialog)
        return -1;
    // The dialog reads its own keys, so a resize would not reach the key loop of the screen below.
    // The hook catches it and records it in resized_under_dialog.
    set_pre_process(dialog, resize_under_dialog, this);
    int answer = run_dialog(dialog, screen, default_button);
    // Checked before the answer is used: when the input ended or a signal came while the question
    // was open, this throws instead of returning a choice nobody made.
    check_input();
    return answer;
}

int ConsoleUIHelper::resize_under_dialog(int, Widget *dialog, void *data, int key)
{
    // Returning 1 passes a key on to the dialog, while the 0 below keeps KEY_RESIZE from it, as it
    // has been dealt with here.
    if (key != KEY_RESIZE)
        return 1;
    // The main screen takes the new size at once, the question stays in
    // front; the screen below is built again once it is answered.
    auto *ui = static_cast<ConsoleUIHelper *>(data);
    ui->resized_under_dialog = true;
    ui->restore_main_labels();
    refresh_widget_screen(ui->main_screen);
    dialog->functions->draw(dialog, dialog->box);
    return 0;
}

void ConsoleUIHelper::follow_terminal()
{
    // Nothing is redrawn before init has made the main screen or when follow_terminal_size reports
    // no change.
    if (!main_screen || !follow_terminal_size())
        return;
    restore_main_labels();
    refresh_widget_screen(main_screen);
}

void ConsoleUIHelper::restore_main_labels()
{
    // Expects the title as widget 0 and the help line as widget 1, the order in which init adds
    // them. Moving the help line to BOTTOM again puts it on the last line of the new size.
    if (!main_screen || main_screen->count < 2)
        return;
    Widget *title = main_screen->widgets[0];
    Widget *help = main_screen->widgets[1];
    help->functions->move(help, LEFT, BOTTOM, 0, 1);
    title->functions->move(title, LEFT, TOP, 0, 1);
}

void ConsoleUIHelper::clear_work_screen()
{
    // The bars hold pointers to widgets of the work screen, so they go before it is freed.
    progress_bars.clear();
    if (!work_screen)
        return;
    // A question left open belonged to the discarded progress window.
    ConsoleUIProgress::cancel_dialog = nullptr;
    discard_screen(work_screen);
    discard_screen(shadow_screen);
    // The discarded windows leave wiped cells behind, so the main screen is drawn again.
    refresh_widget_screen(main_screen);
}

void ConsoleUIHelper::recover_from_resize(WidgetScreen *screen)
{
    // The member is cleared when it names the screen about to be freed; otherwise the next
    // clear_work_screen would free it a second time. An error screen lies over the work screen and
    // is not this member, so the work screen beneath it stays.
    if (screen == work_screen)
        work_screen = nullptr;
    release_screen(screen);
    restore_main_labels();
    refresh_widget_screen(main_screen);
}

int ConsoleUIHelper::focus_next_binding(int, Widget *, void *screen, int)
{
    // Bound to KEY_DOWN in the entry fields of the configure screen; the screen comes in as the
    // data pointer of the binding.
    auto *widgets = static_cast<WidgetScreen *>(screen);
    Widget *current = get_focus_current(widgets);
    switch_focus(set_focus_next(widgets), current);
    return 1;
}

int ConsoleUIHelper::focus_previous_binding(int, Widget *, void *screen, int)
{
    // The same for KEY_UP, in the other direction.
    auto *widgets = static_cast<WidgetScreen *>(screen);
    Widget *current = get_focus_current(widgets);
    switch_focus(set_focus_previous(widgets), current);
    return 1;
}

int ConsoleUIHelper::run_viewer_screen(const std::string &title, const char *const *buttons, int button_count,
                                       int default_button, const std::vector<std::string> &lines,
                                       const char *operation, const char *failure)
{
    // Goes round once for each resize, building the viewer anew, until a button is pressed. The
    // screen is still up on return and goes with the next clear_work_screen, so the display does
    // not fall back to an empty background in between.
    for (;;) {
        clear_work_screen();
        work_screen = create_viewer_screen(title, buttons, button_count, default_button, lines);
        if (!work_screen)
            throw INSTALLER_EXCEPTION(operation, failure + screen_failure());
        int chosen = activate_viewer(work_screen);
        if (chosen != -1)
            return chosen;
        recover_from_resize(work_screen);
    }
}

int ConsoleUIHelper::run_choice_screen(const ChoiceScreen &choice, int &selected)
{
    // These lists point into choice, which stays unchanged for the whole call, so they serve every
    // rebuilt screen.
    std::vector<const char *> items = pointers(choice.items);
    std::vector<const char *> message = pointers(choice.message);
    for (;;) {
        clear_work_screen();
        work_screen = create_work_screen(choice.title, back_next, 2, 1);
        if (!work_screen)
            throw INSTALLER_EXCEPTION(choice.operation, choice.failure + screen_failure());
        int left = window_left(), top = window_top();
        if (!message.empty()) {
            Label *label =
                new_label(work_screen, left + 2, top + 2, message.data(), static_cast<int>(message.size()), 0, 0);
            if (!label)
                throw INSTALLER_EXCEPTION(choice.operation, choice.failure + screen_failure());
            set_background_markup(label, "</57>");
        }
        RadioList *list = new_radio_list(work_screen, left + 2, top + choice.list_row, RIGHT, choice.list_height, 66,
                                         choice.list_title.c_str(), items.data(), static_cast<int>(items.size()),
                                         '*', selected, A_REVERSE, 1, 0);
        if (!list)
            throw INSTALLER_EXCEPTION(choice.operation, choice.failure + screen_failure());
        set_background_markup(list, "</57>");
        set_radio_current_item(list, selected);
        int chosen = traverse_screen(work_screen);
        // Read while the list still exists, as recover_from_resize frees it. The next round passes
        // the row back in, so the mark survives a resize. The caller gets it for Back too and
        // decides whether to keep it.
        selected = get_radio_selected_item(list);
        if (chosen != -1)
            return chosen;
        recover_from_resize(work_screen);
    }
}

// Progress windows.

void ConsoleUIHelper::set_state(int state, const std::string &text)
{
    // States 3 to 6 each open a fresh progress window with two bars, and only the two downloads
    // get an Abort button. States 8 and 9 write a heading to the log and leave the window alone;
    // other values are ignored.
    switch (state) {
    case 3:
        clear_work_screen();
        create_progress_screen("Downloading files", 2, true);
        break;
    case 4:
        clear_work_screen();
        create_progress_screen("Downloading hints", 2, true);
        break;
    case 5:
        clear_work_screen();
        create_progress_screen("Installing packages", 2, false);
        break;
    case 6:
        clear_work_screen();
        create_progress_screen("Uninstalling packages", 2, false);
        break;
    case 8:
        log_line("# Installing components", 1);
        break;
    case 9:
        log_line(text.empty() ? "# Installing updates" : "# \tInstalling updates from " + text, 1);
        break;
    default:
        break;
    }
}

void ConsoleUIHelper::create_progress_screen(const std::string &title, int bars, bool with_abort)
{
    // Title and abort flag are kept in members because rebuild_progress_window has to make the
    // same window again without its caller.
    progress_title = title;
    progress_abort = with_abort;
    build_progress_window(bars);
}

void ConsoleUIHelper::rebuild_progress_window()
{
    // Bars the new window cannot have draw nothing rather than into freed widgets.
    for (ConsoleUIProgress &bar : progress_bars)
        bar.attach(nullptr, nullptr, nullptr, nullptr);
    ConsoleUIProgress::cancel_dialog = nullptr;
    // clear_work_screen is not used here because it would also drop the bars. They have to outlive
    // the old window: build_progress_window finds them in progress_bars and attaches the new
    // widgets to them.
    discard_screen(work_screen);
    discard_screen(shadow_screen);
    restore_main_labels();
    refresh_widget_screen(main_screen);
    build_progress_window(static_cast<int>(progress_bars.size()));
}

void ConsoleUIHelper::fit_progress_window()
{
    // The result is not used: the new size may have been taken in already, for instance while a
    // question was open over the window. What counts is whether the size differs from the one the
    // window was built for.
    follow_terminal_size();
    if (LINES != progress_rows || COLS != progress_columns)
        rebuild_progress_window();
}

void ConsoleUIHelper::build_progress_window(int bars)
{
    follow_terminal();
    progress_rows = LINES;
    progress_columns = COLS;
    const std::string &title = progress_title;
    bool with_abort = progress_abort;
    // A bar takes a text row, a slider row and a row of distance. Two bars need 3 * 2 + 3 = 9 rows
    // with the Abort button and 3 * 2 + 1 = 7 without it, frame included.
    int height = 3 * bars + (with_abort ? 3 : 1);
    int y = LINES / 2 - height / 2, x = COLS / 2 - 30;
    WINDOW *window = newwin(height, 60, y, x);
    // The same size as the window, moved one row down and one column right, so that its edge shows
    // as a shadow.
    WINDOW *shadow = newwin(height, 60, y + 1, COLS / 2 - 29);
    WidgetScreen *screen = window ? new_widget_screen(window) : nullptr;
    WidgetScreen *shadow_of_screen = shadow ? new_widget_screen(shadow) : nullptr;
    // Each window goes one of two ways: through release_screen if it got a screen record, directly
    // by delwin if not. The run then goes on without a progress window: get_progress hands out
    // fake_progress, or bars that rebuild_progress_window has detached.
    if (!screen || !shadow_of_screen) {
        release_screen(screen);
        release_screen(shadow_of_screen);
        if (!screen && window)
            delwin(window);
        if (!shadow_of_screen && shadow)
            delwin(shadow);
        return;
    }
    work_screen = screen;
    shadow_screen = shadow_of_screen;
    wbkgd(window, COLOR_PAIR(57));
    box(window, ACS_VLINE, ACS_HLINE);
    wrefresh(window);
    ConsoleUIProgress::cancel_dialog = nullptr;

    std::string title_text =
        "<C><#HL><#HL><#HL><#HL><#RT></9> " + visible_markup(title) + " <!9><#LT><#HL><#HL><#HL><#HL><#HL>";
    const char *title_lines[] = {title_text.c_str()};
    Label *title_label = new_label(screen, CENTER, y, title_lines, 1, 0, 0);
    if (title_label) {
        set_background_markup(title_label, "</57>");
        // The window is 60 columns wide and its frame takes two of them, so 58 blanks give the
        // text the full inner width from the start.
        const std::string blanks(58, ' ');
        const char *blank_lines[] = {blanks.c_str()};
        for (int i = 0; i < bars; ++i) {
            Label *text = new_label(screen, x + 1, y + 1 + 3 * i, blank_lines, 1, 0, 0);
            if (text)
                set_background_markup(text, "</57>");
            FloatSlider *slider = new_float_slider(screen, COLS / 2 - 28, y + 2 + 3 * i, nullptr, nullptr,
                                                   A_REVERSE | COLOR_PAIR(29) | ' ', 56, 0, 0, 3, 10, 20, 0, 0, 0);
            if (slider) {
                set_background_markup(slider, "</29>");
                // A bar only shows progress and must not take the keys meant for the Abort button.
                slider->accepts_focus = 0;
            }
            // On a rebuild the bar already exists and is given the new widgets; in a window opened
            // by set_state, which has cleared the list, it is added.
            if (static_cast<unsigned>(i) < progress_bars.size())
                progress_bars[i].attach(text, slider, screen, shadow_screen);
            else
                progress_bars.emplace_back(this, text, slider, screen, shadow_screen);
        }
    }
    if (with_abort) {
        const char *abort_label[] = {"[< Abort >]"};
        ButtonBox *abort =
            new_button_box(screen, CENTER, y + 1 + 3 * bars, 1, 60, nullptr, 1, 1, abort_label, 1, highlight, 1, 0);
        if (abort) {
            set_button_box_current(abort, 0);
            set_background_markup(abort, "</57>");
            set_focus_current(screen, abort);
        }
    }

    // The shadow is drawn first so that the window covers it where they overlap.
    refresh_widget_screen(shadow_screen);
    refresh_widget_screen(screen);
    curs_set(1);
    // Nothing runs a key loop here, so the focus is set by hand to show the Abort button as
    // active.
    if (Widget *focused = get_focus_current(screen)) {
        focused->has_focus = 1;
        focused->functions->focus(focused);
    }
}

UIProgress *ConsoleUIHelper::get_progress(int level)
{
    // A negative level becomes a very large number in the cast and so fails the test like one past
    // the last bar. Both get fake_progress, and the caller never has to test for null.
    if (static_cast<unsigned>(level) < progress_bars.size())
        return &progress_bars[level];
    return &fake_progress;
}

// The error screen and its text.

void ConsoleUIHelper::show_error(const std::string &message, bool skippable)
{
    // Back leaves by UIBackException and Skip is the one way to return normally; the other ways
    // out throw UIFailedQuitException or pass on what the key loop threw. Once the screens have
    // ended, the message can only be written out.
    if (full_screen_left) {
        std::cerr << "[ERROR] " << visible_text(message) << std::endl;
        throw UIFailedQuitException();
    }
    if (!main_screen) {
        // Before init has built the main screen the log's echo is not held, so the log alone
        // carries the message.
        log_line("[ERROR] " + message, 0);
        throw UIFailedQuitException();
    }
    const char *back_quit[] = {"[ Back ]", "[ Quit ]"};
    const char *back_skip_quit[] = {"[ Back ]", "[ Skip ]", "[ Quit ]"};
    // Button 1 is the default in both rows: Quit in the short one, Skip in the long one.
    const char *const *buttons = skippable ? back_skip_quit : back_quit;
    int count = skippable ? 3 : 2;
    // The message is text from anywhere (a repository, a script's output): none of it is markup.
    // Made visible before it is folded, so that the folds count what is shown.
    std::vector<std::string> lines = split_lines(visible_text(message));
    // Turned into markup only after folding: the characters that markup adds would count as width,
    // and a fold could cut them apart.
    for (std::string &line : lines)
        line = text_as_markup(line);
    int chosen;
    for (;;) {
        // Shown over the work screen, which stays as it is.
        WidgetScreen *error = create_viewer_screen("Error", buttons, count, 1, lines);
        if (!error) {
            // Taken before leave_full_screen, because the reason depends on errno and on the size
            // curses knows.
            std::string reason = screen_failure();
            log_line("[ERROR] Failed to create error screen: " + reason, 0);
            leave_full_screen();
            // A message that does not say already why no screen can be shown gets the reason too.
            if (message.find(reason) == std::string::npos)
                std::cerr << "[ERROR] Failed to create error screen: " << reason << "\n";
            std::cerr << "[ERROR] " << visible_text(message) << std::endl;
            throw UIFailedQuitException();
        }
        try {
            chosen = activate_viewer(error);
        } catch (UIQuitException &) {
            if (!full_screen_left)
                release_screen(error);
            // A run that reached the error screen failed, however the
            // operator leaves it.
            throw UIFailedQuitException();
        } catch (...) {
            // Once the full-screen mode has ended, drawing would start it again.
            if (!full_screen_left)
                release_screen(error);
            throw;
        }
        if (chosen != -1) {
            // Its widgets are wiped as they go: what lay beneath is drawn again.
            release_screen(error);
            refresh_widget_screen(main_screen);
            break;
        }
        recover_from_resize(error);
    }
    if (chosen == 0)
        throw UIBackException();
    if (skippable && chosen == 1) {
        // Skip goes back to work in progress, so the window beneath is drawn again from the back
        // to the front: the shadow, then the bars over it.
        if (shadow_screen)
            refresh_widget_screen(shadow_screen);
        for (ConsoleUIProgress &bar : progress_bars)
            bar.refresh();
        // A work screen without bars.
        if (progress_bars.empty())
            refresh_widget_screen(work_screen);
        return;
    }
    throw UIFailedQuitException();
}

std::vector<std::string> ConsoleUIHelper::split_lines(const std::string &text)
{
    return wrap_lines(cut_lines(text));
}

std::vector<std::string> ConsoleUIHelper::wrap_lines(const std::vector<std::string> &lines)
{
    std::vector<std::string> wrapped;
    for (const std::string &line : lines) {
        if (display_width(line, 0, line.size()) <= wrap_width) {
            wrapped.push_back(line);
            continue;
        }
        const Indent indent = continuation_indent(line);
        std::size_t start = 0, cut = 0;
        // One pass over the bytes, with cut at the last blank seen and start at the beginning of
        // the piece; when they are equal the piece offers no blank to cut at. For 80 letters
        // without a blank, the 74 bytes before p = 74 exceed 73 columns, so the piece ends at 73
        // and the other 7 letters follow behind two blanks.
        for (std::size_t p = 0; p < line.size(); ++p) {
            if (line[p] == ' ') {
                cut = p;
                continue;
            }
            if (display_width(line, start, p) + (start ? indent.width : 0) <= wrap_width)
                continue;
            // No blank since the piece began: the piece is cut before the
            // character of this byte's predecessor.
            if (cut == start)
                cut = character_start(line, p - 1);
            wrapped.push_back((start ? indent.text : std::string()) + line.substr(start, cut - start));
            start = cut;
        }
        wrapped.push_back((start ? indent.text : std::string()) + line.substr(start));
    }
    return wrapped;
}

// Welcome and configure.

void ConsoleUIHelper::show_welcome()
{
    show_welcome_screen();
}

void ConsoleUIHelper::show_welcome_screen()
{
    const char *buttons[] = {"[ Quit ]", "[ Next ]", "[ Configure ]"};
    // Each round reads the settings again, so the screen shows the new values after a return from
    // the configure screen.
    for (;;) {
        clear_work_screen();
        work_screen = create_work_screen("Welcome to " + program_name, buttons, 3, 1);
        if (!work_screen)
            throw INSTALLER_EXCEPTION("show_welcome_screen", "Failed to create welcome screen: " + screen_failure());

        std::string repository = config->get_value("repository", true);
        std::string download_dir = config->get_value("downloaddir", true);
        // Two headings, each with its value or its second half below. The standalone case fills
        // only the first pair, and the empty strings of the other show as blank lines.
        std::string where[4];
        if (repository == "local") {
            where[0] = "Repository location is:";
            where[1] = "  " + download_dir;
            where[2] = "Installation type is:";
            where[3] = "  " + repository;
        } else if (repository == "standalone") {
            where[0] = "Installation files will be taken from:";
            where[1] = "  " + download_dir;
        } else if (repository == "cached") {
            where[0] = "Installation type is:";
            where[1] = "  " + repository;
            where[2] = "Only product uninstallation is available in";
            where[3] = "this mode";
        } else {
            where[0] = "Downloaded files will be stored at:";
            where[1] = "  " + download_dir;
            where[2] = "Repository address is:";
            where[3] = "  " + repository;
        }
        std::vector<std::string> lines = {
            "The " + program_name + " program will help you to install or upgrade",
            "the </9>" + visible_markup(config->get_value("productname", true)) + "<!9> software on your computer",
            "",
            "",
            "</B>Current settings:",
            "",
        };
        // The settings are folded inside the frame, as text.
        for (const std::string &line : {std::string("Full log is available at:"),
                                        "  " + config->get_value("logfile", true), std::string(), where[0], where[1],
                                        std::string(), where[2], where[3], std::string()})
            for (const std::string &piece : fold_setting(visible_text(line)))
                lines.push_back(text_as_markup(piece));
        // When no setting is folded, the text has 6 + 9 + 1 = 16 lines, one fewer than the 17 rows
        // of the label, and new_work_label drops those past the last row. The line about root is
        // the last of them and stays blank for root.
        lines.push_back(os_helper->is_root()
                            ? ""
                            : "</9>WARNING<!9>: " + program_name + " is not run on the behalf of the root(user uid #0)");
        std::vector<const char *> texts = pointers(lines);
        Label *label = new_work_label(work_screen, texts);
        if (!label)
            throw INSTALLER_EXCEPTION("show_welcome_screen", "Failed to create welcome screen: " + screen_failure());
        set_background_markup(label, "</57>");

        // A resize and the configure screen lead back into the loop. Quit is button 0 and falls to
        // the default branch, which leaves without the question that ESC asks.
        switch (traverse_screen(work_screen)) {
        case -1:
            recover_from_resize(work_screen);
            break;
        case 2:
            show_config_screen();
            break;
        case 1:
            return;
        default:
            throw UIQuitException();
        }
    }
}

namespace {

struct ConfigEntry
{
    const char *label;
    const char *setting;
    int display_type;
};

// The table drives building, finding and storing of the fields. Its order is also the order of the
// widgets on the screen, which config_entry counts on.
const ConfigEntry config_entries[] = {
    {"Repository URL:         ", "repository", DISPLAY_MIXED},
    {"Repository login:       ", "login", DISPLAY_MIXED},
    {"Repository password:    ", "password", DISPLAY_HMIXED},
    {"Proxy host[:port]:      ", "proxy", DISPLAY_MIXED},
    {"Proxy login:            ", "proxy_login", DISPLAY_MIXED},
    {"Proxy password:         ", "proxy_password", DISPLAY_HMIXED},
    {"Download directory:     ", "downloaddir", DISPLAY_MIXED},
};

// The entries follow the title label and the button row.
const int first_entry_index = 2;
// Limits both what can be typed and what build_config_entries puts in from a stored setting.
const int entry_max_length = 4095;

EntryField *config_entry(WidgetScreen *screen, const std::string &setting)
{
    // The title and the button row come first, then the fields in table order: "downloaddir", the
    // seventh entry, is widget 2 + 6 = 8. The setting has to be one from the table, as the count
    // otherwise ends one past the last field.
    int index = first_entry_index;
    for (const ConfigEntry &entry : config_entries) {
        if (setting == entry.setting)
            break;
        ++index;
    }
    return static_cast<EntryField *>(screen->widgets[index]);
}

}

void ConsoleUIHelper::show_config_screen()
{
    const char *buttons[] = {"[ OK ]", "[ Cancel ]"};
    for (;;) {
        clear_work_screen();
        work_screen = create_work_screen("Configure", buttons, 2, 0);
        if (!work_screen)
            throw INSTALLER_EXCEPTION("show_config_screen", "Failed to create configure screen: " + screen_failure());
        build_config_entries();
        int chosen;
        // Refused here, where the user can mend it, and never saved: the
        // downloads would go below the root directory, or nowhere.
        std::string problem;
        // Only OK with a directory that cannot be used stays in this loop. The work screen remains
        // up between rounds, so the user returns to the fields as they were typed. Cancel and a
        // resize end the loop without the check.
        while ((chosen = traverse_screen(work_screen)) == 0 &&
               !(problem = Config::download_directory_problem(
                     get_entry_value(config_entry(work_screen, "downloaddir"))))
                    .empty()) {
            // Folded as plain text to 70 columns; centring and escapes are added below, so that
            // they do not count in the width.
            std::vector<std::string> message = fold_lines(cut_lines(visible_text(problem)), 70);
            std::vector<const char *> lines;
            for (std::string &line : message) {
                // The line gets its final text before its pointer is taken, and message is not
                // changed afterwards, so the pointers hold until the dialog has closed.
                line = "<C>" + text_as_markup(line);
                lines.push_back(line.c_str());
            }
            const char *ok[] = {"[ OK ]"};
            show_centered_dialog(work_screen, lines.data(), static_cast<int>(lines.size()), ok, 1,
                                 "<C><#RT></9> Error <!9><#LT>", 0);
            // The next key loop would forget a resize taken while the question was open.
            if (resized_under_dialog) {
                chosen = -1;
                break;
            }
        }
        if (chosen == 0) {
            store_config_entries();
            return;
        }
        // Any other button is Cancel, and the typed values go with the screen: nothing is stored
        // until OK has passed the check.
        if (chosen != -1)
            return;
        recover_from_resize(work_screen);
    }
}

void ConsoleUIHelper::build_config_entries()
{
    // The third row of the work window, where new_work_label begins too.
    int row = LINES / 2 - 9;
    for (const ConfigEntry &entry : config_entries) {
        EntryField *field = new_entry_field(work_screen, COLS / 2 - 36, row, nullptr, entry.label, A_NORMAL, '.',
                                            entry.display_type, 40, 0, entry_max_length, 0, 0);
        if (!field)
            throw INSTALLER_EXCEPTION("show_config_screen", "Failed to create configure screen: " + screen_failure());
        // The next field starts below the height this one reports, so the rows follow the widget
        // rather than a fixed step.
        row += field->box_height;
        bind_key(WIDGET_ENTRY_FIELD, field, KEY_DOWN, focus_next_binding, work_screen);
        bind_key(WIDGET_ENTRY_FIELD, field, KEY_UP, focus_previous_binding, work_screen);
        set_background_markup(field, "</57>");
        const std::string value = config->get_value(entry.setting, false);
        // A longer value is cut where a character begins, so that the field does not end in half a
        // character.
        set_entry_value(field, value.substr(0, character_start(value, entry_max_length)).c_str());
    }
}

void ConsoleUIHelper::store_config_entries()
{
    for (const ConfigEntry &entry : config_entries)
        config->set_value(entry.setting, get_entry_value(config_entry(work_screen, entry.setting)));
    // Read after the fields were stored, so the repository just typed decides whether the file is
    // written. A null directory for save means the one the settings were loaded from.
    std::string repository = config->get_value("repository", false);
    // Those three kinds of run keep their settings out of the file.
    if (repository != "local" && repository != "standalone" && repository != "cached")
        config->save(nullptr);
}

// Finish and self-update.

bool ConsoleUIHelper::show_finished(const std::vector<Distributive> *distributives, int result)
{
    std::string outcome, locations, note;
    compose_final_message(distributives, result, outcome, locations, note);
    // The three parts are joined into one text, so that the screen and standard error tell the
    // same.
    std::string text = outcome + "\n" + locations + "\n" + note;
    if (full_screen_left) {
        // Out of the full-screen mode the closing text goes where the errors went.
        end_display("", text);
        return true;
    }
    clear_work_screen();
    // Folded to the label's room: it begins at the window's third column.
    std::vector<std::string> lines = fold_lines(cut_lines(visible_text(text)), label_width);
    for (std::string &line : lines)
        line = text_as_markup(line);
    std::vector<const char *> texts = pointers(lines);
    const char *buttons[] = {"[ Quit ]"};
    const std::string title = program_name + " successfully finished its work";
    // A text longer than the label's rows is shown in a viewer, which scrolls.
    const bool fits = lines.size() <= static_cast<std::size_t>(label_rows);
    for (;;) {
        Label *label = nullptr;
        if (fits) {
            work_screen = create_work_screen(title, buttons, 1, 0);
            label = work_screen ? new_work_label(work_screen, texts) : nullptr;
        } else {
            work_screen = create_viewer_screen(title, buttons, 1, 0, lines);
        }
        if (!work_screen || (fits && !label)) {
            // The run's work is over, so a missing screen does not make it fail: the text goes to
            // standard error behind the reason, and the caller still gets true.
            std::string failure = "Failed to create finished screen: " + screen_failure();
            log_line("[ERROR] " + failure, 0);
            end_display("[ERROR] " + failure + "\n", text);
            return true;
        }
        if (label)
            set_background_markup(label, "</57>");
        try {
            // While this object lives, check_input throws FinishScreenLeft instead of ending the
            // run. It is destroyed before the handler below starts, so the flag is down again
            // there.
            FlagUp up(finish_screen_up);
            if ((fits ? traverse_screen(work_screen) : activate_viewer(work_screen)) != -1)
                return true;
        } catch (FinishScreenLeft &) {
            end_display("", text);
            // A stop signal is told by the run's end.
            if (!stop_signal())
                log_line("[WARNING] The terminal gives no more input (end of file) on the finish screen; the run "
                         "keeps its outcome", 0);
            return true;
        }
        recover_from_resize(work_screen);
    }
}

void ConsoleUIHelper::show_need_install_selfupdates(const std::vector<Update> &updates)
{
    // With this type choose_version_to_install picks from the first branch by itself and does not
    // show its list.
    config->set_value("installation_type", "selfupdate");
    std::vector<std::string> lines = {"Next self-updates are available:"};
    for (const Update &update : updates)
        lines.push_back("\t" + visible_markup(update.version.to_string()));
    if (run_viewer_screen("Need to install self-updates", back_next, 2, 1, lines, "show_need_install_selfupdates",
                          "Failed to create need_install_selfupdates screen: ") == 0)
        throw UIBackException();
}

// Installed versions, installation type and action.

bool ConsoleUIHelper::show_installed_version(std::vector<Distributive> *distributives,
                                             ComponentDependenciesChecker *checker)
{
    // Plain text from the repository and the RPM database, folded before it
    // becomes markup, so that no fold cuts a tag or an escape apart.
    std::vector<std::string> lines;
    // Runs parallel to lines, one flag for each; add is the single place that appends, which keeps
    // the two in step.
    std::vector<bool> warnings;
    auto add = [&lines, &warnings](const std::string &line, bool warning = false) {
        lines.push_back(line);
        warnings.push_back(warning);
    };
    for (Distributive &distributive : *distributives) {
        if (distributive.selfupdate || distributive.installed_version.empty())
            continue;
        add("'" + distributive.name + "' installed versions is '" + distributive.installed_version.to_string() + "'");
        std::vector<const Component *> missing;
        for (const auto &entry : distributive.components) {
            const Component &component = entry.second;
            const std::vector<VersionRelease> &versions = component.installed_versions;
            const std::vector<VersionRelease> &carried_by = component.installed_distributive_versions;
            auto carrier = [&carried_by](std::size_t i) {
                // The list of carriers may be shorter than that of the versions; a version without
                // one is shown with empty parentheses.
                return i < carried_by.size() ? carried_by[i].to_string() : std::string();
            };
            // A component without installed versions is reported when the checker requires it,
            // even a hidden one, unless its type contains "resolve" or "third_party". An installed
            // hidden component is passed over by the empty branch. Those missing are collected, so
            // that their warnings follow the list of what is installed.
            if (versions.empty()) {
                if (component.type.find("resolve") == std::string::npos &&
                    component.type.find("third_party") == std::string::npos &&
                    checker->is_component_required(component.component_id, nullptr))
                    missing.push_back(&component);
            } else if (component.hidden) {
            } else if (versions.size() == 1) {
                add("\tComponent '" + component.name + "' - " + versions[0].to_string() + " (" + carrier(0) + ")");
            } else {
                add("\tComponent '" + component.name + "':\n");
                for (std::size_t i = 0; i < versions.size(); ++i)
                    add("\t\t" + versions[i].to_string() + " (" + carrier(i) + ")");
            }
        }
        for (const Component *component : missing)
            add("\tComponent '" + component->name + "' is required but not installed", true);
        if (!missing.empty()) {
            // The type "repair" steers the later steps: the action screen offers repair or
            // uninstallation, and release, version and components are settled without a list.
            config->set_value("installation_type", "repair");
            add("");
            add("Need to repair installation before any other operations");
        }
    }
    // Nothing was found installed, so the user is asked for the installation type instead of being
    // shown an empty viewer.
    if (lines.empty()) {
        show_choose_installation_type_screen();
        return true;
    }
    std::vector<std::string> shown;
    // Wrapped one line at a time, so that every piece of a folded warning takes over the flag of
    // its line and is coloured as a whole.
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const std::string &piece : wrap_lines({visible_text(lines[i])}))
            // A TAB's blanks take no colour: the warning's colour may start before them.
            shown.push_back(warnings[i] ? "</9>" + text_as_markup(piece) + "<!9>" : text_as_markup(piece));
    show_installed_version_screen(shown);
    return true;
}

void ConsoleUIHelper::show_installed_version_screen(const std::vector<std::string> &lines)
{
    if (run_viewer_screen("Installed versions", back_next, 2, 1, lines, "show_installed_version_screen",
                          "Failed to create installed_distributives screen: ") == 0)
        throw UIBackException();
}

void ConsoleUIHelper::show_choose_installation_type_screen()
{
    ChoiceScreen choice;
    choice.title = "Choose installation type";
    get_installation_type_intro(choice.message);
    // The list keeps at least one row of its own below the introduction.
    const std::size_t most_intro_lines = 13;
    if (choice.message.size() > most_intro_lines)
        choice.message.resize(most_intro_lines);
    // Row and height add up to 19 whatever n is, so the list ends at the same place: three lines
    // of introduction put it at row 6 with 13 rows, thirteen put it at row 16 with 3.
    int n = static_cast<int>(choice.message.size());
    choice.list_row = 3 + n;
    choice.list_height = 16 - n;
    choice.list_title = "<C>Installation types";
    choice.items = {get_default_installation_name(), "Custom installation"};
    choice.operation = "show_choose_installation_type_screen";
    choice.failure = "Failed to create choose_installation_type screen: ";
    // Row 1 is the custom installation. Any other stored type, or none, starts on the default row.
    int selected = config->get_value("installation_type", false) == "custom" ? 1 : 0;

    int chosen = run_choice_screen(choice, selected);
    // Stored before Back is handled, so the screen marks the same row when the user comes to it
    // again.
    if (selected == 1) {
        log_line("Chose custom installation type", 1);
        config->set_value("installation_type", "custom");
    } else {
        log_line("Chose express installation type", 1);
        config->set_value("installation_type", "express");
    }
    config->set_value("action", "install");
    if (chosen == 0)
        throw UIBackException();
}

std::string ConsoleUIHelper::get_default_installation_name()
{
    return "Default installation";
}

void ConsoleUIHelper::get_installation_type_intro(std::vector<std::string> &lines)
{
    lines.push_back("The </9>" + visible_markup(config->get_value("productname", true)) + "<!9> software is not");
    lines.push_back("installed on this computer. Please choose installation");
    lines.push_back("type");
}

bool ConsoleUIHelper::show_choose_action()
{
    clear_work_screen();
    std::string product = visible_markup(config->get_value("productname", true));
    bool cached = config->get_value("repository", true) == "cached";
    bool repair = config->get_value("installation_type", false) == "repair";
    std::string action = config->get_value("action", false);

    ChoiceScreen choice;
    choice.message = {"The </9>" + product + "<!9> software is ",
                      "installed on this computer. Please choose action to proceed with"};
    // The actions each list offers, in list order.
    std::vector<std::string> actions;
    // Asked before repair: a run on the cache offers uninstallation alone, even when components
    // are missing.
    if (cached) {
        choice.items = {"Uninstall Product"};
        actions = {"uninstall"};
    } else if (repair) {
        choice.items = {"Repair Product Installation", "Uninstall Product"};
        actions = {"install_components", "uninstall"};
    } else {
        choice.items = {"Update Product Installation", "Add/Remove Product Components", "Uninstall Product"};
        actions = {"install_updates", "install_components", "uninstall"};
    }
    choice.title = std::string(repair ? "Repair" : "Update") + " or uninstall the program";
    choice.list_row = 6;
    choice.list_height = 12;
    choice.list_title = "<C>Available actions";
    choice.operation = "show_choose_action";
    choice.failure = "Failed to create choose_action screen: ";
    // The action chosen earlier is marked again if this list still offers it; otherwise the first
    // row is.
    int selected = 0;
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i] == action)
            selected = static_cast<int>(i);

    // Back leaves before the action is stored, so the setting keeps its former value.
    if (run_choice_screen(choice, selected) == 0)
        throw UIBackException();
    if (selected < 0 || selected >= static_cast<int>(actions.size()))
        selected = 0;
    config->set_value("action", actions[selected]);
    return true;
}

// Release and version.

bool ConsoleUIHelper::choose_product_release(const std::vector<ProductRelease> &releases, bool upgrade, int *chosen)
{
    clear_work_screen();
    *chosen = -1;
    // The -1 set above stands for no release, the version being settled for each distributive, and
    // it remains the answer on the ways out that show no screen.
    std::string type = config->get_value("installation_type", false);
    // No screen: Back must pass over this choice to the screen before.
    if (type == "express" || type == "repair" || releases.empty()) {
        log_line("Chose product release " + std::to_string(*chosen), 1);
        return false;
    }
    ChoiceScreen choice;
    choice.title = upgrade ? "Choose product release to upgrade to" : "Choose product release to install";
    choice.list_row = 2;
    choice.list_height = 17;
    choice.list_title = "<C>";
    choice.items.push_back("define manually for each distributive");
    for (const ProductRelease &release : releases)
        choice.items.push_back(visible_markup(release.name + " (" + release.description + ")"));
    choice.operation = "choose_product_release";
    choice.failure = "Failed to create choose_product_release screen: ";
    // Row 0 is the manual choice, so release i stands in row i + 1. With three releases there are
    // four rows and the mark starts on row 3, the last release, which is returned as 3 - 1 = 2.
    // Row 0 comes back as -1.
    int selected = static_cast<int>(choice.items.size()) - 1;

    int button = run_choice_screen(choice, selected);
    *chosen = selected - 1;
    if (button == 0)
        throw UIBackException();
    log_line("Chose product release " + std::to_string(*chosen), 1);
    return true;
}

bool ConsoleUIHelper::choose_version_to_install(Distributive *distributive, std::vector<BranchUpdates> &branches,
                                                bool upgrade)
{
    clear_work_screen();
    // Becomes true only after the version list was shown and left by Next. The branches below
    // settle the version from the installation type and the updates at hand, and the list is the
    // last resort.
    bool shown = false;
    std::string type = config->get_value("installation_type", false);
    if (type == "repair") {
        // With the modifier none the repair keeps to the installed version. With any other it has
        // to move to an available update, the first one collected, and fails when there is none.
        if (distributive->installed_version.modifier == VersionRelease::none) {
            log_line("Need to repair installation, will not perform upgrade", 1);
        } else {
            std::vector<const Update *> updates;
            collect_updates(branches, updates, false);
            if (updates.empty())
                throw INSTALLER_EXCEPTION("choose_version_to_install",
                                          "Installation of " + config->get_value("productname", true) +
                                              " is broken and needs to be repaired.\n"
                                              "Unfortunatelly suitable update is not available.");
            set_version_to_install(distributive, updates[0]->version);
            log_line("Need to repair installation, will upgrade to version " + updates[0]->version.to_string(), 1);
        }
    } else if (branches.empty()) {
        // A selfupdate distributive without branches passes without a word; for others the user is
        // told.
        if (!distributive->selfupdate) {
            std::vector<std::string> lines;
            std::string title;
            if (upgrade) {
                title = "No available updates";
                lines = {"The version of </9>" + visible_markup(distributive->name) + "<!9> installed",
                         "on your computer is up-to-date"};
            } else {
                title = "No available versions to install";
                lines = {"No available version to install", "Please check repository settings"};
            }
            if (run_viewer_screen(title, back_next, 2, 1, lines, "choose_version_to_install",
                                  "Failed to create no_versions screen: ") == 0)
                throw UIBackException();
            // Nothing can be installed: the run ends.
            if (!upgrade)
                throw UIQuitException();
        }
    } else if (type == "express" || type == "selfupdate") {
        const BranchUpdates &first = branches[0];
        if (first.updates.empty())
            throw INSTALLER_EXCEPTION("choose_version_to_install", "There is no version of ZEM available for "
                                                                   "installation/update. Please check your repository "
                                                                   "settings.");
        if (upgrade) {
            set_version_to_install(distributive, first.updates.back().version);
        } else {
            // Searches from the end for the last update that has a major part: of A and B with one
            // and C without, B is taken. An upgrade, above, takes the last update whether it has
            // one or not.
            auto major = first.updates.rbegin();
            while (major != first.updates.rend() && !major->has_major)
                ++major;
            if (major == first.updates.rend())
                throw INSTALLER_EXCEPTION("choose_version_to_install",
                                          "Branch " + first.name + " has no major updates");
            set_version_to_install(distributive, major->version);
        }
    } else {
        // Filled side by side: the row chosen in texts is the index into updates. placeholder is
        // declared out here so that an Update left in it lives as long as the pointers.
        std::vector<const Update *> updates;
        std::vector<std::string> texts;
        std::unique_ptr<Update> placeholder;
        make_version_list(branches, updates, texts, placeholder, upgrade);
        if (!upgrade && updates.empty())
            throw INSTALLER_EXCEPTION("choose_version_to_install", "There is no version of ZEM available for "
                                                                   "installation/update. Please check your repository "
                                                                   "settings.");
        // A single version to install needs no question. An upgrade still shows the list, so the
        // user sees what it leads to.
        if (!upgrade && updates.size() == 1) {
            set_version_to_install(distributive, updates[0]->version);
        } else {
            ChoiceScreen choice;
            choice.title = upgrade ? "Choose version to upgrade to" : "Choose version to install";
            choice.list_row = 2;
            choice.list_height = 17;
            // Cut to the list's width, which a title would widen past the window.
            // Made visible before it is cut, so that the cut counts what is shown.
            const std::string name = visible_text(distributive->name);
            choice.list_title = "<C>" + text_as_markup(name.substr(0, character_start(name, version_title_width)));
            for (const std::string &text : texts)
                choice.items.push_back(visible_markup(text));
            choice.operation = "choose_version_to_install";
            choice.failure = "Failed to create choose_version_to_install screen: ";
            int selected = 0;
            int button = run_choice_screen(choice, selected);
            if (selected < 0 || selected >= static_cast<int>(updates.size()))
                selected = 0;
            // Set before Back is thrown, so the distributive carries the marked version in either
            // case.
            set_version_to_install(distributive, updates[selected]->version);
            if (button == 0)
                throw UIBackException();
            shown = true;
        }
    }
    log_line("ConsoleUIHelper::choose_version_to_install: distributive - " + distributive->name + ", version - " +
                 distributive->version_to_install.to_string(),
             5);
    return shown;
}

// Components.

bool ConsoleUIHelper::show_no_components(Distributive *distributive)
{
    std::vector<std::string> lines = {
        "</9>" + visible_markup(distributive->name) + "<!9> installed version is " +
            visible_markup(distributive->installed_version.to_string()) + ".",
        "Perhaps you should upgrade your installation to any released version of ",
        visible_markup(config->get_value("productname", true)) + "."};
    if (run_viewer_screen("No components available to install", back_next, 2, 1, lines, "show_no_components",
                          "Failed to create no_components screen: ") == 0)
        throw UIBackException();
    return true;
}

bool ConsoleUIHelper::confirm_component_change(WidgetScreen *, Component *)
{
    // Accepts every change. The list's callback asks here when a component not installed is newly
    // ticked; a false would make it leave the component as it was.
    return true;
}

bool ConsoleUIHelper::choose_components_to_install(std::vector<Distributive> *distributives,
                                                   ComponentDependenciesChecker *checker)
{
    log_line("# Function choose_components_to_install", 1);
    std::string type = config->get_value("installation_type", false);
    // Repair and express settle the selection by themselves and return false, as no screen was
    // shown; true follows only after the list was left by Next.
    if (type == "repair") {
        log_line("\tRepairing broken installation, will install all default components", 1);
        // What the product always installs goes back too, as a batch repair puts it back.
        for (Distributive &distributive : *distributives)
            for (auto &entry : distributive.components) {
                Component &component = entry.second;
                if (component.get_installed_versions().empty() && component.available && !component.hidden &&
                    !component.major_package.empty() && is_always_installed_component(component.component_id))
                    component.selected = true;
            }
        // Runs after the selection above, so that the checker sees it when it settles the
        // requirements between components.
        checker->check_cross_requirements(false);
        log_selected_components(distributives);
        return false;
    }
    for (Distributive &distributive : *distributives) {
        // Defaults are ticked only where nothing is installed yet. In an installed distributive
        // the components keep the state they came with, so an update does not add defaults the
        // user left out.
        if (!distributive.installed_version.empty())
            continue;
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            if (!component.major_package.empty() && component.available && !component.hidden &&
                is_default_component(component.component_id))
                component.selected = true;
        }
        checker->check_cross_requirements(false);
    }
    if (type == "express") {
        log_line("\tExpress installation, will install all default components", 1);
        log_selected_components(distributives);
        return false;
    }

    ComponentTreeNode root;
    for (Distributive &distributive : *distributives) {
        if (distributive.selfupdate) {
            log_line("\tSelfupdate distributive is always installed", 1);
            continue;
        }
        build_component_tree(distributive.components, root);
    }
    prune_unavailable(root);
    // The first top-level component stands for the product; its children are listed.
    std::vector<Component *> rows;
    std::vector<std::string> texts;
    if (!root.children.empty())
        flatten_component_tree(root.children[0], 0, rows, texts);
    // items points into texts, and rows runs parallel to it: row i of the list is component
    // rows[i]. Neither may change while the loop below runs.
    std::vector<const char *> items = pointers(texts);
    std::string list_title = "<C>" + visible_markup(config->get_value("productname", true));
    const char *choices[] = {"[ ] ", "[x] "};

    for (;;) {
        clear_work_screen();
        work_screen = create_work_screen("Choose components to install", back_next, 2, 1);
        SelectionList *list =
            work_screen ? new_selection_list(work_screen, window_left() + 2, window_top() + 2, parse_position("RIGHT"),
                                             17, 72, list_title.c_str(), items.data(), static_cast<int>(items.size()),
                                             choices, 2, A_REVERSE, 1, 0)
                        : nullptr;
        // Also covers a work screen that could not be made, as list is null then.
        if (!list)
            throw INSTALLER_EXCEPTION("choose_components_to_install",
                                      "Failed to create choose_components_to_install screen: " + screen_failure());
        set_background_markup(list, "</57>");
        // The ticks come from the components, not from the former list, so a screen built again
        // after a resize shows the choices made before it.
        apply_component_choices(distributives, checker, rows, list);
        ComponentChoiceContext context{this, distributives, checker, &rows, list, work_screen};
        set_post_process(list, choose_components_to_install_cb, &context);
        int chosen = traverse_screen(work_screen);
        // The callback refers to context, which ends with this round, so it is taken off before
        // that.
        set_post_process(list, nullptr, nullptr);
        if (chosen == -1) {
            recover_from_resize(work_screen);
            continue;
        }
        if (chosen == 0)
            throw UIBackException();
        log_selected_components(distributives);
        return true;
    }
}

void ConsoleUIHelper::flatten_component_tree(const ComponentTreeNode &node, int depth, std::vector<Component *> &rows,
                                             std::vector<std::string> &texts)
{
    // Goes depth first, so a component is followed directly by everything below it;
    // clear_component_children depends on this order. The node passed in is not listed itself, and
    // each level indents the names by four more blanks.
    for (const ComponentTreeNode &child : node.children) {
        texts.push_back(std::string(4 * depth, ' ') + visible_markup(child.component->name));
        rows.push_back(child.component);
        flatten_component_tree(child, depth + 1, rows, texts);
    }
}

int ConsoleUIHelper::choose_components_to_install_cb(int, Widget *, void *data, int key)
{
    // Only these keys can have changed a tick; for others there is nothing to bring in line.
    if (key != ' ' && key != KEY_ENTER)
        return 1;
    auto *context = static_cast<ComponentChoiceContext *>(data);
    log_line("\tFunction choose_components_to_install_cb - checking dependencies", 2);
    std::vector<Component *> &rows = *context->rows;
    // The callback is not told which row changed, so the ticks of all rows are compared with the
    // state of their components.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Component *component = rows[i];
        bool installed = is_installed(*component);
        // The tick has no say for these: one that is installed stays, one that is not gets
        // selected. The redraw at the end puts the tick back if the user removed it.
        if (context->ui->is_always_installed_component(component->component_id)) {
            if (installed)
                component->marked_for_removal = false;
            else
                component->selected = true;
            continue;
        }
        bool wanted = get_selection_choice(context->list, static_cast<int>(i)) == 1;
        // A refused change leaves the component unselected, and apply_component_choices then takes
        // the tick away again.
        if (wanted && !component->selected && !installed &&
            !context->ui->confirm_component_change(context->screen, component))
            continue;
        bool unticked;
        if (installed) {
            log_line("Component " + component->name + (wanted ? " will not be uninstalled" : " will be uninstalled"),
                     30);
            // True only at the change from kept to removed, not on every key while the row stays
            // unticked; the same holds for selected below. Children are thus cleared once and can
            // be ticked again afterwards. Installed components are steered by marked_for_removal,
            // the others by selected.
            unticked = !wanted && !component->marked_for_removal;
            component->marked_for_removal = !wanted;
        } else {
            log_line("Component " + component->name + (wanted ? " will be installed" : " will not be installed"), 30);
            unticked = !wanted && component->selected;
            component->selected = wanted;
        }
        // The function takes i by reference and moves it to the last row below this component. The
        // loop therefore skips the children, whose old ticks would otherwise set them again.
        if (unticked)
            clear_component_children(i, rows);
    }
    apply_component_choices(context->distributives, context->checker, rows, context->list);
    return 1;
}

void ConsoleUIHelper::clear_component_children(std::size_t &index, std::vector<Component *> &rows)
{
    const Component *parent = rows[index];
    // Relies on children following their parent. For rows A, B below A, C below B, and D below A,
    // a start at A clears B, the inner call clears C and returns at D, and the outer loop then
    // clears D, leaving index at 3. The bound ends the walk at the last row.
    while (index + 1 < rows.size() && rows[index + 1]->super_component_id == parent->component_id) {
        ++index;
        Component *child = rows[index];
        if (is_installed(*child))
            child->marked_for_removal = true;
        else
            child->selected = false;
        clear_component_children(index, rows);
    }
}

void ConsoleUIHelper::apply_component_choices(std::vector<Distributive> *distributives,
                                              ComponentDependenciesChecker *checker, std::vector<Component *> &rows,
                                              SelectionList *list)
{
    for (Distributive &distributive : *distributives) {
        for (auto &entry : distributive.components) {
            Component &component = entry.second;
            // Components that have a package and are not hidden keep the user's choice. The others
            // are reset, not selected and marked for removal if installed, so that the checker
            // decides on them anew and none stays merely because an earlier choice needed it.
            if (!component.major_package.empty() && !component.hidden)
                continue;
            component.selected = false;
            if (is_installed(component))
                component.marked_for_removal = true;
        }
    }
    // Has to run between the reset above and the ticks below, which show the state it leaves.
    checker->check_cross_requirements(false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Component *component = rows[i];
        // An installed component is ticked unless it is marked for removal, one not installed when
        // it is selected. Reading this back from the components shows the user what the
        // requirements changed beyond the row just pressed.
        bool ticked = (is_installed(*component) && !component->marked_for_removal) || component->selected;
        set_selection_choice(list, static_cast<int>(i), ticked ? 1 : 0);
    }
}
