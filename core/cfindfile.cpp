#include "core/cfindfile.h"

#include "core/native_name.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include <utility>

namespace kelvo {
namespace {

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

// Turns the walk's questions into the finder's events and its properties, read
// afresh for each directory, into the walk's query.
class cFindFile::Host : public WalkHost {
public:
    explicit Host(cFindFile& finder)
        : m_finder(finder)
    {
    }
    void keepResponsive() override { m_finder.pumpEvents(); }
    bool stopBeforeSubdirectory() override
    {
        bool cancel = false;
        emit m_finder.StopSearch(cancel);
        return cancel;
    }
    void entering(std::string_view path) override
    {
        m_finder.m_entered.assign(path);
        m_finder.m_enteredIsNewer = true;
    }
    void listed(WalkQuery& query) override
    {
        if (query.mask != m_finder.m_sFileToFind)
            query.mask = m_finder.m_sFileToFind;
        query.inclSubfolders = m_finder.m_sInclSubfolders;
    }
    bool giveUpWaiting() override
    {
        bool cancel = false;
        emit m_finder.StillWaiting(cancel);
        return cancel;
    }
    void folderNotListed(const QString& path, int error) override { emit m_finder.FolderNotListed(path, error); }
    void entryListed(std::string_view name, const QString& directory) override
    {
        if (m_finder.m_recorder) // a handler may have let it go since
            m_finder.m_recorder(name, directory);
    }
    bool hearsEntries() override { return bool(m_finder.m_recorder); }

private:
    cFindFile& m_finder;
};

cFindFile::cFindFile(QObject* parent)
    : QObject(parent)
    , m_pump([] { QCoreApplication::processEvents(); })
{
}

// Any call, also one from a handler during a walk, begins a walk of its own.
void cFindFile::sStartSearch()
{
    try {
        Host host(*this);
        const WalkHitSink sink = [this](const WalkHits& batch) {
            for (qsizetype i = 0; i < batch.size(); ++i) {
                const WalkHits::Hit hit = batch[i];
                emit MatchFound(hit.name.toString(), hit.path);
            }
        };
        walkTree({sSearchpath(), {m_sFileToFind, m_sInclSubfolders}, m_readAhead}, m_pool, sink, {}, &host);
    } catch (const WalkError& error) {
        throw FinderError(error.number(), QString::fromUtf8(error.source()), QString::fromUtf8(error.description()));
    } catch (...) {
        throw FinderError(9999, QStringLiteral("cFindFile:sStartSearch Method"),
                          QStringLiteral("Fehler bei sStartSearch"));
    }
}

QString cFindFile::sSearchpath() const
{
    if (m_enteredIsNewer) {
        m_sSearchpath = fromNativeName(m_entered);
        m_enteredIsNewer = false;
    }
    return m_sSearchpath;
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

bool cFindFile::isMatchFoundHeard() const
{
    static const QMetaMethod matchFound = QMetaMethod::fromSignal(&cFindFile::MatchFound);
    return isSignalConnected(matchFound);
}

void cFindFile::setReadAhead(const ReadAheadLimits& limits) { m_readAhead = limits; }

} // namespace kelvo
