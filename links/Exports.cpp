// The library's whole interface: three plain C functions. They report
// nothing to their caller; a failure is shown as a message box owned by the
// caller's window when the caller runs a Qt application, and written to
// standard error otherwise.
#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>

#include "links/CLinksApp.h"
#include "platform/Launch.h"

#include "ProjectInfo.h"

#define QV_LINKS_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv {
namespace {

namespace fs = std::filesystem;

// The caller's window, when it is a window of this process's Qt application.
QWidget* OwnerWidget(void* owner) {
  if (!owner || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  // Only a pointer the application knows as one of its widgets is used.
  for (QWidget* w : QApplication::allWidgets())
    if (static_cast<void*>(w) == owner) return w;
  return nullptr;
}

void ShowFailure(void* owner, int code) {
  const std::string text = StartErrorText(code);
  if (text.empty()) return;
  const std::string caption = LinksApp().Text("IDS_RUNNING3");
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, OwnerWidget(owner));
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return;
  }
  if (caption.empty())
    std::fprintf(stderr, "%s\n", text.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// The user guide: beside this library's own file, or, installed, in the
// shipped data folder (<prefix>/lib/qv-repair -> <prefix>/share/qv-repair).
fs::path HelpFile() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&HelpFile), &info) || !info.dli_fname) return "qv-guide.html";
  std::error_code ec;
  const fs::path folder = fs::absolute(info.dli_fname, ec).parent_path();
  const fs::path beside = folder / "qv-guide.html";
  const fs::path installed = folder.parent_path().parent_path() / "share" / "qv-repair" / "qv-guide.html";
  if (!fs::exists(beside, ec) && folder.filename() == "qv-repair" && fs::exists(installed, ec)) return installed;
  return beside;
}

}  // namespace
}  // namespace qv

QV_LINKS_EXPORT void OnSupport(void* owner) {
  const int result = qv::OpenWebPage(QV_SUPPORT_PAGE);
  if (result <= 32) qv::ShowFailure(owner, result);
}

QV_LINKS_EXPORT void OnHelpSite(void* owner) {
  const int result = qv::OpenWithDesktop(qv::HelpFile());
  if (result <= 32) qv::ShowFailure(owner, result);
}

QV_LINKS_EXPORT int OnUserManagement() { return 0; }
