#pragma once
// What an answer from a shared index needs besides the index itself: the
// changes file beside it and the search path checked as the walk enters it.
// The search path is found once; the index, the changes and the checks of the
// folders below are all read from that descriptor, so that they describe the
// same folder even when the path names another one meanwhile. On a share,
// where each request waits for a round trip, the changes and the check are
// asked on a thread of their own while the caller opens and reads the index,
// and threads for the answer's questions are made meanwhile; on a local disk,
// where a thread costs more than the calls, in place.

#include "searchindex/listable_directories.h"

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kelvo::index {

class SharedIndexStart {
public:
    // root: the search path's bytes, ending with the separator.
    explicit SharedIndexStart(std::string_view root);
    ~SharedIndexStart();
    SharedIndexStart(const SharedIndexStart&) = delete;
    SharedIndexStart& operator=(const SharedIndexStart&) = delete;

    // The search path as found, for opening the index in it (SearchIndex::openIn);
    // -1 when it is not there.
    int folder() const { return m_folder; }
    // The text of the changes file (readIndexChangesText), once read.
    std::optional<std::string> takeChangesText();
    // The search path's check, confirmed.
    SearchPathCheck takeCheck();

private:
    void ask();
    void wait();

    SearchPathCheck m_check;
    int m_folder = -1; // m_check's descriptor, open while m_check lives
    std::optional<std::string> m_changes;
    std::thread m_thread; // asking, on a share
};

} // namespace kelvo::index
