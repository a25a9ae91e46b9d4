#pragma once

#include "convert/output/Shape.h"

#include <QSize>
#include <QString>
#include <QStringList>

struct ConversionJob;

// An output's name before its extension, from the "name" option: literal text and the tokens
// {name} (the source's stem), {ext} (the target's extension), {format}, {width} and {height}
// (the output's), {n} (the place in the list, 1-based, zero-padded to the list's length), {date}
// (the EXIF date taken as YYYY-MM-DD, else the file's modification date) and {parent} (the
// source folder's name). "{name}" gives the source's own stem.

// What a template is made of, to be checked and expanded.
struct NameFields
{
    QString name;   // the source's file name without its extension
    QString ext;    // the target's extension, without its dot
    QString format; // the target format's name ("WEBP")
    QString parent; // the name of the folder the source is in
    QString date;   // "YYYY-MM-DD"; asked for only when the template holds {date}
    QSize size;     // the output's size; an empty size expands to 0
    int index = 0;  // the file's place in its list, 0-based
    int count = 1;  // the list's length
};

// The tokens a template may hold, without their braces.
QStringList NameTokens();

// Why Template cannot name outputs ("unknown token {foo} in the name template"); empty when it
// can. A template names a file, never a folder: '/' is refused, as is one that could only ever
// give an empty name. The command line and the window refuse what this refuses before a run.
QString NameTemplateProblem(const QString &Template);

// Whether Template holds the token (without braces), so costly fields are read only when used.
bool NameTemplateUses(const QString &Template, const QString &Token);

// Template with its tokens replaced by Fields. A template NameTemplateProblem refuses gives an
// empty name.
QString ExpandNameTemplate(const QString &Template, const NameFields &Fields);

// {n} for Index of Count: "007" of 120.
QString ListNumber(int Index, int Count);

// The fields for FileName (a source, or a document page named by DocumentPageName) in
// TargetFormat, from the job's options, list place and planned shape. The size is the shape's
// planned output; a source whose size was not known before decoding expands to 0 x 0.
NameFields NameFieldsFor(const ConversionJob &Job, const QString &FileName,
                         const QString &TargetFormat);

// Why the name the template gives for these fields cannot be used (empty, or a name that is no
// file name: "." or ".."); empty when it can.
QString ExpandedNameProblem(const QString &Expanded);

// The output's folder and its name before the extension, as OutputStem gives them, with the
// job's name template applied and a document page's "-001" after it. Empty with Problem when the
// template or what it gives for this file cannot name an output.
QString TemplatedStem(const ConversionJob &Job, const QString &FileName,
                      const QString &TargetFormat, QString *Problem = nullptr);
