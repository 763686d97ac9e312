// Signature files on arbitrary bytes, read as a user file and as the default
// file.
#include "core/Reporter.h"
#include "fuzz/FuzzTargets.h"
#include "raw/SignatureFile.h"

namespace tarnwick::fuzz {
namespace {

int FuzzSignatures(const std::uint8_t* data, std::size_t size) {
    ReadSignatureRecords(data, size, false, NullReporter());
    ReadSignatureRecords(data, size, true, NullReporter());
    return 0;
}

const FuzzRegistration registration("signatures", FuzzSignatures);

}  // namespace
}  // namespace tarnwick::fuzz
