#pragma once
// Message texts as the message boxes show them. A file path is one word for
// the line breaking, so that no line ends inside "C:\temp\" or after the "-"
// of a drawing number; a long path may still break, after a separator only.

#include <QString>

namespace kelvo {

// The text with marks of zero width that say where a path may not break
// (U+2060) and where a long one may (U+200B); it reads as before.
QString keepPathsTogether(const QString& text);

} // namespace kelvo
