#include "core/cfindfile.h"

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
        const QString mask = sFileToFind();
        QString path = sSearchpath();
        const bool inclSubfolders = sInclSubfolders();
        if (!path.endsWith(kSeparator))
            path += kSeparator;
        consumeListing(path, MaskMatcher(mask), inclSubfolders, listDirectory(toNativePath(path)));
    } catch (...) {
        RaiseError(kErrorNumber, QStringLiteral("cFindFile:sStartSearch Method"),
                   QStringLiteral("Fehler bei sStartSearch"));
    }
}

// Reports the directory's matches in listing order, then enters each of its
// subdirectories in the same order. Kept apart from the listing itself so that
// listings may come from elsewhere while reports stay in walk order.
void cFindFile::consumeListing(const QString& path, const MaskMatcher& matcher, bool inclSubfolders,
                               std::vector<DirEntry> listing)
{
    std::vector<std::string> subdirectories;
    for (DirEntry& entry : listing) {
        if (matcher.matches(entry.name))
            emit MatchFound(fromNativeName(entry.name), path);
        if (inclSubfolders && entry.isDirectory)
            subdirectories.push_back(std::move(entry.name));
        pumpEvents();
    }
    listing = {}; // the files are done with; only the subdirectory names stay during the descent

    for (const std::string& name : subdirectories) {
        bool cancel = false;
        emit StopSearch(cancel);
        if (cancel)
            return;
        setSSearchpath(path + fromNativeName(name));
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
