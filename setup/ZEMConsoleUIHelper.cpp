/*
 * Fits the ZEM detection and wording into the full-screen interface. init runs the detection once,
 * and the flags it leaves then steer the refusals, the name of the default installation, the
 * upgrade warning and the question asked before a component is changed. Progress goes to the
 * product's own bars where there are any, and release_progress takes these and their screens down
 * again.
 */
#include "ZEMConsoleUIHelper.h"

#include "Component.h"
#include "Config.h"
#include "Markup.h"
#include "VisibleText.h"
#include "Widget.h"

ZEMConsoleUIHelper::~ZEMConsoleUIHelper()
{
    product_progress_bars.clear();
}

UIProgress *ZEMConsoleUIHelper::get_progress_at(int index)
{
    // The cast turns a negative index into a huge one, so -1 fails the range check too and gets
    // the fake progress.
    if (static_cast<unsigned>(index) < product_progress_bars.size())
        return &product_progress_bars[index];
    return &fake_progress;
}

void ZEMConsoleUIHelper::release_progress()
{
    // Pointers that get_progress_at handed out into this vector are invalid from here on.
    product_progress_bars.clear();
    if (product_progress_screen) {
        destroy_widget_screen(product_progress_screen);
        // Reset so that a second call does not destroy the same screen again.
        product_progress_screen = nullptr;
    }
    if (product_shadow_screen) {
        destroy_widget_screen(product_shadow_screen);
        product_shadow_screen = nullptr;
    }
    // The remaining screens are redrawn first and the bars after them, so that the bars end up on
    // top.
    if (work_screen)
        refresh_widget_screen(work_screen);
    if (shadow_screen)
        refresh_widget_screen(shadow_screen);
    for (ConsoleUIProgress &bar : progress_bars)
        bar.refresh();
}

void ZEMConsoleUIHelper::init(Config *config, OSHelper *os_helper)
{
    ConsoleUIHelper::init(config, os_helper);
    determin_installed_virtualization_technologies();
}

bool ZEMConsoleUIHelper::show_installed_version(std::vector<Distributive> *distributives,
                                                ComponentDependenciesChecker *checker)
{
    // A refusal leaves as an exception, before the base class shows anything.
    perform_virtualization_check();
    return ConsoleUIHelper::show_installed_version(distributives, checker);
}

std::string ZEMConsoleUIHelper::get_default_installation_name()
{
    std::string label;
    // With both products the label reads "Calderra Agent & Kelvane, Brannock Agent"; with neither
    // it is "Management Server", so the brackets are never empty.
    if (calderra_installed)
        label = "Calderra Agent & Kelvane";
    if (brannock_server_installed) {
        if (!label.empty())
            label += ", ";
        label += "Brannock Agent";
    }
    if (!calderra_installed && !brannock_server_installed)
        label += "Management Server";
    return "Default installation (" + label + ")";
}

void ZEMConsoleUIHelper::get_installation_type_intro(std::vector<std::string> &lines)
{
    std::string product = visible_markup(config->get_value("productname", true));
    lines.push_back("The </9>" + product + "<!9> software is not installed on this");
    lines.push_back("computer. Please choose installation type.");
    if (calderra_installed && orv40_installed) {
        lines.push_back("");
        lines.push_back("</9>WARNING! Brannock Zemlane");
        lines.push_back("</9>will upgrade current installation of Brannock Orvelle");
    }
}

bool ZEMConsoleUIHelper::confirm_component_change(WidgetScreen *screen, Component *component)
{
    const char *first_line;
    // A component is questioned only when the product it depends on was not detected; ids not
    // listed here change freely.
    switch (component->component_id) {
    case 222:
    case 219:
        if (calderra_installed)
            return true;
        first_line = "Brannock Calderra Containers software is not installed or its version is not suitable "
                     "(should be at least 4.0 + update 400006).";
        break;
    case 221:
        if (brannock_server_installed)
            return true;
        first_line = "Brannock Server is not installed or its version is not suitable.";
        break;
    default:
        return true;
    }
    // Folded to the work window: the Calderra sentence alone is wider than the terminal.
    std::vector<std::string> lines = wrap_lines({first_line, "Continue anyway?"});
    // These pointers borrow the strings in lines, which must stay unchanged until the dialog has
    // returned.
    std::vector<const char *> texts;
    for (const std::string &line : lines)
        texts.push_back(line.c_str());
    const char *buttons[] = {"[ Yes ]", "[ No ]"};
    std::string title = "<C><#RT></33> " + program_name + " <!33><#LT>";
    // 0 is the index of "[ Yes ]"; any other result refuses the change.
    return show_centered_dialog(screen, texts.data(), static_cast<int>(texts.size()), buttons, 2, title, 1) == 0;
}
