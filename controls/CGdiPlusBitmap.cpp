/*
 * Holds one picture as either an SVG renderer or a raster image, never both, and hides the
 * difference from callers. Load fills one of the two after emptying both, and the other methods
 * test which is set. Pixmap goes through Draw, so both kinds scale the same way there.
 */
#include "controls/CGdiPlusBitmap.h"

#include <QPainter>
#include <QSvgRenderer>

#include "controls/Look.h"

namespace qv {

CGdiPlusBitmap::CGdiPlusBitmap() = default;
CGdiPlusBitmap::CGdiPlusBitmap(const QString& name) { Load(name); }
// Defined here, where QSvgRenderer is a complete type: the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
CGdiPlusBitmap::~CGdiPlusBitmap() = default;

bool CGdiPlusBitmap::Load(const QString& name) {
  Empty();
  const QString path = ImagePath(name);
  if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    auto svg = std::make_unique<QSvgRenderer>(path);
    if (!svg->isValid()) return false;
    svg_ = std::move(svg);
  } else {
    QImage image(path);
    if (image.isNull()) return false;
    image_ = std::move(image);
  }
  // Set only on success, so a name means loaded artwork. Icon() resolves it again to hand QIcon
  // the SVG file.
  name_ = name;
  return true;
}

void CGdiPlusBitmap::Empty() {
  svg_.reset();
  image_ = QImage();
  name_.clear();
}

bool CGdiPlusBitmap::IsEmpty() const { return !svg_ && image_.isNull(); }

QSize CGdiPlusBitmap::Size() const {
  if (svg_) return svg_->defaultSize();
  if (!image_.isNull()) return image_.deviceIndependentSize().toSize();
  return QSize();
}

void CGdiPlusBitmap::Draw(QPainter& painter, const QRectF& target) const {
  if (IsEmpty() || target.isEmpty()) return;
  // Save and restore keep the render hints from leaking into the caller's later drawing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (svg_)
    svg_->render(&painter, target);
  else
    painter.drawImage(target, image_);
  painter.restore();
}

QPixmap CGdiPlusBitmap::Pixmap(QSize size, qreal devicePixelRatio) const {
  if (IsEmpty() || size.isEmpty()) return QPixmap();
  // The pixmap is made in device pixels but painted in layout pixels: 24x24 at a ratio of 1.5
  // gives 36x36 real pixels, and the target stays 24x24.
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

QIcon CGdiPlusBitmap::Icon() const {
  if (IsEmpty()) return QIcon();
  // QIcon renders SVG files itself, sharp at every size it is asked for.
  if (svg_) return QIcon(ImagePath(name_));
  return QIcon(QPixmap::fromImage(image_));
}

}  // namespace qv
