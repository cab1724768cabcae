#include "core/desktop.h"

#include "core/native_name.h"

#include <QDebug>
#include <QDir>

namespace kelvo {
namespace {

// Used until the program installs its own: records nothing, opens nothing.
class NullDesktop final : public Desktop {
public:
    bool openUrl(const QUrl&) override { return false; }
    void message(const QString& text, MessageStyle) override { qWarning().noquote() << "Kelvo:" << text; }
};

NullDesktop nullDesktop;
Desktop* current = &nullDesktop;

} // namespace

Desktop& desktop() { return *current; }

void setDesktop(Desktop* d) { current = d ? d : &nullDesktop; }

QUrl fileUrl(const QString& path)
{
    // A relative search path gives relative hits; without a leading separator
    // the first folder would become the URL's host.
    QByteArray bytes = toNativePath(path);
    if (!bytes.startsWith('/'))
        bytes.prepend(toNativePath(QDir::currentPath()) + '/');
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace kelvo
