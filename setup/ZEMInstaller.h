#ifndef ZEM_ZEM_INSTALLER_H
#define ZEM_ZEM_INSTALLER_H

#include "Installer.h"

// The product's installer: the generic state machine, with the product's
// place to refine the cross-component requirements.
class ZEMInstaller : public Installer
{
public:
    using Installer::Installer;

    void check_cross_requirements(bool also_clear) override;
};

#endif
