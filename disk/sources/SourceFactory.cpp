/*
 * Turns a path into an opened reader. DetectSourceFormat picks the format by content, then the
 * matching source class is built and opened. OpenedSource carries either the reader or the reason
 * it failed, together with the format, which is recorded even on failure so a caller can word its
 * message.
 */
#include "disk/sources/SourceFactory.h"

#include <cstring>

#include "disk/FileReadSeek.h"
#include "disk/sources/EwfSource.h"
#include "disk/sources/QcowSource.h"
#include "disk/sources/SourceName.h"
#include "disk/sources/SplitRawSource.h"
#include "disk/sources/VhdiSource.h"
#include "disk/sources/VmdkSource.h"

namespace tarnwick {
namespace {

// Used for the container formats that report no segment count; segments keeps its default of 1 for
// them.
template <typename Source>
void OpenWith(OpenedSource& opened, const std::string& path) {
    auto source = std::make_unique<Source>();
    if (source->Open(path)) {
        opened.source = std::move(source);
    } else {
        opened.error = source->Error();
    }
}

}  // namespace

OpenedSource OpenSource(const std::string& path, Reporter* reporter) {
    OpenedSource opened;
    const DetectedFormat detected = DetectSourceFormat(path);
    opened.format = detected.format;
    switch (detected.format) {
        case SourceFormat::Raw: {
            auto file = std::make_unique<FileReadSeek>(reporter);
            if (file->Open(path))
                opened.source = std::move(file);
            else
                opened.error = "cannot open " + path + ": " + std::strerror(file->OpenError());
            break;
        }
        case SourceFormat::SplitRaw: {
            auto split = std::make_unique<SplitRawSource>();
            if (split->Open(path)) {
                opened.segments = split->SegmentCount();
                opened.source = std::move(split);
            } else {
                opened.error = split->Error();
            }
            break;
        }
        case SourceFormat::Ewf: {
            auto ewf = std::make_unique<EwfSource>();
            if (ewf->Open(path)) {
                opened.segments = ewf->SegmentCount();
                opened.source = std::move(ewf);
            } else {
                opened.error = ewf->Error();
            }
            break;
        }
        case SourceFormat::Qcow:
            OpenWith<QcowSource>(opened, path);
            break;
        case SourceFormat::Vmdk:
            OpenWith<VmdkSource>(opened, path);
            break;
        case SourceFormat::Vhd:
        // Both VHD generations go to the one libvhdi reader.
        case SourceFormat::Vhdx:
            OpenWith<VhdiSource>(opened, path);
            break;
        case SourceFormat::Unsupported:
            // The note from detection says why, e.g. that a logical evidence file holds files
            // rather than a disk.
            opened.error = "cannot open " + BaseName(path) + ": " + detected.note;
            break;
    }
    return opened;
}

}  // namespace tarnwick
