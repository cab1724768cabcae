/*
 * Derives a hit's details from its path alone.
 */
#include "mainwindow/current_hit.h"

#include "core/file_operations.h"
#include "core/paths.h"

namespace kelvo {

// Braces fill the fields in declaration order.
CurrentHit CurrentHit::of(const QString& path) { return {path, baseNameOf(path), GetExt(path)}; }

} // namespace kelvo
