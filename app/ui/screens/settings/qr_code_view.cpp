/*
 * Turns text into a QR module matrix with libqrencode and paints such a matrix as black squares on
 * white. encodeQr copies each module's dark bit into a byte array, row by row, then zeroes the
 * library's buffer before freeing it. The view's two setters store the matrix and its side length
 * independently, and paint draws modules only once the bytes cover side × side.
 */
#include "qr_code_view.h"

#include <QPainter>

#include <qrencode.h>

namespace quorvel {

QrMatrix encodeQr(const QByteArray &text)
{
    QrMatrix matrix;
    // Version 0 lets the library pick the smallest version that fits the bytes at level M; a null
    // result leaves the matrix at size 0, which isEmpty reports.
    QRcode *code = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char *>(text.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.dark.resize(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = char(code->data[i] & 1);
    // The library's copy holds the text's bits too: wipe it before freeing.
    std::fill_n(code->data, qsizetype(code->width) * code->width, 0);
    QRcode_free(code);
    return matrix;
}

QrCodeView::QrCodeView(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void QrCodeView::setModules(const QByteArray &modules)
{
    if (modules == modules_)
        return;
    modules_ = modules;
    emit modulesChanged();
    update();
}

void QrCodeView::setModuleCount(int count)
{
    if (count == moduleCount_)
        return;
    moduleCount_ = count;
    emit modulesChanged();
    update();
}

void QrCodeView::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    painter->fillRect(area, Qt::white);
    // Modules and count arrive through separate setters, so they can briefly disagree; until the
    // bytes cover count², only the white background is drawn.
    if (moduleCount_ <= 0 || modules_.size() < qsizetype(moduleCount_) * moduleCount_)
        return;
    const int span = moduleCount_ + 2 * kQuietZone;
    // Whole pixels per module keep the edges sharp for cameras and decoders.
    const qreal side = qMin(area.width(), area.height());
    // For 21 modules the span is 29; on a 300 × 300 item unit is 10 and origin is (300 − 290) / 2
    // + 40 = 45. The unit never drops below 1.
    const int unit = qMax(1, int(side / span));
    const qreal origin = (side - unit * span) / 2 + kQuietZone * unit;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < moduleCount_; ++y) {
        for (int x = 0; x < moduleCount_; ++x) {
            if (modules_.at(qsizetype(y) * moduleCount_ + x))
                painter->drawRect(QRectF(area.x() + origin + x * unit, area.y() + origin + y * unit, unit, unit));
        }
    }
}

} // namespace quorvel
