// The clock of a repeating decoration (the send page's pulsing drop zone,
// the confirmation page's turning disc). Every change of a decoration makes
// the whole window draw again, which at the display's frame rate costs a
// processor core on a machine that draws in software. The clock advances a
// few times a second from a plain timer (an animation, and a QML Timer too,
// runs on the window's animation driver at the display's rate), and only
// while someone can see it: the item shown, in a window that is shown, not
// minimised and the active one. Stopped, the phase rests at 0.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QTimer>

namespace quorvel {

class DecorationClock : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // One turn of the decoration, in milliseconds.
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(int stepsPerSecond READ stepsPerSecond WRITE setStepsPerSecond NOTIFY stepsPerSecondChanged)
    // False where the decoration has no reason to move (a file is listed).
    Q_PROPERTY(bool wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Where in its turn the decoration stands, from 0 up to (not including) 1.
    Q_PROPERTY(qreal phase READ phase NOTIFY phaseChanged)

public:
    explicit DecorationClock(QQuickItem *parent = nullptr);

    int period() const { return period_; }
    void setPeriod(int period);
    int stepsPerSecond() const { return stepsPerSecond_; }
    void setStepsPerSecond(int steps);
    bool wanted() const { return wanted_; }
    void setWanted(bool wanted);
    bool running() const { return timer_.isActive(); }
    qreal phase() const { return phase_; }

    // Enough for the eye to follow a slow pulse or turn.
    static constexpr int kDefaultStepsPerSecond = 3;

signals:
    void periodChanged();
    void stepsPerSecondChanged();
    void wantedChanged();
    void runningChanged();
    void phaseChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watchWindow(QQuickWindow *window);
    void reconsider();
    void step();

    int period_ = 2000;
    int stepsPerSecond_ = kDefaultStepsPerSecond;
    bool wanted_ = true;
    qreal phase_ = 0;
    QTimer timer_;
    QPointer<QQuickWindow> window_;
    QList<QMetaObject::Connection> windowConnections_;
};

} // namespace quorvel
