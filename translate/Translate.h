#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The interface texts are written in Korean; the text table holds each of them with its
// translations. A text of any language in the table identifies its group, so translating an
// already translated text again gives the same result.

// The text in Lang (CurrentLanguage() when Lang is empty), else in English, else Text itself.
// Every backslash followed by 'n' becomes one carriage return.
QString Translate(const QString &Text, const QString &Lang = {});

// Two-letter code of the interface language ("en" when the locale cannot be read). Read from any
// thread; written at start-up and by TranslateComponent when that is given a language.
QString CurrentLanguage();
void SetCurrentLanguage(const QString &Language);

// ISO 639 name of the language of the user's locale ("ko", "en", "ja", ...); "en" when the
// locale names no language (the "C"/POSIX locale, or none at all).
QString GetUserLanguage();

// Loads the text table from the resource ":/translate" and sets CurrentLanguage() from
// GetUserLanguage(). Called once before the main window exists; calling it again reloads.
void InitTranslation();

// Replaces each line, first to last, by its translation in CurrentLanguage().
void TranslateStrings(QStringList *List);

// --- Lower-level pieces, used by InitTranslation and by tests ---

// Splits the table's bytes into lines: UTF-8 byte order mark skipped, CR LF, lone LF and lone CR
// all end a line, no empty line after a final line break.
QStringList SplitTextTable(const QByteArray &Content);

// Replaces the table by the lines of the file at Path (a resource path or a file). A file that
// cannot be read leaves the table empty, and then every text comes back as given.
void LoadTextTable(const QString &Path);

// The loaded table, one entry per line, empty separator lines included.
QStringList TextTable();
