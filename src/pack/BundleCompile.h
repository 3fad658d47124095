#pragma once
// The packer's compile job: asset bundles from the bundle folders (each source compiled
// by its SourceCompiler or streamed as it is) and script bundles from Lua/.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pack/BuildState.h"

namespace pack {

// The output of one bundle folder: StreamingAssets/<bundle file>.
Output BundleOutput(const Bundle& b, uint64_t limit);

// Script bundles as the Lua host looks for them: "A/B/C.lua" goes into
// "lua/lua_a_b.abpak" as the entry "a/b/c.lua"; top-level scripts into "lua/lua.abpak".
// Keyed by bundle key ("lua_a_b"); refuses scripts whose names differ only in case.
std::map<std::string, std::vector<SourceFile>> GroupScripts(const std::vector<SourceFile>& scripts, uint64_t limit);

// The output of one script bundle: StreamingAssets/lua/<key>.abpak.
Output ScriptBundleOutput(const std::string& key, const std::vector<SourceFile>& files, uint64_t limit);

}  // namespace pack
