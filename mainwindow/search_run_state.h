#pragma once
// What the query box needs to know of the window's search, held by the one
// who runs it (SearchRunPanel) and read by the query box without a call.

namespace kelvo {

struct SearchRunState {
    // From the start of a search until it returns: one run at a time.
    bool running = false;
    // The window was closed: a handler that waited for a run touches it no further.
    bool windowClosed = false;
};

} // namespace kelvo
