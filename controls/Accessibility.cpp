/*
 * Gives Qt accessibility objects for two custom-painted controls. Qt calls the factory with a
 * widget and its class name, and the factory wraps a known widget in an adapter or returns
 * nullptr, which leaves the request to Qt's other sources. The adapters keep no state of their
 * own: text, value and actions are read from or passed to the live widget on each request.
 */
#include "controls/Accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "controls/CHyperLink.h"
#include "controls/CXProgressBar.h"

namespace qv {

namespace {

class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(CHyperLink* link) : QAccessibleWidget(link, QAccessible::Link) {}
  QString text(QAccessible::Text t) const override {
    auto* link = static_cast<CHyperLink*>(widget());
    if (t == QAccessible::Name) return link->accessibleName().isEmpty() ? link->Text() : link->accessibleName();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    auto* link = static_cast<CHyperLink*>(widget());
    if (action == pressAction() && link->isEnabled()) link->Activate();
  }
};

class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressAccessible(CXProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
  // The value interface is the second base class, so its address differs from that of the first.
  // The static_cast adjusts the pointer before it turns into void*; a plain `this` would give Qt
  // the wrong base.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(Bar()->Position()) + QLatin1Char('%');
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return Bar()->Position(); }
  // Assistive tools can read the value but not move it: a request to set it is dropped.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  CXProgressBar* Bar() const { return static_cast<CXProgressBar*>(widget()); }
};

// The casts rest on the name match alone. The name is the meta-object's, namespace included, so
// renaming a class or the namespace means changing these strings too.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("qv::CHyperLink")) return new LinkAccessible(static_cast<CHyperLink*>(object));
  if (className == QLatin1String("qv::CXProgressBar"))
    return new ProgressAccessible(static_cast<CXProgressBar*>(object));
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static const bool installed = (QAccessible::installFactory(Factory), true);
  (void)installed;
}

}  // namespace qv
