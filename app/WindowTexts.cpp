/*
 * Keeps the text key on the widget itself as a dynamic property, so no separate list of translated
 * widgets is needed. SetTextKey and SetPlainText decide whether the property is there, and
 * Retranslate looks up just the widgets that have it. Qt's own texts take another path, through a
 * translator that UseQtTranslations swaps.
 */
#include "app/WindowTexts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVariant>

#include "controls/CHyperLink.h"
#include "workflow/Localization.h"

namespace qv {

namespace {
constexpr const char* kKeyProperty = "qvTextKey";

void Show(QWidget* w, const QString& text) {
  if (auto* link = qobject_cast<CHyperLink*>(w)) {
    link->SetText(text);
    link->setAccessibleName(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
    button->setAccessibleName(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  }
}
}  // namespace

QString Text(const std::string& key) { return QString::fromStdString(LoadText(key)); }

void SetTextKey(QWidget* widget, const std::string& key) {
  widget->setProperty(kKeyProperty, QString::fromStdString(key));
  Show(widget, Text(key));
}

void SetPlainText(QWidget* widget, const QString& text) {
  // An invalid QVariant removes the dynamic property, so Retranslate leaves this text as it is.
  widget->setProperty(kKeyProperty, QVariant());
  Show(widget, text);
}

QString WidgetText(const QWidget* widget) {
  if (auto* link = qobject_cast<const CHyperLink*>(widget)) return link->Text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  return {};
}

void Retranslate(QWidget* root) {
  auto reload = [](QWidget* w) {
    QVariant key = w->property(kKeyProperty);
    if (key.isValid()) Show(w, Text(key.toString().toStdString()));
  };
  reload(root);
  // findChildren searches all levels below root, so nested sections are reached in one call.
  for (QWidget* w : root->findChildren<QWidget*>()) reload(w);
}

void UseQtTranslations() {
  // The shipped language files and Qt's catalogue names for their languages.
  static const std::pair<const char*, const char*> kQtNames[] = {
      {"French", "fr"}, {"German", "de"}, {"Italian", "it"}, {"Portuguese", "pt_BR"}, {"Spanish", "es"}};
  static QTranslator* translator = nullptr;
  // The old translator goes first, so a language without an entry in the table falls back to Qt's
  // built-in English.
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  // Read from the language file in use, so the language must be switched before this call; a file
  // with the stem "German" loads qtbase_de.
  const std::string language = CurrentLanguagePath().stem().string();
  for (const auto& [name, qt] : kQtNames) {
    if (language != name) continue;
    auto* t = new QTranslator;
    if (t->load(QStringLiteral("qtbase_") + QString::fromLatin1(qt), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(translator = t);
    else
      delete t;
  }
}

}  // namespace qv
