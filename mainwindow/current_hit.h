#pragma once
// The hit the window works on: the one whose details show, that "aufrufen"
// opens, the preview shows, and move and delete act on.

#include <QString>

namespace kelvo {

struct CurrentHit {
    QString path;      // as the hit list holds it (the lossless form); empty: none yet
    QString baseName;  // without the blanks around it, as the window shows it
    QString extension; // as GetExt gives it

    static CurrentHit of(const QString& path);
};

} // namespace kelvo
