#pragma once
// `kelvo --watch-index PATH...`: walks each search path, publishes its shared
// index, then follows the changes below it and publishes them, until ended.

#include <QStringList>

#include <chrono>

namespace kelvo {

// A change is published this long after the last one came, and during a storm
// at least this often.
inline constexpr std::chrono::milliseconds kPublishQuiet(200);
inline constexpr std::chrono::milliseconds kPublishAtLeastEvery(1000);
// Where the changes cannot all be heard (inotify's watches used up), the path
// is walked again this often instead.
inline constexpr std::chrono::seconds kRewalkEvery(300);
// A line per path on standard error every minute: entries, last publish,
// source of changes, overflows, walks again. Beside each index, a stamp
// renewed twice a minute says that it is current (index_stamp.h).

// Follows every path until a termination signal; needs no display and no
// application object. Tells on standard error (in German) what it does.
// Returns 1 when no path could be followed (one is followed by another
// watcher already, not a folder, not absolute), 2 without paths.
int runWatchIndex(const QStringList& paths);

} // namespace kelvo
