#include "repair_mov/CRepairMOV.h"

namespace qv {

// Placeholder until the engine lands: finds nothing.
CRepairMOV::CRepairMOV() = default;
CRepairMOV::~CRepairMOV() = default;
void CRepairMOV::Analyze() {}
void CRepairMOV::Repair(const std::filesystem::path&, const std::filesystem::path&) {}

}  // namespace qv
