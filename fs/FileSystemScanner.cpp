/*
 * Builds the ScanTarget for a volume-list record: its byte view on the source, label, kind and
 * formatted flag; advanced choices stay empty.
 */
#include "fs/FileSystemScanner.h"

#include "disk/VolumeRecord.h"

namespace tarnwick {

ScanTarget ScanTargetFor(readWriteInterface* source, const VolumeRecord& volume,
                         bool driveFormatted) {
    ScanTarget target;
    target.volume = ViewOfVolume(source, volume);
    target.fileSystem = volume.fileSystem;
    target.kind = volume.kind;
    target.driveFormatted = driveFormatted;
    return target;
}

}  // namespace tarnwick
