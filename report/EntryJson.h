// The JSON forms of an entry's times, identity and attribute bits, shared by
// listings and save reports.
#pragma once

#include <nlohmann/json.hpp>

#include "fs/EntryFacts.h"

namespace tarnwick {

// {"iso": "2024-03-05T10:20:30Z", "zone": "utc"|"offset"|"local"} (and
// "offsetMinutes" for "offset").
nlohmann::json TimeJson(const EntryTime& time);
// {"created": ..., "accessed": ..., "modified": ..., "changed": ...}, the
// ones the volume records.
nlohmann::json TimesJson(const EntryTimes& times);
// {"kind": "inode", "number": 12}
nlohmann::json IdentityJson(const EntryIdentity& identity);
// {"dos": 32} or {"mode": 33188, "uid": 0, "gid": 0}, the ones known.
nlohmann::json AttributeBitsJson(const EntryAttributeBits& bits);

}  // namespace tarnwick
