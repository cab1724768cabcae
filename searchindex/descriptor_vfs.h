#pragma once
// SQLite reads an index through the very descriptor the reader opened, never
// by its name again: a file swapped in meanwhile, or a link put in its place,
// is never read. The reads are counted, so that what an answer costs can be
// told (and tested) by the reads it made.

#include <atomic>
#include <cstdint>
#include <string>

namespace kelvo::index {

struct ReadCounts {
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> bytes{0};
};

// The name of the engine's file system that reads through descriptors.
const char* descriptorVfsName();

// The file name that makes the engine read fd, counting into counts; both
// must outlive the connection. distant: fd's file lies where every read is a
// round trip; then it is read in stretches, several at once (StretchCache).
std::string descriptorFileName(int fd, ReadCounts* counts, bool distant = false);

} // namespace kelvo::index
