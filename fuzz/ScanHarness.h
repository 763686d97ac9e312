// What every file-system harness does with a volume: one scan through the scan
// logic as the scan page runs it, then everything a user can do with the
// result — fill the tree on demand, click every label, read the column texts,
// search names, and save the whole root into a scratch folder. Aborts when a
// save writes anything beside that folder, so the fuzzer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fs/FileSystemScanner.h"

namespace tarnwick::fuzz {

// The scratch output folder of this process, empty between runs.
std::filesystem::path ScratchOutput();
// Aborts when anything was written beside the scratch output folder, then
// empties it.
void CheckAndClearScratch();

// Runs `mode` on the bytes as the volume `target` describes (its reader is
// replaced by one over the bytes). Returns whether the scan completed.
bool ExerciseScan(const std::uint8_t* data, std::size_t size, ScanTarget target, RecoveryMode mode);

// The advanced path of the family that reads `label`: its candidate search,
// then an advanced scan for each of the first few cluster choices with the
// first candidates, each exercised as above. False when the family has no
// advanced mode.
bool ExerciseAdvanced(const std::uint8_t* data, std::size_t size, const std::string& label);

}  // namespace tarnwick::fuzz
