#pragma once
// Reading a small file that others wrote: whole, bounded, never waiting on a
// FIFO; and its lines, each in the encoding it was written in.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvo {

// What start-up reads at most of the search-path list and of the picture.
inline constexpr qsizetype kSearchPathListMaxBytes = 16 << 20;
inline constexpr qsizetype kPictureMaxBytes = 4 << 20;

struct FileRead {
    enum Outcome { Complete, Failed, NotRegular, TooLarge };
    Outcome outcome;
    int error; // the errno when Failed
};
// Reads a regular file, also through a link, into bytes, at most maxBytes of
// it (TooLarge when there is more). Anything else, a FIFO or a device, is
// refused unread (NotRegular), a folder with EISDIR; opening never waits.
FileRead readRegularFile(const QString& path, qsizetype maxBytes, QByteArray& bytes);

struct ReadLinesResult {
    QStringList lines;
    FileRead::Outcome outcome = FileRead::Complete;
    QString error; // why it failed, when it did
    bool ok() const { return outcome == FileRead::Complete; }
};
// Lines in file order, from at most maxBytes of it; CR, LF and CR LF end a
// line; a last line without an end counts when the whole file was read; a
// UTF-8 BOM is dropped; a line that is not valid UTF-8 is Windows-1252.
ReadLinesResult readLines(const QString& path, qsizetype maxBytes);

} // namespace kelvo
