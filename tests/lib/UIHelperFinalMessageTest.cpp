/*
 * Runs the closing message of an interface through a table of run kinds and compares its three
 * texts: outcome, locations and note. Each case fills a fresh in-memory configuration, binds it to
 * the interface with init and then calls compose_final_message, which gets the kind of run from
 * the settings and the result code as an argument. The expected texts are literal, so a change of
 * wording, line breaks or order shows up as a failure. A second test leaves settings out to show
 * how little a listing depends on.
 */
#include <gtest/gtest.h>

#include <string>

#include "BatchUIHelper.h"
#include "MemoryConfig.h"

namespace {

// Expected where there are no downloads to point at: for the list and uninstall actions and for
// the local and standalone repositories. The path has to match the logdir_current value set in the
// loop.
const char log_only[] = "Full log is available at:\n   /var/log/zem/setup/13.02.28_17.05.09\n";
// The download paragraph follows after an empty line. A cached repository alone does not drop it:
// the failed self-update from "cached" expects it, while the uninstalls from "cached" lose it
// through their action.
const char log_and_downloads[] = "Full log is available at:\n   /var/log/zem/setup/13.02.28_17.05.09\n"
                                 "\nDownloaded files are stored at:\n   /var/opt/zem/setup/downloads\n";
// Closes the note whenever reboot_required is "yes", also after a listing, a stop or a failure.
// Where there is a product note, this sentence follows it.
const char reboot[] = "Your system should be restarted to finish Brannock Zemlane configuration.\n";

// The product's closing note stands in as a fixed text.
class NotingUI : public BatchUIHelper
{
public:
    // Ignores the distributives, which lets the tests pass a null pointer for them. The text
    // brings its own line feed because the reboot sentence is joined directly behind it.
    std::string get_final_note(const std::vector<Distributive> *) override { return "Product note.\n"; }
};

// One run: the settings that tell its kind, its result code and the three texts expected. An empty
// setting is still written to the configuration, so it is tested as set but empty, not as absent.
struct Case {
    const char *name;
    const char *action;
    const char *installation_type;
    const char *repository;
    const char *reboot_required;
    // Zero is success and -1 a failure; the constants of UIHelper stand for a stop by the user or
    // for a repository cache left behind. The two cache results still count the software as
    // installed and keep the product's note, which -1 and result_stopped do not.
    int result;
    std::string outcome;
    std::string locations;
    std::string note;
};

TEST(UIHelperFinalMessage, OutcomeLocationsAndNoteByRunKind)
{
    // The rows also pin which setting wins when several apply. A self-update beats the uninstall
    // action, and uninstall beats repair: action "uninstall" with type "repair" reads
    // "uninstalled", but with type "selfupdate" it reads "performed self-update". What is left is
    // worded as an installation, even a failed listing, while a successful listing has no outcome
    // at all.
    const Case cases[] = {
        {"listing", "list", "", "http://repo/", "", 0, "", log_only, ""},
        {"listing needing a reboot", "list", "", "http://repo/", "yes", 0, "", log_only, reboot},
        {"uninstall", "uninstall", "repair", "cached", "", 0,
         "The zem-setup program successfully uninstalled the 'Brannock Zemlane' software from your computer.\n",
         log_only, ""},
        {"repair", "install", "repair", "http://repo/", "", 0,
         "The zem-setup program successfully repaired the 'Brannock Zemlane' software on your computer.\n",
         log_and_downloads, "Please restart zem-setup to continue install upgrades/additional components.\n"},
        {"self-update", "install", "selfupdate", "http://repo/", "", 0,
         "The zem-setup program successfully performed self-update.\n"
         "zem-setup will now be restarted to continue install/upgrade the 'Brannock Zemlane'.\n",
         log_and_downloads, "Product note.\n"},
        {"self-update of a batch uninstall", "uninstall", "selfupdate", "http://repo/", "", 0,
         "The zem-setup program successfully performed self-update.\n"
         "zem-setup will now be restarted to continue install/upgrade the 'Brannock Zemlane'.\n",
         log_only, ""},
        {"failed self-update of a batch uninstall", "uninstall", "selfupdate", "http://repo/", "", -1,
         "The zem-setup program failed to performed self-update.\n"
         "Please restart zem-setup to continue install/upgrade the 'Brannock Zemlane'.\n",
         log_only, ""},
        {"installation", "install", "", "http://repo/", "yes", 0,
         "The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n",
         log_and_downloads, std::string("Product note.\n") + reboot},
        {"quit from the screens", "", "custom", "ftp://repo/", "", 0,
         "The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n",
         log_and_downloads, "Product note.\n"},
        {"stopped installation", "", "custom", "ftp://repo/", "yes", UIHelper::result_stopped,
         "Installation was stopped by the user.\n", log_and_downloads, reboot},
        {"stopped update", "install_updates", "", "http://repo/", "", UIHelper::result_stopped,
         "Installation was stopped by the user.\n", log_and_downloads, ""},
        {"stopped repair", "install_components", "repair", "http://repo/", "", UIHelper::result_stopped,
         "Repair was stopped by the user.\n", log_and_downloads, ""},
        {"stopped self-update", "", "selfupdate", "http://repo/", "", UIHelper::result_stopped,
         "Self-update was stopped by the user.\n", log_and_downloads, ""},
        {"stopped uninstall", "uninstall", "", "cached", "", UIHelper::result_stopped,
         "Uninstallation was stopped by the user.\n", log_only, ""},
        {"cache refresh stopped after an installation", "", "custom", "http://repo/", "yes",
         UIHelper::result_cache_not_refreshed,
         "The zem-setup program installed/updated the 'Brannock Zemlane' software on your computer, but the "
         "repository cache was not refreshed: the user stopped it.\nThe next run of zem-setup refreshes the cache.\n",
         log_and_downloads, std::string("Product note.\n") + reboot},
        {"cache refresh failed after an installation", "install", "", "http://repo/", "",
         UIHelper::result_cache_not_recorded,
         "The zem-setup program installed/updated the 'Brannock Zemlane' software on your computer, but the "
         "repository cache could not be brought up to date.\n",
         log_and_downloads, "Product note.\n"},
        {"from the download directory", "install", "", "local", "", 0,
         "The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n",
         log_only, "Product note.\n"},
        {"from beside the program", "install", "", "standalone", "", 0,
         "The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n",
         log_only, "Product note.\n"},
        {"failed uninstall", "uninstall", "", "cached", "", -1,
         "The zem-setup program failed to uninstall the 'Brannock Zemlane' software from your computer.\n",
         log_only, ""},
        {"failed repair", "install", "repair", "http://repo/", "", -1,
         "The zem-setup program failed to repair the 'Brannock Zemlane' software on your computer.\n",
         log_and_downloads, ""},
        {"failed self-update", "install", "selfupdate", "cached", "", -1,
         "The zem-setup program failed to performed self-update.\n"
         "Please restart zem-setup to continue install/upgrade the 'Brannock Zemlane'.\n",
         log_and_downloads, ""},
        {"failed installation needing a reboot", "install", "", "http://repo/", "yes", -1,
         "The zem-setup program failed to install/update the 'Brannock Zemlane' software on your computer.\n",
         log_and_downloads, reboot},
        {"failed listing", "list", "", "http://repo/", "", -1,
         "The zem-setup program failed to install/update the 'Brannock Zemlane' software on your computer.\n",
         log_only, ""},
        {"reboot only for exactly yes", "install", "", "http://repo/", "YES", 0,
         "The zem-setup program successfully installed/updated the 'Brannock Zemlane' software on your computer.\n",
         log_and_downloads, "Product note.\n"},
    };
    // Configuration and interface are made anew for each row, so no setting of one row can reach
    // the next.
    for (const Case &c : cases) {
        MemoryConfig config;
        config.set_value("productname", "Brannock Zemlane");
        config.set_value("logdir_current", "/var/log/zem/setup/13.02.28_17.05.09");
        config.set_value("downloaddir", "/var/opt/zem/setup/downloads");
        config.set_value("action", c.action);
        config.set_value("installation_type", c.installation_type);
        config.set_value("repository", c.repository);
        config.set_value("reboot_required", c.reboot_required);
        NotingUI ui;
        ui.program_name = "zem-setup";
        // The qualified call runs UIHelper's own init, whatever a derived class may override. The
        // interface keeps the pointer to config, so config is declared first and outlives it; the
        // null stands for the OS helper.
        ui.UIHelper::init(&config, nullptr);

        std::string outcome, locations, note;
        ui.compose_final_message(nullptr, c.result, outcome, locations, note);
        // All rows share these three checks, so the row's name is printed to tell which one
        // failed.
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(locations, c.locations) << c.name;
        EXPECT_EQ(note, c.note) << c.name;
    }
}

// A listing names neither the product nor the downloads, so it needs
// neither setting.
TEST(UIHelperFinalMessage, ListingReadsOnlyTheLogDirectory)
{
    // The repository, installation type and reboot settings are left unset too, and the three
    // texts below are expected all the same.
    MemoryConfig config;
    config.set_value("action", "list");
    config.set_value("logdir_current", "/logs/x");
    // The plain batch class is enough here, as the note of a listing holds no product text that
    // would have to be fixed.
    BatchUIHelper ui;
    ui.UIHelper::init(&config, nullptr);
    std::string outcome, locations, note;
    ui.compose_final_message(nullptr, 0, outcome, locations, note);
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(locations, "Full log is available at:\n   /logs/x\n");
    EXPECT_EQ(note, "");
}

}
