#pragma once
// What the program and its preview process say to each other over their
// socket. A request names the kind of file and the box; the file itself comes
// along as an open descriptor, so the preview process never looks a path up.
// An answer is a fixed header and, with a picture, its pixels: 32-bit rows
// without gaps, at most kMaxBoxSide a side.

#include "preview/preview_texts.h"
#include "preview/readers.h"

#include <QStringView>

#include <array>
#include <cstdint>

namespace kelvo::preview::child {

inline constexpr std::uint32_t kMagic = 0x4b56'5056;

// Set in the environment of every preview process of a run but the first.
inline constexpr char kRestartedVariable[] = "KELVO_PREVIEW_RESTARTED";

enum class Ask : std::uint32_t { Render = 1, Cancel = 2 };

struct Request {
    std::uint32_t magic = kMagic;
    Ask ask = Ask::Render;
    SourceKind kind = SourceKind::Picture;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t reserved = 0;
};

enum class Outcome : std::uint32_t { Picture = 1, Problem = 2, Cancelled = 3 };

struct Answer {
    std::uint32_t magic = kMagic;
    Outcome outcome = Outcome::Problem;
    std::uint32_t problem = 0; // an index into kProblems
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t alpha = 0; // 1: ARGB32, 0: RGB32
};

// The lines a picture's absence is told by, numbered for the wire.
inline constexpr std::array<QStringView, 8> kProblems = {
    texts::kDamaged, texts::kTooLarge,          texts::kTooSlow,         texts::kUnreadable,
    texts::kNotDwg,  texts::kUnknownDwgVersion, texts::kNoPreviewInFile, texts::kPasswordProtected,
};

inline std::uint32_t problemCode(QStringView text)
{
    for (std::uint32_t i = 0; i < kProblems.size(); ++i)
        if (kProblems[i] == text)
            return i;
    return 0;
}

inline QStringView problemText(std::uint32_t code) { return code < kProblems.size() ? kProblems[code] : kProblems[0]; }

} // namespace kelvo::preview::child
