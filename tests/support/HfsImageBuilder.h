// Builds small HFS+ volumes byte by byte for what no tool makes on demand:
// files in more than eight extents, catalogs in several pieces, odd block and
// node sizes, and damaged or hostile structures (patched afterwards).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::test {

struct BuiltRecord {
    std::uint16_t type = 1;  // 1 folder, 2 file
    std::uint32_t cnid = 0;
    std::uint32_t parent = 0;
    std::u16string name;
    std::vector<std::uint8_t> data;  // file contents
    int pieces = 1;                  // fragments the data is stored in
    std::uint32_t createDate = 0, contentModDate = 0, attributeModDate = 0, accessDate = 0;
    std::uint16_t mode = 0;
    std::vector<std::uint8_t> resource;  // resource fork contents
    std::uint8_t ownerFlags = 0;         // 0x20: compressed (decmpfs)
    std::uint32_t special = 0;           // a hard link's iNode number
    std::uint32_t fileType = 0, creator = 0;
};

class HfsImageBuilder {
  public:
    HfsImageBuilder(std::uint32_t blockSize, std::uint16_t nodeSize)
        : blockSize_(blockSize), nodeSize_(nodeSize) {}

    void AddFolder(std::uint32_t cnid, std::uint32_t parent, const std::u16string& name);
    BuiltRecord& AddFile(std::uint32_t cnid, std::uint32_t parent, const std::u16string& name,
                         std::vector<std::uint8_t> data, int pieces = 1);
    // The catalog file is stored in this many pieces (above 8: overflow records).
    void SetCatalogPieces(int pieces) { catalogPieces_ = pieces; }
    // The attributes file likewise.
    void SetAttributesPieces(int pieces) { attributesPieces_ = pieces; }
    // Extra raw extents-overflow records (file ID, fork type, start block, descriptors).
    void AddRawOverflow(std::uint32_t fileId, std::uint8_t forkType, std::uint32_t startBlock,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>> extents);

    // An inline record of the attributes file ("com.apple.decmpfs", ...).
    void AddAttribute(std::uint32_t fileId, const std::u16string& name,
                      std::vector<std::uint8_t> data);
    // The case-sensitive variant: signature "HX", version 5.
    void SetHfsx() { hfsx_ = true; }

    std::vector<std::uint8_t> Build();

    // Where things landed (volume byte offsets), for patching afterwards.
    std::uint64_t CatalogNodeOffset(std::uint32_t node) const;
    std::uint64_t ExtentsNodeOffset(std::uint32_t node) const {
        return extentsStart_ * blockSize_ + static_cast<std::uint64_t>(node) * nodeSize_;
    }
    std::uint32_t CatalogNodes() const { return catalogNodes_; }
    std::uint32_t CatalogStartBlock() const { return catalogRuns_.front().first; }

  private:
    struct Overflow {
        std::uint32_t fileId;
        std::uint8_t forkType;
        std::uint32_t startBlock;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
    };
    std::uint32_t Allocate(std::uint32_t blocks);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> AllocatePieces(std::uint32_t blocks,
                                                                        int pieces);
    std::vector<std::uint8_t> CatalogRecordBytes(
        const BuiltRecord& r, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ext,
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rsrc) const;
    void WriteTree(std::vector<std::uint8_t>& image,
                   const std::vector<std::vector<std::uint8_t>>& records,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs,
                   std::uint32_t nodeCount);

    std::uint32_t blockSize_;
    std::uint16_t nodeSize_;
    int catalogPieces_ = 1;
    int attributesPieces_ = 1;
    std::vector<BuiltRecord> records_;
    std::vector<Overflow> rawOverflow_;
    std::vector<std::vector<std::uint8_t>> attributes_;
    bool hfsx_ = false;
    std::uint32_t nextBlock_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> catalogRuns_;
    std::uint32_t catalogNodes_ = 0;
    std::uint32_t extentsStart_ = 0;
};

}  // namespace tarnwick::test
