#include "core/file_operations.h"

#include "core/copy_no_replace.h"
#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "core/timed_question.h"

#include <QSet>

namespace kelvo {

namespace {

// The user's own example of a well-formed target; it stays as written.
const QString kTargetMissing =
    QStringLiteral("Verzeichnis nicht verfügbar ! Geben Sie die richtige Form ein z.B.: C:\\temp\\ ");

// A copy report longer than this would not fit a message box.
constexpr int kListedFailures = 10;

// What move and delete must know of the current hit before they touch it.
struct HitKind {
    bool isDirectory = false;
    bool isFile = false;
};

// Every question below goes to a thread of its own and is given up when the
// share does not answer in time: a share that hangs cannot freeze the window.
std::optional<bool> targetAnswer(const QString& targetDirectory)
{
    return askWithin<bool>(kShareAnswerTime, [targetDirectory] { return DirExists(targetDirectory); });
}

std::optional<HitKind> hitKindAnswer(const QString& hit)
{
    return askWithin<HitKind>(kShareAnswerTime, [hit] {
        const bool isDirectory = DirExists(hit);
        return HitKind{isDirectory, !isDirectory && FileExists(hit)};
    });
}

// Attributes first, as a read-only file must go too.
std::optional<FileResult> removalAnswer(const QString& hit)
{
    return askWithin<FileResult>(kShareAnswerTime, [hit] {
        setAttributesNormal(hit);
        return deleteFile(hit);
    });
}

QString unreachableTarget(const QString& targetDirectory, const QString& nothingDone)
{
    return kShareSilent + QStringLiteral(" Das Verzeichnis ") + displayName(targetDirectory)
        + QStringLiteral(" ist nicht erreichbar, ") + nothingDone;
}

QString unreachableHit(const QString& hit, const QString& nothingDone)
{
    return kShareSilent + QStringLiteral(" Die Datei ") + displayName(hit) + QStringLiteral(" ist nicht erreichbar, ")
        + nothingDone;
}

struct CopyOutcome {
    QString destination;
    bool copied = false;
    QString whyNot;
};

// The copies of one operation. Before its copy a hit is looked up within the
// time limit, so that no copy begins on a share that has stopped answering;
// once a folder has not answered, its other hits are not asked again.
class HitCopier {
public:
    explicit HitCopier(const QString& targetDirectory)
        : m_target(targetDirectory)
    {
    }
    CopyOutcome copy(const QString& hit);

private:
    QString m_target;
    QSet<QString> m_silentFolders;
};

CopyOutcome HitCopier::copy(const QString& hit)
{
    CopyOutcome outcome;
    outcome.destination = destinationOf(m_target, hit);
    const QString folder = folderOf(hit);
    // A hit that is gone answers too; its copy then fails with the reason.
    if (m_silentFolders.contains(folder)
        || !askWithin<bool>(kShareAnswerTime, [hit] { return FileExists(hit); }).has_value()) {
        m_silentFolders.insert(folder);
        outcome.whyNot = kShareSilent;
        return outcome;
    }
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
    const std::optional<bool> targetExists = targetAnswer(targetDirectory);
    if (!targetExists) {
        desktop().message(unreachableTarget(targetDirectory, QStringLiteral("nichts wurde kopiert.")),
                          MessageStyle::Critical);
        return;
    }
    if (!*targetExists) {
        desktop().message(kTargetMissing, MessageStyle::Critical);
        return;
    }
    QStringList failures;
    HitCopier copier(targetDirectory);
    for (const QString& hit : selectedHits) {
        const CopyOutcome outcome = copier.copy(hit);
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
    const std::optional<bool> targetExists = targetAnswer(targetDirectory);
    if (!targetExists) {
        desktop().message(unreachableTarget(targetDirectory, QStringLiteral("nichts wurde verschoben.")),
                          MessageStyle::Critical);
        return;
    }
    // Asked before any copy: a move whose own file cannot be reached copies nothing.
    const std::optional<HitKind> current = hitKindAnswer(currentHit);
    if (!current) {
        desktop().message(unreachableHit(currentHit, QStringLiteral("nichts wurde verschoben.")),
                          MessageStyle::Critical);
        return;
    }
    bool currentSelected = false;
    CopyOutcome currentCopy;
    if (*targetExists) {
        HitCopier copier(targetDirectory);
        for (const QString& hit : selectedHits) {
            const CopyOutcome outcome = copier.copy(hit);
            // A repeated entry fails against its own first copy; the first one counts.
            if (hit == currentHit && !currentSelected) {
                currentSelected = true;
                currentCopy = outcome;
            }
        }
    } else {
        desktop().message(kTargetMissing, MessageStyle::Critical);
    }

    if (!current->isFile) {
        desktop().message(QStringLiteral("Datei existiert nicht !"), MessageStyle::Plain);
        return;
    }
    if (!*targetExists) {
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
    const QString source = currentHit;
    const QString copy = currentCopy.destination;
    const std::optional<bool> complete =
        askWithin<bool>(kShareAnswerTime, [source, copy] { return copyIsComplete(source, copy); });
    if (!complete) {
        tellNotMoved(currentHit, kShareSilent, MessageStyle::Critical);
        return;
    }
    if (!*complete) {
        tellNotMoved(currentHit,
                     QStringLiteral("Kopie ") + displayName(currentCopy.destination)
                         + QStringLiteral(" ist unvollständig !"),
                     MessageStyle::Critical);
        return;
    }

    const QString copiedTo = QStringLiteral("Datei ") + displayName(currentHit) + QStringLiteral(" wurde nach ")
        + displayName(currentCopy.destination);
    const std::optional<FileResult> removed = removalAnswer(currentHit);
    if (!removed) {
        desktop().message(copiedTo + QStringLiteral(" kopiert; ") + kShareSilent
                              + QStringLiteral(" Ob sie gelöscht wurde, ist nicht bekannt."),
                          MessageStyle::Critical);
        return;
    }
    if (!removed->ok) {
        desktop().message(copiedTo + QStringLiteral(" kopiert, konnte aber nicht gelöscht werden: ") + removed->error,
                          MessageStyle::Critical);
        return;
    }
    desktop().message(copiedTo + QStringLiteral(" verschoben"), MessageStyle::Plain);
}

void deleteCurrentHit(const QString& currentHit)
{
    const std::optional<HitKind> kind = hitKindAnswer(currentHit);
    if (!kind) {
        desktop().message(unreachableHit(currentHit, QStringLiteral("sie wurde nicht gelöscht.")),
                          MessageStyle::Critical);
        return;
    }
    if (kind->isDirectory) {
        desktop().message(QStringLiteral("Verzeichnis ") + displayName(currentHit)
                              + QStringLiteral(" wird nicht gelöscht !"),
                          MessageStyle::Plain);
        return;
    }
    if (!kind->isFile) {
        desktop().message(QStringLiteral("Diese Datei wurde bereits gelöscht !"), MessageStyle::Plain);
        return;
    }
    const std::optional<FileResult> removed = removalAnswer(currentHit);
    if (!removed) {
        desktop().message(kShareSilent + QStringLiteral(" Ob die Datei ") + displayName(currentHit)
                              + QStringLiteral(" gelöscht wurde, ist nicht bekannt."),
                          MessageStyle::Critical);
        return;
    }
    if (!removed->ok) {
        desktop().message(QStringLiteral("Datei ") + displayName(currentHit)
                              + QStringLiteral(" konnte nicht gelöscht werden: ") + removed->error,
                          MessageStyle::Critical);
        return;
    }
    desktop().message(QStringLiteral("Datei ") + displayName(currentHit) + QStringLiteral(" wurde gelöscht"),
                      MessageStyle::Plain);
}

} // namespace kelvo
