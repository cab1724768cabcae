#pragma once
// One search over a list of search paths, run below the window on a thread of
// its own. For each path the run takes the path and its mask from its owner
// (asked afresh for each, so an edit during a run applies to the paths after
// it), answers it from the path's youngest usable index or walks it live,
// records a live walk that ran to its end as the user's own index, and takes
// back the hits of an index found damaged before it walks live instead.
//
// It reports on its owner's thread, through queued signals, in order: the path
// being searched and where its hits come from, the hits in batches (the run's
// first hit alone, the rest by what a few milliseconds found), and its end.
// The walk does not wait for the owner; a stop pressed at a hit counts all the
// same from the walk's next question after that hit, as in a walk on the
// window's own thread: hits the walk found beyond it are not shown.
//
// A stop enters no further subdirectory, gives up a listing that keeps the walk
// waiting, ends an index answer, and leaves the paths after it searched at
// their top level only. When a call inside the run does not return (a share
// that hangs in open() or in a listing), a stop abandons the run: the owner
// hears of its end within 100 ms, and the thread is left to end on its own,
// never joined. Abandoning at once is for closing the window.

#include "core/qt_tree_walk.h"
#include "core/read_ahead_lister.h"
#include "searchindex/search_index.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

class IndexStores;
struct HandedHits;

struct PathToSearch {
    QString path; // as listed: the finder's form
    QString mask;
    bool connected = true; // false: a share that is not mounted, never answered from an index
};

struct SearchOptions {
    bool indexInUse = false; // the option "Suchindex"
    bool walkLive = false;   // every path walked live (Shift held)
    int maxAgeMinutes = 0;
    ReadAheadLimits readAhead;
};

class SearchRun : public QObject {
    Q_OBJECT
public:
    // Asked on the owner's thread before each path, with its place in the run
    // (the first within start()): the path to search, or nothing to end the run there.
    using NextPath = std::function<std::optional<PathToSearch>(int index)>;

    SearchRun(const SearchOptions& options, NextPath next, std::shared_ptr<IndexStores> stores,
              QObject* parent = nullptr);
    // Abandons a run still under way.
    ~SearchRun() override;
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    void start();
    void stop();
    // Ends the run for the owner at once; nothing more is reported but ended().
    void abandon();
    bool isRunning() const { return m_running; }
    bool wasAbandoned() const;

signals:
    // The path at index is being searched: from the index that holds the tree
    // as of indexBegan (UTC; the index watcher's stamp, else the time its walk
    // began), current when the watcher renewed its stamp within two minutes;
    // or live when indexBegan is not valid.
    void searching(int index, const QString& path, const QDateTime& indexBegan, bool current);
    // The hits from begin to end (not included) of batch: of a live walk, or
    // of an index answer.
    void hitsFound(const kelvo::WalkHits& batch, qsizetype begin, qsizetype end);
    void indexHitsFound(const kelvo::IndexHits& batch, qsizetype begin, qsizetype end);
    // The index answering for the current path was found damaged: the hits it
    // gave are to be taken back; the path is walked live next.
    void indexAnswerTakenBack();
    // The search of path failed (out of memory, say); the run ends.
    void failed(const QString& path, const QString& description);
    // Once, after everything else: the run has ended or was abandoned.
    void ended();

public:
    struct State;

private:
    void connectReports();
    void showHits(const HandedHits& handed);
    void heard();
    void watchAfterStop();
    void end();

    SearchOptions m_options;
    NextPath m_next;
    std::shared_ptr<IndexStores> m_stores;
    std::shared_ptr<State> m_state;
    bool m_running = false;
    QElapsedTimer m_sinceHeard;
    QTimer m_stopWatch;
    std::optional<quint64> m_stopAfter;    // the stop question after which hits are not shown
    std::optional<quint64> m_showingAfter; // the stretch being shown: its hits' questions
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::WalkHits)
