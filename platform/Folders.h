// Where the program finds its shipped data and keeps its settings and work files.
//
//  - program folder: the folder of the running executable;
//  - data folder (Lang/ and other shipped files): the program folder when it
//    holds Lang/, else <prefix>/share/qv-repair beside an installed bin/;
//  - settings.ini and the work folder "$tp": beside the program when it is
//    not installed (its folder holds Lang/) and that folder is writable
//    (portable use); otherwise
//    $XDG_CONFIG_HOME/qv-repair/settings.ini and $XDG_CACHE_HOME/qv-repair/$tp.
//  - QV_REPAIR_HOME, when set, holds both settings.ini and $tp.
#pragma once

#include <filesystem>

namespace qv {

std::filesystem::path ProgramFolder();
std::filesystem::path DataFolder();
std::filesystem::path SettingsFile();
// The work folder "$tp"; created when missing (returns the path either way).
std::filesystem::path WorkFolder();

}  // namespace qv
