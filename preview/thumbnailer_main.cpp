// kelvo-thumbnailer: the program beside Kelvo that reads drawing files for
// pictures.
//
//   kelvo-thumbnailer -s SIZE INPUT OUTPUT
//     The desktop's thumbnailer for DWG files: writes the picture stored in
//     INPUT as a PNG of at most SIZE pixels a side to OUTPUT. Exit status 0
//     with a picture, 1 for a file without one, 2 for wrong arguments.
//   kelvo-thumbnailer --serve
//     Kelvo's preview process (preview/preview_child.h).
//
// The file is read in the bounded preview process in both cases; what runs
// here only writes the PNG of a picture of bounded size.

#include "core/native_name.h"
#include "core/source_file.h"
#include "preview/helper_serve.h"
#include "preview/image_fit.h"
#include "preview/preview_child.h"
#include "preview/readers.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

using namespace kelvo;
using namespace kelvo::preview;

namespace {

int usage()
{
    std::fputs("Aufruf: kelvo-thumbnailer -s GRÖSSE EINGABE AUSGABE\n", stderr);
    return 2;
}

int writeThumbnail(int argc, char* argv[])
{
    char* end = nullptr;
    const long side = std::strtol(argv[2], &end, 10);
    if (!end || *end != '\0' || side < 1 || side > kMaxBoxSide)
        return usage();
    QCoreApplication app(argc, argv);
    const QString input = fromNativeName(argv[3]);
    const SourceFile file(input);
    if (file.kind() != SourceFile::Kind::Regular) {
        std::fprintf(stderr, "kelvo-thumbnailer: %s: keine lesbare Datei\n", argv[3]);
        return 1;
    }
    const QSize box{int(side), int(side)};
    const Picture picture = renderInChild(SourceKind::Dwg, file, box, [] { return false; });
    if (picture.image.isNull()) {
        std::fprintf(stderr, "kelvo-thumbnailer: %s: %s\n", argv[3], picture.problem.toString().toUtf8().constData());
        return 1;
    }
    // Never larger than asked; a smaller stored picture keeps its size.
    const QImage image = picture.image.width() > box.width() || picture.image.height() > box.height()
        ? fitImage(picture.image, box)
        : picture.image;
    // The name as given, byte for byte.
    const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    QFile target;
    if (out < 0 || !target.open(out, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        || !QImageWriter(&target, "png").write(image) || !target.flush()) {
        std::fprintf(stderr, "kelvo-thumbnailer: %s: nicht geschrieben\n", argv[4]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return serveRequests(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "-s") == 0)
        return writeThumbnail(argc, argv);
    return usage();
}
