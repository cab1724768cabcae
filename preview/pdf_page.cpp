/*
 * Renders the first page of a PDF at the resolution that fits the box, or returns the text that
 * says why not. Poppler reads through a device with a read budget, which also tells a file that is
 * too costly from a damaged one. While it draws, Poppler calls shouldAbort, which stops it on a
 * cancel or a passed deadline.
 */
#include "preview/preview_texts.h"
#include "preview/readers.h"

#include <poppler-qt6.h>

#include <chrono>
#include <mutex>

namespace kelvo::preview {
namespace {

struct Abort {
    const std::function<bool()>* cancelled;
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;
};

bool shouldAbort(const QVariant& payload)
{
    // The payload carries the address of renderPdfPage's local Abort, so it is valid only during
    // that render call.
    auto* abort = reinterpret_cast<Abort*>(payload.value<quintptr>());
    if (std::chrono::steady_clock::now() > abort->deadline) {
        abort->timedOut = true;
        return true;
    }
    return *abort->cancelled && (*abort->cancelled)();
}

// Poppler reports each syntax error of a damaged file on stderr; the preview
// says "Datei beschädigt" instead.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

} // namespace

Picture renderPdfPage(const SourceFile& file, QSize box, const std::function<bool()>& cancelled)
{
    quietPoppler();
    // Declared before the document so that it is destroyed after it: the document keeps reading
    // from the device while the page is drawn.
    BudgetedReader device(file, kPdfReadBudget);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(&device);
    if (!document)
        return {{}, device.budgetSpent() ? texts::kTooLarge : texts::kDamaged};
    if (document->isLocked())
        return {{}, texts::kPasswordProtected};
    if (document->numPages() < 1)
        return {{}, texts::kDamaged};
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {{}, texts::kDamaged};
    const QSizeF points = page->pageSizeF();
    // Written as a negation so that NaN is refused too.
    if (!(points.width() > 0 && points.height() > 0))
        return {{}, texts::kDamaged};

    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // Lines thinner than a pixel stay visible: drawings are mostly such lines.
    document->setRenderHint(Poppler::Document::ThinLineShape);
    // A page is measured in points, 72 to the inch, so 72 dpi gives one pixel a point. A4, 595 x
    // 842, in 256 x 256 gives scale 0.304 and about 21.9 dpi.
    const double scale = std::min(box.width() / points.width(), box.height() / points.height());
    const double dpi = 72.0 * scale;

    // The time limit starts here and does not cover loading the document.
    Abort abort{&cancelled, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPdfPageTimeLimitMs)};
    QImage image = page->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr, shouldAbort,
                                       QVariant::fromValue(reinterpret_cast<quintptr>(&abort)));
    if (abort.timedOut)
        return {{}, texts::kTooSlow};
    if (image.isNull())
        return {{}, device.budgetSpent() ? texts::kTooLarge : texts::kDamaged};
    return {image, {}};
}

} // namespace kelvo::preview
