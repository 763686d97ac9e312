/*
 * Keeps two OpenSSL digest contexts side by side and feeds every byte to both, so one pass over a
 * stream gives MD5 and SHA-256 together. Finish turns both into lower-case hex and then
 * reinitializes the contexts, so the same object can serve the next stream.
 */
#include "core/ContentDigests.h"

#include <openssl/evp.h>

#include <algorithm>

namespace tarnwick {
namespace {

std::string Hex(const unsigned char* bytes, unsigned int count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (unsigned int i = 0; i < count; ++i) {
        // High nibble first: the byte 0xA7 becomes "a7".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string Final(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // If finalizing fails, that digest comes back as an empty string.
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) return {};
    return Hex(digest, length);
}

}  // namespace

ContentDigests::ContentDigests() : md5_(EVP_MD_CTX_new()), sha256_(EVP_MD_CTX_new()) {
    Reset();
}

ContentDigests::~ContentDigests() {
    EVP_MD_CTX_free(md5_);
    EVP_MD_CTX_free(sha256_);
}

void ContentDigests::Reset() {
    EVP_DigestInit_ex(md5_, EVP_md5(), nullptr);
    EVP_DigestInit_ex(sha256_, EVP_sha256(), nullptr);
}

void ContentDigests::Update(const std::uint8_t* data, std::size_t count) {
    if (count == 0) return;
    EVP_DigestUpdate(md5_, data, count);
    EVP_DigestUpdate(sha256_, data, count);
}

void ContentDigests::UpdateZeros(std::uint64_t count) {
    // Zeros are fed from one 64 KiB static buffer in chunks: 150000 zeros go in as 65536, 65536
    // and 18928 bytes.
    static const std::uint8_t kZeros[65536] = {};
    while (count > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
        Update(kZeros, n);
        count -= n;
    }
}

DigestTexts ContentDigests::Finish() {
    // Both contexts are finalized before Reset reinitializes them.
    DigestTexts texts{Final(md5_), Final(sha256_)};
    Reset();
    return texts;
}

}  // namespace tarnwick
