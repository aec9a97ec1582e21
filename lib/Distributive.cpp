#include "Distributive.h"

Distributive::Distributive() : distributive_id(0), selfupdate(false), repository(nullptr)
{
}

Distributive::Distributive(int distributive_id, const char *name, const char *description, bool selfupdate)
    : distributive_id(distributive_id), name(name), description(description), selfupdate(selfupdate),
      repository(nullptr)
{
}

Distributive::Distributive(const Distributive &other)
    : distributive_id(other.distributive_id), name(other.name), description(other.description),
      selfupdate(other.selfupdate), repository(other.repository)
{
}

Distributive &Distributive::operator=(const Distributive &other)
{
    distributive_id = other.distributive_id;
    name = other.name;
    description = other.description;
    selfupdate = other.selfupdate;
    repository = other.repository;
    components = other.components;
    installed_version = other.installed_version;
    branches = other.branches;
    return *this;
}
