#pragma once
// The preview process's side of preview/child_protocol.h.

namespace kelvo::preview {

// Serves the program's requests on descriptor 3 until it closes its end.
int serveRequests(int argc, char* argv[]);

} // namespace kelvo::preview
