#include "core/cfindfile.h"

#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <chrono>
#include <utility>

namespace kelvo {
namespace {

constexpr int kErrorNumber = 9999;

// Window events run at most this often; enough to keep the stop button live
// without paying for an event loop pass per directory entry.
constexpr qint64 kPumpIntervalMs = 5;

// A listing that keeps the walk waiting this long makes it ask the owner whether
// to give the folder up, again about every 20 ms while the wait goes on: a folder
// that never answers (a hung file server) can be given up with the stop button.
constexpr std::chrono::milliseconds kAskWhileWaitingAfter(50);

} // namespace

FinderError::FinderError(int number, QString source, QString description)
    : m_number(number)
    , m_source(std::move(source))
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

cFindFile::cFindFile(QObject* parent)
    : QObject(parent)
    , m_pump([] { QCoreApplication::processEvents(); })
{
    setSFileFlag(439);
    setSInclSubfolders(true);
}

void cFindFile::sStartSearch()
{
    try {
        walk();
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sStartSearch Method"),
                   QStringLiteral("Fehler bei sStartSearch"));
    }
}

namespace {

// A directory of the walk whose matches have been reported and whose
// subdirectories are entered one after another.
struct Level {
    DirListing listing;
    std::vector<ReadAheadLister::Handle> subdirectories; // one for each directory entry, in listing order
    qsizetype pathLength;                                // of its path, with the separator
    std::size_t nextEntry = 0;                           // where to look for the next subdirectory
    std::size_t nextSubdirectory = 0;
};

} // namespace

// The walk keeps a stack of the directories it is in, deepest last, and does for
// each what one call of the recursive walk did: it reads the mask, the path and
// sInclSubfolders afresh, reports the directory's matches, and before each of
// its subdirectories asks whether to stop; a stop ends that directory only, and
// its parent asks again before its next subdirectory. Any call of sStartSearch(),
// also one from a handler, begins a walk of its own.
void cFindFile::walk()
{
    QString mask = sFileToFind();
    // The path of the directory being walked, with its separator; cut back and
    // lengthened as the walk goes up and down, so that a deep tree holds it once.
    QString path = withSeparator(sSearchpath());
    bool inclSubfolders = sInclSubfolders();
    std::optional<MaskMatcher> matcher;
    QString matcherMask;

    // Declared before the stack, so that it goes after every handle on it.
    ReadAheadLister lister(m_pool, toNativePath(path), inclSubfolders ? m_readAhead : ReadAheadLimits{0, 0, 0});
    std::vector<Level> levels;
    // Deepest first, so that nothing deep goes by recursion.
    const auto unwind = qScopeGuard([&levels] {
        while (!levels.empty())
            levels.pop_back();
    });

    ReadAheadLister::Handle dir = lister.root();
    for (bool top = true;; top = false) {
        std::vector<ReadAheadLister::Handle> subdirectories;
        std::optional<DirListing> listing = listingOf(lister, dir, subdirectories);
        dir.reset();
        if (listing && listing->error() != 0)
            emit FolderNotListed(path, listing->error());
        if (listing) {
            if (!matcher || mask != matcherMask)
                matcher.emplace(matcherMask = mask);
            bool hasSubdirectory = false;
            for (const DirEntry entry : *listing) {
                if (top && isOwnIndexEntry(entry.name, entry.isDirectory))
                    continue;
                if (m_recorder)
                    m_recorder(entry.name, path);
                if (matcher->matches(entry.name))
                    emit MatchFound(fromNativeName(entry.name), path);
                hasSubdirectory = hasSubdirectory || entry.isDirectory;
                pumpEvents();
            }
            if (inclSubfolders && hasSubdirectory)
                levels.push_back({std::move(*listing), std::move(subdirectories), path.size(), 0, 0});
        }

        // The next subdirectory to enter, going up as far as needed.
        while (!dir && !levels.empty()) {
            Level& level = levels.back();
            while (level.nextEntry < level.listing.size() && !level.listing[level.nextEntry].isDirectory)
                ++level.nextEntry;
            if (level.nextEntry == level.listing.size()) {
                levels.pop_back();
                continue;
            }
            bool cancel = false;
            emit StopSearch(cancel);
            if (cancel) {
                levels.pop_back();
                continue;
            }
            path.truncate(level.pathLength);
            path += fromNativeName(level.listing[level.nextEntry++].name);
            setSSearchpath(path);
            dir = std::move(level.subdirectories[level.nextSubdirectory++]);
        }
        if (!dir)
            return;
        // sSearchpath is the path just set; nothing has run since.
        mask = sFileToFind();
        path += kSeparator;
        inclSubfolders = sInclSubfolders();
    }
}

// The listing of dir, or nothing when the owner gave it up: while the walk waits
// for it, window events run, and once it has waited for a while the owner is
// asked with StillWaiting whether to give it up.
std::optional<DirListing> cFindFile::listingOf(ReadAheadLister& lister, const ReadAheadLister::Handle& dir,
                                               std::vector<ReadAheadLister::Handle>& subdirectories)
{
    return lister.take(dir, subdirectories, [this](std::chrono::milliseconds waited) {
        pumpEvents();
        if (waited < kAskWhileWaitingAfter)
            return true;
        bool cancel = false;
        emit StillWaiting(cancel);
        return !cancel;
    });
}

void cFindFile::pumpEvents()
{
    if (!m_pump)
        return;
    if (m_sincePump.isValid() && !m_sincePump.hasExpired(kPumpIntervalMs))
        return;
    m_sincePump.start();
    m_pump();
}

void cFindFile::setEventPump(std::function<void()> pump)
{
    m_pump = std::move(pump);
    m_sincePump.invalidate();
}

void cFindFile::setEntryRecorder(EntryRecorder recorder) { m_recorder = std::move(recorder); }

void cFindFile::setReadAhead(const ReadAheadLimits& limits) { m_readAhead = limits; }

void cFindFile::RaiseError(int number, const QString& source, const QString& description)
{
    throw FinderError(number, source, description);
}

qint32 cFindFile::sFileFlag() const
{
    try {
        return m_sFileFlag;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sFileFlag Property Get"),
                   QStringLiteral("Fehler bei sFileFlag Property Get"));
    }
}

void cFindFile::setSFileFlag(qint32 value)
{
    try {
        m_sFileFlag = value;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sFileFlag Property Let"),
                   QStringLiteral("Fehler bei sFileFlag Property Let"));
    }
}

bool cFindFile::sInclSubfolders() const
{
    try {
        return m_sInclSubfolders;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sInclSubfolders Property Get"),
                   QStringLiteral("Fehler bei sInclSubfolders Property Get"));
    }
}

void cFindFile::setSInclSubfolders(bool value)
{
    try {
        m_sInclSubfolders = value;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sInclSubfolders Property Let"),
                   QStringLiteral("Fehler bei sInclSubfolders Property Let"));
    }
}

QString cFindFile::sFileToFind() const
{
    try {
        return m_sFileToFind;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sFileToFind Property Get"),
                   QStringLiteral("Fehler bei sFileToFind Property Get"));
    }
}

void cFindFile::setSFileToFind(const QString& value)
{
    try {
        m_sFileToFind = value;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sFileToFind Property Let"),
                   QStringLiteral("Fehler bei sFileToFind Property Let"));
    }
}

QString cFindFile::sSearchpath() const
{
    try {
        return m_sSearchpath;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sSearchpath Property Get"),
                   QStringLiteral("Fehler bei sSearchpath Property Get"));
    }
}

void cFindFile::setSSearchpath(const QString& value)
{
    try {
        m_sSearchpath = value;
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sSearchpath Property Let"),
                   QStringLiteral("Fehler bei sSearchpath Property Let"));
    }
}

} // namespace kelvo
