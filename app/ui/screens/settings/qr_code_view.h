// A QR code drawn from its modules: black squares on white with a quiet
// zone of four modules, scaled to the item. The encoded text never becomes
// a property or an image address; only the module matrix reaches the view.
#pragma once

#include <QByteArray>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

struct QrMatrix {
    int size = 0;      // modules per side; 0: nothing encoded
    QByteArray dark;   // size × size, row by row, 1 for a dark module
    bool isEmpty() const { return size == 0; }
};

// Byte mode, error correction M; an empty matrix when encoding fails.
QrMatrix encodeQr(const QByteArray &text);

class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray modules READ modules WRITE setModules NOTIFY modulesChanged)
    Q_PROPERTY(int moduleCount READ moduleCount WRITE setModuleCount NOTIFY modulesChanged)

public:
    static constexpr int kQuietZone = 4;

    explicit QrCodeView(QQuickItem *parent = nullptr);

    QByteArray modules() const { return modules_; }
    void setModules(const QByteArray &modules);
    int moduleCount() const { return moduleCount_; }
    void setModuleCount(int count);

    void paint(QPainter *painter) override;

signals:
    void modulesChanged();

private:
    QByteArray modules_;
    int moduleCount_ = 0;
};

} // namespace quorvel
