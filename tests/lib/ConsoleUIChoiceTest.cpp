/*
 * Drives the choices of version, release and components, and the report of installed versions, on
 * an in-memory terminal. A test sets 'installation_type', queues the keys and then makes the call,
 * which reads them. The result shows in the return value (true after a screen, false without one),
 * in the flags of the model's components, in the log and in the widgets left on the work screen.
 * UIBackException stands for the Back button. Model, settings and log are shared by the calls of
 * one test, so later steps build on what earlier ones left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ConsoleUIHelper.h"
#include "CursesTerminal.h"
#include "InstallerException.h"
#include "LogCapture.h"
#include "Markup.h"
#include "MemoryConfig.h"
#include "ProductModel.h"
#include "RadioList.h"
#include "SelectionList.h"
#include "TextViewer.h"
#include "VersionValue.h"
#include "Widget.h"

namespace {

// The full-screen interface with its work screen in reach and the product's
// rules as plain sets.
class ChoiceUI : public ConsoleUIHelper
{
public:
    // An empty set makes every component a default, so a test that leaves it alone starts with
    // everything wanted; filling it narrows the choice.
    bool is_default_component(int id) override { return defaults.empty() || defaults.count(id); }
    bool is_always_installed_component(int id) override { return always.count(id); }
    bool confirm_component_change(WidgetScreen *, Component *component) override
    {
        // The id is recorded before the answer is given, so refused components appear in the list
        // as well.
        asked.push_back(component->component_id);
        return !refused.count(component->component_id);
    }

    // The texts of the viewer or the marks of the component list now shown.
    std::vector<std::string> viewer_lines()
    {
        // The static_cast is unchecked: call this only while the work screen is one whose first
        // widget is a TextViewer, as after show_installed_version finds something installed.
        int count = 0;
        chtype **cells = get_text_viewer_lines(static_cast<TextViewer *>(work_screen->widgets[0]), &count);
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            // The text is copied into a std::string first, because the buffer has to be released
            // here with free.
            char *text = cells_to_string(cells[i]);
            lines.push_back(text);
            free(text);
        }
        return lines;
    }
    std::vector<int> marks()
    {
        // The component list is the third widget of its screen. The marks come back in row order,
        // not in id order, so expected values must follow the rows.
        auto *list = static_cast<SelectionList *>(work_screen->widgets[2]);
        std::vector<int> choices;
        for (int i = 0; i < list->list.list_size; ++i)
            choices.push_back(get_selection_choice(list, i));
        return choices;
    }
    Widget *widget(int index) { return work_screen->widgets[index]; }

    std::set<int> defaults, always, refused;
    std::vector<int> asked;
};

// Holds everything one test needs. Members are destroyed in reverse order, so the interface,
// declared last, goes first, while the settings, the log and the terminal it works with still
// exist.
class ConsoleChoiceTest : public ::testing::Test
{
protected:
    explicit ConsoleChoiceTest(const std::string &kind = "fresh") : model(kind)
    {
        config.set_value("productname", "Brannock Zemlane");
        config.set_value("repository", "http://repo.example/zem");
        ui.program_name = "zem-setup";
        // The qualified name bypasses virtual dispatch and runs only the base class's init, so no
        // main screen is built and its title settings are not needed.
        ui.UIHelper::init(&config, nullptr);
    }

    // Another model in place of the one built.
    void use(const char *kind)
    {
        // The new model is built in the same storage, so the address of the model stays valid, but
        // references to distributives or components taken before this call do not.
        model.~ProductModel();
        new (&model) ProductModel(kind);
    }

    // Takes a pointer to a bool member, so one helper serves selected and marked_for_removal. Ids
    // from all distributives are merged into one sorted set, which makes the comparison
    // independent of their order in the model.
    std::set<int> flagged(bool Component::*flag)
    {
        std::set<int> ids;
        for (Distributive &d : model.distributives)
            for (auto &entry : d.components)
                if (entry.second.*flag)
                    ids.insert(entry.first);
        return ids;
    }

    CursesTerminal terminal;
    LogCapture log;
    MemoryConfig config;
    ProductModel model;
    ChoiceUI ui;
};

// The viewer shows a TAB as 8 blanks.
const std::string T1(8, ' '), T2(16, ' ');

BranchUpdates branch(const char *name, std::vector<Update> updates)
{
    BranchUpdates b;
    b.name = name;
    b.updates = std::move(updates);
    return b;
}

// The release part is fixed at "1", so update("1.0", true) is seen later as "1.0-1". The two flags
// passed on are opposites of each other.
Update update(const char *version, bool major)
{
    return Update(vr(version, "1"), "", major, !major, "2011-01-01", 0, 0, {});
}

TEST_F(ConsoleChoiceTest, VersionChosenWithoutAScreen)
{
    // The second branch holds the highest version, 9.0, so a choice that looked beyond the first
    // branch would show up at once.
    const std::vector<BranchUpdates> two_branches = {
        branch("main", {update("1.0", true), update("1.1", true), update("1.2", false)}),
        branch("other", {update("9.0", true)})};
    struct Case {
        const char *name;
        const char *type;
        bool upgrade;
        std::vector<BranchUpdates> branches;
        const char *kind;
        std::string version;
        std::string logged;
    };
    // With 1.0 and 1.1 major and 1.2 not, an installation takes 1.1-1, the last major one, while
    // an upgrade may take 1.2-1. The custom row shows no screen because a single major update
    // leaves nothing to ask.
    const Case cases[] = {
        {"express installation: the last major update of the first branch", "express", false, two_branches, "fresh",
         "1.1-1", ""},
        {"express upgrade: the last update", "express", true, two_branches, "installed", "1.2-1", ""},
        {"self-update installation", "selfupdate", false, two_branches, "fresh", "1.1-1", ""},
        {"custom installation with one major update", "custom", false,
         {branch("main", {update("1.0", false), update("1.1", true)})}, "fresh", "1.1-1", ""},
        {"repair of a repository version", "repair", true, two_branches, "broken", "",
         "Need to repair installation, will not perform upgrade"},
        {"repair between versions: the first major update in tree order", "repair", true, two_branches, "between",
         "1.0-1", "Need to repair installation, will upgrade to version 1.0-1"},
        {"the self-update distributive without branches", "custom", false, {}, "fresh", "", ""},
    };
    for (const Case &c : cases) {
        // Model and log start afresh for each row; otherwise a version or a log line from the row
        // before could satisfy the checks.
        use(c.kind);
        log.lines.clear();
        config.set_value("installation_type", c.type);
        // The distributive is picked by the text of the row's name, so rewording that row would
        // silently test the server instead.
        bool self = std::string(c.name).find("self-update distributive") != std::string::npos;
        Distributive &d = self ? model.distributives[1] : model.server();
        std::vector<BranchUpdates> branches = c.branches;
        EXPECT_FALSE(ui.choose_version_to_install(&d, branches, c.upgrade)) << c.name;
        // A version that was not set prints as "-", the separator between its empty version and
        // release, so an empty expectation stands for no choice made.
        EXPECT_EQ(d.version_to_install.to_string(), c.version.empty() ? "-" : c.version) << c.name;
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.has(c.logged, 1)) << c.name;
        }
        EXPECT_TRUE(log.has("ConsoleUIHelper::choose_version_to_install: distributive - " + d.name + ", version - " +
                                d.version_to_install.to_string(),
                            5))
            << c.name;
    }
}

TEST_F(ConsoleChoiceTest, VersionChoiceFailures)
{
    struct Case {
        const char *name;
        const char *type;
        bool upgrade;
        std::vector<BranchUpdates> branches;
        std::string message;
    };
    // In the first row the other branch does have a major update, yet the call must fail: an empty
    // first branch is not made up for by the next one.
    const Case cases[] = {
        {"first branch without updates", "express", true, {branch("main", {}), branch("other", {update("9.0", true)})},
         "There is no version of ZEM available for installation/update. Please check your repository settings."},
        {"no major update to install", "selfupdate", false, {branch("main", {update("1.0", false)})},
         "Branch main has no major updates"},
        {"repair without a major update", "repair", true, {branch("main", {update("1.0", false)})},
         "Installation of Brannock Zemlane is broken and needs to be repaired.\n"
         "Unfortunatelly suitable update is not available."},
        {"custom installation without any major update", "custom", false, {branch("main", {update("1.0", false)})},
         "There is no version of ZEM available for installation/update. Please check your repository settings."},
    };
    // The repair row needs an installed version that the repository does not offer; with the
    // "broken" model a repair ends without choosing an update.
    use("between");
    for (const Case &c : cases) {
        config.set_value("installation_type", c.type);
        std::vector<BranchUpdates> branches = c.branches;
        try {
            ui.choose_version_to_install(&model.server(), branches, c.upgrade);
            // ADD_FAILURE lets the remaining rows run, where FAIL would leave the whole test.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (InstallerException &e) {
            EXPECT_EQ(e.message, c.message) << c.name;
            EXPECT_EQ(e.where.rfind("choose_version_to_install at ../lib/ConsoleUIHelper:", 0), 0u) << e.where;
        }
    }
}

TEST_F(ConsoleChoiceTest, ReleaseNotAskedForExpressRepairOrWithoutReleases)
{
    for (const char *type : {"express", "repair", "custom"}) {
        config.set_value("installation_type", type);
        // Starts at a value other than -1, so the check proves that the call wrote its answer.
        int chosen = 5;
        std::vector<ProductRelease> none;
        // Two reasons for not asking are covered: express and repair are given releases and pass
        // them over, while custom is given an empty list.
        EXPECT_FALSE(ui.choose_product_release(std::string(type) == "custom" ? none : model.releases, false, &chosen));
        EXPECT_EQ(chosen, -1) << type;
    }
    // Comparing the whole log also proves that nothing else was written: one line for each of the
    // three types.
    EXPECT_EQ(log.lines, (std::vector<std::pair<std::string, int>>(3, {"Chose product release -1", 1})));
}

TEST_F(ConsoleChoiceTest, RepairAndExpressChooseComponentsWithoutAScreen)
{
    config.set_value("installation_type", "repair");
    EXPECT_FALSE(ui.choose_components_to_install(&model.distributives, &model.checker));
    // Nothing becomes selected in this repair, although the empty defaults set counts every
    // component as a default.
    EXPECT_TRUE(flagged(&Component::selected).empty());
    EXPECT_TRUE(log.has("\tRepairing broken installation, will install all default components", 1));
    EXPECT_TRUE(log.has("\tSelected next components:", 1));
    EXPECT_EQ(model.checker.passes, 1) << "a repair brings in what its choice requires";

    // The checker belongs to the model and goes on counting, so the pass from the repair has to be
    // cleared first.
    model.checker.passes = 0;
    config.set_value("installation_type", "express");
    ui.defaults = {220, 230, 250, 260};
    EXPECT_FALSE(ui.choose_components_to_install(&model.distributives, &model.checker));
    // Hidden 250 and 260 without a major package are not defaults; 250 comes
    // in as 230's requirement.
    EXPECT_EQ(flagged(&Component::selected), (std::set<int>{220, 230, 250}));
    EXPECT_EQ(model.checker.passes, 2) << "one pass after each distributive that is not installed";
    EXPECT_TRUE(log.has("\tExpress installation, will install all default components", 1));
    EXPECT_TRUE(log.has("\t\tWeb console - do_install", 1));
}

// The product's rules come from a second class over the same UIHelper, as
// the product's full-screen interface has them.
class ProductRules : public virtual UIHelper
{
public:
    bool is_default_component(int id) override { return id == 221; }
};

// The virtual base leaves a single UIHelper in the object, so the override in ProductRules also
// answers calls made from ConsoleUIHelper. With two separate bases the rule would not be seen
// there, and the conversion to UIHelper below would be ambiguous.
class ProductConsoleUI : public ProductRules, public ConsoleUIHelper
{
};

TEST_F(ConsoleChoiceTest, RulesOfAProductClassReachTheComponentChoice)
{
    ProductConsoleUI product;
    product.UIHelper::init(&config, nullptr);
    config.set_value("installation_type", "express");
    // Calling through the base class leaves it to virtual dispatch to find the component choice,
    // and from there the product's rule.
    UIHelper &interface = product;
    EXPECT_FALSE(interface.choose_components_to_install(&model.distributives, &model.checker));
    EXPECT_EQ(flagged(&Component::selected), (std::set<int>{221}));
}

// Rows of the fresh model: 220, 230, 231, 221, 270 below the product's 100.
TEST_F(ConsoleChoiceTest, UntickingAParentClearsItsChildrenAndRequirementsFollow)
{
    // The keys go to the list, untick its first row, return to the buttons, step right from Back
    // and press the next one. Without KEY_RIGHT the ENTER would press Back.
    config.set_value("installation_type", "custom");
    terminal.push_keys({'\t', ' ', '\t', KEY_RIGHT, KEY_ENTER});
    EXPECT_TRUE(ui.choose_components_to_install(&model.distributives, &model.checker));
    // Unticking 220 also clears 230 and 231, the next two rows; 221 and 270 keep their marks.
    EXPECT_EQ(ui.marks(), (std::vector<int>{0, 0, 0, 1, 1}));
    // 100 is selected without having a row, and 250 is absent, since 230, which requires it, was
    // cleared.
    EXPECT_EQ(flagged(&Component::selected), (std::set<int>{100, 221, 270}));
    EXPECT_TRUE(log.has("\tSelfupdate distributive is always installed", 1));
    EXPECT_TRUE(log.has("\tFunction choose_components_to_install_cb - checking dependencies", 2));
    for (const char *line : {"Component Management server will not be installed", "Component Brannock Agent will be installed"})
        EXPECT_TRUE(log.has(line, 30)) << line;
    EXPECT_FALSE(log.has("Component Web console will not be installed", 30)) << "cleared rows are passed over";

    // The defaults come back on every call; ticking the parent again leaves
    // the children as they are.
    terminal.push_keys({'\t', ' ', ' ', '\t', KEY_RIGHT, KEY_ENTER});
    EXPECT_TRUE(ui.choose_components_to_install(&model.distributives, &model.checker));
    EXPECT_EQ(ui.marks(), (std::vector<int>{1, 0, 0, 1, 1}));
    EXPECT_EQ(flagged(&Component::selected), (std::set<int>{100, 220, 221, 270}));
}

TEST_F(ConsoleChoiceTest, AlwaysInstalledRefusedAndOtherKeys)
{
    // The cursor starts on 220. Three steps down reach 221, where SPACE is pressed twice; two
    // steps up reach 230, where it is pressed once.
    config.set_value("installation_type", "custom");
    ui.defaults = {220};
    ui.always = {221};
    ui.refused = {230};
    // 221 cannot be unticked, the product refuses 230, an arrow key does nothing.
    terminal.push_keys(
        {'\t', KEY_DOWN, KEY_DOWN, KEY_DOWN, ' ', ' ', KEY_UP, KEY_UP, ' ', '\t', KEY_RIGHT, KEY_ENTER});
    EXPECT_TRUE(ui.choose_components_to_install(&model.distributives, &model.checker));
    // 221 is ticked although it is not among the defaults, because an always-installed component
    // is part of the choice.
    EXPECT_EQ(ui.marks(), (std::vector<int>{1, 0, 0, 1, 0}));
    EXPECT_EQ(flagged(&Component::selected), (std::set<int>{220, 221}));
    // 221 is turned down before the product is asked, so only 230 gets here.
    EXPECT_EQ(ui.asked, (std::vector<int>{230}));
    int checks = 0;
    // Every level 2 line is counted, whatever its text, so a new message at that level on this
    // path would change the number.
    for (const auto &line : log.lines)
        checks += line.second == 2;
    EXPECT_EQ(checks, 3) << "only SPACE and ENTER reach the dependency check";
}

// The same fixture on a model where 220, 221 and the hidden 250 are already installed, so clearing
// a mark means removal and not just leaving something out.
class InstalledChoiceTest : public ConsoleChoiceTest
{
protected:
    InstalledChoiceTest() : ConsoleChoiceTest("installed") {}
};

TEST_F(InstalledChoiceTest, InstalledComponentsAreMarkedForRemovalAndKept)
{
    config.set_value("installation_type", "custom");
    // Built: hidden 250 is needed by nothing and goes. Untick 220: it and
    // nothing below it stays; tick 230: 250 is kept again.
    terminal.push_keys({'\t', '\t', KEY_ENTER});
    // Back leaves by an exception, but the removal marks made while the screen was built stay in
    // the model, as the next check shows.
    EXPECT_THROW(ui.choose_components_to_install(&model.distributives, &model.checker), UIBackException);
    EXPECT_EQ(flagged(&Component::marked_for_removal), (std::set<int>{250}));
    EXPECT_EQ(ui.marks(), (std::vector<int>{1, 0, 0, 1, 0}));

    terminal.push_keys({'\t', KEY_DOWN, ' ', '\t', KEY_RIGHT, KEY_ENTER});
    EXPECT_TRUE(ui.choose_components_to_install(&model.distributives, &model.checker));
    // Ticking 230 brings back the need for 250, so its removal mark is taken off again. Only 230
    // is selected, because the installed components need no installation.
    EXPECT_EQ(flagged(&Component::marked_for_removal), std::set<int>{});
    EXPECT_EQ(flagged(&Component::selected), (std::set<int>{230}));

    terminal.push_keys({'\t', ' ', '\t', KEY_RIGHT, KEY_ENTER});
    EXPECT_TRUE(ui.choose_components_to_install(&model.distributives, &model.checker));
    // With 220 unticked and 230 not wanted, nothing needs 250 any longer, so both are marked. 221
    // is not a child of 220 and stays.
    EXPECT_EQ(flagged(&Component::marked_for_removal), (std::set<int>{220, 250}));
    EXPECT_EQ(flagged(&Component::selected), std::set<int>{});
    EXPECT_TRUE(log.has("Component Management server will be uninstalled", 30));
    EXPECT_TRUE(log.has("Component Brannock Agent will not be uninstalled", 30));
    EXPECT_EQ(ui.marks(), (std::vector<int>{0, 0, 0, 1, 0}));
}

TEST_F(InstalledChoiceTest, ARowBelowAHiddenParentIsNotClearedWithTheRowAbove)
{
    config.set_value("installation_type", "custom");
    // The last argument makes the hidden 250 the parent. 222 is therefore shown right after 221
    // without being its child, and clearing by row position would wrongly take it along.
    Component reports(222, "Reports", "", "", "zem-rep", "", 10, false, false, 2, 250);
    reports.available = true;
    model.server().components[222] = reports;
    // Selected before the call, so the check afterwards shows whether unticking 221 has touched
    // it.
    model.component(222).selected = true;
    // Rows: 220, 230, 231, 221, 222, 270; untick 221.
    terminal.push_keys({'\t', KEY_DOWN, KEY_DOWN, KEY_DOWN, ' ', '\t', KEY_RIGHT, KEY_ENTER});
    EXPECT_TRUE(ui.choose_components_to_install(&model.distributives, &model.checker));
    EXPECT_TRUE(model.component(221).marked_for_removal);
    EXPECT_TRUE(model.component(222).selected);
    EXPECT_EQ(ui.marks(), (std::vector<int>{1, 0, 0, 0, 1, 0}));
}

TEST_F(InstalledChoiceTest, InstalledVersionsReport)
{
    // On this screen ENTER alone goes on, and one TAB leads to Back; on the component screen the
    // TAB leads to the list.
    terminal.push_keys({KEY_ENTER});
    EXPECT_TRUE(ui.show_installed_version(&model.distributives, &model.checker));
    // A component with one installed version is reported on a single line. The agent has two, so
    // it gets a heading and one deeper line for each.
    EXPECT_EQ(ui.viewer_lines(), (std::vector<std::string>{
                                     "'Server' installed versions is '6.0-295'",
                                     T1 + "Component 'Brannock Zemlane' - 6.0-295 (6.0-295)",
                                     T1 + "Component 'Management server' - 6.0-295 (6.0-295)",
                                     T1 + "Component 'Brannock Agent':\n",
                                     T2 + "6.0-295 (6.0-295)",
                                     T2 + "6.1-10 (6.1-10)",
                                 }));
    // Nothing required is missing here, so the installation type must stay unset.
    EXPECT_EQ(config.get_value("installation_type", false), "");

    terminal.push_keys({'\t', KEY_ENTER});
    EXPECT_THROW(ui.show_installed_version(&model.distributives, &model.checker), UIBackException);
}

TEST_F(InstalledChoiceTest, RequiredButMissingComponentsSwitchToRepair)
{
    model.checker.always_required = {230, 250, 270};
    // Makes 250 required but missing, next to 230, which is not installed in this model anyway.
    model.component(250).installed_versions.clear();
    Distributive agent(3, "Agent", "", false);
    agent.installed_version = vr("2.0", "1");
    // Hidden and without an installed version: a missing component has to be reported even when
    // the user would have no row for it.
    agent.components[300] = Component(300, "Agent core", "", "", "zem-ac", "", 10, false, true, 2, 0);
    model.checker.always_required.insert(300);
    model.distributives.push_back(std::move(agent));
    terminal.push_keys({KEY_ENTER});
    EXPECT_TRUE(ui.show_installed_version(&model.distributives, &model.checker));
    std::vector<std::string> lines = ui.viewer_lines();
    // Skips the six lines of installed versions, which the report test above compares in full.
    std::vector<std::string> tail(lines.begin() + 6, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        T1 + "Component 'Web console' is required but not installed",
                        T1 + "Component 'Runtime' is required but not installed",
                        "",
                        "Need to repair installation before any other operations",
                        "'Agent' installed versions is '2.0-1'",
                        T1 + "Component 'Agent core' is required but not installed",
                        "",
                        "Need to repair installation before any other operations",
                    }));
    // The user has chosen nothing; finding required components missing is enough to set this type
    // for the steps that follow.
    EXPECT_EQ(config.get_value("installation_type", false), "repair");
}

TEST_F(ConsoleChoiceTest, NothingInstalledShowsTheInstallationTypes)
{
    config.set_value("installation_type", "custom");
    terminal.push_keys({KEY_ENTER});
    EXPECT_TRUE(ui.show_installed_version(&model.distributives, &model.checker));
    auto *list = static_cast<RadioList *>(ui.widget(3));
    // The stored "custom" decides which item is preselected, so pressing ENTER at once confirms
    // it.
    EXPECT_EQ(get_radio_selected_item(list), 1);
    EXPECT_EQ(config.get_value("installation_type", false), "custom");
    EXPECT_EQ(config.get_value("action", false), "install");

    // Back still stores the choice.
    terminal.push_keys({'\t', ' ', '\t', KEY_ENTER});
    // The keys tick the other type before Back is pressed, so the exception must come after the
    // setting has been written.
    EXPECT_THROW(ui.show_installed_version(&model.distributives, &model.checker), UIBackException);
    EXPECT_EQ(config.get_value("installation_type", false), "express");
    EXPECT_TRUE(log.has("Chose custom installation type", 1));
    EXPECT_TRUE(log.has("Chose express installation type", 1));
}

}
