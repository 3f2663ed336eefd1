// Shared set-up of the window tests: a private home folder (settings.ini,
// $tp), English texts and a clean JobState for every case.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "tests/support/Process.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"

namespace qv::test {

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REPAIR_HOME", home.path().c_str(), 1);
    ChooseLanguage(home / "settings.ini", std::filesystem::path(QV_SOURCE_DIR) / "resources" / "Lang", 1033);
    ResetJob();
  }
  void TearDown() override {
    ResetJob();
    unsetenv("QV_REPAIR_HOME");
  }
  static void ResetJob() {
    JobState& js = GetJobState();
    for (auto* f : {&js.isQuickTime, &js.messageKind, &js.dialogAnswerYes, &js.movPercent, &js.aviPercent,
                    &js.barReset, &js.saveRunning, &js.savePercent})
      f->store(0);
  }

  TempDir home;
};

// What the widget looks like: rendered as it would be on screen.
inline QImage Render(QWidget& widget) { return widget.grab().toImage(); }

// Keeps a picture of what a test drew when QV_SHOTS names a folder, so a
// person can look at it.
inline void SaveShot(const QImage& image, const QString& name) {
  if (!qEnvironmentVariableIsEmpty("QV_SHOTS")) image.save(qEnvironmentVariable("QV_SHOTS") + "/" + name + ".png");
}

}  // namespace qv::test
