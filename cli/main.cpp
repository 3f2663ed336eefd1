/*
 * Describes the command line to CLI11, parses it and hands over to one of three commands, whose
 * return value becomes the exit status. The options are bound to local variables that parsing
 * fills in, so these must stay alive until parsing is done. A command line that does not parse
 * ends the program before any command runs.
 */
#include <fcntl.h>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"

// The loop below has to count upwards: open returns the lowest free descriptor, so once 0 to fd -
// 1 are taken it can only return fd. With 0 open and 1 closed, for example, /dev/null lands on 1.
// A failed open gives -1, which also differs from fd and ends the program with 2.
int main(int argc, char** argv) {
  // Standard input, output and error are open from here on, if only on
  // /dev/null: a file opened later must never become one of them (the
  // status text would go into it).
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd) return 2;
  CLI::App app{"qv-repair-cli: repairs damaged MOV/MP4 and AVI recordings"};
  // Exactly one subcommand must be given, which is what lets the last return below assume repair.
  app.require_subcommand(1);

  std::string infoPath;
  bool infoJson = false;
  auto* info = app.add_subcommand("info", "Show what the container model finds in a QuickTime/MP4 file");
  info->add_option("FILE", infoPath, "file to examine")->required();
  info->add_flag("--json", infoJson, "print JSON instead of text");

  qv::cli::RepairOptions repair;
  auto* rep = app.add_subcommand("repair", "Repair damaged files");
  rep->add_option("DAMAGED", repair.damaged, "damaged files")->required();
  rep->add_option("--reference", repair.reference, "healthy file from the same camera");
  auto* out = rep->add_option("--output", repair.output, "where to save the repaired file");
  // The exclusion works both ways: --output and --output-dir together are a parse error in either
  // order.
  rep->add_option("--output-dir", repair.outputDir, "folder for the repaired files")->excludes(out);
  rep->add_option("--lang", repair.lang, "language of the messages");
  rep->add_flag("--force", repair.force, "overwrite an existing output file");
  rep->add_flag("--json", repair.json, "print one JSON result object per file");
  rep->add_flag("--no-remember", repair.noRemember,
                "neither use the remembered cameras nor remember the reference");

  qv::cli::CamerasOptions cameras;
  auto* cams = app.add_subcommand("cameras", "List, learn or forget the remembered cameras");
  auto* learn = cams->add_option("--learn", cameras.learn, "healthy files to remember, without repairing anything");
  cams->add_option("--forget", cameras.forget, "the name (or id) of a remembered camera to forget")->excludes(learn);
  cams->add_flag("--json", cameras.json, "print JSON instead of text");
  rep->footer(
      "Without --output or --output-dir the repaired file is saved as <name>_repaired.mov (or .avi)\n"
      "beside the damaged file. Ctrl-C stops the repair; a second Ctrl-C quits at once.\n"
      "A healthy file that served a repair is remembered: later recordings of that camera repair\n"
      "without --reference (see the cameras command).\n\n"
      "Exit status:\n"
      "  0    repaired and saved\n"
      "  1    nothing could be repaired\n"
      "  2    usage or file errors (an existing output without --force, a missing file, ...)\n"
      "  3    a reference is needed: run again with --reference HEALTHY\n"
      "  4    not enough disk space\n"
      "  130  cancelled");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help by throwing too; exit prints the text and returns 0 for it. Its various
    // error codes are folded into 2, the status the repair help lists for usage errors.
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  // A subcommand tests true when it was named on the command line.
  if (*info) return qv::cli::RunInfoCommand(infoPath, infoJson);
  if (*cams) return qv::cli::RunCamerasCommand(cameras);
  return qv::cli::RunRepairCommand(repair);
}
