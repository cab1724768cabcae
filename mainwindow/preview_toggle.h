#pragma once
// Alt+P and the hit list's "Vorschau" open and close the preview window,
// which follows the current hit while it is open. The window is made at its
// first opening and lives as long as the main window; closing only hides it.

#include <QObject>
#include <QString>

class QWidget;

namespace kelvo {

class HitListActions;
struct CurrentHit;
namespace preview {
class PreviewWindow;
}

class PreviewToggle : public QObject {
    Q_OBJECT
public:
    // window: the main window, which the preview stays above and dies with.
    PreviewToggle(QWidget* window, HitListActions* listActions, const CurrentHit& currentHit);

    // The current hit into the preview. A hidden preview only notes it; its
    // picture is made when the window shows.
    void showCurrentHit();
    // The current hit's file is gone: the preview says message instead, also
    // when it is opened later, until the current hit changes.
    void showCurrentHitGone(const QString& message);
    // Another hit (or the same one again) became current.
    void followCurrentHit();
    // As the main window closes: the preview stores its place and size.
    void closePreview();

private:
    void togglePreview();

    QWidget* m_window;
    HitListActions* m_listActions;
    const CurrentHit& m_currentHit;
    preview::PreviewWindow* m_preview = nullptr;
    QString m_goneMessage;
};

} // namespace kelvo
