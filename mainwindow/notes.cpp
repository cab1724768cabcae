/*
 * Works out new notes text and button steps as plain values; the caller puts them into the text
 * box and the window.
 */
#include "mainwindow/notes.h"

#include "core/native_name.h"

using namespace kelvo;

namespace kelvo {

namespace {
const QString kLineBreak = QStringLiteral("\r\n");
}

QString appendSelectedHits(QString notes, const std::vector<QString>& selectedHits)
{
    for (const QString& hit : selectedHits) {
        if (!notes.isEmpty())
            notes += kLineBreak;
        notes += displayName(hit);
    }
    return notes;
}

QString appendBaseName(const QString& notes, const QString& baseName) { return notes + kLineBreak + baseName; }

std::optional<NotesButtonStep> notesButtonStep(bool maximized, int widthTwips)
{
    if (maximized)
        return std::nullopt;
    // Only exactly 9735 widens: from 12315, the width a double-click on the base name sets, a
    // click narrows to 9735.
    if (widthTwips == kNarrowWidth)
        return NotesButtonStep{kWideWidth, QStringLiteral("<<")};
    return NotesButtonStep{kNarrowWidth, QStringLiteral(">>")};
}

} // namespace kelvo
