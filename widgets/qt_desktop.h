#pragma once

#include "core/desktop.h"

namespace kelvo {

// The real desktop: QMessageBox titled "Kelvo", the desktop's opener for
// files and QDesktopServices for links.
class QtDesktop final : public kelvo::Desktop {
public:
    bool openUrl(const QUrl& url) override;
    void message(const QString& text, kelvo::MessageStyle style) override;
};

} // namespace kelvo
