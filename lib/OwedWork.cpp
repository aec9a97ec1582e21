/*
 * Brings an interrupted run to its end from what the installation record holds. finish() asks the
 * record what is owed, closes the open transaction first and then runs the outstanding scripts, so
 * configuration meets the packages in place. Progress is written back to the record step by step:
 * an exception leaves the steps not yet marked as owed, and a later run can take them up again.
 * The package helper, transport, hint executor and user interface do the actual work.
 */
#include "OwedWork.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>

#include "HintExecutor.h"
#include "InstallerException.h"
#include "Logger.h"
#include "PackageHelper.h"
#include "Refusal.h"
#include "SafeFile.h"
#include "Transport.h"
#include "UIHelper.h"
#include "UIProgress.h"

namespace {

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

bool has_version(const std::vector<VersionRelease> &versions, const VersionRelease &version)
{
    return std::find(versions.begin(), versions.end(), version) != versions.end();
}

// The text of a script owed, in a file of its own for the shell to read;
// the file goes when the script has run.
class ScriptFile
{
public:
    // mkostemp replaces the six X in place, so name holds the real path afterwards. O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    ScriptFile(const std::string &prefix, const std::string &text)
    {
        name = prefix + "XXXXXX";
        safe_file::FileDescriptor fd(mkostemp(&name[0], O_CLOEXEC));
        int error = fd.is_open() ? 0 : errno;
        created = fd.is_open();
        // write may take less than asked: with 100 bytes to go and 60 taken, the next round starts
        // at offset 60. An interrupted call (EINTR) leaves error at 0 and is simply repeated.
        for (std::size_t written = 0; error == 0 && written < text.size();) {
            ssize_t done = ::write(fd.get(), text.data() + written, text.size() - written);
            if (done < 0 && errno != EINTR)
                error = errno;
            else if (done > 0)
                written += static_cast<std::size_t>(done);
        }
        if (error != 0)
            throw INSTALLER_EXCEPTION("finish", "Failed to write the configuration script owed to '" + name + "' - " +
                                                    std::strerror(error));
    }
    ~ScriptFile()
    {
        if (created)
            unlink(name.c_str());
    }
    // A copy would unlink the same file a second time, or while the other object still needs it.
    ScriptFile(const ScriptFile &) = delete;
    ScriptFile &operator=(const ScriptFile &) = delete;

    std::string name;

private:
    bool created = false;
};

}

OwedWork::OwedWork(InstallationRecord &record, PackageHelper *package_helper, Transport *transport,
                   HintExecutor *hint_executor, UIHelper *ui)
    : record(record), package_helper(package_helper), transport(transport), hint_executor(hint_executor), ui(ui)
{
}

bool OwedWork::finish(bool uninstalling)
{
    // Setting aside comes before owed_work() is asked, so the answer describes the record as it
    // stands afterwards.
    if (uninstalling) {
        const std::string left_out = record.set_aside_installation_work();
        if (!left_out.empty())
            log_line("# The previous run did not finish: the uninstall leaves out " + left_out, 0);
    }
    const std::string work = record.owed_work();
    if (work.empty())
        return false;
    log_line("# The previous run did not finish: this run finishes " + work, 0);
    if (const InstallationRecord::Transaction *transaction = record.owed_transaction()) {
        // A copy: closing the transaction clears the record's own.
        const InstallationRecord::Transaction owed = *transaction;
        finish_transaction(owed, uninstalling);
    }
    // Reached without an open transaction too: the previous run may have ended its packages and
    // been stopped among its scripts.
    run_scripts();
    return true;
}

void OwedWork::finish_transaction(const InstallationRecord::Transaction &transaction, bool uninstalling)
{
    // An interrupted removal is completed with the versions still installed. Packages already gone
    // are left out, so repeating this after another interruption is harmless. The label carries
    // version and release, so another version of the same name is not meant.
    if (transaction.action == "uninstall") {
        std::vector<PackageItem> labels;
        for (const JournalPackage &package : transaction.packages)
            if (has_version(record.versions_of(package.name), package.version))
                labels.push_back(PackageItem{RecordedPackage{package.name, package.version}.label(), "",
                                             package.upgrade_code});
        erase(labels);
        // Closed after the erase has returned: when that throws, the transaction stays open in the
        // record.
        record.close_transaction();
        return;
    }
    std::vector<PackageItem> install, upgrade, resolve;
    for (const JournalPackage &package : transaction.packages) {
        // During an uninstall this skips the whole list, so nothing is installed, but the loop
        // over replaced versions below still runs. Otherwise it skips what the interrupted
        // transaction already got in; "resolve" packages are not tested for that, as they are
        // merely offered.
        if (uninstalling ||
            (package.kind != "resolve" && has_version(record.versions_of(package.name), package.version)))
            continue;
        PackageItem item{package.name, std::string(), package.upgrade_code};
        if (package.kind == "resolve") {
            // Offered to the dependency check where it is at hand.
            if (!package.local_file.empty() && transport->get_file_md5(package.local_file.c_str()) == package.md5)
                resolve.push_back(PackageItem{package.name, package.local_file, package.upgrade_code});
            continue;
        }
        item.file = package_file(package);
        (package.kind == "install" ? install : upgrade).push_back(item);
    }
    // Packages to resolve with do not justify a transaction on their own.
    if (!install.empty() || !upgrade.empty()) {
        ui->set_state(5, "");
        package_helper->install_packages(install, upgrade, resolve, ui->get_progress(0), ui->get_progress(1), false);
    }
    // An upgrade cut off between its new header and the erase of the old one
    // leaves both: the old one goes as the upgrade would have taken it, and
    // the files the new one owns stay, as the erase of a package keeps every
    // file another installed package owns.
    std::vector<PackageItem> replaced;
    for (const JournalPackage &package : transaction.packages) {
        if (package.kind != "upgrade")
            continue;
        // Asked again after the installation above, so versions it added or removed are counted.
        // Example: before lists 1.0-1 and the journal 1.0-2. If both are installed now, 1.0-1 is
        // erased; if 1.0-2 is not, nothing is, and the machine keeps the version it has.
        const std::vector<VersionRelease> now = record.versions_of(package.name);
        auto before = transaction.before.find(package.name);
        if (!has_version(now, package.version) || before == transaction.before.end())
            continue;
        for (const VersionRelease &old : before->second)
            if (old != package.version && has_version(now, old))
                replaced.push_back(PackageItem{RecordedPackage{package.name, old}.label(), "", package.upgrade_code});
    }
    erase(replaced);
    record.close_transaction();
}

// Prefers the file the previous run had, provided its sum still matches, and falls back to
// fetching the repository path. Sums are compared without regard to case, since they are
// hexadecimal text. The fetched file is checked the same way; a mismatch, or an empty path, ends
// in the exception.
std::string OwedWork::package_file(const JournalPackage &package)
{
    if (!package.local_file.empty() && !package.md5.empty() &&
        boost::algorithm::iequals(transport->get_file_md5(package.local_file.c_str()), package.md5))
        return package.local_file;
    const std::string local = transport->get_local_path(package.path);
    if (!package.path.empty()) {
        ui->set_state(3, "");
        transport->download_file(package.path, ui->get_progress(1), package.size);
        if (boost::algorithm::iequals(transport->get_file_md5(local.c_str()), package.md5))
            return local;
    }
    throw INSTALLER_EXCEPTION("finish", "The package '" + package.name + "-" + package.version.to_string() +
                                            "' that the previous run was installing is not at hand: the file '" +
                                            local + "' does not have its MD5 sum " + package.md5 +
                                            "\nRun zem-setup again once the repository delivers it, or with -r "
                                            "naming a repository that does");
}

void OwedWork::erase(std::vector<PackageItem> &labels)
{
    // Without this an empty list would still change the displayed state and start a removal of
    // nothing.
    if (labels.empty())
        return;
    ui->set_state(6, "");
    package_helper->uninstall_packages(labels, ui->get_progress(0), ui->get_progress(1), false);
}

void OwedWork::run_scripts()
{
    const std::vector<OwedScript> &scripts = record.owed_scripts();
    // The index is the script's position in the record and goes back to script_done(), so finished
    // and set-aside scripts are skipped in place, not filtered into a shorter list.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (scripts[i].done || scripts[i].set_aside)
            continue;
        // A copy, because its file is pointed at the temporary one while the record's plan stays
        // as it was. That file lives until the end of this round, thus past the run and the error
        // dialogue.
        PlannedScript script = scripts[i].planned;
        ui->get_progress(0)->set_text("Performing ZEM 6.0 " + script.type + " configuration");
        ui->get_progress(1)->set_text("Configuring component '" + script.component + "'");
        ScriptFile file(record.script_file_prefix(), scripts[i].text);
        script.file = file.name;
        try {
            hint_executor->run_owed_script(script, ui->get_progress(1));
        } catch (const InstallerException &e) {
            const std::string message =
                script_failed("The " + script.type + " script of component '" + script.component +
                              "', which the previous run did not run to its end, failed: " + e.message);
            log_line("[ERROR] " + message, 1);
            // Returns when the operator skips it: it is not owed any more.
            ui->show_error(message, true);
        }
        // Marked one by one, so a stop in the third script does not bring back the first two. When
        // show_error() throws instead of returning, this line is not reached and the script
        // remains owed.
        record.script_done(i);
    }
    record.scripts_end();
}
