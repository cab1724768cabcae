#pragma once
// Copy, move and delete of hits, as the copy frame's buttons run them. Each
// takes what the main window holds (the target directory text, the selected
// hits in list order, the current hit) and tells the user through
// kelvo::desktop().message. What they ask the file system before they act
// (the target folder, the current hit, each hit's folder) is asked on a thread
// of its own within kShareAnswerTime (core/timed_question.h): a share that does
// not answer is reported as such, and nothing is copied or deleted on it.

#include <QString>

#include <vector>

namespace kelvo {

// The hit's base name without the blanks around it, as the window shows it and
// as its copies are named.
QString baseNameOf(const QString& hit);

// Where a hit goes: the target directory followed by the hit's own file name.
QString destinationOf(const QString& targetDirectory, const QString& hit);

// Copies every selected hit into the target directory, never overwriting, and
// ends with "Kopiervorgang beendet" (listing the hits that were not copied).
// targetDirectory is ended with the separator and keeps that form.
void copyHits(QString& targetDirectory, const std::vector<QString>& selectedHits);

// Copies the selected hits like copyHits, then deletes the current hit, but only
// when its own copy is complete. A directory is never moved.
void moveCurrentHit(QString& targetDirectory, const std::vector<QString>& selectedHits, const QString& currentHit);

// Deletes the current hit without asking. A directory is never deleted.
void deleteCurrentHit(const QString& currentHit);

} // namespace kelvo
