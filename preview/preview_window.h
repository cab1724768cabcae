#pragma once
// The preview window "Vorschau": a tool window beside the main window that
// shows the file it is given, made off the window's thread, so that the hit
// list stays usable while a preview loads from a slow share. Its place and
// size are kept in the settings.

#include "preview/preview_worker.h"

#include <QLabel>
#include <QLatin1String>
#include <QTimer>
#include <QWidget>

namespace kelvo::preview {

// The settings key of the window's place and size (section "Optionen").
inline constexpr QLatin1String kGeometryKey("Vorschau.Geometrie");

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    // parent: the main window, which the preview stays above and dies with.
    explicit PreviewWindow(QWidget* parent);
    ~PreviewWindow() override;

    QString path() const { return path_; }
    QLabel* pictureLabel() const { return picture_; }
    QLabel* textLabel() const { return text_; }

    // The text shown while a preview takes longer than this.
    static constexpr int kLoadingDelayMs = 100;

public slots:
    // Shows the preview of path (the lossless form of core/native_name.h). While
    // the window is hidden, only the path is kept; the preview is made when it
    // is shown.
    void showFile(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requestPreview();
    void showPreview(std::uint64_t number, const Preview& preview);
    void showLoading();
    void setText(const QString& type, const QString& message);
    QSize pictureBox() const;
    void storeGeometry();
    void restoreGeometryOrPlace();

    PreviewWorker worker_;
    QLabel* picture_;
    QLabel* text_;
    QTimer loadingDelay_;
    QTimer resizeDelay_;
    QString path_;
    QString typeLine_;
    std::uint64_t waitingFor_ = 0;
    bool gotFinal_ = false;
    QSize requestedBox_;
    bool placed_ = false;
};

} // namespace kelvo::preview
