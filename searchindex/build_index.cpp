#include "searchindex/build_index.h"

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/index_writer.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

constexpr qint64 kProgressEvery = 1 << 16; // entries
constexpr qint64 kProgressMs = 2000;

void tell(const QString& line)
{
    const QByteArray bytes = toNativePath(line) + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

extern "C" void removeTemporaryAndDie(int signal)
{
    index::removeTemporaryIndexFile();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

BuildResult buildIndex(const QString& searchPath, const QString& file, IndexPlace place,
                       const std::function<void(qint64 entries)>& progress)
{
    const QByteArray native = toNativePath(searchPath.isEmpty() ? QStringLiteral("/") : searchPath);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return {false, 0, QStringLiteral("Suchpfad nicht vorhanden")};
    if (!S_ISDIR(st.st_mode))
        return {false, 0, QStringLiteral("Suchpfad ist kein Ordner")};
    if (::access(native.constData(), R_OK | X_OK) != 0)
        return {false, 0, QStringLiteral("Suchpfad nicht lesbar")};

    IndexRecorder recorder(searchPath, QDateTime::currentDateTimeUtc());
    cFindFile finder;
    // No window to keep alive, and the build is never asked to stop.
    finder.setEventPump({});
    // The recorder hears every entry; the empty mask matches none, so that no
    // hit is reported on top.
    finder.setSFileToFind(QString());
    finder.setSSearchpath(searchPath);
    finder.setEntryRecorder([&](std::string_view name, const QString& path) {
        recorder.recordNative(name, path);
        if (progress && recorder.entryCount() % kProgressEvery == 0)
            progress(recorder.entryCount());
    });
    try {
        finder.sStartSearch();
    } catch (const FinderError& error) {
        return {false, recorder.entryCount(), error.description()};
    }
    if (!recorder.isValid())
        return {false, recorder.entryCount(), QStringLiteral("Der Verlauf der Suche passt nicht zum Suchpfad")};
    const StoreResult stored = recorder.store(file, place);
    return {stored.ok, recorder.entryCount(), stored.error};
}

int runBuildIndex(const QStringList& paths)
{
    if (paths.isEmpty()) {
        tell(QStringLiteral("Aufruf: kelvo --build-index PFAD..."));
        return 2;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, removeTemporaryAndDie);

    bool allWritten = true;
    for (const QString& path : paths) {
        tell(QStringLiteral("Suchindex für %1 wird erstellt ...").arg(path));
        QElapsedTimer clock;
        clock.start();
        qint64 told = 0;
        const BuildResult built = buildIndex(path, sharedIndexFile(path), IndexPlace::Shared, [&](qint64 entries) {
            if (clock.elapsed() - told >= kProgressMs) {
                told = clock.elapsed();
                tell(QStringLiteral("  %1 Einträge ...").arg(entries));
            }
        });
        if (built.ok) {
            tell(QStringLiteral("Suchindex für %1 erstellt: %2 Einträge in %3 s")
                     .arg(path)
                     .arg(built.entries)
                     .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
        } else {
            tell(QStringLiteral("Suchindex für %1 nicht erstellt: %2 !").arg(path, built.error));
            allWritten = false;
        }
    }
    return allWritten ? 0 : 1;
}

} // namespace kelvo
