#pragma once
// The process that makes the preview's pictures: kelvo-thumbnailer --serve,
// started beside the program at the first preview and kept for the next ones.
// It reads the files with Poppler, Qt's image readers and the DWG reader under
// bounds of its own (preview/sandbox.h), so that a file that makes a reader
// take gigabytes, loop or block costs that process and that preview only.
// When it dies it is started again for the next preview.

#include "preview/readers.h"

#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

namespace kelvo::preview {

class PreviewChild {
public:
    // Longer than this (wall clock) and the process is killed: "Vorschau dauert
    // zu lange". Above the PDF page's own limit, which ends a page more gently.
    static constexpr int kTimeLimitMs = 6000;
    // A preview nobody waits for any more that has not stopped within this
    // time is ended by killing the process.
    static constexpr int kAbandonAfterMs = 100;

    // Started and ready to take a request, or null when the program beside
    // this one cannot be started.
    static std::unique_ptr<PreviewChild> start();
    ~PreviewChild();
    PreviewChild(const PreviewChild&) = delete;
    PreviewChild& operator=(const PreviewChild&) = delete;

    // The picture, or the line that says why there is none; an empty problem
    // with no picture when cancelled() turned true first.
    Picture render(SourceKind kind, const SourceFile& file, QSize box, const std::function<bool()>& cancelled);
    // Running and idle: not ended, nothing unasked for on its socket.
    bool alive() const;
    pid_t pid() const { return m_pid; }

    // kelvo-thumbnailer in the program's directory.
    static QString programPath();

private:
    PreviewChild(pid_t pid, int socket);
    Picture readAnswer();
    Picture ended();
    void kill();

    pid_t m_pid;
    int m_socket;
};

// Renders through the program's one preview process, taking it for the time
// of the preview (a second one is started while it is taken).
Picture renderInChild(SourceKind kind, const SourceFile& file, QSize box, const std::function<bool()>& cancelled);

} // namespace kelvo::preview
