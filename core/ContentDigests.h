// MD5 and SHA-256 of a byte stream, fed in order, through OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace tarnwick {

struct DigestTexts {
    std::string md5;     // lower-case hex
    std::string sha256;  // lower-case hex
};

class ContentDigests {
  public:
    ContentDigests();
    ~ContentDigests();
    ContentDigests(const ContentDigests&) = delete;
    ContentDigests& operator=(const ContentDigests&) = delete;

    // Starts over.
    void Reset();
    void Update(const std::uint8_t* data, std::size_t count);
    // `count` zero bytes (a hole of a sparse file reads as zeros).
    void UpdateZeros(std::uint64_t count);
    // The digests of everything fed since Reset; the stream then starts over.
    DigestTexts Finish();

  private:
    evp_md_ctx_st* md5_ = nullptr;
    evp_md_ctx_st* sha256_ = nullptr;
};

}  // namespace tarnwick
