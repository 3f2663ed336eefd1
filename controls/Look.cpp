#include "controls/Look.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QtGlobal>

static void RegisterResources() { Q_INIT_RESOURCE(qv_repair); }

namespace qv {

QColor FromColorRef(uint32_t bbggrr) {
  return QColor(int(bbggrr & 0xFF), int((bbggrr >> 8) & 0xFF), int((bbggrr >> 16) & 0xFF));
}

namespace {

// x-height of a face as a fraction of its cell height (ascent + descent),
// from the faces' own metrics: what decides how large the letters look.
qreal NamedFaceXHeightPerCell(const QString& face) {
  if (face.startsWith(QLatin1String("Trebuchet"), Qt::CaseInsensitive)) return 0.5225 / 1.1626;
  return 0.5 / 1.3301;  // the "Segoe UI" family
}

// x-height of the desktop font as a fraction of its em size.
qreal XHeightPerEm(const QFont& font) {
  static QHash<QString, qreal> cache;
  const QString key = font.family() + QLatin1Char('/') + QString::number(font.weight());
  auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  QFont probe(font);
  probe.setPixelSize(100);
  qreal ratio = QFontMetricsF(probe).xHeight() / 100.0;
  ratio = qBound(0.42, ratio, 0.6);  // a font without usable metrics gets a typical value
  cache.insert(key, ratio);
  return ratio;
}

}  // namespace

QFont UiFont(int height, const QString& face) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (face.contains(QLatin1String("Semibold"), Qt::CaseInsensitive)) font.setWeight(QFont::DemiBold);
  qreal px = height * NamedFaceXHeightPerCell(face) / XHeightPerEm(font);
  font.setPixelSize(qMax(1, qRound(px)));
  return font;
}

bool ShowsFocusAfter(const QFocusEvent& event, bool before) {
  switch (event.reason()) {
    case Qt::MouseFocusReason: return false;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason: return before;
    default: return true;
  }
}

QString ImagePath(const QString& name) {
  static const bool registered = (RegisterResources(), true);
  (void)registered;
  if (name.startsWith(QLatin1Char(':')) || name.startsWith(QLatin1Char('/'))) return name;
  return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

}  // namespace qv
