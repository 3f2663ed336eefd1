// Starting programs with an argument vector, never a shell; the error codes
// of failed starts; web pages only for http/https addresses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/Launch.h"
#include "tests/support/StandIn.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Arguments a shell would split, expand or run.
const std::vector<std::string> kAwkwardArguments = {
    "two words", "$(touch pwned)", "`touch pwned`", "a;touch pwned", "'\"\\", "--option", "", "new\nline", "*"};

TEST(Launch, ArgumentsArriveExactlyAndNothingGoesThroughAShell) {
  test::StandIns standIns;
  test::TempDir folder;
  fs::path tool = standIns.Make("tool");
  StartedProgram p = StartProgram(tool, kAwkwardArguments, {folder.path()});
  ASSERT_TRUE(p.Started()) << p.result;
  auto records = standIns.WaitFor("tool", 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, kAwkwardArguments);
  // A helper process between the test and the tool would show up here as a different process id.
  EXPECT_EQ(records[0].pid, p.pid);
  // The recorded folder may have its links resolved, so the expected one is made canonical before
  // the two are compared.
  EXPECT_EQ(fs::path(records[0].folder), fs::canonical(folder.path()));
  Forget(p);
  // Had a shell run one of the touch arguments, the file would appear in the current folder of the
  // program or of the test, so both are checked.
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(Launch, FailedStartsGiveTheTablesCodes) {
  test::TempDir dir;
  fs::path notExecutable = dir / "plain";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  fs::path garbage = dir / "garbage";
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the E of
  // ELF would become part of \x7f.
  std::ofstream(garbage) << "\x7f" "ELF not really";
  // With the execute bit set, the start gets past the permission check and fails on the contents
  // instead; the plain file above lacks that bit.
  fs::permissions(garbage, fs::perms::owner_all);
  struct Case {
    fs::path program;
    fs::path folder;
    int code;
  } cases[] = {
      {dir / "missing", {}, kStartFileNotFound},
      {"qv-no-such-program-anywhere", {}, kStartFileNotFound},
      {"/bin/true", dir / "no-such-folder", kStartPathNotFound},
      {notExecutable, {}, kStartAccessDenied},
      {dir.path(), {}, kStartAccessDenied},
      {garbage, {}, kStartBadFormat},
  };
  for (const Case& c : cases) {
    StartedProgram p = StartProgram(c.program, {}, {c.folder});
    EXPECT_EQ(p.result, c.code) << c.program;
    EXPECT_EQ(p.pid, -1);
  }
  EXPECT_EQ(StartErrorText(kStartFileNotFound), "The specified file was not found.");
  EXPECT_EQ(StartErrorText(kStartPathNotFound), "The specified path was not found.");
  EXPECT_EQ(StartErrorText(32), "The specified DLL was not found.");
  // Codes without a text give an empty string, the success code included. The casts give the list
  // a single element type.
  for (int unlisted : {int(kStartRefused), 1, 4, 33, int(kStarted)}) EXPECT_EQ(StartErrorText(unlisted), "") << unlisted;
}

TEST(Launch, HandOverReachesTheProgramsInputAndEndStopsIt) {
  test::StandIns standIns;
  fs::path player = standIns.Make("player", true);
  StartOptions options;
  options.withInput = true;
  StartedProgram p = StartProgram(player, {"x"}, options);
  ASSERT_TRUE(p.Started());
  // The length is explicit because the second byte is zero and would end a C string: 3 raw bytes,
  // a space and 6 letters make 10.
  const std::string bytes("\x01\x00\xff record", 10);
  ASSERT_TRUE(HandOver(p, bytes.data(), bytes.size()));
  auto records = standIns.WaitFor("player", 1, true);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].input, bytes);
  EXPECT_TRUE(IsRunning(p));
  // End resets the id to -1, so a copy is kept to watch the process by.
  const pid_t pid = p.pid;
  End(p);
  EXPECT_EQ(p.pid, -1);
  // The process may outlive the call to End for a moment, so its exit is polled for at most 30
  // seconds.
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (test::ProcessAlive(pid) && std::chrono::steady_clock::now() < cap)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(test::ProcessAlive(pid));
  // Nothing to hand to a program that has gone.
  EXPECT_FALSE(HandOver(p, bytes.data(), bytes.size()));
}

TEST(Launch, OnlyHttpAndHttpsAddressesAreWebPages) {
  for (const char* yes : {"https://qv-repair.example/help", "http://example.org", "HTTPS://Example.org/a?b=c#d"})
    EXPECT_TRUE(IsWebAddress(yes)) << yes;
  // Near misses: an empty host, a single missing pair of slashes, a leading space, and a space or
  // newline inside the address.
  for (const char* no : {"", "https://", "http:///etc/passwd", "file:///etc/passwd", "/etc/passwd",
                         "javascript:alert(1)", "ftp://example.org", " https://example.org",
                         "https://example.org/a b", "https://example.org/\n", "--help", "smb://host/share",
                         "https:example.org"})
    EXPECT_FALSE(IsWebAddress(no)) << no;
}

TEST(Launch, WebPagesAndFilesGoToXdgOpen) {
  test::StandIns standIns;
  standIns.Make("xdg-open");
  standIns.FirstOnPath();
  // Results above 32 count as started; 32 itself is still an error code with a text of its own.
  EXPECT_GT(OpenWebPage("https://qv-repair.example/manual"), 32);
  EXPECT_EQ(OpenWebPage("file:///etc/passwd"), kStartRefused);
  EXPECT_EQ(OpenWithDesktop(standIns.Folder() / "missing.mov"), kStartFileNotFound);
  test::TempDir dir;
  // The leading dash, space, semicolon and $(x) must all reach the opener inside one argument.
  fs::path movie = dir / "-a movie; $(x).mov";
  std::ofstream(movie) << "m";
  EXPECT_GT(OpenWithDesktop(movie), 32);
  auto records = standIns.WaitFor("xdg-open", 2);
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::vector<std::string>> args = {records[0].args, records[1].args};
  // The two openers run independently and may record in either order. Sorted, the file's path
  // comes first, as '/' is below the 'h' of https.
  std::sort(args.begin(), args.end());
  EXPECT_EQ(args[0], std::vector<std::string>{movie.string()});
  EXPECT_EQ(args[1], std::vector<std::string>{"https://qv-repair.example/manual"});

  // With no opener to be found on the path, the same address that opened above now reports a
  // missing association, not a missing file.
  standIns.EmptyPath();
  EXPECT_EQ(OpenWebPage("https://qv-repair.example/manual"), kStartNoAssociation);
}

}  // namespace
}  // namespace qv
