#pragma once

#include <QString>

// Reading a few string fields out of the update service's JSON reply without parsing it as JSON.
// Markers are matched without regard to ASCII letter case; the value keeps its own case.
// Positions are 1-based, as everywhere in the program's text handling.

// The text between the first StartMarker and the next EndMarker; empty when either is missing.
QString ExtractBetween(const QString &Text, const QString &StartMarker, const QString &EndMarker);

// The search behind ExtractBetween, starting the search for StartMarker at position From.
// When EndMarker is a lone double quote or apostrophe, a backslash before that character hides
// it from the end search, so an escaped quote does not end a value.
QString FindBetween(const QString &Text, const QString &StartMarker, const QString &EndMarker,
                    int From);

// Decodes the escapes of a JSON string value (\" \' \/ \\ \b \f \n \r \t \uXXXX). A backslash
// before any other character drops both; a trailing backslash is dropped. A \u whose characters
// are not hexadecimal digits yields nothing and decoding goes on after them.
QString JsonUnescape(const QString &Text);

// True when Text begins with "http://" or "https://", letters compared without regard to case.
bool IsWebLink(const QString &Text);
