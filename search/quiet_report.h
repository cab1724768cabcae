#pragma once
// Lines for whoever reads the program's stderr (an administrator, a log):
// what the search passed over without troubling the user.

#include "core/native_name.h"

#include <QString>

#include <cstdio>

namespace kelvo {

inline void tellQuietly(const QString& line)
{
    const QByteArray bytes = "Kelvo: " + toNativePath(line) + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

} // namespace kelvo
