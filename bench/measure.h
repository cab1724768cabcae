#pragma once
// Measuring helpers shared by the window benchmarks: elapsed time, and the
// memory a process holds.

#include <QElapsedTimer>
#include <QFile>

#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

inline double msSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

struct Memory {
    size_t heap = 0; // bytes handed out by malloc, mapped blocks included
    size_t rss = 0;
};

// Freed memory goes back to the system first, so that RSS shows what is held.
inline Memory memoryInUse()
{
    Memory m;
#ifdef __GLIBC__
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    m.heap = info.uordblks + info.hblkhd;
#endif
    if (QFile statm(QStringLiteral("/proc/self/statm")); statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1)
            m.rss = fields[1].toULongLong() * size_t(sysconf(_SC_PAGESIZE));
    }
    return m;
}
