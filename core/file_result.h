#pragma once
// The outcome of a file service that the user is told of.

#include <QString>

namespace kelvo {

struct FileResult {
    bool ok = false;
    QString error; // why it failed, in German, for the user
};

} // namespace kelvo
