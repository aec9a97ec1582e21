#ifndef ZEM_OWED_WORK_H
#define ZEM_OWED_WORK_H

#include "InstallationRecord.h"
#include "PackageHelper.h"

class HintExecutor;
class Transport;
class UIHelper;

// What the previous run owes the machine, finished before this run does its
// own work, as the previous run would have finished it: the transaction it
// began, brought to its end (one version of each package it upgraded, the
// newer one), and the configuration scripts it did not run, with the text
// and the argument they were to run with.
class OwedWork
{
public:
    // All borrowed.
    OwedWork(InstallationRecord &record, PackageHelper *package_helper, Transport *transport,
             HintExecutor *hint_executor, UIHelper *ui);

    // True when it changed the machine. A failure is thrown; what is still
    // owed stays in the record. Before the whole uninstall only what the
    // removal needs is finished: a package the previous run did not get in
    // is not installed, and the installation's scripts do not run.
    bool finish(bool uninstalling);

private:
    void finish_transaction(const InstallationRecord::Transaction &transaction, bool uninstalling);
    // The local file of a package to install again, fetched when the one
    // the previous run had is gone or changed.
    std::string package_file(const JournalPackage &package);
    void erase(std::vector<PackageItem> &labels);
    void run_scripts();

    InstallationRecord &record;
    PackageHelper *package_helper;
    Transport *transport;
    HintExecutor *hint_executor;
    UIHelper *ui;
};

#endif
