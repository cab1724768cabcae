#pragma once
// What a failed system call means for the user, in German.

#include <QString>

namespace kelvo {

// The errors a user meets in German words; the system's own text only for the rest.
QString reasonFor(int error);

} // namespace kelvo
