#include "app/AppState.h"

#include "disk/DdrescueMap.h"

namespace tarnwick {

bool OpenSharedReader(AppState& state, const std::string& path) {
    if (!state.reader || !state.reader->Open(path)) return false;
    auto map = state.badMaps.find(path);
    // A rescue map counts bytes of a plain image; the first page refuses it
    // for containers and checked it when it was chosen.
    if (map == state.badMaps.end() || (state.reader->Format() != SourceFormat::Raw &&
                                       state.reader->Format() != SourceFormat::SplitRaw))
        return true;
    // A mapfile that no longer reads would let unrescued areas pass as data.
    return LoadDdrescueMap(map->second, state.reader->BadSectors()).ok;
}

}  // namespace tarnwick
