#include "searchindex/build_index.h"

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "core/system_error_text.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/index_writer.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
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

QString seconds(std::chrono::milliseconds time) { return QString::number(double(time.count()) / 1000.0, 'g', 10); }

// Runs check on a thread of its own and waits for it at most limit: nothing
// when it did not answer by then (it is left to end on its own).
std::optional<QString> answerWithin(std::function<QString()> check, std::chrono::milliseconds limit)
{
    auto answer = std::make_shared<std::promise<QString>>();
    std::future<QString> answered = answer->get_future();
    try {
        std::thread([answer, check] { answer->set_value(check()); }).detach();
    } catch (const std::system_error&) {
        return check(); // no thread to be had: the check waits here
    }
    if (answered.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return answered.get();
}

// Why searchPath cannot be built into file, or nothing. A folder at the
// index's place would make every build fail at the end of its walk, so it is
// found before.
QString whyNotBuildable(const QByteArray& searchPath, const QByteArray& file)
{
    struct stat st;
    if (::stat(searchPath.constData(), &st) != 0)
        return QStringLiteral("Suchpfad nicht vorhanden");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("Suchpfad ist kein Ordner");
    if (::access(searchPath.constData(), R_OK | X_OK) != 0)
        return QStringLiteral("Suchpfad nicht lesbar");
    if (::fstatat(AT_FDCWD, file.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return QStringLiteral("%1 ist ein Ordner; der Suchindex braucht diesen Namen, bitte den Ordner umbenennen")
            .arg(fromNativeName(file.toStdString()));
    return {};
}

// Gives up a folder whose listing keeps the walk waiting past the limit, and
// with it the whole walk: every later question to go on is answered no.
class ListingWatch {
public:
    ListingWatch(cFindFile& finder, std::chrono::milliseconds limit)
        : m_limit(limit)
    {
        m_sinceFolder.start();
        // Asked right before the walk waits for the next folder's listing.
        QObject::connect(&finder, &cFindFile::StopSearch, [this](bool& cancel) {
            cancel = cancel || m_hung;
            m_sinceFolder.restart();
        });
        QObject::connect(&finder, &cFindFile::StillWaiting, [this, &finder](bool& cancel) {
            if (!m_hung && m_sinceFolder.elapsed() >= m_limit.count()) {
                m_hung = true;
                m_folder = finder.sSearchpath();
            }
            cancel = cancel || m_hung;
        });
    }

    // Why the walk was given up, or nothing.
    QString failure() const
    {
        if (!m_hung)
            return {};
        return QStringLiteral("Ordner %1 antwortet nicht (nach %2 s)").arg(m_folder, seconds(m_limit));
    }

private:
    std::chrono::milliseconds m_limit;
    QElapsedTimer m_sinceFolder;
    bool m_hung = false;
    QString m_folder;
};

// The limit from kListingLimitVariable, the default without it; nothing when
// it is no number of seconds above 0.
std::optional<std::chrono::milliseconds> listingLimitFromEnvironment()
{
    const char* text = std::getenv(kListingLimitVariable);
    if (!text)
        return kDefaultListingLimit;
    bool ok = false;
    const double value = QString::fromLatin1(text).toDouble(&ok);
    if (!ok || !(value > 0) || value > 86400.0 * 365)
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(1, qint64(value * 1000.0)));
}

// Why a path of the command line is refused, or nothing.
QString whyRefused(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("Suchindex nicht erstellt: leerer Pfad !");
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("Suchindex für %1 nicht erstellt: Pfad muss mit / beginnen !").arg(path);
    return {};
}

} // namespace

BuildResult buildIndex(const QString& searchPath, const QString& file, IndexPlace place, const BuildOptions& options)
{
    const QByteArray native = toNativePath(searchPath.isEmpty() ? QStringLiteral("/") : searchPath);
    const QByteArray nativeFile = toNativePath(file);
    const std::optional<QString> unbuildable =
        answerWithin([native, nativeFile] { return whyNotBuildable(native, nativeFile); }, options.listingLimit);
    if (!unbuildable)
        return {false, 0, QStringLiteral("Suchpfad antwortet nicht (nach %1 s)").arg(seconds(options.listingLimit))};
    if (!unbuildable->isEmpty())
        return {false, 0, *unbuildable};

    IndexRecorder recorder(searchPath, QDateTime::currentDateTimeUtc());
    cFindFile finder;
    // No window to keep alive; only a folder that does not answer stops the build.
    finder.setEventPump({});
    const ListingWatch watch(finder, options.listingLimit);
    qint64 notListed = 0;
    QObject::connect(&finder, &cFindFile::FolderNotListed, [&](const QString& folder, int error) {
        ++notListed;
        if (options.folderNotListed)
            options.folderNotListed(folder, error);
    });
    // The recorder hears every entry; the empty mask matches none, so that no
    // hit is reported on top.
    finder.setSFileToFind(QString());
    finder.setSSearchpath(searchPath);
    finder.setEntryRecorder([&](std::string_view name, const QString& path) {
        recorder.recordNative(name, path);
        if (options.progress && recorder.entryCount() % kProgressEvery == 0)
            options.progress(recorder.entryCount());
    });
    try {
        finder.sStartSearch();
    } catch (const FinderError& error) {
        return {false, recorder.entryCount(), error.description(), notListed};
    }
    if (const QString hung = watch.failure(); !hung.isEmpty())
        return {false, recorder.entryCount(), hung, notListed};
    if (!recorder.isValid())
        return {false, recorder.entryCount(), QStringLiteral("Der Verlauf der Suche passt nicht zum Suchpfad"),
                notListed};
    const StoreResult stored = recorder.store(file, place);
    return {stored.ok, recorder.entryCount(), stored.error, notListed};
}

int runBuildIndex(const QStringList& paths)
{
    if (paths.isEmpty()) {
        tell(QStringLiteral("Aufruf: kelvo --build-index PFAD..."));
        return 2;
    }
    const std::optional<std::chrono::milliseconds> limit = listingLimitFromEnvironment();
    if (!limit) {
        tell(QStringLiteral("%1 muss eine Zahl von Sekunden über 0 sein !").arg(QLatin1String(kListingLimitVariable)));
        return 2;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, removeTemporaryAndDie);

    bool allWritten = true;
    for (const QString& path : paths) {
        if (const QString refused = whyRefused(path); !refused.isEmpty()) {
            tell(refused);
            allWritten = false;
            continue;
        }
        tell(QStringLiteral("Suchindex für %1 wird erstellt ...").arg(path));
        QElapsedTimer clock;
        clock.start();
        qint64 told = 0;
        BuildOptions options;
        options.listingLimit = *limit;
        options.progress = [&](qint64 entries) {
            if (clock.elapsed() - told >= kProgressMs) {
                told = clock.elapsed();
                tell(QStringLiteral("  %1 Einträge ...").arg(entries));
            }
        };
        options.folderNotListed = [](QString folder, int error) {
            if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            tell(QStringLiteral("  Ordner %1 nicht gelesen: %2").arg(folder, reasonFor(error)));
        };
        const BuildResult built = buildIndex(path, sharedIndexFile(path), IndexPlace::Shared, options);
        if (built.ok) {
            tell(QStringLiteral("Suchindex für %1 erstellt: %2 Einträge in %3 s, %4 Ordner nicht gelesen")
                     .arg(path)
                     .arg(built.entries)
                     .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1)
                     .arg(built.foldersNotListed));
        } else {
            // The system's reasons come with their own " !".
            const QString why =
                built.error.endsWith(QLatin1Char('!')) ? built.error : built.error + QStringLiteral(" !");
            tell(QStringLiteral("Suchindex für %1 nicht erstellt: %2").arg(path, why));
            allWritten = false;
        }
    }
    return allWritten ? 0 : 1;
}

} // namespace kelvo
