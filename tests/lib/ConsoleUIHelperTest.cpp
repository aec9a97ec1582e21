/*
 * Checks how the console interface folds message text, shows progress and deals with errors before
 * its main screen exists. set_state opens a window with two bars for some stages, get_progress
 * hands those bars out, and poll reads keys, asks whether to cancel and follows the terminal's
 * size. The question is one static dialog shared by the bars, so it has to go when its window is
 * replaced. Confirming it leaves poll by UIQuitException.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleUIHelper.h"
#include "CursesTerminal.h"
#include "Dialog.h"
#include "FloatSlider.h"
#include "InstallerException.h"
#include "Label.h"
#include "LogCapture.h"
#include "MemoryConfig.h"
#include "WidgetKeys.h"

namespace {

TEST(ConsoleUIHelperText, MessagesAreCutAtLineEndsAndWideLinesFolded)
{
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> lines;
    };
    // The lengths lie around the limit: 74 columns still fit on one line, while 75 are cut after
    // 73.
    const std::string a73(73, 'a'), a74(74, 'a'), a75(75, 'a');
    const std::string words = "The transaction failed because the package zem-mn could not be read from the "
                              "download directory";
    // A continuation line repeats the indent of the text and adds two blanks. In the TAB row the
    // first line is 8 + 66 = 74 columns wide; the second has 8 + 3 + 1 + 61 = 73, which leaves 70
    // - 61 = 9 letters for the third. In the two-byte row a cut after 73 would split the character
    // at bytes 73 and 74, so it moves back to 72.
    const Case cases[] = {
        {"empty text", "", {""}},
        {"trailing line end", "one\n", {"one", ""}},
        {"empty line between", "one\n\ntwo", {"one", "", "two"}},
        {"73 columns stay", a73, {a73}},
        {"74 letters without blanks stay whole", a74, {a74}},
        {"75 letters are cut after 73", a75, {a73, "  aa"}},
        {"cut at the last blank before the limit, the blank starting the next line",
         words,
         {"The transaction failed because the package zem-mn could not be read from",
          "   the download directory"}},
        {"a piece may end just before a blank at 74 columns",
         a74 + " tail", {a74, "   tail"}},
        {"a TAB counts 8 columns, also in the indent",
         "\t" + std::string(66, 'b') + " c" + std::string(70, 'd'),
         {"\t" + std::string(66, 'b'), "\t   c" + std::string(61, 'd'), "\t  " + std::string(9, 'd')}},
        {"multi-byte characters count per byte",
         std::string(36, 'e') + "\xc3\xa9\xc3\xa9", {std::string(36, 'e') + "\xc3\xa9\xc3\xa9"}},
        {"a cut inside a two-byte character goes before it",
         std::string(72, 'e') + "\xc3\xa9\xc3\xa9", {std::string(72, 'e'), "  \xc3\xa9\xc3\xa9"}},
        {"a cut inside a three-byte character goes before it",
         std::string(71, 'e') + "\xe4\xb8\x80\xe4\xb8\x81", {std::string(71, 'e'), "  \xe4\xb8\x80\xe4\xb8\x81"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConsoleUIHelper::split_lines(c.text), c.lines) << c.name;
}

TEST(ConsoleUIHelperInit, AMissingTitleSettingFailsBeforeTheTerminalIsTouched)
{
    LogCapture log;
    MemoryConfig config;
    config.set_value("productname", "Brannock Zemlane");
    config.set_value("release", "295");
    // No CursesTerminal exists in this test, so init has to fail on the missing setting before it
    // makes any curses call.
    ConsoleUIHelper ui;
    try {
        ui.init(&config, nullptr);
        FAIL() << "init went on without the version";
    } catch (InstallerException &e) {
        EXPECT_EQ(e.message, "Variable 'version' is empty");
    }
    // The settings pointer is stored before the failure, so the interface can still be used to
    // report the error.
    EXPECT_EQ(ui.config, &config);
    // Without a main screen the error is only logged.
    EXPECT_THROW(ui.show_error("Variable 'version' is empty", false), UIFailedQuitException);
}

// The interface on an in-memory terminal, without its main screen: the
// progress windows and the screens work on it, the error screen does not.
class ConsoleUITest : public ::testing::Test
{
protected:
    ConsoleUITest()
    {
        config.set_value("productname", "Brannock Zemlane");
        ui.program_name = "zem-setup";
        ui.UIHelper::init(&config, nullptr);
    }

    ConsoleUIProgress *bar(int level) { return dynamic_cast<ConsoleUIProgress *>(ui.get_progress(level)); }

    bool logged(const std::string &text, int level) const { return log.has(text, level); }

    // The terminal is declared first and the interface last, so the interface with its windows is
    // destroyed while the terminal still exists.
    CursesTerminal terminal;
    LogCapture log;
    MemoryConfig config;
    ConsoleUIHelper ui;
};

TEST_F(ConsoleUITest, ProgressStagesOpenWindowsOfTwoBars)
{
    // Remembered so that later checks can show that the same object comes back for stages without
    // a window, for levels other than 0 and 1, and after the window is gone.
    UIProgress *fake = ui.get_progress(0);
    EXPECT_EQ(bar(0), nullptr);
    for (int code : {0, 1, 2, 7, 10}) {
        ui.set_state(code, "text");
        EXPECT_EQ(ui.get_progress(0), fake) << code;
    }
    EXPECT_TRUE(log.lines.empty());

    for (int code : {3, 4, 5, 6}) {
        ui.set_state(code, "");
        // An assertion and not an expectation, because the bars are dereferenced below.
        ASSERT_NE(bar(0), nullptr) << code;
        ASSERT_NE(bar(1), nullptr) << code;
        EXPECT_NE(bar(0), bar(1));
        EXPECT_NE(bar(0)->slider, nullptr);
        EXPECT_NE(bar(0)->text_label, nullptr);
        EXPECT_EQ(ui.get_progress(2), fake);
        EXPECT_EQ(ui.get_progress(-1), fake);
    }
    ui.clear_work_screen();
    EXPECT_EQ(ui.get_progress(0), fake);
    EXPECT_TRUE(log.lines.empty());

    ui.set_state(8, "ignored");
    // Stage 8 logs its heading and drops the text. Stage 9 logs its heading when the text is empty
    // and otherwise an indented line with the text.
    ui.set_state(9, "");
    ui.set_state(9, "2011-01-01: 6.1-10 (Server)");
    std::vector<std::pair<std::string, int>> expected = {{"# Installing components", 1},
                                                         {"# Installing updates", 1},
                                                         {"# \tInstalling updates from 2011-01-01: 6.1-10 (Server)", 1}};
    EXPECT_EQ(log.lines, expected);
}

TEST_F(ConsoleUITest, BarTextIsDrawnAndLoggedOnlyWhenItChanges)
{
    ui.set_state(3, "");
    bar(1)->set_text("zem-mn-6.2-5.i386.rpm");
    bar(1)->set_text("zem-mn-6.2-5.i386.rpm");
    bar(1)->set_text("zem-web-6.2-5.i386.rpm");
    std::vector<std::pair<std::string, int>> expected = {{"\t>zem-mn-6.2-5.i386.rpm", 40},
                                                         {"\t>zem-web-6.2-5.i386.rpm", 40}};
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(bar(1)->last_text, "zem-web-6.2-5.i386.rpm");
}

TEST_F(ConsoleUITest, BarMovesOnlyByMoreThanOnePerCent)
{
    ui.set_state(5, "");
    ConsoleUIProgress *progress = bar(0);
    struct Step {
        int done, total;
        int last_done;
        double shown;
    };
    // A step is measured from the last value drawn, not from the last call: after 2, a 3 is
    // skipped, but the 4 is two ahead of the drawn 2 and is shown.
    const Step steps[] = {
        {1, 100, 0, 0},  // -1 per cent is not below -1
        {2, 100, 2, 2},  // the small steps add up
        {3, 100, 2, 2},
        {4, 100, 4, 4},
        {1, 100, 1, 1},  // going back redraws as well
        {1, 100, 1, 1},
        {5, 0, 5, 0},    // no total: the bar spans nothing
    };
    for (const Step &step : steps) {
        progress->set_progress(step.done, step.total);
        EXPECT_EQ(progress->last_done, step.last_done) << step.done << " of " << step.total;
        EXPECT_EQ(get_float_slider_value(progress->slider), step.shown) << step.done << " of " << step.total;
    }
    // The last step had a total of 0, which becomes the upper end of the slider and keeps it at 0
    // although last_done is 5.
    EXPECT_EQ(get_float_slider_high(progress->slider), 0);
}

TEST_F(ConsoleUITest, PollOpensTheCancelQuestionAndYesCancels)
{
    ui.set_state(4, "");
    ConsoleUIProgress *progress = bar(0);
    progress->poll();  // no key: nothing
    terminal.push_keys({'x', '\t', KEY_DOWN});
    // One poll takes one key from the queue, so three keys need three calls.
    for (int i = 0; i < 3; ++i)
        progress->poll();
    EXPECT_EQ(ConsoleUIProgress::cancel_dialog, nullptr) << "only ENTER, SPACE, ESC and a click ask";

    struct Step {
        int key;
        bool open_after;
    };
    // "[ No ]" comes preselected; two steps right come back to it.
    const Step steps[] = {{27, true},        {27, false},        {' ', true}, {KEY_RIGHT, true},
                          {KEY_RIGHT, true}, {KEY_ENTER, false}, {KEY_ENTER, true}};
    // ESC both opens and closes the question. After SPACE, two steps right wrap round the two
    // buttons to "[ No ]", so ENTER closes it without cancelling, and the next ENTER opens it
    // again.
    for (const Step &step : steps) {
        terminal.push_keys({step.key});
        progress->poll();
        EXPECT_EQ(ConsoleUIProgress::cancel_dialog != nullptr, step.open_after) << "key " << step.key;
    }
    // The texts go on while the question is open.
    progress->set_text("Downloading packages (2 of 2)");
    progress->set_progress(50, 100);
    EXPECT_EQ(progress->last_done, 50);

    // One step left of the preselected "[ No ]" is the button that confirms.
    terminal.push_keys({KEY_LEFT});
    progress->poll();
    ASSERT_NE(ConsoleUIProgress::cancel_dialog, nullptr);
    terminal.push_keys({KEY_ENTER});
    EXPECT_THROW(progress->poll(), UIQuitException);
    // The dialog is static and would outlive the exception, so it must be gone by the time the
    // caller sees it.
    EXPECT_EQ(ConsoleUIProgress::cancel_dialog, nullptr);
    EXPECT_EQ(mouse_grab_widget, nullptr);
}

TEST_F(ConsoleUITest, ANewProgressWindowForgetsAnOpenQuestion)
{
    ui.set_state(3, "");
    terminal.push_keys({KEY_ENTER});
    bar(0)->poll();
    ASSERT_NE(ConsoleUIProgress::cancel_dialog, nullptr);
    // The same stage again still builds a new window, and the open dialog belonged to the old one.
    ui.set_state(3, "");
    EXPECT_EQ(ConsoleUIProgress::cancel_dialog, nullptr);
    bar(0)->poll();
    EXPECT_EQ(ConsoleUIProgress::cancel_dialog, nullptr);
}

TEST_F(ConsoleUITest, AResizeBuildsTheWindowAgainForTheSameBars)
{
    for (bool asking : {false, true}) {
        // The second round starts on the 30 by 100 terminal left by the first, so the size is put
        // back before a window is opened.
        resizeterm(24, 80);
        ui.set_state(3, "");
        ConsoleUIProgress *progress = bar(0);
        progress->set_text("zem-mn-6.0-1.noarch.rpm");
        progress->set_progress(40, 100);
        if (asking) {
            // ENTER opens the question and KEY_LEFT moves off the preselected button, so a dialog
            // rebuilt with its default choice would be noticed.
            terminal.push_keys({KEY_ENTER, KEY_LEFT});
            progress->poll();
            progress->poll();
        }
        resizeterm(30, 100);
        terminal.push_keys({KEY_RESIZE});
        progress->poll();

        // Callers keep their bars; the bars are on the new window in the new middle.
        EXPECT_EQ(bar(0), progress) << asking;
        EXPECT_EQ(bar(1)->progress_screen, progress->progress_screen) << asking;
        // Row 11 and column 20 are the centred position on a 30 by 100 terminal. They depend on
        // the window's own size, so changing its layout changes these numbers.
        EXPECT_EQ(getbegy(progress->progress_screen->window), 11) << asking;
        EXPECT_EQ(getbegx(progress->progress_screen->window), 20) << asking;
        EXPECT_EQ(progress->text_label->screen, progress->progress_screen) << asking;
        EXPECT_EQ(get_float_slider_value(progress->slider), 40) << asking;
        EXPECT_EQ(get_float_slider_high(progress->slider), 100) << asking;
        if (asking) {
            ASSERT_NE(ConsoleUIProgress::cancel_dialog, nullptr);
            EXPECT_EQ(ConsoleUIProgress::cancel_dialog->screen, progress->progress_screen);
            EXPECT_EQ(ConsoleUIProgress::cancel_dialog->current_button, 0) << "the chosen button stays";
        } else {
            EXPECT_EQ(ConsoleUIProgress::cancel_dialog, nullptr);
        }
    }
}

TEST_F(ConsoleUITest, ABarDrawsOrPollsIntoAWindowForTheTerminalsSize)
{
    // No KEY_RESIZE comes: a transaction reads no keys, and a window too
    // small for the terminal has no widget to read them.
    resizeterm(24, 80);
    ui.set_state(5, "");
    ConsoleUIProgress *progress = bar(1);
    progress->set_text("zem-core-6.0-1");
    // The terminal changes without a key being queued, so it is the next set_text that has to
    // notice the new size and rebuild the window.
    resizeterm(30, 100);
    progress->set_text("zem-mn-6.0-1");
    EXPECT_EQ(getbegy(progress->progress_screen->window), 12);
    EXPECT_EQ(getbegx(progress->progress_screen->window), 20);

    ui.set_state(3, "");
    // The new stage has opened another window, so the bar is fetched again.
    progress = bar(1);
    progress->set_text("zem-mn-6.0-1.noarch.rpm");
    // Too small for the window: the bar stays usable without widgets, and a further poll must cope
    // with that until there is room again.
    resizeterm(8, 50);
    progress->poll();
    EXPECT_EQ(progress->text_label, nullptr) << "no window fits";
    progress->poll();
    resizeterm(24, 80);
    progress->poll();
    ASSERT_NE(progress->text_label, nullptr);
    EXPECT_EQ(getbegy(progress->progress_screen->window), 8);
    // The text was kept while no window existed, so the rebuilt one can show it.
    EXPECT_EQ(progress->last_text, "zem-mn-6.0-1.noarch.rpm");
}

TEST_F(ConsoleUITest, AnErrorBeforeTheTerminalStartsIsOnlyLogged)
{
    // Both values of the second argument end the same way here: one log line at level 0 and
    // UIFailedQuitException.
    EXPECT_THROW(ui.show_error("Variable 'productname' is empty", false), UIFailedQuitException);
    EXPECT_THROW(ui.show_error("Script failed", true), UIFailedQuitException);
    std::vector<std::pair<std::string, int>> expected = {{"[ERROR] Variable 'productname' is empty", 0},
                                                         {"[ERROR] Script failed", 0}};
    EXPECT_EQ(log.lines, expected);
}

}
