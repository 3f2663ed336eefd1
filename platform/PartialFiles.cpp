#include "platform/PartialFiles.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace qv {

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;

enum SlotState { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot g_slots[kSlots];

// This run's folder and its lock file, when held.
std::atomic<int> g_runFolderState{kFree};
char g_runFolder[kPathBytes];
char g_runLock[kPathBytes];

// Set for good by RemovePartialFilesNow; files being created now.
std::atomic<int> g_ending{0};
std::atomic<int> g_creating{0};

}  // namespace

int RegisterPartialFile(const std::filesystem::path& path) {
  const std::string& p = path.native();
  if (p.empty() || p.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, p.c_str(), p.size() + 1);
    g_slots[i].state.store(kHeld);
    return i;
  }
  return -1;
}

void ForgetPartialFile(int handle) {
  if (handle >= 0 && handle < kSlots) g_slots[handle].state.store(kFree);
}

void RegisterRunFolder(const std::filesystem::path& folder) {
  const std::string& p = folder.native();
  const std::string lock = (folder / ".lock").native();
  if (p.empty() || lock.size() >= kPathBytes) return;
  int expected = kFree;
  if (!g_runFolderState.compare_exchange_strong(expected, kFilling)) return;
  std::memcpy(g_runFolder, p.c_str(), p.size() + 1);
  std::memcpy(g_runLock, lock.c_str(), lock.size() + 1);
  g_runFolderState.store(kHeld);
}

void ForgetRunFolder() {
  int expected = kHeld;
  g_runFolderState.compare_exchange_strong(expected, kFree);
}

PartialFileCreation::PartialFileCreation() {
  g_creating.fetch_add(1);
  allowed_ = g_ending.load() == 0;
}

PartialFileCreation::~PartialFileCreation() { g_creating.fetch_sub(1); }

void RemovePartialFilesNow() {
  // A creation that began before this point may still be making its file:
  // wait for it (at most half a second, in case this interrupted the very
  // thread that creates), then remove. Later creations are refused.
  g_ending.store(1);
  const timespec pause{0, 1000000};
  for (int waited = 0; g_creating.load() != 0 && waited < 500; ++waited) ::nanosleep(&pause, nullptr);
  for (Slot& s : g_slots)
    if (s.state.load() == kHeld) ::unlink(s.path);
  if (g_runFolderState.load() == kHeld) {
    ::unlink(g_runLock);
    ::rmdir(g_runFolder);
  }
}

}  // namespace qv
