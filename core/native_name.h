#pragma once
// File names on Linux are bytes, not text. Kelvo keeps every name as a QString
// that can be turned back into the exact bytes: valid UTF-8 is decoded as usual,
// and each byte that is not part of valid UTF-8 is kept as a lone code unit
// U+DC80..U+DCFF (the scheme Python calls "surrogateescape"). Every call that
// hands a path to the operating system goes through toNativePath().

#include "core/utf8.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

namespace kelvo {

QString fromNativeName(std::string_view bytes);
// The same, appended to out: many names into one text without a string each.
void appendNativeName(QString& out, std::string_view bytes);
QByteArray toNativePath(const QString& path);

// Bytes held in a QByteArray as the walk's plain parts take them
// (core/directory_source.h), a NUL in them kept.
inline std::string_view nativeBytes(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// The text form for showing and for the desktop's opener: escaped bytes become
// U+FFFD. Only for display; never for file-system calls.
QString displayName(const QString& name);

} // namespace kelvo
