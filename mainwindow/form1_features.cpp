// Form1's features: each made with the controls it handles, and connected to
// the others and to the info dialog, which Form1 holds; and what the window
// answers through them. Nothing here calls back into the rest of Form1.

#include "mainwindow/form1.h"

#include "infodialog/form2.h"
#include "mainwindow/copy_frame.h"
#include "mainwindow/hit_details.h"
#include "mainwindow/notes_panel.h"
#include "mainwindow/preview_toggle.h"
#include "mainwindow/query_entry.h"
#include "mainwindow/search_path_list.h"
#include "mainwindow/search_run.h"
#include "mainwindow/search_sources.h"
#include "widgets/hit_list_actions.h"
#include "widgets/outer_size.h"

using namespace kelvo;

void Form1::makeFeatures()
{
    m_outerSize = new OuterSize(this);
    m_hitDetails = new HitDetails({.List1 = List1,
                                   .lbl_filetime = lbl_filetime,
                                   .Label10 = Label10,
                                   .Label8 = Label8,
                                   .Command1 = Command1,
                                   .Label9 = Label9,
                                   .Label3 = Label3},
                                  this);
    const CurrentHit& currentHit = m_hitDetails->currentHit();
    m_copyFrame = new CopyFrame({.Frame1 = Frame1,
                                 .Command8 = Command8,
                                 .cmd_move = cmd_move,
                                 .Command5 = Command5,
                                 .Text2 = Text2,
                                 .cmd_path = cmd_path,
                                 .Frame2 = Frame2,
                                 .lbl_exit = lbl_exit,
                                 .Drive1 = Drive1,
                                 .Dir1 = Dir1,
                                 .cmd_ok = cmd_ok},
                                List1, currentHit, this);
    m_notesPanel = new NotesPanel({.Command6 = Command6,
                                   .Command7 = Command7,
                                   .img_putlisttoinfo = img_putlisttoinfo,
                                   .Text1 = Text1,
                                   .List1 = List1,
                                   .Label8 = Label8},
                                  currentHit, *m_outerSize, this);
    // The hit list's context menu. Its event filter goes on the list after the
    // details' one, so it is asked first (as the later filter always is).
    auto* listActions = new HitListActions(List1);
    m_previewToggle = new PreviewToggle(this, listActions, currentHit);
    m_searchPathList = new SearchPathList(List_path, this);
    m_searchSources = new SearchSources({.Label1 = Label1, .lbl_index = lbl_index}, this);
    m_searchRun = new SearchRunPanel({.Combo1 = Combo1,
                                      .List1 = List1,
                                      .logo = logo,
                                      .Label8 = Label8,
                                      .Label10 = Label10,
                                      .Label1 = Label1,
                                      .Label6 = Label6,
                                      .Label7 = Label7,
                                      .cmdStop = cmdStop},
                                     *m_searchPathList, *m_searchSources, StopRequested, this);
    m_queryEntry = new QueryEntry({.Combo1 = Combo1, .Command3 = Command3, .cmd_paste = cmd_paste, .List1 = List1},
                                  m_searchRun->state(), this);
}

// The features hear of each other only here. The info dialog is connected as
// it is loaded (form2()).
void Form1::connectFeatures()
{
    connect(m_hitDetails, &HitDetails::detailsShown, this,
            [this] { m_copyFrame->showForHit(form2()->copyOptionOn()); });
    connect(m_hitDetails, &HitDetails::currentHitChanged, m_previewToggle, &PreviewToggle::followCurrentHit);
    // A hit that an index listed and that is gone since: the preview names the index's age.
    connect(m_hitDetails, &HitDetails::currentHitGone, this, [this] {
        const auto index = m_searchSources->indexThatListed(m_hitDetails->currentHit().path);
        m_previewToggle->showCurrentHitGone(index ? kHitFileNotFound + QStringLiteral(" (Suchindex vom ")
                                                    + SearchSources::dateOfIndex(*index) + u')'
                                                  : kHitFileNotFound);
    });
    connect(m_searchPathList, &SearchPathList::listToFillIn, this, [this] { form2()->editSearchPaths(); });
    connect(m_queryEntry, &QueryEntry::searchRequested, this, &Form1::SearchAllPaths);
}

// The window's finder, made at start-up, is the one whose MatchFound tells of
// the hits.
void Form1::SearchAllPaths(bool liveWalk) { m_searchRun->searchAllPaths(liveWalk, *nSearch); }

void Form1::finishIndexStores() { m_searchRun->finishIndexStores(); }

void Form1::readpath() { m_searchPathList->readpath(); }

int Form1::outerWidthTwips() const { return m_outerSize->widthTwips(); }
int Form1::outerHeightTwips() const { return m_outerSize->heightTwips(); }
void Form1::setOuterWidthTwips(int twips) { m_outerSize->setWidthTwips(twips); }
void Form1::setOuterHeightTwips(int twips) { m_outerSize->setHeightTwips(twips); }

QString Form1::notesText() const { return m_notesPanel->text(); }
void Form1::setNotesText(const QString& text) { m_notesPanel->setText(text); }

Form2* Form1::form2()
{
    if (!m_form2) {
        auto* dialog = new Form2;
        // Wired before its load, which may already change the copy option.
        connect(dialog, &Form2::copyOptionChanged, m_copyFrame, &CopyFrame::followCopyOption);
        connect(dialog, &Form2::moveAndDeleteRevealed, m_copyFrame, &CopyFrame::revealMoveAndDelete);
        connect(dialog, &Form2::unloaded, this, [this, dialog] { form2Unloaded(dialog); });
        m_form2 = dialog;
        dialog->load();
    }
    return m_form2;
}

void Form1::form2Unloaded(Form2* dialog)
{
    readpath();
    if (m_form2 == dialog)
        m_form2 = nullptr;
    m_unloadedForm2 = dialog;
}
