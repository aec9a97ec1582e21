#ifndef ZEM_ZEM_CONSOLE_UI_HELPER_H
#define ZEM_ZEM_CONSOLE_UI_HELPER_H

#include <string>
#include <vector>

#include "ConsoleUIHelper.h"
#include "ZEMUIHelper.h"

// The full-screen interface of ZEM: detection once the terminal is set up,
// the product's refusals before the installed versions are shown, and the
// product's words and questions on the installation-type and component
// screens.
class ZEMConsoleUIHelper : public ZEMUIHelper, public ConsoleUIHelper
{
public:
    ZEMConsoleUIHelper() : product_progress_screen(nullptr), product_shadow_screen(nullptr) {}
    ~ZEMConsoleUIHelper() override;

    UIProgress *get_progress_at(int index) override;
    void release_progress() override;
    void init(Config *config, OSHelper *os_helper) override;
    // Asks before a component whose virtualization product is missing is
    // ticked; only "[ Yes ]" lets it be.
    bool confirm_component_change(WidgetScreen *screen, Component *component) override;
    std::string get_default_installation_name() override;
    void get_installation_type_intro(std::vector<std::string> &lines) override;
    bool show_installed_version(std::vector<Distributive> *distributives,
                                ComponentDependenciesChecker *checker) override;

private:
    std::vector<ConsoleUIProgress> product_progress_bars;
    WidgetScreen *product_progress_screen;
    WidgetScreen *product_shadow_screen;
};

#endif
