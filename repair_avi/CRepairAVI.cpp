#include "repair_avi/CRepairAVI.h"

#include "platform/Folders.h"

namespace qv {

// Placeholder until the engine lands: repairs nothing.
CRepairAVI::CRepairAVI() = default;
CRepairAVI::~CRepairAVI() = default;
bool CRepairAVI::Repair() { return false; }
std::filesystem::path CRepairAVI::RepairedPath() { return WorkFolder() / "Repaired.avi"; }

}  // namespace qv
