// Every run of either program (the window, the terminal program) keeps its
// work files in a folder of its own inside the work folder "$tp", so that no
// run ever reads, replaces or removes another run's files. A run folder is
// made with mkdtemp (mode 0700) and holds ".lock", locked (flock) for the life
// of the run: a lock that can be taken belongs to a run that is gone, however
// it ended (SIGKILL included), and the folder is removed by the next run of
// either program that starts.
//
// The work folder itself must be private: a folder (not a link) of this user
// that no other user can write. When there is no folder of the user to put
// it in (no home, no cache or runtime folder), each run's folder is made with
// mkdtemp in the system's temporary folder instead, named
// "qv-repair-<uid>-XXXXXX", and the runs gone are found there by that name.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

enum class WorkFolderProblem {
  None,
  CannotCreate,    // the folder could not be made (error tells why)
  NotAFolder,      // a link or something else than a folder stands at its name
  OtherOwner,      // it belongs to another user
  OthersCanWrite,  // its group or everybody may write in it
};

struct WorkFolderStatus {
  WorkFolderProblem problem = WorkFolderProblem::None;
  int error = 0;                 // the system's error number of CannotCreate
  std::filesystem::path folder;  // the work folder ("$tp"), or the run folder that failed
  bool Ready() const { return problem == WorkFolderProblem::None; }
  // Why the folder is refused, in English, with its path.
  std::string Describe() const;
};

// Takes this run's folder when it has none yet in the current work folder
// (the work folder follows QV_REPAIR_HOME, which tests change): makes the
// work folder when missing, checks that it is private, removes the folders of
// runs that are gone, and makes and locks this run's folder. Nothing is made
// inside a work folder that is refused.
WorkFolderStatus OpenRunFolder();

// Removes this run's folder and its files and lets its lock go (the end of a
// run). A later WorkFolder() makes a new one.
void CloseRunFolder();

// This run's work folder (opened on first use). When the work folder is
// refused, a path under which nothing can ever be created.
std::filesystem::path RunFolder();

// True when `path` lies inside the work folder of any run (this run's, or
// another's, living or gone): the files there are the runs' own.
bool IsInWorkArea(const std::filesystem::path& path);

}  // namespace qv
