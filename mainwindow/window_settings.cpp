#include "mainwindow/window_settings.h"

#include "core/desktop.h"
#include "core/stored_options.h"

namespace kelvo {

WindowSettings::Texts WindowSettings::storedTexts()
{
    return {options::read(options::kQuery, QStringLiteral("*")),
            options::read(options::kTargetDirectory, options::defaultTargetDirectory()),
            options::read(options::kNotes, QStringLiteral("Notizen"))};
}

bool WindowSettings::storedCopyOption()
{
    return options::checkValueFromText(options::read(options::kCopyOption, QStringLiteral("0"))) != 0;
}

void WindowSettings::storeTexts(const Texts& texts)
{
    const bool stored = options::store({{options::kQuery, texts.query},
                                        {options::kTargetDirectory, texts.targetDirectory},
                                        {options::kNotes, texts.notes}});
    // The notes may be hours of work: say so once, not at each of the two
    // stores that the exit button makes.
    if (!stored && !m_toldLost) {
        m_toldLost = true;
        desktop().message(QStringLiteral("Die Einstellungen können nicht gespeichert werden ! Suchbegriff, "
                                         "Zielverzeichnis und Notizen gehen verloren !"),
                          MessageStyle::Critical);
    }
}

} // namespace kelvo
