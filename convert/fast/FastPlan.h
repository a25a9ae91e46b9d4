#pragma once

#include "convert/fast/FastConverter.h"
#include "convert/output/Shape.h"

#include <QString>
#include <QStringList>

namespace FastVips {
struct Target;
}

// What one output is made from, decided from the file's header.
struct FastConverter::Plan
{
    QString input;
    QString inputType;
    // The file whose metadata is kept: the input itself, or the camera file it was developed from.
    QString source;
    const FastVips::Target *target = nullptr;
    int page = -1;          // a document's page (from 0), else -1
    bool allFrames = false; // every frame of an animation
    bool thumbnail = true;  // libvips' shrink-on-load path; false keeps 16 bits a channel
    int jpegShrink = 1;     // a JPEG decoded at 1/2, 1/4 or 1/8 of its size, then resized
    bool random = false;    // the orientation needs the whole picture at once
    ShapePlan shape;        // what the options make of the upright size (one frame)
    int width = 0;          // the resize's size (one frame), as it stands before the turn
    int height = 0;
    int sourceWidth = 0; // upright, one frame
    int sourceHeight = 0;
    int pages = 1; // a document's page count
    // The input is the picture the file's variants share, in libvips' own format: decoded
    // already (at the largest variant's shrink on load, not yet upright), so nothing is shrunk on
    // load.
    bool shared = false;
    QStringList sharedNotes; // what libvips noted while it decoded the shared picture
};
