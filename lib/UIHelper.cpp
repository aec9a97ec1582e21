#include "UIHelper.h"

#include "Config.h"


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

void UIHelper::compose_final_message(const std::vector<Distributive> *distributives, int result,
                                     std::string &outcome, std::string &locations, std::string &note)
{
    const std::string action = config->get_value("action", false);
    const std::string installation_type = config->get_value("installation_type", false);
    const std::string repository = config->get_value("repository", false);
    const std::string &p = program_name;
    // Read only where a sentence names the product.
    auto product = [this] { return config->get_value("productname", true); };
    bool uninstall = action == "uninstall";
    bool list = action == "list";

    if (result == 0) {
        if (list)
            outcome.clear();
        else if (uninstall)
            outcome = "The " + p + " program successfully uninstalled the '" + product() +
                      "' software from your computer.\n";
        else if (installation_type == "repair")
            outcome = "The " + p + " program successfully repaired the '" + product() + "' software on your computer.\n";
        else if (installation_type == "selfupdate")
            outcome = "The " + p + " program successfully performed self-update.\n" + p +
                      " will now be restarted to continue install/upgrade the '" + product() + "'.\n";
        else
            outcome = "The " + p + " program successfully installed/updated the '" + product() +
                      "' software on your computer.\n";
    } else {
        if (uninstall)
            outcome = "The " + p + " program failed to uninstall the '" + product() + "' software from your computer.\n";
        else if (installation_type == "repair")
            outcome = "The " + p + " program failed to repair the '" + product() + "' software on your computer.\n";
        else if (installation_type == "selfupdate")
            outcome = "The " + p + " program failed to performed self-update.\nPlease restart " + p +
                      " to continue install/upgrade the '" + product() + "'.\n";
        else
            outcome = "The " + p + " program failed to install/update the '" + product() +
                      "' software on your computer.\n";
    }

    locations = "Full log is available at:\n   " + config->get_value("logdir_current", true) + "\n";
    if (!uninstall && !list && repository != "local" && repository != "standalone")
        locations += "\nDownloaded files are stored at:\n   " + config->get_download_dir(true) + "\n";

    if (!uninstall && !list && result == 0) {
        if (installation_type == "repair")
            note = "Please restart " + p + " to continue install upgrades/additional components.\n";
        else
            note = get_final_note(distributives);
    }
    if (config->get_value("reboot_required", false) == "yes")
        note += "Your system should be restarted to finish " + product() + " configuration.\n";
}
