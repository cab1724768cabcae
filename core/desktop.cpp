#include "core/desktop.h"

#include "core/native_name.h"

#include <QDebug>
#include <QDir>
#include <QProcess>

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

QString openerFailureMessage(const QUrl& url, std::optional<int> exitStatus)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString name = displayName(fromNativeName({bytes.constData(), size_t(bytes.size())}));
    QString reason;
    if (!exitStatus)
        reason = QStringLiteral("Das Programm xdg-open zum Öffnen fehlt.");
    else if (*exitStatus == 2)
        reason = QStringLiteral("Sie ist nicht mehr vorhanden.");
    else
        reason = QStringLiteral("Für diesen Dateityp ist kein Programm eingerichtet.");
    return QStringLiteral("Die Datei ") + name + QStringLiteral(" kann nicht geöffnet werden ! ") + reason;
}

void openWithDesktopOpener(const QUrl& url)
{
    // Without a parent: leaving the program must not kill an opener that
    // waits for the program it started.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QString::fromLatin1(url.toEncoded())});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener, [opener, url](int status, QProcess::ExitStatus how) {
        opener->deleteLater();
        if (how == QProcess::NormalExit && status == 0)
            return;
        desktop().message(openerFailureMessage(url, std::optional<int>(how == QProcess::NormalExit ? status : 4)),
                          MessageStyle::Critical);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        desktop().message(openerFailureMessage(url, std::nullopt), MessageStyle::Critical);
    });
    opener->start();
}

} // namespace kelvo
