// One named record as the ext2/3/4 parser sees it: a name from a directory
// entry (live or removed), the inode it names, and first-child/next-sibling
// links into the folder tree.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// What stands between a record and a whole copy of its contents.
enum class Ext2Condition : std::uint8_t {
    Whole,              // nothing known against it
    Encrypted,          // fscrypt: saved as stored, not decrypted
    InlineElsewhere,    // inline data continued outside the inode
    Special,            // device, FIFO or socket: nothing to save
    Overwritten,        // a deleted file whose blocks now belong to live files
    PartlyOverwritten,  // some of them do
    InodeReused,        // a removed name whose inode now belongs to another file
    Lost,               // a deleted file whose inode no longer says where its data was
};

struct Ext2Entry {
    // Name bytes as stored in the directory entry (ext volumes store bytes,
    // normally UTF-8); empty until a directory entry names the inode.
    std::string name;
    // The record's key: inode number - 1 for the first name of an inode (the
    // inode's position over all inode tables); further names of an inode
    // (hard links, removed names) and the synthetic folders get keys above
    // every inode's.
    std::uint32_t entryKey = 0;
    // The inode the record names; 0 for the synthetic folders.
    std::uint32_t inode = 0;
    // entryKey of the containing folder; -1 for none.
    std::int32_t parentKey = -1;
    std::uint16_t mode = 0;
    // The inode's bytes are read from its slot in the inode tables (the
    // synthetic folders and removed names whose inode another file has taken
    // since have none).
    bool inTable = false;
    // A deleted file or folder, or a record inside a deleted folder.
    bool deleted = false;
    std::uint64_t size = 0;
    // entryKey of the first child (-1 for none) and of the next sibling (a
    // value below 1 ends the chain).
    std::int32_t firstChild = -1;
    std::int32_t nextSibling = -1;
    Ext2Condition condition = Ext2Condition::Whole;
    // The earlier copy of the inode the record is read from (an index into
    // the parser's inode copies); -1 for the inode table's own.
    std::int32_t version = -1;
    // The file-list columns of a live inode, kept from the table pass so that
    // a listing need not read the inode again: its mode, and its change,
    // access and modification times as the low 32 bits of the seconds and
    // two bits each of the epochs above them.
    bool columnsKept = false;
    std::uint8_t timeEpochs = 0;
    std::uint16_t inodeMode = 0;
    std::uint32_t timeLow[3] = {0, 0, 0};
};

// The key of the synthetic "ROOT" record. Entries of the root directory carry
// the root's raw inode number (2) as their parent, so they hang under it.
inline constexpr std::uint32_t kExt2RootKey = 2;

}  // namespace tarnwick
