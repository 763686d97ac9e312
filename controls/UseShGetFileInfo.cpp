// Headless icon lookup: a table of icon kinds filled as names are seen.
#include "controls/UseShGetFileInfo.h"

namespace tarnwick {

CUseShGetFileInfo::CUseShGetFileInfo() {
    kinds_.push_back(IconKind{false, ""});
    kinds_.push_back(IconKind{true, ""});
}

std::vector<IconKind> CUseShGetFileInfo::GetSystemImageList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kinds_;
}

int CUseShGetFileInfo::GetFolderIconIndex() {
    return kFolderIndex;
}

std::string CUseShGetFileInfo::ExtensionOf(const std::string& name) {
    // Only the last path component counts, should a name carry separators.
    const auto separator = name.find_last_of("/\\");
    const std::string last = separator == std::string::npos ? name : name.substr(separator + 1);
    const auto dot = last.rfind('.');
    // "README", "name." and ".profile" have no extension to go by.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return std::string();
    std::string extension = last.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

int CUseShGetFileInfo::GetFileIconIndex(const std::string& name, bool small) {
    const std::string extension = ExtensionOf(name);
    if (extension.empty() || extension.size() > kMaxExtensionLength) return kGenericFileIndex;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = byExtension_.find(extension);
    if (found != byExtension_.end()) return found->second;
    if (kinds_.size() >= kMaxKinds) return kGenericFileIndex;
    const int index = static_cast<int>(kinds_.size());
    kinds_.push_back(IconKind{false, extension});
    byExtension_.emplace(extension, index);
    return index;
}

}  // namespace tarnwick
