// The top section: the stage title on a light band.
#pragma once

#include <QWidget>

#include <string>

namespace qv {

class CXStatic;

class CXTopSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTitleId = 61255;

  explicit CXTopSection(QWidget* parent = nullptr);

  void SetTitle(const std::string& textKey);
  CXStatic* Title() const { return title_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CXStatic* title_;
};

}  // namespace qv
