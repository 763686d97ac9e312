// Files compressed the way macOS compresses them (the com.apple.decmpfs
// attribute, with the data inline or in the resource fork), built here with
// zlib and by hand from the formats' public descriptions: each comes back
// whole, and what cannot come back whole says why. Then `tarnwick recover` on
// a hand-built HFSX volume with such files, a resource fork and a hard link,
// and on one whose attributes file continues in the extents overflow file.
#include "fs/hfsplus/Decmpfs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "core/Bytes.h"
#include "core/ContentDigests.h"
#include "tests/hfsplus/LzfseVectors.h"
#include "tests/support/HfsImageBuilder.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Noise(std::size_t size) {
    Bytes b(size);
    std::uint32_t x = 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

Bytes Deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// "fpmc", the type and the size, little-endian, then `payload`.
Bytes Attribute(std::uint32_t type, std::uint64_t size, const Bytes& payload) {
    Bytes a(16, 0);
    a[0] = 'f', a[1] = 'p', a[2] = 'm', a[3] = 'c';
    PutLe32(a.data() + 4, type);
    PutLe64(a.data() + 8, size);
    a.insert(a.end(), payload.begin(), payload.end());
    return a;
}

void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A resource fork as macOS writes zlib-compressed files into it: a 256-byte
// header whose first word is where the data start (big-endian), the data's
// length, then the chunk table (count, then offset and length of each from
// the table, little-endian), then the chunks.
Bytes ZlibResourceFork(const std::vector<Bytes>& chunks) {
    Bytes fork(0x104, 0);
    fork[2] = 0x01;  // data at 0x100
    Bytes table(4 + 8 * chunks.size(), 0);
    PutLe32(table.data(), static_cast<std::uint32_t>(chunks.size()));
    std::uint32_t at = static_cast<std::uint32_t>(table.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        PutLe32(table.data() + 4 + 8 * i, at);
        PutLe32(table.data() + 8 + 8 * i, static_cast<std::uint32_t>(chunks[i].size()));
        at += static_cast<std::uint32_t>(chunks[i].size());
    }
    Append(fork, table);
    for (const Bytes& c : chunks) Append(fork, c);
    return fork;
}

// The other methods keep a list of chunk offsets at the fork's start, one
// more than there are chunks.
Bytes OffsetListFork(const std::vector<Bytes>& chunks) {
    Bytes fork(4 * (chunks.size() + 1), 0);
    std::uint32_t at = static_cast<std::uint32_t>(fork.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        PutLe32(fork.data() + 4 * i, at);
        at += static_cast<std::uint32_t>(chunks[i].size());
    }
    PutLe32(fork.data() + 4 * chunks.size(), at);
    for (const Bytes& c : chunks) Append(fork, c);
    return fork;
}

// LZVN: "abcd" as four literals, a match of 8 bytes 4 back, end of stream.
const Bytes kLzvnStream = {0xE4, 'a', 'b', 'c', 'd', 0x28, 0x04, 0x06, 0, 0, 0, 0, 0, 0, 0};
const Bytes kLzvnText = Text("abcdabcdabcd");

// An LZFSE stream of one stored block: "bvx-", its size, the bytes, "bvx$".
Bytes LzfseStored(const Bytes& data) {
    Bytes s = Text("bvx-");
    Bytes size(4);
    PutLe32(size.data(), static_cast<std::uint32_t>(data.size()));
    Append(s, size);
    Append(s, data);
    Append(s, Text("bvx$"));
    return s;
}

std::string Sha256(const std::uint8_t* data, std::size_t count) {
    ContentDigests digests;
    digests.Update(data, count);
    return digests.Finish().sha256;
}

struct Case {
    const char* name;
    Bytes attribute;
    Bytes fork;
    Bytes expected;  // the bytes that come out
    bool whole;
    const char* reason;  // a part of the reason ("" when whole)
};

std::vector<Case> Cases() {
    const Bytes text = Text("The quick brown fox jumps over the lazy dog, again and again.\n");
    const Bytes big = Noise(70000);  // two units of 64 KiB
    const Bytes unit1(big.begin(), big.begin() + 65536), unit2(big.begin() + 65536, big.end());
    Bytes storedUnit = {0xFF};
    Append(storedUnit, unit2);
    Bytes lzvnStoredUnit = {0x06};
    Append(lzvnStoredUnit, unit2);
    Bytes inlineStored = {0xFF};
    Append(inlineStored, text);
    Bytes cut = Deflated(text);
    cut.resize(cut.size() / 2);
    Bytes entropy = Text("bvx2");
    Append(entropy, Bytes(40, 0x11));
    return {
        {"ZlibInline", Attribute(3, text.size(), Deflated(text)), {}, text, true, ""},
        {"ZlibInlineStoredAfterMarker",
         Attribute(3, text.size(), inlineStored),
         {},
         text,
         true,
         ""},
        {"ZlibResourceForkTwoUnitsOneStored", Attribute(4, big.size(), {}),
         ZlibResourceFork({Deflated(unit1), storedUnit}), big, true, ""},
        {"LzvnInline", Attribute(7, kLzvnText.size(), kLzvnStream), {}, kLzvnText, true, ""},
        {"LzvnResourceForkOneStoredUnit", Attribute(8, unit2.size(), {}),
         OffsetListFork({lzvnStoredUnit}), unit2, true, ""},
        {"LzfseStoredBlockInline",
         Attribute(11, text.size(), LzfseStored(text)),
         {},
         text,
         true,
         ""},
        // What cannot come back whole.
        {"LzfseEntropyCodedDamaged",
         Attribute(11, 100, entropy),
         {},
         {},
         false,
         "LZFSE data are damaged"},
        {"UnknownType", Attribute(99, 10, Bytes(10, 1)), {}, {}, false, "not supported"},
        {"CompressedDataCut", Attribute(3, text.size(), cut), {}, {}, false, ""},
        {"SizeLargerThanTheData", Attribute(7, 5000, kLzvnStream), {}, kLzvnText, false, ""},
        {"ChunkTablePastTheFork",
         Attribute(4, 1000, {}),
         Bytes(8, 0x01),
         {},
         false,
         "past the resource fork"},
        {"NoResourceFork", Attribute(8, 1000, {}), {}, {}, false, "resource fork"},
    };
}

class Decmpfs : public ::testing::TestWithParam<Case> {};

TEST_P(Decmpfs, DecodesOrSaysWhyNot) {
    const Case& c = GetParam();
    std::optional<DecmpfsHeader> header = ReadDecmpfsHeader(c.attribute);
    ASSERT_TRUE(header);
    Bytes out;
    DecmpfsResult r = DecodeDecmpfs(
        *header, c.attribute,
        [&](std::uint64_t offset, std::uint8_t* to, std::uint64_t count) {
            if (offset > c.fork.size() || count > c.fork.size() - offset) return false;
            std::copy_n(c.fork.begin() + static_cast<std::ptrdiff_t>(offset), count, to);
            return true;
        },
        c.fork.size(),
        [&](const std::uint8_t* p, std::uint64_t n) {
            out.insert(out.end(), p, p + n);
            return true;
        });
    EXPECT_TRUE(r.sinkOk);
    EXPECT_EQ(r.whole, c.whole) << r.reason;
    if (c.whole) {
        EXPECT_TRUE(out == c.expected) << out.size() << " bytes";
        EXPECT_EQ(r.reason, "");
    } else {
        EXPECT_FALSE(r.reason.empty());
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        // Whatever came out is what was stored, never more than the stated size.
        EXPECT_LE(out.size(), header->size);
        if (!c.expected.empty()) {
            ASSERT_GE(out.size(), c.expected.size());
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, Decmpfs, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// LZFSE files whose blocks are entropy-coded, inline and in the resource
// fork (a stored unit of 64 KiB, then a published block), come back whole.
TEST(DecmpfsLzfse, EntropyCodedFilesComeBackWhole) {
    const Bytes block = FromHex(kDissectLarge);
    const Bytes first = Noise(65536);
    const struct {
        const char* name;
        Bytes attribute, fork;
        std::size_t before;  // bytes of `first` ahead of the published block's
    } rows[] = {
        {"inline", Attribute(11, kDissectLargeSize, block), {}, 0},
        {"resource fork", Attribute(12, first.size() + kDissectLargeSize, {}),
         OffsetListFork({LzfseStored(first), block}), first.size()},
    };
    for (const auto& row : rows) {
        Bytes out;
        DecmpfsResult r = DecodeDecmpfs(
            *ReadDecmpfsHeader(row.attribute), row.attribute,
            [&](std::uint64_t offset, std::uint8_t* to, std::uint64_t count) {
                if (offset > row.fork.size() || count > row.fork.size() - offset) return false;
                std::copy_n(row.fork.begin() + static_cast<std::ptrdiff_t>(offset), count, to);
                return true;
            },
            row.fork.size(),
            [&](const std::uint8_t* p, std::uint64_t n) {
                out.insert(out.end(), p, p + n);
                return true;
            });
        EXPECT_TRUE(r.whole) << row.name << ": " << r.reason;
        ASSERT_EQ(out.size(), row.before + kDissectLargeSize) << row.name;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(row.before),
                               first.begin()))
            << row.name;
        EXPECT_EQ(Sha256(out.data() + row.before, kDissectLargeSize), kDissectLargeSha256)
            << row.name;
    }
}

TEST(DecmpfsHeader, OnlyAnAttributeThatStartsWithItsMagicIsOne) {
    EXPECT_FALSE(ReadDecmpfsHeader(Text("fpmc")));
    EXPECT_FALSE(ReadDecmpfsHeader(Bytes(16, 0)));
    std::optional<DecmpfsHeader> h = ReadDecmpfsHeader(Attribute(4, 123456, {}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, 4u);
    EXPECT_EQ(h->size, 123456u);
}

// An HFSX volume as macOS leaves one: compressed files, a file with a
// resource fork, a hard link whose contents live in the private folder, and a
// file compressed in a way this reader cannot decode.
TEST(HfsFeaturesCli, RecoverBringsBackWhatMacOsStoresAndSaysWhatItCannot) {
    const Bytes text = Text("compressed inline by zlib\n");
    const Bytes big = Noise(70000);
    const Bytes unit1(big.begin(), big.begin() + 65536), unit2(big.begin() + 65536, big.end());
    const Bytes plain = Text("a plain file\n"), resource = Text("its resource fork");
    const Bytes linked = Text("the contents of a hard-linked file\n");
    Bytes entropy = Text("bvx2");
    Append(entropy, Bytes(40, 0x11));

    HfsImageBuilder b(4096, 4096);
    b.SetHfsx();
    b.AddFolder(2, 1, u"Vol");
    b.AddFile(20, 2, u"plain.txt", plain).resource = resource;
    b.AddFile(21, 2, u"zinline.txt", {}).ownerFlags = 0x20;
    b.AddAttribute(21, u"com.apple.decmpfs", Attribute(3, text.size(), Deflated(text)));
    {
        BuiltRecord& f = b.AddFile(22, 2, u"zfork.bin", {});
        f.ownerFlags = 0x20;
        f.resource = ZlibResourceFork({Deflated(unit1), Deflated(unit2)});
    }
    b.AddAttribute(22, u"com.apple.decmpfs", Attribute(4, big.size(), {}));
    b.AddFile(23, 2, u"lzvn.txt", {}).ownerFlags = 0x20;
    b.AddAttribute(23, u"com.apple.decmpfs", Attribute(7, kLzvnText.size(), kLzvnStream));
    b.AddFile(24, 2, u"entropy.bin", {}).ownerFlags = 0x20;
    b.AddAttribute(24, u"com.apple.decmpfs", Attribute(11, 100, entropy));
    {
        BuiltRecord& f = b.AddFile(25, 2, u"entropyfork.bin", {});
        f.ownerFlags = 0x20;
        f.resource = OffsetListFork({entropy});
    }
    b.AddAttribute(25, u"com.apple.decmpfs", Attribute(12, 100, {}));
    // Entropy-coded LZFSE, inline and in the resource fork after a stored unit.
    const Bytes block = FromHex(kDissectLarge), first = Noise(65536);
    b.AddFile(26, 2, u"lzfse.txt", {}).ownerFlags = 0x20;
    b.AddAttribute(26, u"com.apple.decmpfs", Attribute(11, kDissectLargeSize, block));
    {
        BuiltRecord& f = b.AddFile(27, 2, u"lzfsefork.bin", {});
        f.ownerFlags = 0x20;
        f.resource = OffsetListFork({LzfseStored(first), block});
    }
    b.AddAttribute(27, u"com.apple.decmpfs", Attribute(12, first.size() + kDissectLargeSize, {}));
    b.AddFolder(30, 2, std::u16string(4, u'\0') + u"HFS+ Private Data");
    b.AddFile(31, 30, u"iNode77", linked);
    {
        BuiltRecord& f = b.AddFile(32, 2, u"link.txt", {});
        f.fileType = 0x686C6E6B;  // 'hlnk'
        f.creator = 0x6866732B;   // 'hfs+'
        f.special = 77;
    }
    Bytes image = b.Build();
    image.resize(std::max<std::size_t>(image.size(), 2 << 20));
    TempDir dir;
    WriteFileBytes(dir / "hfsx.img", image);

    CommandResult r =
        test::Run(Quote(CliPath()) + " recover " + Quote((dir / "hfsx.img").string()) + " --out " +
                  Quote((dir / "out").string()) + " 2>&1");
    EXPECT_NE(r.output.find("incomplete: 2"), std::string::npos) << r.output;
    for (const char* name :
         {"entropy.bin (its LZFSE data are damaged", "entropyfork.bin (its LZFSE data are damaged"})
        EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
    const std::pair<const char*, Bytes> whole[] = {
        {"plain.txt", plain}, {"plain.txt.rsrc", resource}, {"zinline.txt", text},
        {"zfork.bin", big},   {"lzvn.txt", kLzvnText},      {"link.txt", linked},
    };
    for (const auto& [name, bytes] : whole)
        EXPECT_TRUE(ReadFileBytes(dir / "out" / name) == bytes) << name << "\n" << r.output;
    // A compressed file's resource fork is its data, not a fork of its own.
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "zfork.bin.rsrc"));
    const Bytes lzfse = ReadFileBytes(dir / "out" / "lzfse.txt");
    EXPECT_EQ(Sha256(lzfse.data(), lzfse.size()), kDissectLargeSha256) << lzfse.size();
    const Bytes lzfseFork = ReadFileBytes(dir / "out" / "lzfsefork.bin");
    ASSERT_EQ(lzfseFork.size(), first.size() + kDissectLargeSize) << r.output;
    EXPECT_TRUE(std::equal(first.begin(), first.end(), lzfseFork.begin()));
    EXPECT_EQ(Sha256(lzfseFork.data() + first.size(), kDissectLargeSize), kDissectLargeSha256);
    for (const char* name : {"lzfse.txt", "lzfsefork.bin"})
        EXPECT_EQ(r.output.find(std::string(name) + " ("), std::string::npos) << r.output;

    CommandResult ls =
        test::Run(Quote(CliPath()) + " ls -r " + Quote((dir / "hfsx.img").string()) + " 2>&1");
    EXPECT_EQ(ls.exitCode, 0) << ls.output;
    // Decodable or not shows only when saved; the listing no longer calls
    // LZFSE files unsupported.
    EXPECT_NE(ls.output.find("lzfse.txt"), std::string::npos) << ls.output;
    EXPECT_EQ(ls.output.find("LZFSE"), std::string::npos) << ls.output;
}

// An attributes file in more pieces than its fork's eight extents hold: the
// others are in the extents overflow file (file ID 8, data fork). The
// compressed files whose decmpfs attribute lies in those pieces come back
// whole like the rest.
TEST(HfsFeaturesCli, AttributesKeptPastTheEighthExtentAreFound) {
    constexpr int kFiles = 14;  // one attribute per 512-byte node: 15 nodes
    const Bytes noise = Noise(250 * kFiles);
    HfsImageBuilder b(512, 512);
    b.AddFolder(2, 1, u"Vol");
    std::vector<Bytes> texts;
    for (int i = 0; i < kFiles; ++i) {
        texts.emplace_back(noise.begin() + 250 * i, noise.begin() + 250 * (i + 1));
        const std::uint32_t cnid = 100 + static_cast<std::uint32_t>(i);
        std::u16string name = u"f00.bin";
        name[1] = static_cast<char16_t>(u'0' + i / 10),
        name[2] = static_cast<char16_t>(u'0' + i % 10);
        b.AddFile(cnid, 2, name, {}).ownerFlags = 0x20;
        b.AddAttribute(cnid, u"com.apple.decmpfs", Attribute(3, 250, Deflated(texts.back())));
    }
    b.SetAttributesPieces(kFiles + 1);
    Bytes image = b.Build();
    // The volume header's eight extents of the attributes file cover only part of it.
    const std::size_t fork = 1024 + 352;
    std::uint32_t inlineBlocks = 0;
    for (int i = 0; i < 8; ++i) inlineBlocks += Be32(image.data() + fork + 20 + 8 * i);
    ASSERT_LT(inlineBlocks, Be32(image.data() + fork + 12));
    image.resize(std::max<std::size_t>(image.size(), 1 << 20));
    TempDir dir;
    WriteFileBytes(dir / "hfs.img", image);

    CommandResult r = test::Run(Quote(CliPath()) + " recover " + Quote((dir / "hfs.img").string()) +
                                " --out " + Quote((dir / "out").string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("incomplete"), std::string::npos) << r.output;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i / 10) + std::to_string(i % 10) + ".bin";
        EXPECT_TRUE(ReadFileBytes(dir / "out" / name) == texts[static_cast<std::size_t>(i)])
            << name << "\n"
            << r.output;
    }
}

}  // namespace
}  // namespace tarnwick::test
