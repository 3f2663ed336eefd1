// One piece of the program's artwork, loaded from its Qt resources. SVG
// artwork is drawn from its vectors at whatever size and pixel density it is
// drawn to, so it stays sharp at every scale; other formats are drawn as
// images. An image that fails to load leaves the object empty; drawing an
// empty object draws nothing.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace qv {

class CGdiPlusBitmap {
 public:
  CGdiPlusBitmap();
  explicit CGdiPlusBitmap(const QString& name);
  ~CGdiPlusBitmap();
  CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
  CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

  // Loads artwork by name ("button-normal", see ImagePath) or resource path.
  // False, and empty, when it cannot be read.
  bool Load(const QString& name);
  void Empty();
  bool IsEmpty() const;
  const QString& Name() const { return name_; }

  // The artwork's own size in layout pixels (an empty size when empty).
  QSize Size() const;
  // Draws the artwork scaled into `target`, smoothly.
  void Draw(QPainter& painter, const QRectF& target) const;
  // The artwork as a pixmap of `size` layout pixels at `devicePixelRatio`.
  QPixmap Pixmap(QSize size, qreal devicePixelRatio = 1.0) const;
  QIcon Icon() const;

 private:
  QString name_;
  std::unique_ptr<QSvgRenderer> svg_;
  QImage image_;
};

// The form the layout uses: an image of the program's resources by name.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
 public:
  using CGdiPlusBitmap::CGdiPlusBitmap;
};

}  // namespace qv
