// Texts of the window: every caption and label that comes from the language
// file remembers its IDS_ key, so a change of language re-reads them all at
// once (Retranslate). Texts made from data (paths, file information) carry no
// key and are set again by their owners.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

namespace qv {

// The text of an IDS_ key in the current language file, as a QString.
QString Text(const std::string& key);

// Shows the text of `key` on a label, button or link and remembers the key.
// Buttons and links also get the text as their accessible name.
void SetTextKey(QWidget* widget, const std::string& key);
// Shows a text that is not looked up (and forgets any key).
void SetPlainText(QWidget* widget, const QString& text);
// The text a label, button or link shows.
QString WidgetText(const QWidget* widget);

// Looks every remembered key of `root` and its children up again.
void Retranslate(QWidget* root);

// Qt's own texts (the file dialogs' buttons and labels) in the language of
// the language file in use, from the system's Qt translations; English when
// they are not installed.
void UseQtTranslations();

}  // namespace qv
