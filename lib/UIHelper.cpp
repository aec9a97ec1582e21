#include "UIHelper.h"


void UIHelper::init(Config *config, OSHelper *os_helper)
{
    this->config = config;
    this->os_helper = os_helper;
}

bool UIHelper::choose_product_release(const std::vector<ProductRelease> &, bool, int *chosen)
{
    *chosen = -1;
    return false;
}

bool UIHelper::is_default_component(int)
{
    return true;
}

bool UIHelper::is_always_installed_component(int)
{
    return false;
}

void UIHelper::on_installation_start(const std::vector<Distributive> *, bool)
{
}

bool UIHelper::show_summary(const std::string &)
{
    return false;
}

bool UIHelper::show_license(const std::string &)
{
    return false;
}

bool UIHelper::show_choose_action()
{
    return false;
}

std::string UIHelper::get_final_note(const std::vector<Distributive> *)
{
    return std::string();
}
