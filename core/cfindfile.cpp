#include "core/cfindfile.h"

#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/paths.h"

#include <QCoreApplication>

#include <utility>

namespace kelvo {
namespace {

constexpr int kErrorNumber = 9999;

// Window events run at most this often; enough to keep the stop button live
// without paying for an event loop pass per directory entry.
constexpr qint64 kPumpIntervalMs = 5;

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
        // Declared first so that it goes last: every handle of the walk it
        // starts, the ones left over after a stop included, is let go of before.
        std::optional<ReadAheadLister> lister;
        // Set by the walk one level up when this call enters its subdirectory;
        // any other call begins a walk of its own, even one made from a handler.
        std::optional<Descent> at = std::exchange(m_descent, std::nullopt);
        const QString mask = sFileToFind();
        QString path = sSearchpath();
        const bool inclSubfolders = sInclSubfolders();
        if (!path.endsWith(kSeparator))
            path += kSeparator;
        const MaskMatcher matcher(mask);
        Subdirectories subdirectories;
        OpenDirectory opened;
        const bool top = !at;
        if (!at) {
            if (inclSubfolders && m_readAhead.threads > 0)
                lister.emplace(toNativePath(path), m_readAhead);
            at = Descent{lister ? &*lister : nullptr, lister ? lister->root() : nullptr, nullptr, {}};
        }
        const DirListing listing = listingAt(*at, path, subdirectories, opened);
        consumeListing(path, matcher, inclSubfolders, top, listing, at->lister, subdirectories, opened);
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sStartSearch Method"),
                   QStringLiteral("Fehler bei sStartSearch"));
    }
}

// Without a lister the directory is opened here, from its parent where that is
// still open, and left in opened for its own subdirectories.
DirListing cFindFile::listingAt(const Descent& at, const QString& path, Subdirectories& subdirectories,
                                OpenDirectory& opened)
{
    if (!at.lister) {
        opened = OpenDirectory::open(at.parent, at.name, toNativePath(path));
        return listDirectory(opened);
    }
    return at.lister->take(at.dir, subdirectories, [this] { pumpEvents(); });
}

// Reports the directory's matches in listing order, then enters each of its
// subdirectories in the same order. At the top the search path's own index
// files are no entries of the tree.
void cFindFile::consumeListing(const QString& path, const MaskMatcher& matcher, bool inclSubfolders, bool top,
                               const DirListing& listing, ReadAheadLister* lister, Subdirectories& subdirectories,
                               OpenDirectory& opened)
{
    for (const DirEntry entry : listing) {
        if (top && isIndexFileName(entry.name))
            continue;
        if (m_recorder)
            m_recorder(entry.name, path);
        if (matcher.matches(entry.name))
            emit MatchFound(fromNativeName(entry.name), path);
        pumpEvents();
    }
    if (!inclSubfolders)
        return;

    std::size_t index = 0;
    bool keepOpen = !lister;
    for (const DirEntry entry : listing) {
        if (!entry.isDirectory)
            continue;
        if (top && isIndexFileName(entry.name)) {
            ++index; // its listing ahead, if any, is let go of unread
            continue;
        }
        bool cancel = false;
        emit StopSearch(cancel);
        if (cancel)
            return;
        setSSearchpath(path + fromNativeName(entry.name));
        if (std::exchange(keepOpen, false))
            opened.keepForSubdirectories();
        m_descent = Descent{lister, lister ? std::move(subdirectories[index]) : nullptr, &opened, entry.name};
        ++index;
        sStartSearch();
    }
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

ReadAheadLimits cFindFile::readAhead() const { return m_readAhead; }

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
