#pragma once
// What the main window keeps between runs: the query, the target directory
// and the notes, stored as the window closes, and the copy option, stored by
// the info dialog as it changes.

#include <QString>

namespace kelvo {

class WindowSettings {
public:
    struct Texts {
        QString query;
        QString targetDirectory;
        QString notes; // CR LF between lines
    };
    // As stored, or what a first start shows.
    static Texts storedTexts();
    static bool storedCopyOption();

    // In one write: the store rewrites its whole file each time, notes and
    // all. A store that fails is told once for the window's life.
    void storeTexts(const Texts& texts);

private:
    bool m_toldLost = false;
};

} // namespace kelvo
