#pragma once
// The window's side of a search: the run below the window (search/search_run.h)
// is handed the query and the search paths, one at a time as it asks for them,
// and what it reports is shown: the path being searched, the hits as they come,
// the count and the no-hit notice. A search returns once its run has ended,
// waiting in a nested event loop, so that the window stays live and the stop
// button can be pressed.

#include "mainwindow/search_run_state.h"

#include "searchindex/search_index.h"

#include <QObject>
#include <QtGlobal>

#include <memory>
#include <optional>

class QComboBox;
class QDateTime;
class QLabel;
class QPushButton;
class QString;

namespace kelvo {

class ClickLabel;
class HitList;
class IndexStores;
class SearchPathList;
class SearchRun;
class SearchSources;
class WalkHits;
class WalkUnderWay;
class cFindFile;
struct PathToSearch;

class SearchRunPanel : public QObject {
    Q_OBJECT
public:
    // Form1's controls that a search reads and shows, under their names there.
    struct Controls {
        QComboBox* Combo1;
        HitList* List1;
        QLabel* logo;
        ClickLabel* Label8;
        QLabel* Label10;
        QLabel* Label1;
        QLabel* Label6;
        QLabel* Label7;
        QPushButton* cmdStop;
    };
    // paths: the search paths of List_path; sources: told where each path's
    // hits come from; stopRequested: Form1's StopRequested, which the stop
    // button sets and the start of each search resets.
    SearchRunPanel(const Controls& controls, const SearchPathList& paths, SearchSources& sources, bool& stopRequested,
                   QObject* parent);
    ~SearchRunPanel() override;

    // Searches every search path for the query; returns once the run has
    // ended. liveWalk: no path is answered from an index. Whoever listens to
    // finder's MatchFound hears the hits of the live walks.
    void searchAllPaths(bool liveWalk, cFindFile& finder);
    // The window is closed: a run under way is abandoned, and nothing more is
    // shown. Returns whether a search was under way.
    bool endWithWindow();
    // Waits until the search indexes of the live walks so far are stored.
    void finishIndexStores();

    const SearchRunState& state() const { return m_state; }

private:
    std::optional<PathToSearch> nextSearchPath(int index);
    void showSearching(int index, const QString& path, const QDateTime& indexBegan, bool current);
    void addHits(cFindFile& finder, const WalkHits& batch, qsizetype begin, qsizetype end);
    void addIndexHits(const IndexHits& batch, qsizetype begin, qsizetype end);
    void takeBackIndexAnswer();
    void showSearchFailure(const QString& path, const QString& description);
    void showHitCount();
    void requestStop();

    Controls m_ui;
    const SearchPathList& m_paths;
    SearchSources& m_sources;
    bool& m_stopRequested;
    SearchRunState m_state;
    SearchRun* m_run = nullptr;               // the run under way
    std::shared_ptr<WalkUnderWay> m_underWay; // the stop button and the busy pointer
    bool m_pathConnected = true;              // of the path being searched
    bool m_answeringFromIndex = false;        // the path being searched
    int m_hitsBeforeIndexAnswer = 0;
    std::shared_ptr<IndexStores> m_indexStores; // one at a time, in order
};

} // namespace kelvo
