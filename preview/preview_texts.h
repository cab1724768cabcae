/*
 * Holds the fixed German wording as compile-time views of string literals, shared by the code that
 * makes previews and the window that displays them. Callers use toString where they need a
 * QString.
 */
#pragma once
// The lines the preview window shows in place of a picture.

#include <QStringView>

namespace kelvo::preview::texts {

inline constexpr QStringView kLoading = u"Vorschau wird geladen ...";
inline constexpr QStringView kNoPreviewForType = u"Keine Vorschau für diesen Dateityp";
inline constexpr QStringView kNoPreviewForFolder = u"Keine Vorschau für Ordner";
inline constexpr QStringView kNoPreviewInFile = u"Keine Vorschau in dieser Datei";
inline constexpr QStringView kUnreadable = u"Datei nicht lesbar";
inline constexpr QStringView kDamaged = u"Datei beschädigt";
inline constexpr QStringView kTooLarge = u"Datei zu groß für eine Vorschau";
inline constexpr QStringView kPasswordProtected = u"Datei ist kennwortgeschützt";
inline constexpr QStringView kTooSlow = u"Vorschau dauert zu lange";
inline constexpr QStringView kNoPreviewProgram = u"Vorschauprogramm kelvo-thumbnailer fehlt";
inline constexpr QStringView kPreviewProgramFailed = u"Vorschauprogramm kelvo-thumbnailer startet nicht";
inline constexpr QStringView kNotDwg = u"Keine DWG-Datei";
inline constexpr QStringView kUnknownDwgVersion = u"DWG-Version unbekannt";

// Ends in a space because the extension is appended directly, as in "Datentyp: .pdf".
inline constexpr QStringView kTypePrefix = u"Datentyp: ";
// Stands alone as a folder's type, without the prefix; PreviewWindow compares a preview's type
// with it to choose the folder icon.
inline constexpr QStringView kFolderType = u"Ordner";

} // namespace kelvo::preview::texts
