#pragma once
// The notes panel's text rules and the width rule of its show/hide button,
// kept free of widgets so that Form1's handlers stay one line each.

#include <QString>

#include <optional>
#include <vector>

namespace kelvo {

// Window widths in twips that the notes panel knows.
inline constexpr int kNarrowWidth = 9735;    // the start-up width: notes out of sight
inline constexpr int kWideWidth = 12330;     // widened by the notes button
inline constexpr int kBaseNameWidth = 12315; // widened by a double-click on the base name

// Each selected hit, as the list shows it, on a line of its own after the
// notes; empty notes get no line break in front of the first hit.
QString appendSelectedHits(QString notes, const std::vector<QString>& selectedHits);

// The notes, CR LF and the base name, also when the notes are empty.
QString appendBaseName(const QString& notes, const QString& baseName);

struct NotesButtonStep {
    int width;       // twips
    QString caption; // of the notes button
};

// What a click on the notes button does: nothing while maximized, widen from
// exactly the narrow width, narrow from any other.
std::optional<NotesButtonStep> notesButtonStep(bool maximized, int widthTwips);

} // namespace kelvo
