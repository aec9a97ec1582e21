#include "PasswordMask.h"

const char password_mask[] = "********";

std::string mask_address_password(const std::string &address)
{
    // The credentials sit in the authority: after "scheme://" (a proxy may
    // come without a scheme) and before the first "/" of the path.
    std::string::size_type scheme = address.find("://");
    std::string::size_type start = scheme == std::string::npos ? 0 : scheme + 3;
    std::string::size_type end = address.find('/', start);
    if (end == std::string::npos)
        end = address.size();

    std::string::size_type at = address.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end)
        return address;
    std::string::size_type colon = address.find(':', start);
    if (colon == std::string::npos || colon > at)
        return address;
    return address.substr(0, colon + 1) + password_mask + address.substr(at);
}
