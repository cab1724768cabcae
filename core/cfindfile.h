#pragma once
// The recursive file finder, the face of walkTree() (core/qt_tree_walk.h) that the
// program was designed with. Set the mask and the directory, call sStartSearch():
// the finder walks the tree depth first on the calling thread, reports every
// entry whose name matches with MatchFound, asks StopSearch before it enters
// each subdirectory, and lets pending window events run while it works. It
// reads its properties afresh for each directory, so a handler may change them
// for the directories after. While the walk waits for a listing that does not
// come, window events go on running and the owner is asked with StillWaiting
// whether to give that folder up, so that one that never answers cannot hold
// the walk.

#include "core/qt_tree_walk.h"
#include "core/read_ahead_lister.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace kelvo {

// What sStartSearch() throws when something fails inside the walk or in a
// handler of its events.
class FinderError : public std::exception {
public:
    FinderError(int number, QString source, QString description);

    int number() const { return m_number; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};

class cFindFile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sSearchpath READ sSearchpath WRITE setSSearchpath)
    Q_PROPERTY(QString sFileToFind READ sFileToFind WRITE setSFileToFind)
    Q_PROPERTY(bool sInclSubfolders READ sInclSubfolders WRITE setSInclSubfolders)
    Q_PROPERTY(qint32 sFileFlag READ sFileFlag WRITE setSFileFlag)

public:
    explicit cFindFile(QObject* parent = nullptr);

    // Walks sSearchpath for sFileToFind. Leaves sSearchpath on the last
    // subdirectory entered, so set it again before the next call.
    void sStartSearch();

    // Attribute mask; stored only, the walk does not filter by it.
    qint32 sFileFlag() const { return m_sFileFlag; }
    void setSFileFlag(qint32 value) { m_sFileFlag = value; }
    bool sInclSubfolders() const { return m_sInclSubfolders; }
    void setSInclSubfolders(bool value) { m_sInclSubfolders = value; }
    QString sFileToFind() const { return m_sFileToFind; }
    void setSFileToFind(const QString& value) { m_sFileToFind = value; }
    QString sSearchpath() const;
    void setSSearchpath(const QString& value)
    {
        m_sSearchpath = value;
        m_enteredIsNewer = false;
    }

    // Runs pending window events during a walk; QCoreApplication::processEvents
    // unless replaced. An empty function lets nothing run.
    void setEventPump(std::function<void()> pump);

    // How many threads list ahead of the walk and how far; threads 0 lists one
    // directory at a time (on a worker, so that a hung listing can be given up).
    // Read by each sStartSearch().
    void setReadAhead(const ReadAheadLimits& limits);

    // Hears every entry the walk lists, matching or not, in the order MatchFound
    // would report them for the mask "*": the name's bytes and the directory as
    // MatchFound gives it. For recording a walk as an index; none by default.
    using EntryRecorder = std::function<void(std::string_view name, const QString& path)>;
    void setEntryRecorder(EntryRecorder recorder);

    // Whether any handler hears MatchFound: an owner that passes on hits found
    // elsewhere as the finder's spares the work when none does.
    bool isMatchFoundHeard() const;

signals:
    // sFilePath ends with the separator; sFilePath + sFilename is the full path.
    void MatchFound(const QString& sFilename, const QString& sFilePath);
    // Cancel is false when raised; a handler sets it to stop before the next subdirectory.
    void StopSearch(bool& Cancel);
    // Raised while the walk has waited more than 50 ms for a folder's listing, about
    // every 20 ms; a handler sets Cancel to give that folder up (none of its
    // entries is reported) and let the walk go on with the next question.
    void StillWaiting(bool& Cancel);
    // A folder of the walk that could not be opened or read to its end (error is
    // the errno): none or only some of its entries are reported. path ends with
    // the separator, as MatchFound gives it.
    void FolderNotListed(const QString& path, int error);

private:
    class Host;
    void pumpEvents();

    // The walk enters folder after folder: their bytes are kept, and made the
    // text of sSearchpath only when it is asked for.
    mutable QString m_sSearchpath;
    std::string m_entered;
    mutable bool m_enteredIsNewer = false;
    QString m_sFileToFind;
    bool m_sInclSubfolders = true;
    qint32 m_sFileFlag = 439;
    std::function<void()> m_pump;
    QElapsedTimer m_sincePump;
    ReadAheadLimits m_readAhead;
    // Its workers serve one sStartSearch() after another.
    ListingPool m_pool;
    EntryRecorder m_recorder;
};

} // namespace kelvo
