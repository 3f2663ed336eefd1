/*
 * Checks how a chosen path becomes job state and labels, how repair facts become the texts of the
 * information panel, and how a message's kind and text decide its dialog. The selection tests call
 * the Select functions and read the shared JobState afterwards, while the formatting tests fill
 * RepairFacts by hand and compare whole strings. The message tests look at the layout and the
 * table of step ends, then send commands and messages and read back the kind and the Yes answer
 * held in JobState.
 */
#include <gtest/gtest.h>

#include "tests/workflow/JobTestSupport.h"
#include "workflow/Messages.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::JobTest;

TEST_F(JobTest, ExtensionDecidesTheKind) {
  // The last extension alone decides, so clip.mov.avi counts as AVI, and a name without an
  // extension falls to the AVI side with an empty ext.
  struct Case { const char* name; int quickTime; const char* ext; };
  for (const Case& c : {Case{"clip.Mp4", 1, "MP4"}, Case{"CLIP.MOV", 1, "MOV"}, Case{"clip.divx", 0, "DIVX"},
                        Case{"clip.xvid", 0, "XVID"}, Case{"clip", 0, ""}, Case{"clip.mov.avi", 0, "AVI"}}) {
    // SelectCorruptedFile raises aviRunning but does not lower it, so without this reset an AVI
    // case could pass on the 1 left by the case before it.
    GetJobState().aviRunning = 0;
    SelectCorruptedFile(fs::path("/videos") / c.name);
    JobState& js = GetJobState();
    EXPECT_EQ(js.isQuickTime.load(), c.quickTime) << c.name;
    EXPECT_EQ(js.corruptedExt, c.ext) << c.name;
    EXPECT_EQ(js.corruptedName, c.name);
    EXPECT_EQ(js.selectedPath, js.corruptedPath);
    EXPECT_EQ(js.aviRunning.load(), c.quickTime ? 0 : 1) << c.name;
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(js.corruptedLabel.rfind(c.quickTime ? "Corrupted File: " : "Path: ", 0), 0u);
  }
}

TEST_F(JobTest, ShortenedPathLabels) {
  std::string p59 = "/" + std::string(58, 'a');
  // 1 + 29 + 5 + 25 makes 60 characters. The five c are just what falls between the first 30 and
  // the last 25, so the label must lose them and nothing else.
  std::string p60 = "/" + std::string(29, 'b') + std::string(5, 'c') + std::string(25, 'd');
  EXPECT_EQ(ShortPathLabel("Corrupted File: ", p59, 60), "Corrupted File: " + p59);
  EXPECT_EQ(ShortPathLabel("Corrupted File: ", p60, 60),
            "Corrupted File: /" + std::string(29, 'b') + "..." + std::string(25, 'd'));
  // Characters, not bytes: 59 two-byte characters are shown whole.
  std::string wide;
  // The letter takes two bytes in UTF-8, so the string has 118 bytes but 59 characters; counting
  // bytes would cut it.
  for (int i = 0; i < 59; ++i) wide += "é";
  EXPECT_EQ(ShortPathLabel("Path: ", wide, 60), "Path: " + wide);
  // The healthy file's label has the higher limit of 62: 61 characters stay whole here but would
  // be cut at 60.
  EXPECT_EQ(ShortPathLabel("Healthy File: ", std::string(61, 'h'), 62), "Healthy File: " + std::string(61, 'h'));

  // These paths need not exist, as the selection only stores and shortens them.
  EXPECT_TRUE(SelectReferenceFile("/v/good.mov"));
  EXPECT_EQ(GetJobState().analysisPath, "/v/good.mov");
  EXPECT_EQ(GetJobState().referenceLabel, "Healthy File: /v/good.mov");
  EXPECT_FALSE(SelectReferenceFile(""));  // a cancelled choice clears the reference
  EXPECT_TRUE(GetJobState().referencePath.empty());
}

TEST_F(JobTest, FileInformationTexts) {
  EXPECT_EQ(FileNameValue(std::string(30, 'n')), ": " + std::string(30, 'n'));
  // 30 characters are shown whole; from 31 on the name is cut to 30 and the dots are added.
  EXPECT_EQ(FileNameValue(std::string(31, 'n')), ": " + std::string(30, 'n') + "...");

  RepairFacts aviFacts;
  // 1610612736 / 1073741824 is exactly 1.5.
  aviFacts.bytes = 1610612736;
  aviFacts.tracks = 2;
  aviFacts.codec = "XVID";
  aviFacts.microSecPerFrame = 40000;
  // 1500 frames of 40000 microseconds make 60000000 microseconds, the one minute expected below.
  aviFacts.videoFrames = 1500;
  FileInformation avi = FileInformationOf("clip.avi", aviFacts);
  EXPECT_EQ(avi.size, ": 1.50 GB");
  EXPECT_EQ(avi.tracks, ": 2");
  EXPECT_EQ(avi.codec, ": XVID");
  EXPECT_EQ(avi.rate, ": 25.00 fps");  // 40 000 microseconds per frame
  RepairFacts ntsc = aviFacts, unknown = aviFacts;
  // 1000000 / 33367 is about 29.9697, shown as 29.97. A frame time of 0 must give xx rather than a
  // division by zero.
  ntsc.microSecPerFrame = 33367;
  unknown.microSecPerFrame = 0;
  EXPECT_EQ(FileInformationOf("a.avi", ntsc).rate, ": 29.97 fps");
  EXPECT_EQ(FileInformationOf("a.avi", unknown).rate, ": xx");
  EXPECT_EQ(avi.duration, ": 00:01:00");
  aviFacts.videoFrames = 0;
  EXPECT_EQ(FileInformationOf("a.avi", aviFacts).duration, ": xx:xx:xx");

  RepairFacts movFacts;
  movFacts.quickTime = true;
  movFacts.bytes = 3u << 20;
  movFacts.tracks = 2;
  movFacts.codec = "avc1";
  movFacts.frameRate = 29.97;
  // The fraction is dropped, not rounded: 3725 seconds are 3600 + 2 * 60 + 5, so 01:02:05.
  movFacts.seconds = 3725.9;
  FileInformation mov = FileInformationOf("clip.mov", movFacts);
  EXPECT_EQ(mov.size, ": 3.00 MB");
  EXPECT_EQ(mov.tracks, ": 2");
  // The codec is upper-cased for a QuickTime file, while an AVI codec is shown as it stands in the
  // facts.
  EXPECT_EQ(mov.codec, ": AVC1");
  EXPECT_EQ(mov.rate, ": 29.97 fps");
  EXPECT_EQ(mov.duration, ": 01:02:05");
  // The terminal prints the same values bare.
  EXPECT_EQ(FileInformationOf("clip.mov", movFacts, "").codec, "AVC1");
  EXPECT_EQ(MovSizeText(uint64_t(1536) << 20), "1.50 GB");
  EXPECT_EQ(MovSizeText(1073741824ull), "1.00 GB");
  EXPECT_EQ(MovSizeText(10485760ull), "10.00 MB");
  // A QuickTime file of no length shows zeros, where the AVI case above shows xx:xx:xx.
  RepairFacts empty;
  empty.quickTime = true;
  EXPECT_EQ(FileInformationOf("c.mov", empty).duration, ": 00:00:00");

  // The path holds a single $, which must pass unchanged beside the $$ that joins the fields.
  EXPECT_EQ(AviPreviewParameters("/p/$tp/Repaired.avi", "clip.avi", 1610612736),
            "/p/$tp/Repaired.avi$$clip.avi$$1.50 GB$$0");
}

TEST_F(JobTest, MessageLayouts) {
  std::string movError = LoadText("IDS_MOVERROR4");
  std::string upper;
  for (char c : movError) upper += char(std::toupper(static_cast<unsigned char>(c)));
  // Makes sure the text has lower-case letters; otherwise the next check would not show that
  // recognition ignores case.
  ASSERT_NE(movError, upper);
  EXPECT_TRUE(IsRecognisedErrorText(upper));
  EXPECT_FALSE(IsRecognisedErrorText(LoadText("IDS_AVIERROR7")));  // not in the list
  // Accented letters must fold as well, which a byte-wise toupper in the C locale would not do.
  EXPECT_TRUE(EqualIgnoringCase("ÉTÉ À", "été à"));

  using B = DialogButton;
  std::string unhealthy = LoadText("IDS_UNHEALTHY_1");
  struct Case { int kind; std::string text; std::vector<B> buttons; bool help; bool second; };
  // Kind and text decide together: the unhealthy text gets Cancel and Share with kinds 3 and 4,
  // but Yes and No with kind 1.
  for (const Case& c : {Case{4, upper, {B::Cancel, B::Share}, true, false},
                        Case{4, unhealthy, {B::Cancel, B::Share}, true, false},
                        Case{3, unhealthy, {B::Cancel, B::Share}, true, false},
                        Case{1, unhealthy, {B::Yes, B::No}, false, false},
                        Case{2, LoadText("IDS_CANCEL_DLG_MSG"), {B::Yes, B::No}, false, false},
                        Case{3, LoadText("IDS_SAVE_COMPLETED"), {B::Ok}, false, false},
                        Case{4, LoadText("IDS_WORD5"), {B::Ok}, false, false},
                        Case{5, LoadText("IDS_ERROR9"), {B::Ok}, false, true}}) {
    MessageLayout l = LayoutForMessage(c.kind, c.text);
    EXPECT_EQ(l.buttons, c.buttons) << c.kind << " " << c.text;
    EXPECT_EQ(l.helpLines, c.help) << c.kind << " " << c.text;
    EXPECT_EQ(l.diskSpaceLine, c.second) << c.kind << " " << c.text;
    EXPECT_EQ(l.warningIcon, c.kind <= 2);
  }
}

// Every end of every step has its one entry, and only a failure shows a
// message.
TEST_F(JobTest, EveryEndOfEveryStepHasOneEntry) {
  for (JobStep step : {JobStep::Analysis, JobStep::Repair}) {
    for (RepairEnd end : {RepairEnd::Written, RepairEnd::Stopped, RepairEnd::NothingFound, RepairEnd::NoSpace,
                          RepairEnd::FileError}) {
      int found = 0;
      // Each match adds 1, so a missing entry gives 0 and a duplicate gives 2, and both fail.
      for (const EndEntry& e : EndTable()) found += e.step == step && e.end == end;
      EXPECT_EQ(found, 1) << int(step) << " " << int(end);
      const EndEntry& e = EndEntryFor(step, end);
      // A stop by the user is no failure, so its entry has kind 0 like that of a finished step.
      const bool failure = end != RepairEnd::Written && end != RepairEnd::Stopped;
      EXPECT_EQ(e.kind != 0, failure) << int(step) << " " << int(end);
    }
  }
  EXPECT_EQ(EndEntryFor(JobStep::Repair, RepairEnd::NoSpace).kind, kDiskSpaceNotice);
  EXPECT_EQ(EndEntryFor(JobStep::Repair, RepairEnd::Stopped).result, JobResult::Cancelled);
}

TEST_F(JobTest, DialogAnswers) {
  JobState& js = GetJobState();
  struct Case { int command; int before; int after; bool closes; };
  // Where before and after differ, the command has to write the answer itself; one that did
  // nothing would fail. Command 27 is the one here that leaves the dialog open.
  for (const Case& c : {Case{343, 0, 1, true}, Case{344, 1, 0, true}, Case{342, 1, 0, true},
                        Case{345, 1, 0, true}, Case{348, 1, 1, true}, Case{22320, 0, 0, true},
                        Case{8, 1, 1, true}, Case{27, 1, 1, false}}) {
    // Set afresh for each command, as a closing one resets the kind to 0 and would leave nothing
    // for the next to change.
    js.messageKind = 2;
    js.dialogAnswerYes = c.before;
    EXPECT_EQ(ApplyDialogCommand(c.command), c.closes) << c.command;
    EXPECT_EQ(js.dialogAnswerYes.load(), c.after) << c.command;
    EXPECT_EQ(js.messageKind.load(), c.closes ? 0 : 2) << c.command;
  }
  // ShowJobMessage: the kind is set while the message shows and reset after;
  // only a question can leave a Yes behind.
  int seenKind = -1;
  // The kind has to be caught while the message is up, because it is back at 0 when ShowJobMessage
  // returns.
  view.WhileShown([&] { seenKind = js.messageKind.load(); });
  view.Answer(true);
  EXPECT_TRUE(ShowJobMessage(2, "IDS_CANCEL_DLG_MSG ", "IDS_CONFIRMATION", MessageButtons::YesNo));
  EXPECT_EQ(seenKind, 2);
  EXPECT_EQ(js.dialogAnswerYes.load(), 1);
  EXPECT_EQ(js.messageKind.load(), 0);
  // The Yes of the question before is still stored, and another is ready. Kind 4 is no question,
  // so despite the YesNo buttons the call returns false and the stored answer ends at 0.
  view.Answer(true);
  EXPECT_FALSE(ShowJobMessage(4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo));
  EXPECT_EQ(js.dialogAnswerYes.load(), 0);

  for (const CatalogueEntry& e : MessageCatalogue()) EXPECT_NE(LoadText(e.textKey), "") << e.textKey;
}

}  // namespace
}  // namespace qv
