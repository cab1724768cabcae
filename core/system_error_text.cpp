/*
 * Turns an errno value into a German sentence for the user, with related codes sharing one text.
 * It depends on nothing but its argument, so callers must save errno before another call changes
 * it.
 */
#include "core/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace kelvo {

QString reasonFor(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("Datei existiert nicht !");
    // Also raised when a path goes on behind something that is no folder, as in "a.txt/b".
    case ENOTDIR:
        return QStringLiteral("Verzeichnis nicht vorhanden !");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung !");
    case EROFS:
        return QStringLiteral("Datenträger ist schreibgeschützt !");
    case ENOSPC:
        return QStringLiteral("Datenträger voll !");
    case EDQUOT:
        return QStringLiteral("Speicherkontingent erschöpft !");
    case EFBIG:
        return QStringLiteral("Datei zu groß für den Datenträger !");
    case EISDIR:
        return QStringLiteral("Ist ein Verzeichnis !");
    case EEXIST:
        return QStringLiteral("Zieldatei existiert bereits !");
    case ENOTEMPTY:
        return QStringLiteral("Verzeichnis ist nicht leer !");
    case ENAMETOOLONG:
        return QStringLiteral("Name zu lang !");
    case EILSEQ:
        return QStringLiteral("Name auf dem Datenträger nicht darstellbar !");
    case EINVAL:
        return QStringLiteral("Ungültiger Name oder Vorgang !");
    case ELOOP:
        return QStringLiteral("Zu viele verkettete Verknüpfungen !");
    // rename() and hard links work only within one file system.
    case EXDEV:
        return QStringLiteral("Quelle und Ziel liegen auf verschiedenen Datenträgern !");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("Datei wird benutzt !");
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case label of its own would not
    // compile there.
    case EAGAIN:
    case ENOLCK:
        return QStringLiteral("Datei ist gesperrt !");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien !");
    case ENOMEM:
        return QStringLiteral("Nicht genug Arbeitsspeicher !");
    // writeAll() also gives EIO when a write takes no bytes.
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler !");
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return QStringLiteral("Gerät nicht bereit !");
    // ENOTSUP equals EOPNOTSUPP on Linux and is covered by this label.
    case EOPNOTSUPP:
    case ENOSYS:
        return QStringLiteral("Vom Datenträger nicht unterstützt !");
    // These come from files on network shares, where a file call can fail because of the
    // connection or a stale handle.
    case ESTALE:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
        return QStringLiteral("Verbindung zum Server unterbrochen !");
    case EINTR:
    case ECANCELED:
        return QStringLiteral("Vorgang abgebrochen !");
    default:
        // strerror() answers in the locale's encoding, hence fromLocal8Bit(); EPIPE would read
        // "Fehler: Broken pipe !" in an English locale.
        return QStringLiteral("Fehler: %1 !").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace kelvo
