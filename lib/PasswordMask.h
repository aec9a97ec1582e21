#ifndef ZEM_PASSWORD_MASK_H
#define ZEM_PASSWORD_MASK_H

#include <string>

// What stands in for a password wherever a setting or an address is shown.
extern const char password_mask[];

// The address with the password of its user:password@ part replaced by the
// mask, so it can be logged or shown; any other text comes back unchanged.
std::string mask_address_password(const std::string &address);

#endif
