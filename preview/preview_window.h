#pragma once
// The preview window "Vorschau": a tool window beside the main window that
// shows the file it is given, made off the window's thread, so that the hit
// list stays usable while a preview loads from a slow share. Its place and
// size are kept in the settings.

#include "preview/preview_worker.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kelvo::preview {

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    // parent: the main window, which the preview stays above and dies with.
    explicit PreviewWindow(QWidget* parent);
    ~PreviewWindow() override;

    QString path() const { return m_path; }
    QLabel* pictureLabel() const { return m_picture; }
    QLabel* textLabel() const { return m_text; }
    // The file's icon, shown above the lines when there is no picture.
    QLabel* iconLabel() const { return m_icon; }

    // The text shown while a preview takes longer than this.
    static constexpr int kLoadingDelayMs = 100;

public slots:
    // Shows the preview of path (the lossless form of core/native_name.h). While
    // the window is hidden, only the path is kept; the preview is made when it
    // is shown.
    void showFile(const QString& path);
    // For a file that the main window found gone: its name and type with
    // message, no preview made until the next showFile.
    void showMissingFile(const QString& path, const QString& message);

signals:
    // The window was shown (true) or hidden (false), by whatever means.
    void shownChanged(bool shown);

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
    void showWithoutPicture(bool without);
    QSize pictureBox() const;
    void placeBeside(const QWidget* main);
    void alignTopWith(const QWidget* main);
    void followMain(const QWidget* main);
    void storeGeometry();
    void restoreGeometryOrPlace();

    PreviewWorker m_worker;
    QLabel* m_picture;
    QLabel* m_text;
    QLabel* m_icon;
    QWidget* m_notice;
    QTimer m_loadingDelay;
    QTimer m_resizeDelay;
    QString m_path;
    QString m_typeLine;
    QString m_missingMessage; // set: the file is gone, no preview is asked for
    std::uint64_t m_waitingFor = 0;
    bool m_gotFinal = false;
    QSize m_requestedBox;
    bool m_placed = false;
    QPointer<QWidget> m_main;
    QRect m_mainFrame; // the main window's frame as last seen
};

} // namespace kelvo::preview
