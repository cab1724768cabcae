// kelvo-thumbnailer --serve: the program's preview process. It loads every
// library a preview needs, bounds itself (preview/sandbox.h), and then makes
// one picture after another from the descriptors the program sends over
// descriptor 3, until the program closes its end.

#include "preview/helper_serve.h"

#include "preview/child_protocol.h"
#include "preview/sandbox.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>

#include <poppler-qt6.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvo::preview {
namespace {

constexpr int kSocket = 3;
// Set once the program asked the current preview to stop.
bool stopped = false;

// A page with text in a font the file does not hold, so that Poppler loads
// fontconfig, FreeType and its font files now.
constexpr char kWarmUpPdf[] = "%PDF-1.4\n"
                              "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                              "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                              "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 40 20]/Contents 4 0 R"
                              "/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
                              "4 0 obj<</Length 33>>stream\nBT /F1 8 Tf 2 6 Td (Kelvo) Tj ET\nendstream endobj\n"
                              "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n"
                              "trailer<</Root 1 0 R>>\n%%EOF\n";
constexpr char kWarmUpSvg[] = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                              "<text x='1' y='7' font-size='6'>K</text></svg>";
constexpr unsigned char kWarmUpGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0,  0,
                                        0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 'D',  1, 0, ';'};

void decodeOnce(const QByteArray& bytes, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.read();
}

// Loads now what a preview loads: the image format plugins, Poppler's fonts.
// After the filter no code can be loaded any more. The document it returns is
// kept open: while one is, Poppler keeps its global tables (read from its data
// folder) instead of reading them again for every PDF.
std::unique_ptr<Poppler::Document> warmUp()
{
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::white);
    for (const char* format : {"png", "jpeg", "bmp", "tiff"}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(small);
        decodeOnce(buffer.data(), format);
    }
    decodeOnce(QByteArray(kWarmUpSvg), "svg");
    decodeOnce(QByteArray(reinterpret_cast<const char*>(kWarmUpGif), sizeof kWarmUpGif), "gif");
    QImageReader::supportedImageFormats();

    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    std::unique_ptr<Poppler::Document> document =
        Poppler::Document::loadFromData(QByteArray(kWarmUpPdf, sizeof kWarmUpPdf - 1));
    if (document && document->numPages() > 0)
        if (const std::unique_ptr<Poppler::Page> page = document->page(0))
            page->renderToImage(72, 72);
    return document;
}

// What the process may still open by name; false when that cannot be bound
// on a kernel that could.
bool restrictFiles()
{
    switch (sandbox::restrictFiles(sandbox::foldersReadWhileRendering())) {
    case sandbox::FileRules::InPlace:
        return true;
    case sandbox::FileRules::Unavailable:
        // Said by the first process of a run only, not by each that follows a killed one.
        if (!qEnvironmentVariableIsSet(child::kRestartedVariable))
            std::fputs("kelvo-thumbnailer: Landlock fehlt in diesem Kernel; welche Dateien die Vorschau "
                       "öffnet, begrenzt nur der Systemaufruf-Filter\n",
                       stderr);
        return true;
    case sandbox::FileRules::Failed:
        break;
    }
    return false;
}

bool sendAll(const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(kSocket, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The next request and the descriptor that came with it (or -1).
bool receiveRequest(child::Request& request, int& descriptor)
{
    descriptor = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{&request, sizeof request};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(kSocket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    while (n < 0 && errno == EINTR);
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h))
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS && h->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&descriptor, CMSG_DATA(h), sizeof(int));
    if (n != ssize_t(sizeof request) || request.magic != child::kMagic) {
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    return true;
}

// True once the program has asked to stop: a cancel waits on the socket (it
// is taken), or the program has gone (the process ends).
bool stopAsked()
{
    if (stopped)
        return true;
    pollfd wait{kSocket, POLLIN, 0};
    if (::poll(&wait, 1, 0) <= 0)
        return false;
    child::Request next;
    const ssize_t n = ::recv(kSocket, &next, sizeof next, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        ::_exit(0);
    if (n == ssize_t(sizeof next) && next.ask == child::Ask::Cancel)
        ::recv(kSocket, &next, sizeof next, MSG_WAITALL);
    stopped = true;
    return true;
}

// Takes over descriptor.
Picture render(const child::Request& request, int descriptor)
{
    // The file the program opened, read through its descriptor alone: this
    // process may open no file of the share by name.
    const SourceFile file(SourceFile::Descriptor{descriptor});
    const QSize box = QSize(request.width, request.height).boundedTo(QSize(kMaxBoxSide, kMaxBoxSide));
    if (box.isEmpty())
        return {{}, texts::kDamaged};
    if (file.kind() != SourceFile::Kind::Regular)
        return {{}, texts::kUnreadable};
    errno = 0;
    try {
        Picture picture = readSource(request.kind, file, box, stopAsked);
        // A decoder whose allocation failed says only that it could not read.
        if (picture.image.isNull() && picture.problem == texts::kDamaged && errno == ENOMEM)
            picture.problem = texts::kTooLarge;
        return picture;
    } catch (const std::bad_alloc&) {
        return {{}, texts::kTooLarge};
    }
}

bool answer(const Picture& picture, bool cancelled)
{
    child::Answer a;
    if (cancelled) {
        a.outcome = child::Outcome::Cancelled;
        return sendAll(&a, sizeof a);
    }
    if (picture.image.isNull()) {
        a.outcome = child::Outcome::Problem;
        a.problem = child::problemCode(picture.problem);
        return sendAll(&a, sizeof a);
    }
    const bool alpha = picture.image.hasAlphaChannel();
    const QImage image = picture.image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        a.outcome = child::Outcome::Problem;
        a.problem = child::problemCode(texts::kTooLarge);
        return sendAll(&a, sizeof a);
    }
    a.outcome = child::Outcome::Picture;
    a.width = image.width();
    a.height = image.height();
    a.alpha = alpha ? 1 : 0;
    if (!sendAll(&a, sizeof a))
        return false;
    for (int y = 0; y < image.height(); ++y)
        if (!sendAll(image.constScanLine(y), size_t(image.width()) * 4))
            return false;
    return true;
}

} // namespace

int serveRequests(int argc, char* argv[])
{
    ::close_range(kSocket + 1, ~0U, 0);
    // Nothing is read by a relative name, and no folder of a share is kept busy.
    if (::chdir("/") != 0)
        return 3;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QGuiApplication app(argc, argv);
    const std::unique_ptr<Poppler::Document> kept = warmUp();
    // Never a preview without its bounds.
    if (!sandbox::limitMemory() || !restrictFiles() || !sandbox::filterSystemCalls())
        return 3;
    for (;;) {
        child::Request request;
        int descriptor = -1;
        if (!receiveRequest(request, descriptor))
            return 0;
        if (request.ask != child::Ask::Render || descriptor < 0) {
            if (descriptor >= 0)
                ::close(descriptor);
            continue;
        }
        sandbox::allowCpuForOnePreview();
        stopped = false;
        const Picture picture = render(request, descriptor);
        if (!answer(picture, stopped))
            return 0;
        // What a large picture took goes back to the system, not kept for the next.
        malloc_trim(0);
    }
}

} // namespace kelvo::preview
