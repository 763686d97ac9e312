// LZFSE streams published with their decoded contents by other open-source
// projects, copied here as test data only.
// - kDissectLarge, kDissectBasic: tests/compression/test_lzfse.py of fox-it/dissect.util
//   (AGPL-3.0), given there with the SHA-256 of their decoded bytes.
// - kLibfmosBlock: tests/fmos_test_lzfse.c of libyal/libfmos (LGPL-3.0-or-later),
//   given there with its 16384 decoded bytes, of which the first 76 are kept
//   here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::test {

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One entropy-coded block ("bvx2") and the end marker.
inline const std::string kDissectLarge =
    "62767832df360000a401200e000d0030b92c8bef56220070a50000003984"
    "70085f00b0000000383e59c0f1090000005fc027710c0000fc031c1f03c7"
    "700cc70000000000000000006c00003600000000005f07000000e7000000"
    "00100060418004120000e06338f9061e8067629dacdf013e836fe041f807"
    "be80fd14fc0e3fc29f704700000000000000000000000000000000000000"
    "000000000000000000000000000000000000101288d24318d9f446277ac6"
    "885a4b5dea360854e4c4616262d667f9f1ff53187e598fe2f5ddf7b768f4"
    "bcc1f6441b9e55e0d1be84b4b91544337f11c4d0d615068c79817f5d19f2"
    "09c83975cf9669b7f3d1024d9cc795e8ac449090696a7660585fac1a891c"
    "40557bb46c1b62a35ab2608d574e82ba9f3956d0f811370c78d69b24240f"
    "fd80ec4eccb6dc1e7f1c6f2f276a71e9c73183844c3dce83088eeed6c77c"
    "3e35316f414db430fcd2e22d0c07998d601addd5907f852df080386fe69e"
    "b78675198704b4bf5361caaf482e9333c6de0d46fbf87b4387fc6ac57116"
    "0300000000000000000066b7fffffff3fffa3ff7ff1fd2273e1f85c5f04f"
    "0f4945ab8462767824";
inline const std::string kDissectLargeSha256 =
    "73d3dd96ca2e2f0144a117019256d770ee7c6febeaee09b24956c723ae22b529";
inline constexpr std::size_t kDissectLargeSize = 0x36DF;  // the block header's decoded size

// One LZVN block ("bvxn") decoding to "abc" 100 times.
inline const std::string kDissectBasic =
    "6276786e2c01000013000000c803616263f0fff005e163060000000000000062767824";
inline const std::string kDissectBasicSha256 =
    "d9f5aeb06abebb3be3f38adec9a2e3b94228d52193be923eb4e24c9b56ee0930";

// One entropy-coded block ("bvx2", 16384 bytes) and the end marker; only the
// head of its published contents is kept.
inline const std::string kLibfmosBlock =
    "627678320040000044003002000a0040e48bd9a2c9180000a30000003a24c00e"
    "0f014c8009003027138009001380b7e09d790100000000000000000000000000"
    "0000e0e502b8030080bb370000b803e0ee0e00b80300eee0ee0e000000ee00b8"
    "bb030000b80300e00eeebe02ee7803eeeeb803e00e00e00e0000000000000000"
    "00008037803b0000ee00b80300ee00000000b8bbbb03b80300e00ee00eeeee00"
    "00000000ef1c68bdc5d0c43c8cb7be869beb7665d2383e265c3196e757c531d3"
    "83b0459fa703000000000000000080cafd9fffffbfffffbfff83818926016276"
    "7824";
inline const std::string kLibfmosHead =
    "ef57347c0000aa11aa1100306543ecac65f04addc4e71949bc05d66ab63310d8"
    "2800000000000000d71f00000000000000000000000000006400690073006b00"
    "200069006d00610067006500";
inline constexpr std::size_t kLibfmosSize = 16384;

}  // namespace tarnwick::test
