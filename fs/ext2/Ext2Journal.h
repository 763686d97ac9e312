// The jbd2 journal of ext3/ext4, read for history rather than replay: every
// committed transaction still in the log left copies of the metadata blocks it
// changed — inode-table blocks from before a file was deleted, directory
// blocks with names since removed, indirect blocks and extent nodes since
// cleared. The log is read once, in order; descriptor, revoke and commit blocks
// with 32- or 64-bit tags and the checksum v2/v3 layouts are understood, and a
// transaction counts only when its commit block follows its blocks unbroken.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/ext2/Ext2BlockMap.h"
#include "fs/ext2/Ext2DirectoryBlock.h"
#include "fs/ext2/Ext2Layout.h"

namespace tarnwick {

// One committed copy of a volume block in the log.
struct Ext2JournalCopy {
    std::uint64_t block = 0;     // where the copy belongs on the volume
    std::uint32_t sequence = 0;  // its transaction
    std::uint32_t position = 0;  // the journal block that holds it
    bool escaped = false;        // its first four bytes were the journal's magic
    // The copy reads as a directory block; dotInode is the inode of its "."
    // record when it starts with one (a folder's first block).
    bool directory = false;
    std::uint32_t dotInode = 0;
};

struct Ext2JournalStats {
    std::uint64_t blocksRead = 0;
    std::uint32_t committed = 0;  // transactions
    std::uint32_t broken = 0;     // transactions cut by later writes
    std::uint64_t revoked = 0;    // revoke records seen
    // The most kept blocks' bytes held at once (those of the open
    // transaction): one per distinct block, however often it is named.
    std::uint64_t mostHeld = 0;
};

class Ext2Journal {
  public:
    // Blocks whose contents the caller wants, handed over once their
    // transaction is committed (inode-table blocks): the transaction's last
    // copy of each, once. Until then one copy per distinct block is held.
    using KeepBlock = std::function<bool(std::uint64_t block)>;
    using CommittedBlock =
        std::function<void(std::uint64_t block, std::uint32_t sequence, const std::uint8_t* data)>;

    Ext2Journal(const VolumeView& volume, const Ext2Geometry& geometry);

    // Reads the log of the journal whose inode is `journalInode`. False when
    // there is no usable journal (nothing was read). `stop` is asked now and
    // then and ends the reading early.
    bool Read(const std::uint8_t* journalInode, const Ext2DirRules& directoryRules,
              const KeepBlock& keep, const CommittedBlock& committed,
              const std::function<bool()>& stop);

    // Every committed copy, by volume block and then by transaction.
    const std::vector<Ext2JournalCopy>& Copies() const { return copies_; }
    // The copies of one volume block, oldest first.
    std::pair<const Ext2JournalCopy*, const Ext2JournalCopy*> CopiesOf(std::uint64_t block) const;
    // A copy's bytes (one block, the journal's escaping undone).
    bool ReadCopy(const Ext2JournalCopy& copy, std::vector<std::uint8_t>& into) const;
    const Ext2JournalStats& Stats() const { return stats_; }

  private:
    struct Tag {
        std::uint64_t block = 0;
        bool escaped = false;
    };
    struct Transaction {
        bool open = false;
        std::uint32_t sequence = 0;
        std::vector<Tag> tags;
        std::size_t nextTag = 0;
        std::vector<Ext2JournalCopy> blocks;
        // The bytes of the blocks the caller keeps, one copy per block (a
        // block named again replaces its earlier copy), in order of first
        // naming; `heldAt` finds a block's place.
        std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> held;
        std::unordered_map<std::uint64_t, std::size_t> heldAt;
    };

    bool ReadSuperblock();
    bool ReadLog(std::uint64_t position, std::uint64_t count, std::uint8_t* out) const;
    void Process(std::uint32_t position, const std::uint8_t* block);
    void ParseDescriptor(const std::uint8_t* block);
    void Hold(std::uint64_t block, const std::uint8_t* data);
    void Commit();
    void Drop();

    VolumeView volume_;
    Ext2Geometry geo_;
    std::vector<Ext2DataRun> runs_;
    std::uint32_t first_ = 0;
    std::uint32_t end_ = 0;
    bool sixtyFourBit_ = false;
    bool checksumV2_ = false;
    bool checksumV3_ = false;
    Ext2DirRules directoryRules_;
    const KeepBlock* keep_ = nullptr;
    const CommittedBlock* committed_ = nullptr;
    Transaction open_;
    std::vector<Ext2JournalCopy> copies_;
    Ext2JournalStats stats_;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace tarnwick
