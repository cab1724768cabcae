#pragma once
// Helpers shared by the window benchmarks: elapsed time, medians, the memory a
// process holds, and hits made up as a search over a drawing archive gives them.

#include "widgets/hit_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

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

// The median of runs timings of measured, each after an untimed prepare.
inline double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& measured)
{
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        measured();
        ms.push_back(msSince(clock));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Hit paths as a search over a drawing archive yields them: a few hundred
// directories, many files in each; `distinct` of them differ, the rest repeat.
inline std::vector<QString> makeHits(int count, int distinct)
{
    std::vector<QString> hits;
    hits.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int n = i % distinct;
        hits.push_back(QStringLiteral("/srv/zeichnungen/Archiv/Baugruppen/%1/387-%2-%3 Rev %4.dwg")
                           .arg(n / 300, 4, 10, QLatin1Char('0'))
                           .arg(n / 10 % 1000, 3, 10, QLatin1Char('0'))
                           .arg(n % 100, 2, 10, QLatin1Char('0'))
                           .arg(QChar(u'A' + n % 10)));
    }
    return hits;
}

inline kelvo::HitStore storeOf(const std::vector<QString>& hits)
{
    kelvo::HitStore store;
    for (const QString& hit : hits)
        store.append(hit);
    return store;
}
