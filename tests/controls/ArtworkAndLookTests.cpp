/*
 * Checks that named artwork loads at the agreed logical sizes, stays sharp when scaled up and
 * draws nothing when absent, and that the colour and font helpers give the values a label is then
 * painted with. The artwork tests work on images in memory without a window. The label test
 * renders a widget and reads its pixels back, so it covers the helpers and their use in painting
 * together.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>

#include "controls/CGdiPlusBitmap.h"
#include "controls/CXStatic.h"
#include "controls/Look.h"
#include "tests/controls/GuiTestSupport.h"

namespace qv::test {
namespace {

TEST(Artwork, EveryAgreedPieceLoadsAtItsSize) {
  struct Piece {
    std::string name;
    QSize size;
  };
  std::vector<Piece> pieces = {
      {"logo", {303, 43}},           {"button-normal", {121, 40}},      {"button-hover", {121, 40}},
      {"button-pressed", {121, 40}}, {"button-disabled", {121, 40}},    {"picture-idle", {400, 200}},
      {"picture-working", {400, 200}}, {"add-file", {292, 70}},         {"add-file-hover", {292, 70}},
      {"dialog-warning", {70, 62}},  {"dialog-information", {70, 62}}, {"menu-help", {16, 16}},
      {"menu-support", {16, 16}},    {"menu-about", {16, 16}},
  };
  // Each name adds a resting and a hover piece, so these seven names add 14 pieces to the 14
  // listed above.
  for (const char* title : {"close", "maximize", "restore", "minimize", "menu", "help", "home"}) {
    pieces.push_back({std::string("title-") + title, {24, 24}});
    pieces.push_back({std::string("title-") + title + "-hover", {24, 24}});
  }
  for (const Piece& piece : pieces) {
    CGdiPlusBitmap image(QString::fromStdString(piece.name));
    EXPECT_FALSE(image.IsEmpty()) << piece.name;
    EXPECT_EQ(image.Size(), piece.size) << piece.name;
  }
  CGdiPlusBitmap icon("app-icon");
  ASSERT_FALSE(icon.IsEmpty());
  // The icon has no agreed size: it only has to be square and convert to a usable icon.
  EXPECT_EQ(icon.Size().width(), icon.Size().height());
  EXPECT_FALSE(icon.Icon().isNull());
}

TEST(Artwork, MissingArtworkIsEmptyAndDrawsNothing) {
  CGdiPlusBitmap image;
  EXPECT_FALSE(image.Load("no-such-picture"));
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_TRUE(image.Size().isEmpty());
  QImage canvas(20, 20, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  image.Draw(painter, QRectF(0, 0, 20, 20));
  // Ending the painter first makes sure its drawing has reached the canvas before the pixel is
  // read.
  painter.end();
  EXPECT_EQ(canvas.pixelColor(10, 10), QColor(Qt::white));
}

TEST(Artwork, DrawnFromItsVectorsAtTheScreensDensity) {
  CGdiPlusBitmap image("dialog-information");
  QPixmap twice = image.Pixmap(QSize(70, 62), 2.0);
  EXPECT_EQ(twice.size(), QSize(140, 124));
  EXPECT_EQ(twice.deviceIndependentSize(), QSizeF(70, 62));
  // A sharp edge: the circle's fill meets transparency within one device pixel.
  QImage img = twice.toImage();
  // Row 62 is the middle of the 124 rows, where the circle's outline runs nearly upright. The row
  // crosses it on the left and on the right, so four partly transparent pixels allow two per
  // crossing. A small bitmap stretched to this size would blur over more.
  int partial = 0;
  for (int x = 0; x < img.width(); ++x) {
    int a = qAlpha(img.pixel(x, 62));
    if (a > 0 && a < 255) ++partial;
  }
  EXPECT_LE(partial, 4);
}

TEST(Look, WindowsColourValuesAreBlueGreenRed) {
  // The lowest byte is red: 0xA36C31 splits into blue A3, green 6C and red 31.
  EXPECT_EQ(FromColorRef(0xA36C31), QColor(0x31, 0x6C, 0xA3));
  EXPECT_EQ(FromColorRef(0xEF8700), QColor(0x00, 0x87, 0xEF));
  EXPECT_EQ(FromColorRef(0x0000FF), QColor(0xFF, 0x00, 0x00));
}

TEST(Look, LayoutFontsAreTheDesktopFontAtProportionateSizes) {
  const QString desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  QFont f20 = UiFont(20), f25 = UiFont(25), f35 = UiFont(35);
  EXPECT_EQ(f20.family(), desktop);
  // A requested family name does not replace the desktop family, but "Semibold" in it still sets
  // the weight, as checked below.
  EXPECT_EQ(UiFont(20, "Trebuchet MS").family(), desktop);
  EXPECT_LT(f20.pixelSize(), f25.pixelSize());
  EXPECT_LT(f25.pixelSize(), f35.pixelSize());
  // A height-20 font's lines fit the layout's 20-pixel labels.
  EXPECT_LE(QFontMetrics(f20).height(), 22);
  EXPECT_GE(QFontMetrics(f20).height(), 14);
  EXPECT_EQ(UiFont(20, "Segoe UI Semibold").weight(), QFont::DemiBold);
  EXPECT_EQ(f20.weight(), QFont::Normal);
}

class CXStaticTest : public GuiTest {};

TEST_F(CXStaticTest, OwnColoursAndFont) {
  CXStatic label("Select your video", nullptr, 61255);
  label.resize(200, 30);
  label.SetBkColor(FromColorRef(0xF7F7F7));
  label.SetTextColor(FromColorRef(0x4B4B4B));
  EXPECT_EQ(label.Id(), 61255);
  label.SetFontHeight(25);
  EXPECT_EQ(label.font().pixelSize(), UiFont(25).pixelSize());
  label.SetFontName("Segoe UI Semibold");
  EXPECT_EQ(label.font().weight(), QFont::DemiBold);
  // Changing the name must keep the height set before it.
  EXPECT_EQ(label.font().pixelSize(), UiFont(25).pixelSize());

  QImage img = Render(label);
  EXPECT_EQ(img.pixelColor(199, 1), QColor(0xF7, 0xF7, 0xF7));
  // Smoothing blends glyph edges with the background, so the search needs just one pixel of the
  // exact text colour.
  bool textColour = false;
  for (int x = 0; x < 200 && !textColour; ++x)
    for (int y = 0; y < 30 && !textColour; ++y) textColour = img.pixelColor(x, y) == QColor(0x4B, 0x4B, 0x4B);
  EXPECT_TRUE(textColour);
}

}  // namespace
}  // namespace qv::test
