#include "core/file_operations.h"

#include "core/copy_no_replace.h"
#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/paths.h"

namespace kelvo {

namespace {

// The user's own example of a well-formed target; it stays as written.
const QString kTargetMissing =
    QStringLiteral("Verzeichnis nicht verfügbar ! Geben Sie die richtige Form ein z.B.: C:\\temp\\ ");

// A copy report longer than this would not fit a message box.
constexpr int kListedFailures = 10;

struct CopyOutcome {
    QString destination;
    bool copied = false;
    QString whyNot;
};

CopyOutcome copyHit(const QString& targetDirectory, const QString& hit)
{
    CopyOutcome outcome;
    outcome.destination = destinationOf(targetDirectory, hit);
    const FileResult result = copyFileNoReplace(hit, outcome.destination);
    outcome.copied = result.ok;
    if (!result.ok)
        outcome.whyNot = result.error.isEmpty() ? QStringLiteral("Kopieren fehlgeschlagen !") : result.error;
    return outcome;
}

QString notCopiedList(const QStringList& failures)
{
    QString text = QStringLiteral("\n\nNicht kopiert:");
    for (int i = 0; i < failures.size() && i < kListedFailures; ++i)
        text += QLatin1Char('\n') + failures[i];
    if (failures.size() > kListedFailures)
        text += QStringLiteral("\nund %1 weitere").arg(failures.size() - kListedFailures);
    return text;
}

void tellNotMoved(const QString& currentHit, const QString& why, MessageStyle style)
{
    desktop().message(
        QStringLiteral("Datei ") + displayName(currentHit) + QStringLiteral(" wurde nicht verschoben: ") + why, style);
}

// The published copy must hold every byte before the source may go.
bool copyIsComplete(const QString& source, const QString& copy)
{
    const auto sourceLength = fileLength(source);
    return sourceLength && sourceLength == fileLength(copy);
}

} // namespace

// Blanks only: a tab in a file name is part of it.
QString baseNameOf(const QString& hit)
{
    const QString name = Zerlege(hit);
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && name[first] == u' ')
        ++first;
    while (last > first && name[last - 1] == u' ')
        --last;
    return name.sliced(first, last - first);
}

QString destinationOf(const QString& targetDirectory, const QString& hit)
{
    return targetDirectory + baseNameOf(hit) + GetExt(hit);
}

void copyHits(QString& targetDirectory, const std::vector<QString>& selectedHits)
{
    targetDirectory = withSeparator(targetDirectory);
    if (!DirExists(targetDirectory)) {
        desktop().message(kTargetMissing, MessageStyle::Critical);
        return;
    }
    QStringList failures;
    for (const QString& hit : selectedHits) {
        const CopyOutcome outcome = copyHit(targetDirectory, hit);
        if (!outcome.copied)
            failures.append(displayName(hit) + QStringLiteral(": ") + outcome.whyNot);
    }
    QString text = QStringLiteral("Kopiervorgang beendet");
    if (!failures.isEmpty())
        text += notCopiedList(failures);
    desktop().message(text, MessageStyle::Plain);
}

void moveCurrentHit(QString& targetDirectory, const std::vector<QString>& selectedHits, const QString& currentHit)
{
    targetDirectory = withSeparator(targetDirectory);
    const bool targetExists = DirExists(targetDirectory);
    bool currentSelected = false;
    CopyOutcome currentCopy;
    if (targetExists) {
        for (const QString& hit : selectedHits) {
            const CopyOutcome outcome = copyHit(targetDirectory, hit);
            // A repeated entry fails against its own first copy; the first one counts.
            if (hit == currentHit && !currentSelected) {
                currentSelected = true;
                currentCopy = outcome;
            }
        }
    } else {
        desktop().message(kTargetMissing, MessageStyle::Critical);
    }

    if (!FileExists(currentHit) || DirExists(currentHit)) {
        desktop().message(QStringLiteral("Datei existiert nicht !"), MessageStyle::Plain);
        return;
    }
    if (!targetExists) {
        tellNotMoved(currentHit, QStringLiteral("Zielverzeichnis nicht verfügbar !"), MessageStyle::Plain);
        return;
    }
    if (!currentSelected) {
        tellNotMoved(currentHit, QStringLiteral("nicht markiert !"), MessageStyle::Plain);
        return;
    }
    if (!currentCopy.copied) {
        tellNotMoved(currentHit, currentCopy.whyNot, MessageStyle::Critical);
        return;
    }
    if (!copyIsComplete(currentHit, currentCopy.destination)) {
        tellNotMoved(currentHit,
                     QStringLiteral("Kopie ") + displayName(currentCopy.destination)
                         + QStringLiteral(" ist unvollständig !"),
                     MessageStyle::Critical);
        return;
    }

    setAttributesNormal(currentHit);
    const FileResult removed = deleteFile(currentHit);
    if (!removed.ok) {
        desktop().message(QStringLiteral("Datei ") + displayName(currentHit) + QStringLiteral(" wurde nach ")
                              + displayName(currentCopy.destination)
                              + QStringLiteral(" kopiert, konnte aber nicht gelöscht werden: ") + removed.error,
                          MessageStyle::Critical);
        return;
    }
    desktop().message(QStringLiteral("Datei ") + displayName(currentHit) + QStringLiteral(" wurde nach ")
                          + displayName(currentCopy.destination) + QStringLiteral(" verschoben"),
                      MessageStyle::Plain);
}

void deleteCurrentHit(const QString& currentHit)
{
    if (DirExists(currentHit)) {
        desktop().message(QStringLiteral("Verzeichnis ") + displayName(currentHit)
                              + QStringLiteral(" wird nicht gelöscht !"),
                          MessageStyle::Plain);
        return;
    }
    if (!FileExists(currentHit)) {
        desktop().message(QStringLiteral("Diese Datei wurde bereits gelöscht !"), MessageStyle::Plain);
        return;
    }
    setAttributesNormal(currentHit);
    const FileResult removed = deleteFile(currentHit);
    if (!removed.ok) {
        desktop().message(QStringLiteral("Datei ") + displayName(currentHit)
                              + QStringLiteral(" konnte nicht gelöscht werden: ") + removed.error,
                          MessageStyle::Critical);
        return;
    }
    desktop().message(QStringLiteral("Datei ") + displayName(currentHit) + QStringLiteral(" wurde gelöscht"),
                      MessageStyle::Plain);
}

} // namespace kelvo
