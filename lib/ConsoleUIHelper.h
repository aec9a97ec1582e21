#ifndef ZEM_CONSOLE_UI_HELPER_H
#define ZEM_CONSOLE_UI_HELPER_H

#include <string>
#include <vector>

#include "ComponentTreeNode.h"
#include "ConsoleUIProgress.h"
#include "FakeUIProgress.h"
#include "UIHelper.h"

class Component;
struct SelectionList;
struct Widget;
struct WidgetScreen;
class ConsoleUIHelper;

// What the component list's key callback works on while the screen runs.
struct ComponentChoiceContext
{
    ConsoleUIHelper *ui;
    std::vector<Distributive> *distributives;
    ComponentDependenciesChecker *checker;
    std::vector<Component *> *rows;
    SelectionList *list;
    WidgetScreen *screen;
};

// The full-screen user interface: every screen is a framed 22 by 76 window
// in the middle of the terminal over a main screen with the title and the key
// help. A screen returns the index of the chosen button; Back, Quit and ESC
// confirmed with "Exit now?" leave it through the navigation exceptions, and a
// terminal resize makes it build itself again.
class ConsoleUIHelper : public virtual UIHelper
{
public:
    // The terminal is not touched before init.
    ConsoleUIHelper();
    // Ends the full-screen mode when init started it.
    ~ConsoleUIHelper() override;
    ConsoleUIHelper(const ConsoleUIHelper &) = delete;
    ConsoleUIHelper &operator=(const ConsoleUIHelper &) = delete;

    // Starts the full-screen mode; the title's settings are read first, so a
    // missing one leaves the terminal as it was.
    void init(Config *config, OSHelper *os_helper) override;
    bool choose_product_release(const std::vector<ProductRelease> &releases, bool upgrade, int *chosen) override;
    bool choose_version_to_install(Distributive *distributive, std::vector<BranchUpdates> &branches,
                                   bool upgrade) override;
    bool choose_components_to_install(std::vector<Distributive> *distributives,
                                      ComponentDependenciesChecker *checker) override;
    bool show_no_components(Distributive *distributive) override;
    // Codes 3 to 6 open a progress window; 8 and 9 are only logged.
    void set_state(int state, const std::string &text) override;
    void show_need_install_selfupdates(const std::vector<Update> &updates) override;
    void show_welcome() override;
    bool show_installed_version(std::vector<Distributive> *distributives,
                                ComponentDependenciesChecker *checker) override;
    bool show_choose_action() override;
    bool show_finished(const std::vector<Distributive> *distributives, int result) override;
    // Returns only after Skip; Back, Quit and the exit question throw.
    void show_error(const std::string &message, bool skippable) override;
    // A bar of the current progress window, the do-nothing object otherwise.
    UIProgress *get_progress(int level) override;

    // The product words the installation-type screen.
    virtual std::string get_default_installation_name();
    virtual void get_installation_type_intro(std::vector<std::string> &lines);
    // Asked before a component that is not installed is ticked.
    virtual bool confirm_component_change(WidgetScreen *screen, Component *component);

    // The frame every screen is built with. Both builders return null when a
    // window or widget cannot be had.
    WidgetScreen *create_work_screen(const std::string &title, const char *const *buttons, int button_count,
                                     int default_button);
    WidgetScreen *create_viewer_screen(const std::string &title, const char *const *buttons, int button_count,
                                       int default_button, const std::vector<std::string> &lines);
    // The chosen button, or -1 after a terminal resize.
    int traverse_screen(WidgetScreen *screen);
    int activate_viewer(WidgetScreen *screen);
    // "Exit now?": true for Yes.
    bool confirm_exit(WidgetScreen *screen);
    // The chosen button, -1 for ESC.
    int show_centered_dialog(WidgetScreen *screen, const char *const *lines, int line_count,
                             const char *const *buttons, int button_count, const std::string &title,
                             int default_button);
    void restore_main_labels();
    // Discards the progress bars, the work screen and the shadow screen.
    void clear_work_screen();
    // Key bindings that move the focus of the screen in data like TAB and BTAB.
    static int focus_next_binding(int kind, Widget *widget, void *screen, int key);
    static int focus_previous_binding(int kind, Widget *widget, void *screen, int key);
    // The pre-process of a question: takes a terminal resize for the screens.
    static int resize_under_dialog(int kind, Widget *dialog, void *ui, int key);

    // Ends the full-screen mode and restores the terminal; later errors and
    // the closing text are written to standard error.
    void leave_full_screen();
    // Leaves the full-screen mode, writes the message and quits as failed.
    [[noreturn]] void end_without_screens(const std::string &message);
    // After a read without a key: at the end of the input the run ends; on
    // the finish screen only the display ends.
    void check_input();
    // Only the display ends, the run keeps its outcome: the terminal is
    // restored, then told_first and the closing text go to standard error,
    // once.
    void end_display(const std::string &told_first, const std::string &closing_text);

    // The progress window of a stage: n bars, with an abort button for downloads.
    void create_progress_screen(const std::string &title, int bars, bool with_abort);
    // After a terminal resize: the main screen takes the new size and the
    // progress window is built again in its middle, with the same bars.
    void rebuild_progress_window();
    // Before a bar draws or reads a key: a window built for another terminal
    // size than the one the terminal has now is built again.
    void fit_progress_window();

    // A text as viewer lines: cut at its line ends, wide lines folded.
    static std::vector<std::string> split_lines(const std::string &text);
    // Folds lines wider than the work window's 73 columns, a TAB counting 8.
    static std::vector<std::string> wrap_lines(const std::vector<std::string> &lines);

    void show_welcome_screen();
    // Edits the repository, proxy and download settings and saves them.
    void show_config_screen();
    void build_config_entries();
    void store_config_entries();

    void show_installed_version_screen(const std::vector<std::string> &lines);
    void show_choose_installation_type_screen();

    // The component rows below a tree node, depth first, with their texts.
    static void flatten_component_tree(const ComponentTreeNode &node, int depth, std::vector<Component *> &rows,
                                       std::vector<std::string> &texts);
    // The component list's reaction to SPACE and ENTER.
    static int choose_components_to_install_cb(int kind, Widget *widget, void *context, int key);
    // Unmarks the rows below the row at index; index ends on the last of them.
    static void clear_component_children(std::size_t &index, std::vector<Component *> &rows);
    // Makes the flags consistent and shows them as the rows' marks.
    static void apply_component_choices(std::vector<Distributive> *distributives,
                                        ComponentDependenciesChecker *checker, std::vector<Component *> &rows,
                                        SelectionList *list);

protected:
    WidgetScreen *main_screen;
    WidgetScreen *work_screen;
    WidgetScreen *shadow_screen;
    std::vector<ConsoleUIProgress> progress_bars;
    // What the progress window is built from again after a resize.
    std::string progress_title;
    bool progress_abort;
    // The terminal size the progress window was built for, or could not be.
    int progress_rows;
    int progress_columns;
    FakeUIProgress fake_progress;
    bool full_screen_left;
    bool closing_text_written;
    // The finish screen runs: the run has made its last change, so a stop
    // or the end of the input ends only the display.
    bool finish_screen_up;
    // The terminal changed its size while a question was open: the key loop
    // builds its screen again once the question is closed.
    bool resized_under_dialog;

private:
    // A work screen with an optional label over a radio list of items.
    struct ChoiceScreen
    {
        std::string title;
        std::vector<std::string> message;
        // Rows below the window's top row.
        int list_row;
        int list_height;
        std::string list_title;
        std::vector<std::string> items;
        // The where and the message of the failure to build it.
        const char *operation;
        const char *failure;
    };

    // The progress window for the terminal's size; its bars are made the
    // first time and moved onto the new widgets after that.
    void build_progress_window(int bars);
    // A size the terminal took while no key was read, as a screen is built:
    // curses and the main screen follow it.
    void follow_terminal();
    // After -1 from the key loop or the viewer: the screen goes, the main
    // screen is laid out for the new size.
    void recover_from_resize(WidgetScreen *screen);
    // Both run their screen as the work screen until a button is chosen,
    // building it again after a resize, and return that button; selected is
    // the list's chosen item, kept over a resize.
    int run_choice_screen(const ChoiceScreen &choice, int &selected);
    int run_viewer_screen(const std::string &title, const char *const *buttons, int button_count, int default_button,
                          const std::vector<std::string> &lines, const char *operation, const char *failure);
};

#endif
