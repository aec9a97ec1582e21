// Package file names: the name, version and release read from any name are
// the pieces of it, in order.
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "InstallerException.h"
#include "Package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Package package(7, input_text(data, size));
    std::string name = package.get_name();
    FUZZ_CHECK(package.filename.find(name) != std::string::npos, "the name is not part of the file name");
    VersionRelease version;
    try {
        version = package.get_version();
    } catch (const InstallerException &) {
        return 0;
    }
    FUZZ_CHECK(package.filename.find(name + "-" + version.version + "-" + version.release) != std::string::npos,
               "name, version and release are not the pieces of the file name");
    version.to_string();
    return 0;
}
