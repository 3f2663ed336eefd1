// Build-time helper: renders the application icon (SVG) to the PNG sizes of
// the desktop's icon theme.
//   render-icon ICON.svg OUTPUT_FOLDER SIZE...   ->  OUTPUT_FOLDER/SIZExSIZE.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  // Program name, icon, folder and at least one size make four.
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ICON.svg OUTPUT_FOLDER SIZE...\n", argv[0]);
    return 2;
  }
  // Has to be set before QGuiApplication is built, which loads the platform plugin; offscreen
  // needs no display on the build machine.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "render-icon: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    // atoi gives 0 for text that is no number, so that is refused here too. Sizes earlier in the
    // list are already written by then.
    if (size <= 0 || size > 1024) return 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show wherever the icon paints nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    // Ends the drawing before the image is saved.
    painter.end();
    const QString file = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1x%1.png").arg(size);
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
