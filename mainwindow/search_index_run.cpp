// Form1's search run with the option "Suchindex" on: each search path answered
// from its youngest usable index, listed at once and labelled with the index's
// age; a path without one, or with one found damaged, walked live; and every
// live walk that ran to its end recorded as the user's own index of that path,
// stored on a thread of its own after the walk.

#include "mainwindow/form1.h"

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "core/stored_options.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/index_stamp.h"
#include "widgets/hit_list.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QThreadPool>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kPumpIntervalMs = 5;

void tellQuietly(const QString& line)
{
    const QByteArray bytes = "Kelvo: " + kelvo::toNativePath(line) + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

QString shortDateAndTime(const QDateTime& when)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(when.toLocalTime(), QLocale::ShortFormat);
}

// A path that cannot be listed (a share that is not mounted) walks empty: such
// a walk is no index of the tree.
bool isListableFolder(const QString& path)
{
    const QByteArray native = kelvo::toNativePath(path);
    struct stat st;
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::access(native.constData(), R_OK | X_OK) == 0;
}

} // namespace

void Form1::beginIndexRun()
{
    m_indexRun.inUse = kelvo::options::indexInUse();
    m_indexRun.walkLive = std::exchange(m_liveWalkAsked, false);
    m_indexRun.maxAgeMinutes = kelvo::options::indexMaxAgeMinutes();
}

bool Form1::answeredFromIndex(const QString& path, const QString& mask)
{
    if (!m_indexRun.inUse || m_indexRun.walkLive)
        return false;
    const kelvo::IndexChoice choice = kelvo::chooseIndex(path, m_indexRun.maxAgeMinutes);
    if (!choice.index)
        return false;
    // Followed by the index watcher and renewed within two minutes: current.
    if (kelvo::isCurrentStamp(choice.stamp, QDateTime::currentDateTimeUtc()))
        Label1->setText(path + QStringLiteral(" (Index aktuell)"));
    else
        Label1->setText(path + QStringLiteral(" (Index vom %1)").arg(shortDateAndTime(choice.asOf())));
    const int before = List1->count();
    QElapsedTimer sincePump;
    const kelvo::IndexAnswer answer = choice.index->answer(path, mask, [&](const kelvo::IndexHits& batch) {
        for (const kelvo::IndexHit& hit : batch)
            addHit(hit.name, hit.path);
        // Batches come at least every few milliseconds; window events run after
        // the first and then at most as often as during a walk, so the stop
        // button stays live without a pass of the event loop per batch.
        if (!sincePump.isValid() || sincePump.hasExpired(kPumpIntervalMs)) {
            QCoreApplication::processEvents();
            sincePump.start();
        }
        return !StopRequested && !isClosing();
    });
    if (isClosing() || answer.end != kelvo::IndexAnswer::End::Failed)
        return true;

    // What the damaged index gave is taken back; the live walk lists it anew.
    tellQuietly(QStringLiteral("Suchindex %1 übergangen: %2").arg(choice.index->file(), answer.error));
    if (List1->count() > before) {
        std::vector<bool> keep(std::size_t(List1->count()), false);
        std::fill(keep.begin(), keep.begin() + before, true);
        List1->replaceEntries(List1->entries().kept(keep));
    }
    Label1->setText(path);
    return false;
}

void Form1::walkRecorded(const QString& path, const std::function<void()>& walk)
{
    if (!m_indexRun.inUse || !isListableFolder(path)) {
        walk();
        return;
    }
    auto recorder = std::make_shared<kelvo::IndexRecorder>(path, QDateTime::currentDateTimeUtc());
    nSearch->setEntryRecorder([rec = recorder.get()](std::string_view name, const QString& directory) {
        rec->recordNative(name, directory);
    });
    const auto unhook = qScopeGuard([this] { nSearch->setEntryRecorder({}); });
    m_walkCut = false;
    walk(); // a failing walk throws past the store
    if (m_walkCut || isClosing() || !recorder->isValid())
        return;
    if (!m_indexStores) {
        m_indexStores = std::make_unique<QThreadPool>();
        m_indexStores->setMaxThreadCount(1);
    }
    const QString file = kelvo::ownIndexFile(path);
    m_indexStores->start([recorder, file, path] {
        const kelvo::StoreResult stored = recorder->store(file, kelvo::IndexPlace::Own);
        if (!stored.ok)
            tellQuietly(QStringLiteral("Suchindex für %1 nicht gespeichert: %2").arg(path, stored.error));
    });
}

void Form1::finishIndexStores()
{
    if (m_indexStores)
        m_indexStores->waitForDone();
}
