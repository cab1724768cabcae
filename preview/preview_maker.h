#pragma once
// Makes the preview of one file: the first page of a PDF, a picture, or the
// picture stored inside a DWG, fitted into a box of device pixels; or, where
// there is none, the line that says why. Never throws, never asks the user.
// Runs on a worker thread: it may block on a slow share.

#include "preview/readers.h"

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

namespace kelvo::preview {

struct PreviewRequest {
    QString path; // in the lossless form of core/native_name.h
    QSize box;    // device pixels
    qreal devicePixelRatio = 1.0;
};

struct Preview {
    QImage image;             // fitted into the box, at the request's pixel ratio; null when there is none
    QString type;             // "Datentyp: .pdf", or "Ordner"
    QString message;          // why there is no picture; empty with one
    bool provisional = false; // a quicker, less sharp picture until the sharp one comes
};

struct PreviewHooks {
    // True once nobody waits for this preview any more; asked between steps
    // and while a page renders.
    std::function<bool()> cancelled;
    // Receives a provisional picture (a smaller thumbnail from the cache) while
    // the sharp one is made.
    std::function<void(const Preview&)> early;
    // Makes the picture from the file; the readers of this process without it.
    Renderer render;
};

Preview makePreview(const PreviewRequest& request, const PreviewHooks& hooks = {});

// The last part of a path: the name shown in the title.
QString fileNameOf(const QString& path);

} // namespace kelvo::preview

Q_DECLARE_METATYPE(kelvo::preview::Preview)
