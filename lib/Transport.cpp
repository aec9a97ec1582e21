#include "Transport.h"

#include <cstdio>
#include <memory>

#include <openssl/evp.h>

namespace {

struct FileCloser
{
    void operator()(FILE *file) const { std::fclose(file); }
};

struct DigestFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

}

std::string Transport::get_file_md5(const char *path)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rbe"));
    if (!file)
        return std::string();
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return std::string();

    // A package can be large: it goes through the digest one block at a time.
    unsigned char block[4096];
    for (;;) {
        std::size_t count = std::fread(block, 1, sizeof block, file.get());
        if (count > 0 && EVP_DigestUpdate(context.get(), block, count) != 1)
            return std::string();
        if (count < sizeof block) {
            if (std::ferror(file.get()))
                return std::string();
            break;
        }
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
