// The window tests' entry: one QApplication for every case, on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise (the screenshot tour runs the
// same cases on a real X server).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
