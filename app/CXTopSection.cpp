/*
 * Paints a light grey band with one label stretched over it; SetTitle stores a text key on the
 * label, so Retranslate can renew the title later.
 */
#include "app/CXTopSection.h"

#include "app/WindowTexts.h"
#include "controls/CXStatic.h"
#include "controls/Look.h"

namespace qv {

CXTopSection::CXTopSection(QWidget* parent) : QWidget(parent), title_(new CXStatic(this, kTitleId)) {
  setObjectName("topSection");
  // Without this the Window colour set below would not be painted behind the label's side margins.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, FromColorRef(0xF7F7F7));
  setPalette(pal);
  title_->setObjectName("title");
  title_->SetFontHeight(25);
  title_->SetTextColor(FromColorRef(0x4B4B4B));
  title_->SetBkColor(FromColorRef(0xF7F7F7));
  title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  title_->SetShrinkToFit(true);
  SetTitle("IDS_SELECT_VIDEO");
}

void CXTopSection::SetTitle(const std::string& textKey) { SetTextKey(title_, textKey); }

void CXTopSection::resizeEvent(QResizeEvent*) { title_->setGeometry(20, 0, width() - 40, height()); }

}  // namespace qv
