#include "Transport.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "SafeFile.h"

namespace {

struct DigestFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

}

std::string Transport::get_file_md5(const char *path)
{
    // Close-on-exec: started programs never inherit it.
    safe_file::FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0)
        return std::string();
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return std::string();
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // A package can be large: it goes through the digest one block at a
    // time, blocks large enough that the reads cost less than the digest.
    const std::size_t block_size = 128 * 1024;
    std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
    for (;;) {
        ssize_t count = read(fd, block.get(), block_size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::string();
        if (count == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.get(), static_cast<std::size_t>(count)) != 1)
            return std::string();
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}
