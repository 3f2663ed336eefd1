// Where the program finds its shipped data and keeps its settings and work files.
//
//  - program folder: the folder of the running executable;
//  - data folder (Lang/ and other shipped files): the program folder when it
//    holds Lang/, else <prefix>/share/qv-repair beside an installed bin/;
//  - settings.ini and the work folder "$tp": beside the program when it is
//    not installed (its folder holds Lang/) and that folder is writable
//    (portable use); otherwise
//    $XDG_CONFIG_HOME/qv-repair/settings.ini and $XDG_CACHE_HOME/qv-repair/$tp
//    (~/.config and ~/.cache when those are not set, the home folder taken
//    from the user database when HOME is not set either; then the work
//    folder goes to $XDG_RUNTIME_DIR/qv-repair/$tp, and settings.ini nowhere).
//  - QV_REPAIR_HOME, when set, holds both settings.ini and $tp.
// Each run keeps its work files in a folder of its own inside $tp
// (platform/RunFolder.h).
#pragma once

#include <filesystem>

namespace qv {

std::filesystem::path ProgramFolder();
std::filesystem::path DataFolder();
std::filesystem::path SettingsFile();
// The work folder "$tp" that holds the runs' folders (not made here); empty
// when the user has no folder of their own for it.
std::filesystem::path WorkFolderRoot();
// This run's own work folder inside $tp (RunFolder() of platform/RunFolder.h).
std::filesystem::path WorkFolder();

}  // namespace qv
